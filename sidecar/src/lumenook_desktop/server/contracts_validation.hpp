#pragma once
// Reading untrusted JSON objects into plain records. A reader collects every problem it finds (with
// the path to the offending member) instead of stopping at the first, so a refused body can be
// answered with the whole list: the routes answer 422 with it as `detail`, the back-end client fails
// the call with its text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <common/json.hpp>
#include <tl/expected.hpp>

#include "lumenook_desktop/contracts/keyed_list.hpp"

namespace lumenook_desktop::server::contracts {

// The records themselves live in lumenook_desktop/contracts/, where the Drake layer reads them; here
// they are read off the wire and written onto it under the same names.
using namespace lumenook_desktop::contracts;

using Json = lumenook::common::OrderedJson;

struct ValidationIssue {
    Json loc = Json::array();  // member names and list indices from the outermost object
    std::string msg;
    std::string type;  // "missing", "string_type", "int_type", "bool_type", "list_type", "object_type", "literal_error", ...
};

struct ValidationError {
    std::string model;
    std::vector<ValidationIssue> issues;

    // "2 validation errors for DesktopFormResponse: formLabel: Field required; platform: ..."
    std::string message() const;
    // The list a 422 answer carries as `detail`: [{"loc": [...], "msg": ..., "type": ...}, ...].
    Json detail() const;
};

// Where a value sits, and where problems found there are collected.
class Cursor {
public:
    Cursor(Json loc, std::vector<ValidationIssue>* issues) : loc_(std::move(loc)), issues_(issues) {}
    Cursor at(std::string_view key) const;
    Cursor at(std::size_t index) const;
    void fail(std::string type, std::string msg) const;

private:
    Json loc_;
    std::vector<ValidationIssue>* issues_;
};

// Turns one JSON value into a T, reporting problems at the cursor. The returned value is only used
// when no problem was reported.
template <class T>
using ElementReader = std::function<T(const Json&, const Cursor&)>;

class Reader;
std::string read_text(const Json& value, const Cursor& at);
std::int64_t read_integer(const Json& value, const Cursor& at);
bool read_bool(const Json& value, const Cursor& at);
// A text that must be one of `vocabulary`.
ElementReader<std::string> read_one_of(std::vector<std::string> vocabulary);
// A nested object read by `fill`.
template <class T>
ElementReader<T> read_object(std::function<T(Reader&)> fill);

// Reads the members of one JSON object. Each member is looked up under its declared name and, when
// that is absent, under its snake_case form ("form_code" for "formCode"); undeclared members are
// ignored.
class Reader {
public:
    Reader(const Json& object, Cursor at) : object_(object), at_(std::move(at)) {}

    bool has(std::string_view key) const { return find(key) != nullptr; }

    template <class T>
    T required(std::string_view key, const ElementReader<T>& element) {
        const Json* v = find(key);
        if (!v) {
            at_.at(key).fail("missing", "Field required");
            return T{};
        }
        return element(*v, at_.at(key));
    }

    // Absent or null: nothing.
    template <class T>
    std::optional<T> nullable(std::string_view key, const ElementReader<T>& element) {
        const Json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        return element(*v, at_.at(key));
    }

    // Absent: the default. Null counts as a value and must fit the element.
    template <class T>
    T with_default(std::string_view key, const ElementReader<T>& element, T fallback) {
        const Json* v = find(key);
        if (!v) return fallback;
        return element(*v, at_.at(key));
    }

    // Absent: an empty list.
    template <class T>
    std::vector<T> list(std::string_view key, const ElementReader<T>& element) {
        std::vector<T> out;
        const Json* v = find(key);
        if (!v) return out;
        const Cursor here = at_.at(key);
        if (!v->is_array()) {
            here.fail("list_type", "Input should be a valid list");
            return out;
        }
        for (std::size_t i = 0; i < v->size(); ++i) out.push_back(element((*v)[i], here.at(i)));
        return out;
    }

    // Absent: an empty map.
    template <class T>
    KeyedList<T> map(std::string_view key, const ElementReader<T>& element) {
        KeyedList<T> out;
        const Json* v = find(key);
        if (!v) return out;
        const Cursor here = at_.at(key);
        if (!v->is_object()) {
            here.fail("object_type", "Input should be an object");
            return out;
        }
        for (const auto& [k, item] : v->items()) out.items.emplace_back(k, element(item, here.at(k)));
        return out;
    }

    // Shorthands for the common element kinds.
    std::string text(std::string_view key) { return required<std::string>(key, read_text); }
    std::optional<std::string> nullable_text(std::string_view key) { return nullable<std::string>(key, read_text); }
    std::string text_or(std::string_view key, std::string fallback) {
        return with_default<std::string>(key, read_text, std::move(fallback));
    }
    std::int64_t integer(std::string_view key) { return required<std::int64_t>(key, read_integer); }
    std::optional<std::int64_t> nullable_integer(std::string_view key) {
        return nullable<std::int64_t>(key, read_integer);
    }
    std::int64_t integer_or(std::string_view key, std::int64_t fallback) {
        return with_default<std::int64_t>(key, read_integer, fallback);
    }
    bool boolean(std::string_view key) { return required<bool>(key, read_bool); }
    bool boolean_or(std::string_view key, bool fallback) { return with_default<bool>(key, read_bool, fallback); }
    std::vector<std::string> text_list(std::string_view key) { return list<std::string>(key, read_text); }

    const Cursor& cursor() const { return at_; }

private:
    const Json* find(std::string_view key) const;
    const Json& object_;
    Cursor at_;
};

template <class T>
ElementReader<T> read_object(std::function<T(Reader&)> fill) {
    return [fill = std::move(fill)](const Json& value, const Cursor& at) -> T {
        if (!value.is_object()) {
            at.fail("object_type", "Input should be an object");
            return T{};
        }
        Reader r(value, at);
        return fill(r);
    };
}

// Reads a whole body: the record, or every problem found in it. `root_loc` starts every location
// (a route passes ["body"]).
template <class T>
tl::expected<T, ValidationError> read_model(const Json& value, std::string model, const std::function<T(Reader&)>& fill,
                                            Json root_loc = Json::array()) {
    std::vector<ValidationIssue> issues;
    T out = read_object<T>(fill)(value, Cursor(std::move(root_loc), &issues));
    if (!issues.empty()) return tl::unexpected(ValidationError{std::move(model), std::move(issues)});
    return out;
}

// "formCode" -> "form_code".
std::string snake_case(std::string_view camel);

}  // namespace lumenook_desktop::server::contracts
