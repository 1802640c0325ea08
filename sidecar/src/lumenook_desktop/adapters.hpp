#pragma once
// The platform adapters the sidecar drives Drake through, and the registry that names them. A route
// creates a fresh adapter of the named kind for each request (a run keeps one for its length); an
// adapter keeps nothing between requests. The Drake layer implements these interfaces.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <utility>
#include <vector>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_signal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scan_result.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/documents.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/notes.hpp"
#include "lumenook_desktop/contracts/readiness.hpp"

namespace lumenook_desktop::adapters {

// (usable, message): what an adapter says of itself before it touches Drake.
struct CheckResult {
    bool ok = false;
    std::string message;
};

class PlatformAdapter {
public:
    virtual ~PlatformAdapter() = default;
    // Whether this process can drive the platform at all; looks for no window and changes nothing.
    virtual CheckResult preflight_check() = 0;
};

// One sentence of narration at a time, for the run's or the operation's step text.
using Narration = std::function<void(const std::string&)>;

// The outcome of opening, creating or switching a return. Drake's states come back as fields.
struct ReturnSetupResult {
    bool success = false;
    std::string error_message{};
    bool identity_confirm_required = false;  // the open return is another client's
    bool user_pause_required = false;        // a Drake dialog needs the preparer
    std::optional<automation::drake::dialogs::BlockingDialog> pause_dialog{};
    std::string detected_title{};
    bool already_open = false;  // the client's return was open before the call
    // Set when this call ran Open/Create: Drake's window and Data Entry menu, which replace any pair
    // the caller held (opening a return replaces Drake's windows).
    std::optional<std::pair<automation::drake::MaybeElement, automation::drake::MaybeElement>> refreshed_connection{};
};

// What the quiet return close answers: Drake is at the Personal Client Manager with no return loaded,
// or why not.
struct CloseReturnResult {
    bool success = false;
    std::string error_message{};
};

// A fresh attach to Drake: its window and, with a return loaded, the Data Entry menu.
struct DrakeAttach {
    bool ok = false;
    std::string error{};
    automation::drake::MaybeElement window{};
    automation::drake::MaybeElement menu{};
};

// The Form 1040 as one PNG: `failure` is empty on success, else "no_1040" or "capture_failed".
struct CaptureImageResult {
    std::optional<std::string> failure{};
    std::string message{};
    long long pages = 0;
    std::map<std::string, double> timings{};  // seconds: "view_print_s", "zoom_s", "capture_s"
};

// Called on the notes writer's thread once per note with a sentence naming the page.
using NotesProgress = std::function<void(const std::string&)>;

// What an automatic pass over a traversable Drake pop-up achieved.
struct TraversalOutcome {
    bool ok = false;              // got past the window and proved the surface
    bool continues_form = false;  // the form pass carries on (Help window); false: Drake left the screen
    std::vector<std::string> fields{};  // names of the fields Drake wanted or refused
    int unnamed = 0;                    // highlighted fields without a name
    std::string drake_message{};
    std::string failed_step{};  // when not ok
};

// Screen-signal key -> (AutomationId -> mapping id), for every screen of a run.
using ControlMaps = std::map<std::string, std::map<std::string, std::string>>;

// Drake Tax 2025, registered as "drake_desktop". Calls marked blocking drive Drake and belong on a
// worker thread; `cancel` is the run's or the operation's cancel flag.
class DrakeDesktopAdapter : public PlatformAdapter {
public:
    using FormResult = automation::drake::FormResult;
    using BlockingDialog = automation::drake::dialogs::BlockingDialog;

    // Read-only readiness check; presses nothing; may outlast the caller's budget.
    virtual contracts::PreflightResponse check_ready() = 0;
    // Drake's main window geometry from the cached native handle, or empty before a handle is known.
    virtual std::optional<contracts::DrakeWindowState> window_state() = 0;
    // The blocking dialog visible in Drake now (a live look, never an earlier watcher signal), tried
    // again with a growing budget while Drake does not answer. Blocking. Found, none, or unknown when
    // the look could not be made (never proof that no dialog is open).
    virtual automation::drake::dialogs::DialogScan has_blocking_dialog() = 0;
    // True while a field write that ran past its budget is still unwinding on its thread.
    virtual bool has_pending_field_write() = 0;
    // Brings Drake's main window to the front; a refusal by Windows is ignored.
    virtual void restore_focus() = 0;
    // How many closes of Drake's tax screens have left none open, each saving what the screens held:
    // a screen open when it was read has been saved once it has grown. Any thread; touches no Drake.
    virtual std::uint64_t screens_cleared() const = 0;

    // Progress within multi-record forms (label, done, total); failures of the callback are ignored.
    // The run's pause signal, which the dialog watcher latches; the adapter's pause controller checks
    // it at every checkpoint of a form. Null detaches it.
    virtual void set_pause_signal(std::shared_ptr<automation::drake::dialogs::PauseSignal> signal) = 0;
    virtual void set_detail_progress_callback(std::function<void(const std::string&, int, int)> callback) = 0;
    // The back end's row plan or detail verdict, asked from the adapter's thread.
    virtual void set_resolve_rows_callback(automation::drake::ResolveRowsCallback callback) = 0;
    // Drake's process id (cached main-window handle, else a scan of window titles), or empty.
    virtual std::optional<long long> resolve_drake_process_id() = 0;
    // Attaches when needed and, with `verify_identity`, compares the open return with the client.
    virtual CheckResult connect_and_verify(const contracts::DesktopClientRef& client,
                                           bool verify_identity = true) = 0;
    // Marks the open return as accepted for later identity checks.
    virtual void confirm_return_identity() = 0;
    // Main window and Data Entry menu window as last known; a hint whose life the caller checks.
    virtual std::pair<automation::drake::MaybeElement, automation::drake::MaybeElement> resolved_connection() = 0;

    // Blocking: attaches, brings Drake forward and opens the client's return by SSN, or creates it from
    // `create_return`; narrates its steps.
    virtual ReturnSetupResult ensure_return_open(const contracts::DesktopClientRef& client,
                                                 const std::optional<contracts::DesktopCreateReturn>& create_return,
                                                 std::stop_token cancel, Narration narrate) = 0;
    // Blocking: closes the loaded return and opens or creates the expected one.
    virtual ReturnSetupResult switch_to_expected_return(
        const contracts::DesktopClientRef& client,
        const std::optional<contracts::DesktopCreateReturn>& create_return, std::stop_token cancel) = 0;
    // Blocking: gets past a traversable pop-up; empty for a rule it does not handle.
    virtual std::optional<TraversalOutcome> traverse_blocking_dialog(const BlockingDialog& dialog,
                                                                     const ControlMaps& field_maps,
                                                                     const std::optional<std::string>& rejected_mapping_id) = 0;

    // Blocking: closes open screens, checks for dialogs, navigates, recognises the screen and fills it.
    virtual FormResult execute_form(const contracts::DesktopFormResponse& form, std::stop_token cancel,
                                    Narration narrate) = 0;
    // Blocking: the same after a pause, reusing the live screen when it is still the paused one.
    virtual FormResult resume_form(const contracts::DesktopFormResponse& form, std::stop_token cancel,
                                   Narration narrate) = 0;
    // Blocking: shows a screen and, on a list or picker, the instance at `instance_index`.
    virtual CheckResult navigate_to_screen(const contracts::DesktopScreen& screen, long long instance_index) = 0;
    // Blocking: prints the open return's Form 1040 into `output` through View/Print.
    virtual CheckResult capture_form_1040_pdf(const std::filesystem::path& output, Narration steps) = 0;
    // Blocking: empty when Drake is clear for a skip, else why not.
    virtual std::optional<std::string> clear_for_skip() = 0;
    // Blocking: empty when no dialog blocks and the Data Entry menu is found, else a sentence.
    virtual std::optional<std::string> prove_known_surface() = 0;
    // Blocking: saves an open grid and closes the form windows after a run.
    virtual FormResult cleanup_after_run(std::stop_token cancel) = 0;
    // Blocking: after a cancelled or failed run, closes the pickers and screens it left, without a
    // pause; what stays open is in the result's errors.
    virtual FormResult close_after_stopped_run() = 0;
    // Blocking: closes the return back to Drake's client manager; a failure is a pause
    // ("post_run_close").
    virtual FormResult close_return_to_main(std::stop_token cancel) = 0;

    // The return routines the single operations call with windows they resolved themselves.
    // A fresh attach (the connect's own budget). Blocking.
    virtual DrakeAttach connect_to_drake() = 0;
    // (matches, the title judged) for the open return under `window`. Blocking.
    virtual std::pair<bool, std::string> verify_client_ref(const automation::drake::MaybeElement& window,
                                                           const contracts::DesktopClientRef& client) = 0;
    // Blocking: closes every tax screen and picker over the menu while the return stays open; empty
    // when the menu is clear, else why not. Only Drake's required e-file fields prompt is answered.
    virtual std::optional<std::string> leave_open_screens(const automation::drake::MaybeElement& window,
                                                          const automation::drake::MaybeElement& menu,
                                                          std::stop_token cancel) = 0;
    // Blocking: closes the loaded return back to the client manager; never raises a pause.
    virtual CloseReturnResult close_return_to_main(const automation::drake::MaybeElement& window,
                                                   const automation::drake::MaybeElement& menu,
                                                   std::stop_token cancel) = 0;
    // Blocking: every Form 1040 page of the open return into one PNG at `output` (its folder exists).
    virtual CaptureImageResult capture_form_1040_image(const automation::drake::MaybeElement& window,
                                                       const automation::drake::MaybeElement& menu,
                                                       const std::filesystem::path& output,
                                                       double view_print_budget_seconds) = 0;
    // Blocking: one record per reviewed page into the open return's NOTE screen (or, for the second,
    // the marked block of the preparer notepad); `cancel` is looked at between notes only.
    virtual contracts::WriteNotesResult write_return_notes(const std::vector<contracts::NoteToWrite>& notes,
                                                           const std::string& preparer, NotesProgress progress,
                                                           std::stop_token cancel,
                                                           std::pair<automation::drake::MaybeElement,
                                                                     automation::drake::MaybeElement> hint) = 0;
    virtual contracts::WriteNotesResult write_preparer_notes(const std::vector<contracts::NoteToWrite>& notes,
                                                             const std::string& preparer, NotesProgress progress,
                                                             std::stop_token cancel,
                                                             std::pair<automation::drake::MaybeElement,
                                                                       automation::drake::MaybeElement> hint) = 0;
};

// Drake Documents, registered as "drake_documents". Each operation blocks the calling thread for as
// long as it drives Drake Documents.
class DrakeDocumentsAdapter : public PlatformAdapter {
public:
    virtual contracts::PortalAccountsResult read_portal_accounts() = 0;
    virtual contracts::DocumentsCloseResult close_documents() = 0;
    virtual contracts::PortalsSignInResult open_portals_sign_in() = 0;
    virtual contracts::DocumentsSyncResult sync_client(const contracts::DocumentsSyncRequest& request) = 0;
};

inline constexpr std::string_view DRAKE_DESKTOP = "drake_desktop";
inline constexpr std::string_view DRAKE_DOCUMENTS = "drake_documents";

using AdapterFactory = std::function<std::unique_ptr<PlatformAdapter>()>;

// Ordered map from platform name to the kind of adapter serving it. Nothing registers adapters after
// start. A factory may be empty in a build that has no implementation of that platform.
class AdapterRegistry {
public:
    AdapterRegistry(AdapterFactory drake_desktop, AdapterFactory drake_documents);

    bool contains(std::string_view platform) const;
    // A fresh adapter for the platform, or null when the platform is unknown or has no implementation.
    std::unique_ptr<PlatformAdapter> create(std::string_view platform) const;
    // SUPPORTED_ADAPTERS: the platform names in registry order.
    std::vector<std::string> names() const;

private:
    std::vector<std::pair<std::string, AdapterFactory>> entries_;
};

}  // namespace lumenook_desktop::adapters
