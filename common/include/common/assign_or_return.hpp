#pragma once
// One early return for `tl::expected`: takes the value of a result or leaves the calling function with
// its error, so that a chain of fallible steps reads as one line each.
//
//     LUMENOOK_ASSIGN_OR_RETURN(auto statement, connection.prepare(kSelectBatch), sql_error);
//     LUMENOOK_ASSIGN_OR_RETURN(record.source_path, row.text(3));
//
// The first argument is what receives the value: a declaration or anything assignable. The second is
// evaluated once. The optional third maps the error before it is returned (a function or a lambda);
// without it the error is returned as it is and must convert to the caller's error type.
//
// The macro expands to plain statements (no statement expressions or other compiler extensions), so it
// declares its variable in the enclosing scope and cannot be the unbraced body of an `if`. A
// declaration whose type holds a comma needs an alias.
#include <utility>

#include <tl/expected.hpp>

namespace lumenook::common::detail {

struct KeepError {
    template <class E>
    E&& operator()(E&& error) const {
        return std::forward<E>(error);
    }
};

}  // namespace lumenook::common::detail

#define LUMENOOK_ASSIGN_OR_RETURN(...) \
    LUMENOOK_ASSIGN_OR_RETURN_PICK_(__VA_ARGS__, LUMENOOK_ASSIGN_OR_RETURN_3_, LUMENOOK_ASSIGN_OR_RETURN_2_, )(__VA_ARGS__)

#define LUMENOOK_ASSIGN_OR_RETURN_PICK_(a, b, c, name, ...) name
#define LUMENOOK_ASSIGN_OR_RETURN_2_(lhs, expr) \
    LUMENOOK_ASSIGN_OR_RETURN_3_(lhs, expr, ::lumenook::common::detail::KeepError{})
#define LUMENOOK_ASSIGN_OR_RETURN_3_(lhs, expr, mapper) \
    LUMENOOK_ASSIGN_OR_RETURN_IMPL_(LUMENOOK_ASSIGN_OR_RETURN_NAME_(__LINE__), lhs, expr, mapper)
#define LUMENOOK_ASSIGN_OR_RETURN_NAME_(line) LUMENOOK_ASSIGN_OR_RETURN_JOIN_(lumenook_result_, line)
#define LUMENOOK_ASSIGN_OR_RETURN_JOIN_(a, b) a##b
#define LUMENOOK_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr, mapper)               \
    auto result = (expr);                                                        \
    if (!result) return ::tl::unexpected((mapper)(std::move(result).error())); \
    lhs = std::move(*result)
