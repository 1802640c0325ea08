#include "lumenook_desktop/contracts/issues.hpp"

#include <fmt/format.h>

namespace lumenook_desktop::contracts {

std::string_view wire_name(FormIssueKind kind) {
    switch (kind) {
        case FormIssueKind::DrakeNeedsData: return "drake_needs_data";
        case FormIssueKind::ValueRejected: return "value_rejected";
        case FormIssueKind::NotInDrakeList: return "not_in_drake_list";
        case FormIssueKind::FormGivenUp: return "form_given_up";
        case FormIssueKind::RecordRefused: return "record_refused";
        case FormIssueKind::SkippedByYou: return "skipped_by_you";
    }
    return "form_given_up";
}

std::string_view severity(const FormIssue& issue) {
    switch (issue.kind) {
        case FormIssueKind::DrakeNeedsData:
        case FormIssueKind::ValueRejected:
        case FormIssueKind::NotInDrakeList: return "warning";
        default: return "error";
    }
}

std::string quote_value(std::string_view value) {
    const bool has_single = value.find('\'') != std::string_view::npos;
    const bool has_double = value.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '\\' || c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else if (c == 0xc2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) < 0xa0) {
            // U+0080..U+009F: the C1 control characters.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(value[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    out += quote;
    return out;
}

std::string field_phrase(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const auto& n : names) {
        if (!n.empty()) kept.push_back(n);
    }
    if (kept.empty()) return "more information";
    std::string out = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i) out += (i + 1 == kept.size() ? " and " : ", ") + kept[i];
    return out;
}

FormIssue drake_needs_data(std::string form_code, std::vector<std::string> fields,
                           std::optional<std::string> record_label, std::optional<std::string> data_id) {
    std::string message = "Drake needs " + field_phrase(fields);
    if (record_label && !record_label->empty()) message += " for " + *record_label;
    message += " before this return can e-file.";
    return {FormIssueKind::DrakeNeedsData, std::move(form_code), std::move(record_label), std::move(data_id),
            std::move(fields), std::nullopt, std::nullopt, std::move(message)};
}

FormIssue value_rejected(std::string form_code, std::string field, std::string value,
                         std::optional<std::string> drake_message, std::optional<std::string> record_label) {
    std::string message = "Drake did not accept " + field + " " + quote_value(value);
    if (drake_message && !drake_message->empty()) message += ": \"" + *drake_message + "\"";
    message += ". The box was left blank.";
    return {FormIssueKind::ValueRejected, std::move(form_code), std::move(record_label), std::nullopt,
            {std::move(field)}, std::move(value), std::move(drake_message), std::move(message)};
}

FormIssue not_in_drake_list(std::string form_code, std::string field, std::string value) {
    std::string message = field + " " + quote_value(value) + " is not in Drake's list. Pick it in Drake.";
    return {FormIssueKind::NotInDrakeList, std::move(form_code), std::nullopt, std::nullopt, {std::move(field)},
            std::move(value), std::nullopt, std::move(message)};
}

FormIssue form_given_up(std::string form_code, std::string_view reason) {
    FormIssue out;
    out.kind = FormIssueKind::FormGivenUp;
    out.form_code = std::move(form_code);
    out.message = "Not entered: " + std::string(reason);
    return out;
}

FormIssue left_unentered(std::string form_code, std::optional<std::string> record_label,
                         std::optional<std::string> data_id) {
    FormIssue out = form_given_up(std::move(form_code),
                                  "Drake stopped this screen at another record that needs data first. Enter this one "
                                  "in Drake, or fix that record and run Quik-Pass again.");
    out.record_label = std::move(record_label);
    out.data_id = std::move(data_id);
    return out;
}

FormIssue skipped_by_you(std::string form_code) {
    FormIssue out;
    out.kind = FormIssueKind::SkippedByYou;
    out.form_code = std::move(form_code);
    out.message = "Skipped by you. Nothing after the pause on this screen was entered.";
    return out;
}

}  // namespace lumenook_desktop::contracts
