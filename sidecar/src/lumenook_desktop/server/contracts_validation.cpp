#include "lumenook_desktop/server/contracts_validation.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace lumenook_desktop::server::contracts {

namespace {
std::string loc_text(const Json& loc) {
    std::string out;
    for (const auto& part : loc) {
        if (!out.empty()) out += '.';
        out += part.is_string() ? part.get<std::string>() : part.dump();
    }
    return out.empty() ? "(body)" : out;
}
}  // namespace

std::string ValidationError::message() const {
    std::string out = fmt::format("{} validation error{} for {}", issues.size(), issues.size() == 1 ? "" : "s", model);
    for (std::size_t i = 0; i < issues.size(); ++i) {
        out += i == 0 ? ": " : "; ";
        out += loc_text(issues[i].loc) + ": " + issues[i].msg;
    }
    return out;
}

Json ValidationError::detail() const {
    Json out = Json::array();
    for (const auto& issue : issues) {
        Json item = Json::object();
        item["loc"] = issue.loc;
        item["msg"] = issue.msg;
        item["type"] = issue.type;
        out.push_back(std::move(item));
    }
    return out;
}

Cursor Cursor::at(std::string_view key) const {
    Json loc = loc_;
    loc.push_back(std::string(key));
    return Cursor(std::move(loc), issues_);
}

Cursor Cursor::at(std::size_t index) const {
    Json loc = loc_;
    loc.push_back(index);
    return Cursor(std::move(loc), issues_);
}

void Cursor::fail(std::string type, std::string msg) const {
    issues_->push_back(ValidationIssue{loc_, std::move(msg), std::move(type)});
}

std::string read_text(const Json& value, const Cursor& at) {
    if (!value.is_string()) {
        at.fail("string_type", "Input should be a valid string");
        return {};
    }
    return value.get<std::string>();
}

std::int64_t read_integer(const Json& value, const Cursor& at) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        at.fail("int_type", "Input should be a valid integer");
        return 0;
    }
    if (!lumenook::common::is_json_integer(value)) {
        at.fail("int_type", "Input should be a valid integer");
        return 0;
    }
    return value.get<std::int64_t>();
}

bool read_bool(const Json& value, const Cursor& at) {
    if (!value.is_boolean()) {
        at.fail("bool_type", "Input should be a valid boolean");
        return false;
    }
    return value.get<bool>();
}

ElementReader<std::string> read_one_of(std::vector<std::string> vocabulary) {
    return [vocabulary = std::move(vocabulary)](const Json& value, const Cursor& at) -> std::string {
        if (value.is_string() &&
            std::find(vocabulary.begin(), vocabulary.end(), value.get<std::string>()) != vocabulary.end()) {
            return value.get<std::string>();
        }
        std::string choices;
        for (std::size_t i = 0; i < vocabulary.size(); ++i) {
            if (i > 0) choices += i + 1 == vocabulary.size() ? " or " : ", ";
            choices += "'" + vocabulary[i] + "'";
        }
        at.fail("literal_error", "Input should be " + choices);
        return {};
    };
}

const Json* Reader::find(std::string_view key) const {
    if (auto it = object_.find(std::string(key)); it != object_.end()) return &*it;
    const std::string snake = snake_case(key);
    if (snake != key) {
        if (auto it = object_.find(snake); it != object_.end()) return &*it;
    }
    return nullptr;
}

std::string snake_case(std::string_view camel) {
    std::string out;
    for (char c : camel) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!out.empty()) out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace lumenook_desktop::server::contracts
