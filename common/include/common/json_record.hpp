#pragma once
// Strict reading of plain records from parsed JSON: locating a record's fields in an object (by name
// or by one accepted second spelling) or in an array (one value per field, in field order), and the
// typed readers for their values. Errors are texts in one style, so every reader's messages read
// alike:
//     invalid type: string "7", expected i32
//     invalid value: integer `4294967296`, expected i32
//     invalid length 3, expected struct OverlayWindowRect with 4 elements
//     missing field `x`          duplicate field `totalForms`
//     invalid field `rect`: missing field `x`
//
// A key given twice in the text cannot be seen in a parsed value: readers of wire text parse with
// `refuse_duplicate_keys` (common/json.hpp). Header-only; works on nlohmann::json and ordered_json.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook::common {

// A value as mismatch errors quote it: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map.
template <class J>
std::string describe_json_value(const J& value) {
    switch (value.type()) {
        case J::value_t::null: return "null";
        case J::value_t::boolean: return fmt::format("boolean `{}`", value.template get<bool>());
        case J::value_t::number_integer: return fmt::format("integer `{}`", value.template get<std::int64_t>());
        case J::value_t::number_unsigned: return fmt::format("integer `{}`", value.template get<std::uint64_t>());
        case J::value_t::number_float: return fmt::format("floating point `{}`", value.template get<double>());
        case J::value_t::string: return fmt::format("string {}", value.dump());
        case J::value_t::array: return "sequence";
        case J::value_t::object: return "map";
        default: return "value";
    }
}

template <class J>
std::string json_invalid_type(const J& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

// "u8" ... "i64", as the error texts name integer types.
template <class I>
constexpr std::string_view integer_type_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
    else return "i64";
}

// A JSON integer within I's range; floats (3.0 included), texts and out-of-range values are refused.
template <class I, class J>
tl::expected<I, std::string> read_json_integer(const J& value) {
    static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
    const auto name = integer_type_name<I>();
    const auto out_of_range = [&](auto v) {
        return tl::unexpected(fmt::format("invalid value: integer `{}`, expected {}", v, name));
    };
    if (value.is_number_unsigned()) {
        const auto v = value.template get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return out_of_range(v);
        return static_cast<I>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.template get<std::int64_t>();
        if constexpr (std::is_unsigned_v<I>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                return out_of_range(v);
        } else {
            if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                return out_of_range(v);
        }
        return static_cast<I>(v);
    }
    return tl::unexpected(json_invalid_type(value, name));
}

template <class J>
tl::expected<std::string, std::string> read_json_text(const J& value) {
    if (!value.is_string()) return tl::unexpected(json_invalid_type(value, "a string"));
    return value.template get<std::string>();
}

template <class J>
tl::expected<bool, std::string> read_json_flag(const J& value) {
    if (!value.is_boolean()) return tl::unexpected(json_invalid_type(value, "a boolean"));
    return value.template get<bool>();
}

// "invalid field `rect`: <reason>": a field's own error, named, so nested failures read outward in.
inline std::string invalid_field(std::string_view field, std::string_view reason) {
    return fmt::format("invalid field `{}`: {}", field, reason);
}

// One field of a record: its name and, where a reader accepts one, a second spelling.
struct RecordField {
    std::string_view name;
    std::string_view alias = {};
};

enum class RecordForms { ObjectOnly, ObjectOrArray };

// Locates each field's value: in an object by name or alias (other keys skipped, any order), or, with
// ObjectOrArray, in an array holding exactly one value per field in field order. A field absent from
// the object is a null pointer (required-ness is the caller's to judge). Refused: any other type, an
// array of another length, and a field given under both its name and its alias. `expecting` names the
// record in errors ("struct OverlayWindowRect").
template <class J>
tl::expected<std::vector<const J*>, std::string> locate_record_fields(const J& value, std::string_view expecting,
                                                                       std::span<const RecordField> fields,
                                                                       RecordForms forms = RecordForms::ObjectOnly) {
    std::vector<const J*> found(fields.size(), nullptr);
    if (forms == RecordForms::ObjectOrArray && value.is_array()) {
        if (value.size() != fields.size())
            return tl::unexpected(fmt::format("invalid length {}, expected {} with {} elements", value.size(), expecting,
                                              fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) found[i] = &value[i];
        return found;
    }
    if (!value.is_object()) return tl::unexpected(json_invalid_type(value, expecting));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto by_name = value.find(fields[i].name);
        const auto by_alias = fields[i].alias.empty() ? value.end() : value.find(fields[i].alias);
        if (by_name != value.end() && by_alias != value.end())
            return tl::unexpected(fmt::format("duplicate field `{}`", fields[i].name));
        if (by_name != value.end()) found[i] = &*by_name;
        else if (by_alias != value.end()) found[i] = &*by_alias;
    }
    return found;
}

inline std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

// A required field located by locate_record_fields, read with `read` (J -> tl::expected<T, text>):
// missing is "missing field `f`", a refusal of `read` (null included) is "invalid field `f`: ...".
template <class J, class Read>
auto read_required_field(const J* value, std::string_view field, Read read) -> decltype(read(*value)) {
    if (!value) return tl::unexpected(missing_field(field));
    auto out = read(*value);
    if (!out) return tl::unexpected(invalid_field(field, out.error()));
    return out;
}

// An optional field: missing or null is none; anything else must satisfy `read`.
template <class J, class Read>
auto read_optional_field(const J* value, std::string_view field, Read read)
    -> tl::expected<std::optional<typename decltype(read(*value))::value_type>, std::string> {
    using T = typename decltype(read(*value))::value_type;
    if (!value || value->is_null()) return std::optional<T>();
    auto out = read(*value);
    if (!out) return tl::unexpected(invalid_field(field, out.error()));
    return std::optional<T>(std::move(*out));
}

}  // namespace lumenook::common
