#pragma once
// The records every collaborator of a form run shares: the per-attempt FormResult (with ListMiss), the
// per-run RunFlags, and FormRunContext, the call-time accessors through which placement, the pause
// controller, popup traversal and the return lifecycle reach the adapter without depending on it.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/rows.hpp"

namespace lumenook_desktop::automation::drake::dialogs {
class PauseController;
}

namespace lumenook_desktop::automation::drake {

class PoisonedFieldLog;
class DrakeDesktop;

// The outcome words `FormResult::record` understands.
inline constexpr const char* OUTCOME_WRITTEN = "written";
inline constexpr const char* OUTCOME_SKIPPED = "skipped";
inline constexpr const char* OUTCOME_FAILED = "failed";

inline constexpr const char* NO_REASON_GIVEN = "write failed, and Drake gave no reason";
inline constexpr const char* NOT_IN_LIST_DETAIL = "not in Drake's list";

// Where a pause arose.
inline constexpr const char* PAUSE_PHASE_POST_CLOSE = "post_close";
inline constexpr const char* PAUSE_PHASE_POST_FIELD_WRITE = "post_field_write";
inline constexpr const char* PAUSE_PHASE_POST_RUN_CLOSE = "post_run_close";

struct ListMiss {
    std::string mapping_id{};
    std::string value{};
    friend bool operator==(const ListMiss&, const ListMiss&) = default;
};

// When Drake took a written field's value: the moment focus left the box (the next write taking it,
// or the writer's own commit of the box written last), or, for a field typed and committed with TAB,
// the moment its TAB went out. Drake refuses a value at that moment, so a Help window is the refusal
// of the field committed last before it was seen.
struct FieldCommit {
    std::string mapping_id;
    lumenook::common::SteadyTime at;
};

// The field committed last at or before `seen_at` (when a Help window was first seen), or nothing:
// no time to judge by, or no commit before it (the refusal is not one of these). Never a guess.
std::optional<std::string> refused_field(const std::vector<FieldCommit>& commits,
                                         const std::optional<lumenook::common::SteadyTime>& seen_at);

struct FormResult {
    int fields_written = 0;
    int fields_skipped = 0;
    int fields_failed = 0;
    std::vector<std::string> errors{};
    std::vector<std::string> warnings{};
    std::map<std::string, std::string> details{};  // AutomationId to the control's last outcome
    std::vector<int> completed_row_indices{};
    std::vector<std::string> completed_data_ids{};
    std::vector<ListMiss> list_misses{};
    bool user_pause_required = false;
    std::optional<dialogs::BlockingDialog> pause_dialog{};
    std::optional<std::string> rejected_mapping_id{};
    std::optional<std::string> last_written_mapping_id{};
    std::optional<std::string> active_data_id{};
    std::optional<int> active_group_index{};
    std::string pause_phase = PAUSE_PHASE_POST_CLOSE;
    bool retryable = true;  // once false, stays false
    std::optional<double> pause_raised_monotonic{};  // seconds on the run's monotonic clock
    // Every commit of this form's writes, in the order Drake took them: what a Help window is blamed by.
    std::vector<FieldCommit> commits{};

    void add_error(const std::string& message, bool is_retryable = true);
    void add_warning(const std::string& message);
    // "written", "skipped" or "failed"; any other outcome changes nothing.
    void record(const std::string& outcome, const std::string& auto_id,
                const std::optional<std::string>& error = std::nullopt);
    void record_list_miss(const std::string& mapping_id, const std::string& value, const std::string& auto_id);
    // Counters, lists and details of `other` join this result; the pause fields stay this one's.
    void merge(const FormResult& other);

    // No failed field and no error.
    bool success() const { return fields_failed == 0 && errors.empty(); }
};

struct RunFlags {
    bool cleanup_dismiss_attempted = false;
};

// How much of a list of errors or warnings leaves the sidecar (a form's result and the run's to the
// back end, /status, the form's log line): the first MAX_LISTED_MESSAGES entries, each cut to
// MAX_MESSAGE_CHARS characters, then one line that counts the entries left out ("... and 950 more not
// listed"). A form whose thousands of fields failed would otherwise send megabytes with every report
// and every status poll; the counters (fields failed, and so on) stay whole.
inline constexpr std::size_t MAX_LISTED_MESSAGES = 50;
inline constexpr std::size_t MAX_MESSAGE_CHARS = 500;
std::vector<std::string> listed_messages(const std::vector<std::string>& messages);
// `text` cut to MAX_MESSAGE_CHARS characters (code points), ending "..." when it was cut.
std::string cut_message(std::string_view text);

// Row matching through the back end; blocks the calling worker thread until it answers.
// Arguments: form code, groups, grid rows, detail check (null for none).
using ResolveRowsCallback = std::function<contracts::DesktopResolveRowsResponse(
    const std::string& form_code, const std::vector<contracts::DesktopResolveGroup>& groups,
    const std::vector<contracts::DesktopGridRow>& rows, const contracts::DesktopDetailCheck* detail)>;

// What a form run's collaborators may reach; every member is read at the moment of use.
struct FormRunContext {
    // The process's desktop holder: the seams and the Clock every wait of a form run reads.
    std::shared_ptr<const DrakeDesktop> desktop{};
    // Drake's Data Entry menu, or nothing when disconnected.
    std::function<MaybeElement()> menu{};
    // Finds Drake's windows afresh after a dead reference; only the answer to a stale menu.
    std::function<bool()> relink{};
    std::shared_ptr<dialogs::PauseController> pause{};
    // The attached row-matching callback, or nothing.
    std::function<std::optional<ResolveRowsCallback>()> resolve_rows{};
    // Writes the fields and counts their outcomes; true means a blocking validation dialog requires a
    // pause and the caller must stop.
    std::function<bool(const Element& window, const std::vector<contracts::ExecutableField>& fields,
                       std::stop_token cancel, FormResult& result)>
        fill_fields;
    std::function<void()> clear_view_print{};
    std::function<void(const std::string& label, int done, int total)> report_progress{};
    std::shared_ptr<PoisonedFieldLog> poisoned{};
    std::shared_ptr<RunFlags> flags{};
};

// The run's resolve-rows callback now, or nothing when none is attached (an empty function counts as
// none).
std::optional<ResolveRowsCallback> attached_resolve_rows(const FormRunContext& context);

}  // namespace lumenook_desktop::automation::drake
