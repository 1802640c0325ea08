#pragma once
// JSON helpers shared by the snapshot contract and receipt files: one string escaper, one member-by-
// member sink that writes either compact text or a JSON value (so the two forms cannot disagree), and
// a record reader that accepts an object (any member order, unknown members skipped) or an array with
// one element per member in listed order.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib::document_drop {

using Json = nlohmann::json;

// Appends `text` as a JSON string: control characters escaped (\b \t \n \f \r or \u00xx), quotation
// mark and backslash escaped, everything else (non-ASCII included) as its bytes.
void append_json_string(std::string& out, std::string_view text);

// The indented text form of the host's small files in the drop folder (receipts, manifests): "{", then
// each member on a line of its own ("  \"name\": value"), members separated by a comma, and "\n}"
// with no line feed after it.
class IndentedObjectText {
public:
    explicit IndentedObjectText(std::string& out) : out_(out) { out_ += "{"; }
    void string(std::string_view name, std::string_view value);
    void optional_string(std::string_view name, const std::optional<std::string>& value);
    void number(std::string_view name, std::int64_t value);
    void null(std::string_view name);
    void finish() { out_ += "\n}"; }

private:
    void member(std::string_view name);
    std::string& out_;
    bool first_ = true;
};

class JsonSink {
public:
    virtual ~JsonSink() = default;
    virtual void begin_object() = 0;
    virtual void end_object() = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void key(std::string_view name) = 0;
    virtual void string(std::string_view text) = 0;
    virtual void signed_number(std::int64_t value) = 0;
    virtual void unsigned_number(std::uint64_t value) = 0;
    virtual void boolean(bool value) = 0;
};

// Compact text straight into a growing buffer, no white space.
class JsonTextSink final : public JsonSink {
public:
    explicit JsonTextSink(std::string& out) : out_(out) {}
    void begin_object() override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void key(std::string_view name) override;
    void string(std::string_view text) override;
    void signed_number(std::int64_t value) override;
    void unsigned_number(std::uint64_t value) override;
    void boolean(bool value) override;

private:
    void separate();
    std::string& out_;
    std::vector<bool> first_;  // per open container: nothing written yet
    bool after_key_ = false;
};

// Builds an in-memory JSON value.
class JsonValueSink final : public JsonSink {
public:
    void begin_object() override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void key(std::string_view name) override;
    void string(std::string_view text) override;
    void signed_number(std::int64_t value) override;
    void unsigned_number(std::uint64_t value) override;
    void boolean(bool value) override;
    Json take() { return std::move(root_); }

private:
    void put(Json value);
    Json root_;
    std::vector<Json*> stack_;
    std::string pending_key_;
};

using ReadResult = tl::expected<void, std::string>;

// Reads one record, object or array form. `members` lists the record's members in order.
class RecordReader {
public:
    static tl::expected<RecordReader, std::string> open(const Json& value, std::string_view record,
                                                        std::vector<std::string_view> members);

    // The member's value, or none when it is missing (object form) — null is returned as null.
    const Json* find(std::string_view member) const;
    // Error text for a missing required member.
    std::string missing(std::string_view member) const;
    const std::string& record() const { return record_; }

private:
    RecordReader() = default;
    const Json* value_ = nullptr;
    std::string record_;
    std::vector<std::string_view> members_;
};

// The member `key` of `object`; none when `object` is no object or has no such member.
const Json* find_member(const Json& object, std::string_view key);

// Per-type readers for member values; each names the member in its error.
ReadResult read_json_string(const Json& value, std::string_view member, std::string& out);
ReadResult read_json_bool(const Json& value, std::string_view member, bool& out);
ReadResult read_json_signed(const Json& value, std::string_view member, std::int64_t min, std::int64_t max,
                            std::int64_t& out);
ReadResult read_json_unsigned(const Json& value, std::string_view member, std::uint64_t max, std::uint64_t& out);

}  // namespace lumenook_desktop_lib::document_drop
