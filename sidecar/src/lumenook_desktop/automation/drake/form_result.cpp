#include "lumenook_desktop/automation/drake/form_result.hpp"

#include <algorithm>

#include <common/text.hpp>

namespace lumenook_desktop::automation::drake {

void FormResult::add_error(const std::string& message, bool is_retryable) {
    errors.push_back(message);
    if (!is_retryable) retryable = false;
}

void FormResult::add_warning(const std::string& message) { warnings.push_back(message); }

void FormResult::record(const std::string& outcome, const std::string& auto_id,
                        const std::optional<std::string>& error) {
    if (outcome == OUTCOME_WRITTEN) {
        ++fields_written;
        details[auto_id] = OUTCOME_WRITTEN;
    } else if (outcome == OUTCOME_SKIPPED) {
        ++fields_skipped;
        details[auto_id] = OUTCOME_SKIPPED;
    } else if (outcome == OUTCOME_FAILED) {
        ++fields_failed;
        const std::string reason = error.value_or(NO_REASON_GIVEN);
        details[auto_id] = "failed: " + reason;
        errors.push_back(auto_id + ": " + reason);
    }
}

void FormResult::record_list_miss(const std::string& mapping_id, const std::string& value,
                                  const std::string& auto_id) {
    ++fields_skipped;
    details[auto_id] = NOT_IN_LIST_DETAIL;
    list_misses.push_back(ListMiss{mapping_id, value});
    warnings.push_back(mapping_id + ": the value is not in Drake's list");
}

void FormResult::merge(const FormResult& other) {
    fields_written += other.fields_written;
    fields_skipped += other.fields_skipped;
    fields_failed += other.fields_failed;
    errors.insert(errors.end(), other.errors.begin(), other.errors.end());
    warnings.insert(warnings.end(), other.warnings.begin(), other.warnings.end());
    completed_row_indices.insert(completed_row_indices.end(), other.completed_row_indices.begin(),
                                 other.completed_row_indices.end());
    completed_data_ids.insert(completed_data_ids.end(), other.completed_data_ids.begin(),
                              other.completed_data_ids.end());
    list_misses.insert(list_misses.end(), other.list_misses.begin(), other.list_misses.end());
    commits.insert(commits.end(), other.commits.begin(), other.commits.end());
    for (const auto& [aid, detail] : other.details) details[aid] = detail;
    if (other.active_data_id) {
        active_data_id = other.active_data_id;
        active_group_index = other.active_group_index;
    }
    if (!other.retryable) retryable = false;
}

std::string cut_message(std::string_view text) {
    std::size_t pos = 0;
    for (std::size_t chars = 0; pos < text.size() && chars < MAX_MESSAGE_CHARS; ++chars)
        lumenook::common::text::next_code_point(text, pos);
    if (pos >= text.size()) return std::string(text);
    return std::string(text.substr(0, pos)) + "...";
}

std::vector<std::string> listed_messages(const std::vector<std::string>& messages) {
    std::vector<std::string> out;
    const auto listed = std::min(messages.size(), MAX_LISTED_MESSAGES);
    out.reserve(listed + 1);
    for (std::size_t i = 0; i < listed; ++i) out.push_back(cut_message(messages[i]));
    if (messages.size() > listed) out.push_back("... and " + std::to_string(messages.size() - listed) + " more not listed");
    return out;
}

std::optional<std::string> refused_field(const std::vector<FieldCommit>& commits,
                                         const std::optional<lumenook::common::SteadyTime>& seen_at) {
    if (!seen_at) return std::nullopt;
    for (auto it = commits.rbegin(); it != commits.rend(); ++it)
        if (it->at <= *seen_at) return it->mapping_id;
    return std::nullopt;
}

std::optional<ResolveRowsCallback> attached_resolve_rows(const FormRunContext& context) {
    auto callback = context.resolve_rows ? context.resolve_rows() : std::nullopt;
    if (callback && !*callback) return std::nullopt;
    return callback;
}

}  // namespace lumenook_desktop::automation::drake
