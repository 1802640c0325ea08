#pragma once
// How a run gets past Drake's pop-ups by itself, what it tells the preparer about each form, and the
// sentence recorded when a form is given up. The traversals themselves are the adapter's; the issue
// sentences are those of contracts.hpp. Everything here runs on the run's own thread.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/popup_traversal.hpp"
#include "lumenook_desktop/server/contracts.hpp"

namespace lumenook_desktop::server::runner {

using automation::drake::FormResult;
using automation::drake::dialogs::BlockingDialog;

inline constexpr int MAX_TRAVERSALS_PER_FORM = 6;
inline constexpr const char* SURFACE_UNPROVEN_RULE_ID = "surface_unproven";
using automation::drake::popup_traversal::TRAVERSABLE_RULE_IDS;

// Per-form issue lists of one run. A list is never cleared: every result replaces what the back end
// stores for its form, so each report must carry the form's whole list.
class FormIssueLog {
public:
    // Appends the issue unless its form already lists one of the same kind, data id, record label,
    // fields and value (a retry that meets the same thing records it once).
    void record(contracts::FormIssue issue);
    // The form's issues in recorded order, as a lastResult carries them.
    std::vector<contracts::FormIssue> for_wire(const std::string& form_code) const;

private:
    std::map<std::string, std::vector<contracts::FormIssue>> by_form_;
};

class PopupPolicy {
public:
    explicit PopupPolicy(FormIssueLog& issues) : issues_(issues) {}

    bool auto_traverse = false;

    bool may_traverse(const std::optional<BlockingDialog>& dialog, const std::string& form_code) const;
    // Auto-traversal is on and the form has traversals left.
    bool has_traversal_budget(const std::string& form_code) const;
    // Tries to get a form pass past its pause dialog; empty when nothing was attempted (or the attempt
    // raised). A successful outcome is recorded as an issue.
    std::optional<adapters::TraversalOutcome> try_traverse(adapters::DrakeDesktopAdapter& adapter,
                                                           const FormResult& result,
                                                           const contracts::DesktopFormResponse& response,
                                                           const adapters::ControlMaps& maps);
    // The same for a pop-up that the post-run clean-up raised while leaving `form_code`'s screen.
    bool try_traverse_closing(adapters::DrakeDesktopAdapter& adapter, const std::optional<BlockingDialog>& dialog,
                              const std::string& form_code, const adapters::ControlMaps& maps);
    void record_list_misses(const std::string& form_code, const FormResult& result);
    void record_skip(const std::string& form_code);
    // A pass whose screen Drake left: settles it as warnings and answers whether the screen should be
    // served again (it entered more records than last time and some remain).
    bool settle_left_screen(FormResult& result, const contracts::DesktopFormResponse& response);

private:
    FormIssueLog& issues_;
    std::map<std::string, int> traversals_;
    std::map<std::string, std::size_t> remaining_when_left_;
};

// Whether a traversal handles dialogs of this rule.
bool is_traversable(const std::string& rule_id);
// The dialog with "Quik-Pass could not get past this by itself: <step>" in front of its preview.
BlockingDialog failed_traversal_dialog(const BlockingDialog& dialog, const std::string& step);
// The run's own pause when Drake is not on a surface it recognises.
BlockingDialog surface_unproven_dialog(const std::string& problem);
// (data id, record label) of the record the pass stopped on, or two empty texts.
std::pair<std::string, std::string> paused_record(const contracts::DesktopFormResponse& response,
                                                  const FormResult& result);
// Records with a data id that the pass did not complete, other than `paused_data_id`.
std::vector<contracts::DesktopFieldGroup> unentered_records(const contracts::DesktopFormResponse& response,
                                                            const FormResult& result,
                                                            const std::string& paused_data_id);
// The issue of a form given up with these errors; `attempts` when it spent its retries.
contracts::FormIssue give_up_issue(const std::string& form_code, const std::vector<std::string>& errors,
                                   std::optional<int> attempts);

}  // namespace lumenook_desktop::server::runner
