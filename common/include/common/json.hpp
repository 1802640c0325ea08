#pragma once
// Strict JSON reading on nlohmann-json. nlohmann already keeps integers (number_integer /
// number_unsigned) apart from floats (number_float); what it does not do on its own is refuse an
// object that names a key twice, which some wire contracts require.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook::common {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct JsonError {
    std::string message;
    std::size_t byte_offset = 0;
};

struct JsonReadOptions {
    bool refuse_duplicate_keys = false;
    // Instead of refusing the whole text, read an object that names a key twice as null: for lenient
    // readers that treat one unreadable record as absent and keep the rest.
    bool null_objects_with_duplicate_keys = false;
};

tl::expected<Json, JsonError> parse_json(std::string_view text, JsonReadOptions options = {});
tl::expected<OrderedJson, JsonError> parse_ordered_json(std::string_view text, JsonReadOptions options = {});

// True for JSON integers (signed or unsigned), false for floats such as 1.0 and for non-numbers.
template <class J>
bool is_json_integer(const J& value) {
    return value.is_number_integer();
}

// Name of a JSON value's type as error texts use it: "null", "boolean", "integer", "number", "string",
// "array", "object".
template <class J>
std::string_view json_type_name(const J& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "boolean";
    if (value.is_number_integer()) return "integer";
    if (value.is_number()) return "number";
    if (value.is_string()) return "string";
    if (value.is_array()) return "array";
    return "object";
}

}  // namespace lumenook::common
