#include "document_drop/json_record.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include <common/json.hpp>

namespace lumenook_desktop_lib::document_drop {

namespace {

// What each byte is written as inside a JSON string: 0 itself, else the letter of its short escape,
// or 'u' for \u00xx.
constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

template <class Integer>
void append_integer(std::string& out, Integer value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs of bytes that need no escape, which is nearly all of them, are copied at once.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char escape = kEscapes[static_cast<unsigned char>(text[i])];
        if (escape == 0) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        out.push_back('\\');
        out.push_back(escape);
        if (escape == 'u') {
            const auto c = static_cast<unsigned char>(text[i]);
            out.append("00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

// ---- indented object text ----

void IndentedObjectText::member(std::string_view name) {
    out_ += first_ ? "\n  " : ",\n  ";
    first_ = false;
    append_json_string(out_, name);
    out_ += ": ";
}
void IndentedObjectText::string(std::string_view name, std::string_view value) {
    member(name);
    append_json_string(out_, value);
}
void IndentedObjectText::optional_string(std::string_view name, const std::optional<std::string>& value) {
    if (value) string(name, *value);
    else null(name);
}
void IndentedObjectText::number(std::string_view name, std::int64_t value) {
    member(name);
    out_ += std::to_string(value);
}
void IndentedObjectText::null(std::string_view name) {
    member(name);
    out_ += "null";
}

// ---- text sink ----

void JsonTextSink::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_.push_back(',');
        first_.back() = false;
    }
}
void JsonTextSink::begin_object() {
    separate();
    out_.push_back('{');
    first_.push_back(true);
}
void JsonTextSink::end_object() {
    out_.push_back('}');
    first_.pop_back();
}
void JsonTextSink::begin_array() {
    separate();
    out_.push_back('[');
    first_.push_back(true);
}
void JsonTextSink::end_array() {
    out_.push_back(']');
    first_.pop_back();
}
void JsonTextSink::key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
}
void JsonTextSink::string(std::string_view text) {
    separate();
    append_json_string(out_, text);
}
void JsonTextSink::signed_number(std::int64_t value) {
    separate();
    append_integer(out_, value);
}
void JsonTextSink::unsigned_number(std::uint64_t value) {
    separate();
    append_integer(out_, value);
}
void JsonTextSink::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

// ---- value sink ----

void JsonValueSink::put(Json value) {
    if (stack_.empty()) {
        root_ = std::move(value);
        return;
    }
    Json& top = *stack_.back();
    if (top.is_array()) top.push_back(std::move(value));
    else top[pending_key_] = std::move(value);
}
void JsonValueSink::begin_object() {
    Json* slot;
    if (stack_.empty()) {
        root_ = Json::object();
        slot = &root_;
    } else if (stack_.back()->is_array()) {
        stack_.back()->push_back(Json::object());
        slot = &stack_.back()->back();
    } else {
        slot = &((*stack_.back())[pending_key_] = Json::object());
    }
    stack_.push_back(slot);
}
void JsonValueSink::end_object() { stack_.pop_back(); }
void JsonValueSink::begin_array() {
    Json* slot;
    if (stack_.empty()) {
        root_ = Json::array();
        slot = &root_;
    } else if (stack_.back()->is_array()) {
        stack_.back()->push_back(Json::array());
        slot = &stack_.back()->back();
    } else {
        slot = &((*stack_.back())[pending_key_] = Json::array());
    }
    stack_.push_back(slot);
}
void JsonValueSink::end_array() { stack_.pop_back(); }
void JsonValueSink::key(std::string_view name) { pending_key_ = std::string(name); }
void JsonValueSink::string(std::string_view text) { put(Json(std::string(text))); }
void JsonValueSink::signed_number(std::int64_t value) { put(Json(value)); }
void JsonValueSink::unsigned_number(std::uint64_t value) { put(Json(value)); }
void JsonValueSink::boolean(bool value) { put(Json(value)); }

// ---- reader ----

tl::expected<RecordReader, std::string> RecordReader::open(const Json& value, std::string_view record,
                                                           std::vector<std::string_view> members) {
    if (value.is_array() && value.size() != members.size())
        return tl::unexpected(fmt::format("invalid length {}, expected {} with {} elements", value.size(), record,
                                          members.size()));
    if (!value.is_object() && !value.is_array())
        return tl::unexpected(fmt::format("invalid type: {}, expected {}", lumenook::common::json_type_name(value),
                                          record));
    RecordReader reader;
    reader.value_ = &value;
    reader.record_ = std::string(record);
    reader.members_ = std::move(members);
    return reader;
}

const Json* RecordReader::find(std::string_view member) const {
    if (value_->is_object()) {
        auto it = value_->find(std::string(member));
        return it == value_->end() ? nullptr : &*it;
    }
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i] == member) return &(*value_)[i];
    return nullptr;
}

const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string RecordReader::missing(std::string_view member) const {
    return fmt::format("missing field `{}` in {}", member, record_);
}

namespace {
std::string wrong_type(const Json& value, std::string_view member, std::string_view expected) {
    return fmt::format("invalid type: {} for `{}`, expected {}", lumenook::common::json_type_name(value), member,
                       expected);
}
}  // namespace

ReadResult read_json_string(const Json& value, std::string_view member, std::string& out) {
    if (!value.is_string()) return tl::unexpected(wrong_type(value, member, "a string"));
    out = value.get<std::string>();
    return {};
}

ReadResult read_json_bool(const Json& value, std::string_view member, bool& out) {
    if (!value.is_boolean()) return tl::unexpected(wrong_type(value, member, "a boolean"));
    out = value.get<bool>();
    return {};
}

ReadResult read_json_signed(const Json& value, std::string_view member, std::int64_t min, std::int64_t max,
                            std::int64_t& out) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max))
            return tl::unexpected(fmt::format("invalid value: {} for `{}` is out of range", u, member));
        out = static_cast<std::int64_t>(u);
        return {};
    }
    if (!value.is_number_integer()) return tl::unexpected(wrong_type(value, member, "an integer"));
    const auto v = value.get<std::int64_t>();
    if (v < min || v > max) return tl::unexpected(fmt::format("invalid value: {} for `{}` is out of range", v, member));
    out = v;
    return {};
}

ReadResult read_json_unsigned(const Json& value, std::string_view member, std::uint64_t max, std::uint64_t& out) {
    if (!value.is_number_integer()) return tl::unexpected(wrong_type(value, member, "an unsigned integer"));
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return tl::unexpected(fmt::format("invalid value: {} for `{}`, expected an unsigned integer",
                                          value.get<std::int64_t>(), member));
    const auto v = value.get<std::uint64_t>();
    if (v > max) return tl::unexpected(fmt::format("invalid value: {} for `{}` is out of range", v, member));
    out = v;
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop
