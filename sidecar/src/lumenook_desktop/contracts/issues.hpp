#pragma once
// The notes a fill run leaves for the preparer about a form (optionally about one record of it), and the
// sentences they say. Plain records and free functions; the server writes them onto the wire.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenook_desktop::contracts {

// The kinds of form issue; `wire_name` gives "drake_needs_data", "value_rejected", ...
enum class FormIssueKind { DrakeNeedsData, ValueRejected, NotInDrakeList, FormGivenUp, RecordRefused, SkippedByYou };
std::string_view wire_name(FormIssueKind kind);

// A note for the preparer about a form, optionally about one record of it.
struct FormIssue {
    FormIssueKind kind = FormIssueKind::FormGivenUp;
    std::string form_code;
    std::optional<std::string> record_label;
    std::optional<std::string> data_id;
    std::vector<std::string> fields;
    std::optional<std::string> value;
    std::optional<std::string> drake_message;
    std::string message;
};

// "warning" for Drake asking for data, a refused value and a value not in Drake's list; else "error".
std::string_view severity(const FormIssue& issue);

// A value written as a string literal: single quotes, or double quotes when it holds a single quote
// and no double quote; backslash, the enclosing quote and unprintable characters escaped.
std::string quote_value(std::string_view value);

// "EIN" / "EIN and State" / "EIN, State and ZIP"; empty names are dropped, and none left reads
// "more information".
std::string field_phrase(const std::vector<std::string>& names);

FormIssue drake_needs_data(std::string form_code, std::vector<std::string> fields,
                           std::optional<std::string> record_label = std::nullopt,
                           std::optional<std::string> data_id = std::nullopt);
FormIssue value_rejected(std::string form_code, std::string field, std::string value,
                         std::optional<std::string> drake_message = std::nullopt,
                         std::optional<std::string> record_label = std::nullopt);
FormIssue not_in_drake_list(std::string form_code, std::string field, std::string value);
FormIssue form_given_up(std::string form_code, std::string_view reason);
FormIssue left_unentered(std::string form_code, std::optional<std::string> record_label = std::nullopt,
                         std::optional<std::string> data_id = std::nullopt);
FormIssue skipped_by_you(std::string form_code);

}  // namespace lumenook_desktop::contracts
