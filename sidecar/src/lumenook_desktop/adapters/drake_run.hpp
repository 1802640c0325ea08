#pragma once
// The Drake Tax operations a fill run drives, and the records they answer with. A run looks each
// optional operation up through `offers` and skips those that an adapter does not offer; an adapter
// that offers one overrides it. The records are the Drake layer's: the run worker only reads them.
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/server/contracts.hpp"

namespace lumenook_desktop::adapters {

struct CheckResult;  // adapters.hpp

// The outcome of opening, creating or switching a return. Drake's states come back as fields.
struct ReturnSetupResult {
    bool success = false;
    std::string error_message{};
    bool identity_confirm_required = false;  // the open return is another client's
    bool user_pause_required = false;        // a Drake dialog needs the preparer
    std::optional<automation::drake::dialogs::BlockingDialog> pause_dialog{};
    std::string detected_title{};
    bool already_open = false;
};

// What an automatic pass over a traversable Drake pop-up achieved.
struct TraversalOutcome {
    bool ok = false;              // got past the window and proved the surface
    bool continues_form = false;  // the form pass carries on (Help window); false: Drake left the screen
    std::vector<std::string> fields{};  // names of the fields Drake wanted or refused
    int unnamed = 0;                    // highlighted fields without a name
    std::string drake_message{};
    std::string failed_step{};  // when not ok
};

// Signal key -> (AutomationId -> mapping id), for every screen of the run.
using ControlMaps = std::map<std::string, std::map<std::string, std::string>>;
// A step sentence for the status view; never blocks.
using Narration = std::function<void(const std::string&)>;
using DetailProgressCallback = std::function<void(const std::string& label, int done, int total)>;

// The optional run operations, named for `offers`.
enum class RunOperation {
    SetDetailProgressCallback,
    SetResolveRowsCallback,
    ResolveDrakeProcessId,
    DrakeProcessId,
    EnsureReturnOpen,
    SwitchToExpectedReturn,
    ConfirmReturnIdentity,
    ResumeForm,
    TraverseBlockingDialog,
    ClearForSkip,
    ProveKnownSurface,
    CleanupAfterRun,
    CloseReturnToMain,
};

// Every call blocks its thread for as long as it drives Drake; the cancel token is looked at between
// steps. `connect_and_verify` and `execute_form` are what a run cannot do without.
class DrakeRunOperations {
public:
    virtual ~DrakeRunOperations() = default;

    virtual bool offers(RunOperation) const { return false; }

    // (ok, message); with `verify_identity` false, only attaches.
    virtual CheckResult connect_and_verify(const server::contracts::DesktopClientRef&, bool verify_identity);
    virtual automation::drake::FormResult execute_form(const server::contracts::DesktopFormResponse& response,
                                                       std::stop_token cancel, const Narration& on_detail);

    virtual void set_detail_progress_callback(DetailProgressCallback) {}
    virtual void set_resolve_rows_callback(automation::drake::ResolveRowsCallback) {}
    virtual std::optional<int> resolve_drake_process_id() { return std::nullopt; }
    virtual std::optional<int> drake_process_id() { return std::nullopt; }
    virtual ReturnSetupResult ensure_return_open(const server::contracts::DesktopClientRef&,
                                                 const std::optional<server::contracts::DesktopCreateReturn>&,
                                                 std::stop_token, const Narration&) {
        return {};
    }
    virtual ReturnSetupResult switch_to_expected_return(const server::contracts::DesktopClientRef&,
                                                        const std::optional<server::contracts::DesktopCreateReturn>&,
                                                        std::stop_token) {
        return {};
    }
    virtual void confirm_return_identity() {}
    virtual automation::drake::FormResult resume_form(const server::contracts::DesktopFormResponse& response,
                                                      std::stop_token cancel, const Narration& on_detail) {
        return execute_form(response, cancel, on_detail);
    }
    // Empty when nothing was attempted (a rule it does not handle).
    virtual std::optional<TraversalOutcome> traverse_blocking_dialog(const automation::drake::dialogs::BlockingDialog&,
                                                                     const ControlMaps&,
                                                                     const std::optional<std::string>&) {
        return std::nullopt;
    }
    // Empty when Drake is clear, else why not.
    virtual std::optional<std::string> clear_for_skip() { return std::nullopt; }
    virtual std::optional<std::string> prove_known_surface() { return std::nullopt; }
    virtual automation::drake::FormResult cleanup_after_run(std::stop_token) { return {}; }
    virtual automation::drake::FormResult close_return_to_main(std::stop_token) { return {}; }
};

}  // namespace lumenook_desktop::adapters
