#include "lumenook_desktop/server/runner_popups.hpp"

#include <algorithm>
#include <cctype>
#include <exception>

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/dialogs/highlight.hpp"
#include "lumenook_desktop/server/runner_internal.hpp"

namespace lumenook_desktop::server::runner {

using detail::log;
using detail::py_bool;

namespace {

bool same_issue(const contracts::FormIssue& a, const contracts::FormIssue& b) {
    return a.kind == b.kind && a.data_id == b.data_id && a.record_label == b.record_label && a.fields == b.fields &&
           a.value == b.value;
}

// The payload's records in the order the pass works them: instances, then rows.
std::vector<const contracts::DesktopFieldGroup*> groups_of(const contracts::DesktopFormResponse& response) {
    std::vector<const contracts::DesktopFieldGroup*> out;
    for (const auto& g : response.instances) out.push_back(&g);
    for (const auto& g : response.rows) out.push_back(&g);
    return out;
}

std::string data_id_of(const contracts::DesktopFieldGroup& group) { return group.data_id.value_or(""); }

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A record's name: the first non-empty value of a field whose mapping id mentions "name".
std::string name_in(const contracts::DesktopFieldGroup& group) {
    for (const auto& f : group.fields) {
        if (lower(f.mapping_id).find("name") != std::string::npos && !f.value.empty()) return f.value;
    }
    return "";
}

// The payload's value for a mapping id: single-record fields first, then each record's.
std::string payload_value(const contracts::DesktopFormResponse& response, const std::string& mapping_id) {
    for (const auto& f : response.fields) {
        if (f.mapping_id == mapping_id) return f.value;
    }
    for (const auto* g : groups_of(response)) {
        for (const auto& f : g->fields) {
            if (f.mapping_id == mapping_id) return f.value;
        }
    }
    return "";
}

// The outcome's field names, plus "<n> more field(s)" for highlighted fields without a name.
std::vector<std::string> named_fields(const adapters::TraversalOutcome& outcome) {
    std::vector<std::string> names = outcome.fields;
    if (outcome.unnamed > 0) {
        names.push_back(std::to_string(outcome.unnamed) + " more field" + (outcome.unnamed > 1 ? "s" : ""));
    }
    return names;
}

struct GiveUpRule {
    const char* phrase;
    const char* sentence;
};
constexpr GiveUpRule RULES[] = {
    {"holds a different record",
     "Drake already holds a different record where this one belongs, so it was not entered. Check the records on "
     "this screen in Drake."},
    {"Repeated Drake validation pause", "Drake kept stopping on this screen with the same message."},
    {"Drake raised a validation dialog", "Drake stopped the entry partway through this screen."},
    {"Navigation failed", "Quik-Pass could not open this screen in Drake."},
    {"Unknown Drake surface", "Quik-Pass could not open this screen in Drake."},
    {"Unexpected screen", "Drake opened a different screen than the one this form belongs on."},
};

}  // namespace

// ---------------------------------------------------------------- FormIssueLog

void FormIssueLog::record(contracts::FormIssue issue) {
    auto& list = by_form_[issue.form_code];
    for (const auto& existing : list) {
        if (same_issue(existing, issue)) return;
    }
    log().info("FormIssueLog: recorded kind={} form_code={} record={} fields={}", contracts::wire_name(issue.kind),
               issue.form_code, issue.record_label ? "yes" : "no", issue.fields.size());
    list.push_back(std::move(issue));
}

std::vector<contracts::FormIssue> FormIssueLog::for_wire(const std::string& form_code) const {
    const auto it = by_form_.find(form_code);
    return it == by_form_.end() ? std::vector<contracts::FormIssue>{} : it->second;
}

// ---------------------------------------------------------------- PopupPolicy

bool is_traversable(const std::string& rule_id) {
    return TRAVERSABLE_RULE_IDS.count(rule_id) > 0;
}

bool PopupPolicy::has_traversal_budget(const std::string& form_code) const {
    if (!auto_traverse || form_code.empty()) return false;
    const auto it = traversals_.find(form_code);
    return it == traversals_.end() || it->second < MAX_TRAVERSALS_PER_FORM;
}

bool PopupPolicy::may_traverse(const std::optional<BlockingDialog>& dialog, const std::string& form_code) const {
    return dialog && is_traversable(dialog->rule_id) && has_traversal_budget(form_code);
}

std::optional<adapters::TraversalOutcome> PopupPolicy::try_traverse(adapters::DrakeDesktopAdapter& adapter,
                                                                    const FormResult& result,
                                                                    const contracts::DesktopFormResponse& response,
                                                                    const adapters::ControlMaps& maps) {
    const std::string& form_code = response.form_code;
    if (!may_traverse(result.pause_dialog, form_code)) return std::nullopt;
    const BlockingDialog& dialog = *result.pause_dialog;
    ++traversals_[form_code];  // counts even when the attempt fails
    std::optional<adapters::TraversalOutcome> outcome;
    try {
        outcome = adapter.traverse_blocking_dialog(dialog, maps, result.rejected_mapping_id);
    } catch (const std::exception&) {
        log().warning("PopupPolicy: traversal raised rule={} form={}", dialog.rule_id, form_code);
        return std::nullopt;
    }
    if (!outcome) return std::nullopt;
    log().info("PopupPolicy: traversal rule={} form={} ok={} continues={} failed_step={}", dialog.rule_id, form_code,
               py_bool(outcome->ok), py_bool(outcome->continues_form), outcome->failed_step);
    if (!outcome->ok) return outcome;

    const auto [data_id, record_label] = paused_record(response, result);
    const std::optional<std::string> label = record_label.empty() ? std::nullopt : std::optional(record_label);
    if (outcome->continues_form) {
        const auto& refused = result.rejected_mapping_id;
        const bool known = refused && !refused->empty();
        issues_.record(contracts::value_rejected(form_code, known ? automation::drake::dialogs::humanise(*refused) : "a value",
                                                 known ? payload_value(response, *refused) : "",
                                                 outcome->drake_message, label));
    } else {
        issues_.record(contracts::drake_needs_data(form_code, named_fields(*outcome), label,
                                                   data_id.empty() ? std::nullopt : std::optional(data_id)));
    }
    return outcome;
}

bool PopupPolicy::try_traverse_closing(adapters::DrakeDesktopAdapter& adapter,
                                       const std::optional<BlockingDialog>& dialog, const std::string& form_code,
                                       const adapters::ControlMaps& maps) {
    if (!may_traverse(dialog, form_code)) return false;
    ++traversals_[form_code];
    std::optional<adapters::TraversalOutcome> outcome;
    try {
        outcome = adapter.traverse_blocking_dialog(*dialog, maps, std::nullopt);
    } catch (const std::exception&) {
        log().warning("PopupPolicy: closing traversal raised rule={} form={}", dialog->rule_id, form_code);
        return false;
    }
    const bool ok = outcome && outcome->ok;
    log().info("PopupPolicy: closing traversal rule={} form={} ok={}", dialog->rule_id, form_code, py_bool(ok));
    if (ok) issues_.record(contracts::drake_needs_data(form_code, named_fields(*outcome)));
    return ok;
}

void PopupPolicy::record_list_misses(const std::string& form_code, const FormResult& result) {
    for (const auto& miss : result.list_misses) {
        issues_.record(contracts::not_in_drake_list(form_code, automation::drake::dialogs::humanise(miss.mapping_id), miss.value));
    }
}

void PopupPolicy::record_skip(const std::string& form_code) { issues_.record(contracts::skipped_by_you(form_code)); }

bool PopupPolicy::settle_left_screen(FormResult& result, const contracts::DesktopFormResponse& response) {
    // The values are in Drake and Drake only asks for more: a warning, not a failure to retry.
    result.warnings.insert(result.warnings.end(), result.errors.begin(), result.errors.end());
    result.errors.clear();
    result.fields_skipped += result.fields_failed;
    result.fields_failed = 0;
    result.retryable = true;

    // Cancelling the pop-up does not undo what was typed into the record Drake stopped on.
    if (result.active_data_id && result.active_group_index) {
        for (const auto* g : groups_of(response)) {
            if (data_id_of(*g) == *result.active_data_id) {
                automation::drake::record_group_completion(result, *result.active_group_index, *g);
            }
        }
    }

    const std::string& form_code = response.form_code;
    const auto unentered = unentered_records(response, result, paused_record(response, result).first);
    const auto previous = remaining_when_left_.find(form_code);
    const bool first_time = previous == remaining_when_left_.end();
    const bool progressed = first_time || unentered.size() < previous->second;
    remaining_when_left_[form_code] = unentered.size();
    if (!unentered.empty() && progressed) return true;

    for (const auto& g : unentered) {
        const std::string name = name_in(g);
        issues_.record(contracts::left_unentered(form_code, name.empty() ? std::nullopt : std::optional(name),
                                                 data_id_of(g)));
    }
    return false;
}

// ---------------------------------------------------------------- free functions

BlockingDialog failed_traversal_dialog(const BlockingDialog& dialog, const std::string& step) {
    BlockingDialog out = dialog;
    out.message_preview = automation::drake::dialogs::trim_text("Quik-Pass could not get past this by itself: " + step +
                                                                "\n\n" + dialog.message_preview);
    return out;
}

BlockingDialog surface_unproven_dialog(const std::string& problem) {
    BlockingDialog out;
    out.rule_id = SURFACE_UNPROVEN_RULE_ID;
    out.label = "Drake is not where Quik-Pass expects";
    out.message_preview = problem;
    out.user_action = "Close the window in Drake, then press Resume. Skip leaves this form out; Cancel stops the run.";
    return out;
}

std::pair<std::string, std::string> paused_record(const contracts::DesktopFormResponse& response,
                                                  const FormResult& result) {
    // The active record first: placement does not work records in payload order.
    for (const auto* g : groups_of(response)) {
        const bool is_it = result.active_data_id ? data_id_of(*g) == *result.active_data_id
                                                 : data_id_of(*g).empty() ||
                                                       !contains(result.completed_data_ids, data_id_of(*g));
        if (is_it) return {data_id_of(*g), name_in(*g)};
    }
    return {"", ""};
}

std::vector<contracts::DesktopFieldGroup> unentered_records(const contracts::DesktopFormResponse& response,
                                                            const FormResult& result,
                                                            const std::string& paused_data_id) {
    std::vector<contracts::DesktopFieldGroup> out;
    for (const auto* g : groups_of(response)) {
        const std::string id = data_id_of(*g);
        if (id.empty() || contains(result.completed_data_ids, id)) continue;
        if (!paused_data_id.empty() && id == paused_data_id) continue;
        out.push_back(*g);
    }
    return out;
}

contracts::FormIssue give_up_issue(const std::string& form_code, const std::vector<std::string>& errors,
                                   std::optional<int> attempts) {
    std::string text;
    for (const auto& e : errors) text += (text.empty() ? "" : " ") + e;
    for (std::size_t i = 0; i < std::size(RULES); ++i) {
        if (text.find(RULES[i].phrase) == std::string::npos) continue;
        contracts::FormIssue issue = contracts::form_given_up(form_code, RULES[i].sentence);
        if (i == 0) issue.kind = contracts::FormIssueKind::RecordRefused;
        return issue;
    }
    if (attempts) {
        return contracts::form_given_up(
            form_code, "Quik-Pass tried this screen " + std::to_string(*attempts) + " times and could not finish it.");
    }
    return contracts::form_given_up(form_code, "Quik-Pass could not finish this screen.");
}

}  // namespace lumenook_desktop::server::runner
