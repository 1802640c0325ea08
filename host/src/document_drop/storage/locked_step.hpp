#pragma once
// One database step of a pass that reports its failures as text (folder organisation, retention): the
// step runs on the locked Document Drop connection, and a poisoned lock or a store failure becomes the
// text `describe` makes of it. A step without a value answers std::monostate, so that every step goes
// through the same early return.
//
// Threading: the caller's; the connection's lock is held for the step alone.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

#include "document_drop/db.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

template <class F>
using StepValue = std::conditional_t<std::is_void_v<typename std::invoke_result_t<F, db::Connection&>::value_type>,
                                     std::monostate, typename std::invoke_result_t<F, db::Connection&>::value_type>;

template <class F, class Describe>
auto locked_step(const db::DocumentDropConnection& database, F&& work, Describe&& describe)
    -> tl::expected<StepValue<F>, std::string> {
    auto guard = database->lock();
    if (!guard) return tl::unexpected(describe(guard.error()));
    auto result = std::forward<F>(work)(**guard);
    if (!result) return tl::unexpected(describe(result.error()));
    if constexpr (std::is_void_v<typename std::invoke_result_t<F, db::Connection&>::value_type>) return std::monostate{};
    else return std::move(*result);
}

}  // namespace lumenook_desktop_lib::document_drop::storage
