#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watch_specs.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/describe.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
const logging::Logger scanner_log{"lumenook_desktop.automation.drake.dialogs.scanner"};


bool is_known_shell(const WindowInfo& info) {
    const std::string title = trim_text(info.title);
    return info.class_name == HIDDEN_WINDOW_CLASS || title == DRAKE_MAIN_WINDOW_TITLE ||
           title == DRAKE_CHAT_WINDOW_TITLE || title.starts_with(DATA_ENTRY_RETURN_PREFIX);
}

bool in_scope(const WindowInfo& info, std::optional<ProcessId> pid) { return !pid || info.pid == *pid; }

// Shell gate over one Win32 picture.
bool may_have_a_modal(const std::vector<WindowInfo>& windows) {
    if (windows.empty()) return true;
    const auto pid = find_drake_process_id(windows);
    if (!pid) return true;
    if (drake_main_window_blocked(windows)) {
        scanner_log.info(
            "scan_for_blocking_dialog: Drake's main window is disabled \u2014 a modal is up, forcing a deep scan (its "
            "title may match ordinary chrome)");
        return true;
    }
    std::vector<const WindowInfo*> unrecognised;
    for (const auto& info : windows)
        if (info.pid == *pid && !is_known_shell(info)) unrecognised.push_back(&info);
    if (unrecognised.empty()) return false;
    std::string listed;
    for (std::size_t i = 0; i < unrecognised.size() && i < 4; ++i) {
        if (i > 0) listed += "; ";
        listed += "title=" + title_for_log(unrecognised[i]->title) + " class='" + unrecognised[i]->class_name + "'";
    }
    scanner_log.info("scan_for_blocking_dialog: {} unrecognised Drake window(s) forced a deep scan \u2014 {}",
                     unrecognised.size(), listed);
    return true;
}

std::optional<BlockingDialog> fast_help(const std::vector<WindowInfo>& windows, std::optional<ProcessId> pid) {
    for (const auto& info : windows) {
        if (!in_scope(info, pid) || trim_text(info.title) != DATA_ENTRY_HELP_TITLE) continue;
        scanner_log.info("scan_for_blocking_dialog: fast-matched rule=data_entry_help title={}", title_for_log(info.title));
        return canned_help_dialog();
    }
    return std::nullopt;
}

// Drake's message box among its top-level windows; a crash report is told apart first, so that it
// never gets the validation message's "click Resume". Unknown when a window could not be looked at.
DialogScan fast_message_box(const DrakeDesktop& desktop, const std::vector<WindowInfo>& windows,
                            std::optional<ProcessId> pid) {
    if (!desktop.has_uia()) return DialogScan::none();
    bool complete = true;
    for (const auto& info : windows) {
        if (!in_scope(info, pid) || is_known_shell(info)) continue;
        try {
            const auto raw = desktop.uia()->automation->ElementFromHandle(info.hwnd);
            if (!raw) continue;
            const Element window = desktop.element(raw);
            if (raw->CurrentAutomationId() != CUSTOM_MESSAGE_BOX_WINDOW_AID) continue;
            const auto snapshot = snapshot_from_window(desktop, window);
            if (!snapshot) {
                complete = false;
                continue;
            }
            for (const DialogRule* rule : {&DRAKE_APPLICATION_ERROR_RULE, &CUSTOM_MESSAGE_BOX_VALIDATION_RULE}) {
                if (!rule->matches(*snapshot)) continue;
                auto dialog = rule->build_blocking_dialog(*snapshot);
                scanner_log.info("scan_for_blocking_dialog: fast-matched rule={} title={} message_len={}", dialog.rule_id,
                                 title_for_log(dialog.title), character_count(dialog.message_preview));
                return DialogScan::found(std::move(dialog));
            }
        } catch (const std::exception& e) {
            scanner_log.debug("scan_for_blocking_dialog: fast custom message box scan failed \u2014 {}", e.what());
            complete = false;
        }
    }
    return complete ? DialogScan::none() : DialogScan::unknown();
}

// Whether the fast message-box match has a window to look at (it makes no call into Drake otherwise).
bool message_box_candidates(const std::vector<WindowInfo>& windows, std::optional<ProcessId> pid) {
    for (const auto& info : windows)
        if (in_scope(info, pid) && !is_known_shell(info)) return true;
    return false;
}

// The fast message-box match outside a full scan: on a thread of the message-box guard, waited for at
// most `budget`; unknown when Drake did not answer. A probe that finds one running waits on it.
DialogScan guarded_message_box(const DrakeDesktopPtr& desktop, std::vector<WindowInfo> windows,
                               std::optional<ProcessId> pid, double budget) {
    if (!desktop->has_uia() || !message_box_candidates(windows, pid)) return DialogScan::none();
    auto pending = desktop->message_box_guard().start_or_join<DialogScan>(
        desktop->clock(), [desktop, windows = std::move(windows), pid](std::stop_token) {
            return fast_message_box(*desktop, windows, pid);
        });
    if (!pending) return DialogScan::unknown();
    auto outcome = pending->wait(timed_call::seconds(budget));
    switch (outcome.ending) {
        case timed_call::Ending::timed_out:
            scanner_log.debug("scan_for_blocking_dialog: fast custom message box scan did not answer within {}s",
                              seconds_text(budget));
            return DialogScan::unknown();
        case timed_call::Ending::failed:
            scanner_log.debug("scan_for_blocking_dialog: fast custom message box scan failed \u2014 {}", outcome.failure);
            return DialogScan::unknown();
        case timed_call::Ending::finished: break;
    }
    return std::move(*outcome.value);
}

// A shell by its own identity: two property reads, before any walk.
bool shell_by_identity(const std::string& auto_id, const std::string& class_name) {
    if (SHELL_AUTO_IDS.contains(auto_id) && class_name != "#32770") return true;
    for (const auto& prefix : SKIP_AUTO_ID_PREFIXES)
        if (auto_id.starts_with(prefix)) return true;
    return false;
}

bool shell_snapshot(const WindowSnapshot& snapshot) {
    for (const auto& aid : snapshot.auto_ids)
        if (shell_by_identity(aid, snapshot.class_name)) return true;
    return false;
}

// Drake's top-level windows known to UI Automation whose titles begin with "Drake 2025", the given
// root first; each native window once. `complete` turns false when the desktop could not be listed.
std::vector<Element> scan_roots(const DrakeDesktop& desktop, const MaybeElement& root, std::optional<ProcessId> pid,
                                bool& complete) {
    std::vector<Element> roots;
    std::set<std::int64_t> handles;
    auto keep = [&](const Element& element) {
        const auto handle = native_handle(element);
        if (handle != 0 && !handles.insert(handle).second) return;
        roots.push_back(element);
    };
    if (root && root->raw) keep(*root);
    const auto& automation = desktop.uia()->automation;
    auto listing = [&]() -> std::vector<Element> {
        std::vector<Element> found;
        const auto desktop_root = automation->GetRootElement();
        const auto condition =
            pid ? automation->CreatePropertyCondition(uia::UIA_ProcessIdPropertyId, static_cast<std::int64_t>(*pid))
                : automation->CreateTrueCondition();
        // The titles come back with the listing: one call, not one more per window.
        const auto children = desktop_root->FindAllBuildCache(uia::TreeScope::Children, condition, uia_find::name_request());
        const int length = children ? children->Length() : 0;
        for (int i = 0; i < length; ++i) {
            try {
                const auto raw = children->GetElement(i);
                if (!raw) continue;
                if (!trim_text(uia_find::searched_name(*raw)).starts_with(DRAKE_TITLE_PREFIX)) continue;
                found.push_back(desktop.element(raw));
            } catch (const std::exception&) {
                // An unreadable window is passed over.
            }
        }
        return found;
    };
    try {
        for (const auto& element : listing()) keep(element);
    } catch (const std::exception& e) {
        scanner_log.debug("scan_for_blocking_dialog: desktop enum failed \u2014 {}", e.what());
        complete = false;
    }
    if (roots.empty()) {
        try {
            const auto again = listing();
            if (!again.empty()) keep(again.front());
        } catch (const std::exception& e) {
            scanner_log.debug("scan_for_blocking_dialog: could not connect \u2014 {}", e.what());
            complete = false;
        }
    }
    return roots;
}

// The candidates of all roots, one at a time; false from `visit` goes on. `complete` turns false when
// a root's windows could not be listed.
bool walk_candidates(const DrakeDesktop& desktop, const MaybeElement& root, std::optional<ProcessId> pid,
                     const CandidateVisitor& visit) {
    bool complete = true;
    std::set<std::int64_t> seen;
    for (const auto& scan_root : scan_roots(desktop, root, pid, complete)) {
        const auto windows = uia_find::find_all_by_control_type(scan_root, "Window");
        if (!windows) {
            complete = false;
            continue;
        }
        for (const auto& window : *windows) {
            try {
                const auto handle = window.raw->CurrentNativeWindowHandle();
                if (handle != 0 && !seen.insert(handle).second) continue;
                if (shell_by_identity(uia_find::searched_automation_id(*window.raw), window.raw->CurrentClassName())) continue;
            } catch (const std::exception&) {
                continue;
            }
            auto snapshot = snapshot_from_window(desktop, window);
            if (!snapshot || shell_snapshot(*snapshot)) continue;
            if (visit(Candidate{window, std::move(*snapshot)})) return complete;
        }
    }
    return complete;
}

DialogScan scan_deep(const DrakeDesktop& desktop, const MaybeElement& root, std::optional<ProcessId> pid) {
    std::optional<BlockingDialog> found;
    const bool complete = walk_candidates(desktop, root, pid, [&](const Candidate& candidate) {
        found = classify_snapshot(candidate.snapshot);
        if (found) scanner_log.info("scan_for_blocking_dialog: matched rule={} title={}", found->rule_id, title_for_log(found->title));
        return found.has_value();
    });
    if (found) return DialogScan::found(std::move(*found));
    return complete ? DialogScan::none() : DialogScan::unknown();
}

// `root` is asked for only when the deep walk needs it: finding it costs UI Automation calls, which a
// scan of Drake's chrome alone never makes.
DialogScan scan_steps(const DrakeDesktop& desktop, const std::function<MaybeElement()>& root,
                      const std::optional<std::vector<WindowInfo>>& listed = std::nullopt) {
    const auto windows = listed ? *listed : enumerate_top_level_windows(desktop.win32());
    if (!may_have_a_modal(windows)) return DialogScan::none();
    const auto pid = find_drake_process_id(windows);
    if (auto help = fast_help(windows, pid)) return DialogScan::found(std::move(*help));
    const auto message_box = fast_message_box(desktop, windows, pid);
    if (message_box.is_found()) return message_box;
    const auto deep = scan_deep(desktop, root ? root() : std::nullopt, pid);
    if (deep.is_found()) return deep;
    return message_box.is_unknown() || deep.is_unknown() ? DialogScan::unknown() : DialogScan::none();
}

// One row of a window's descendants: AutomationId, control-type name, name.
using Rows = std::vector<uia_find::DescribedElement>;

void walk_rows(const DrakeDesktop& desktop, const Element& node, Rows& rows) {
    for (const auto& raw : uia_find::raw_children(node)) {
        const Element child = desktop.element(raw);
        try {
            rows.push_back({uia_find::searched_automation_id(*raw), uia_find::control_type(child), window_text(desktop, child)});
        } catch (const std::exception&) {
            // A node that cannot be read is left out; its children are still walked.
        }
        walk_rows(desktop, child, rows);
    }
}

Rows describe_rows(const DrakeDesktop& desktop, const Element& window) {
    if (auto rows = uia_find::describe_all_descendants(window)) return std::move(*rows);
    scanner_log.debug("_describe_window_descendants: native enumeration unavailable \u2014 walking");
    Rows rows;
    try {
        walk_rows(desktop, window, rows);
    } catch (const std::exception&) {
        // A failing walk keeps what it gathered.
    }
    return rows;
}

std::string read_document_text(const DrakeDesktop& desktop, const Element& window, const std::string& auto_id) {
    try {
        const auto& automation = desktop.uia()->automation;
        const auto condition = automation->CreateAndCondition(
            automation->CreatePropertyCondition(uia::UIA_AutomationIdPropertyId, auto_id),
            automation->CreatePropertyCondition(uia::UIA_ControlTypePropertyId,
                                                static_cast<std::int64_t>(uia::known_control_types().at("Document"))));
        const auto document = window.raw->FindFirst(uia::TreeScope::Descendants, condition);
        if (!document) return {};
        return trim_text(window_text(desktop, desktop.element(document)));
    } catch (const std::exception& e) {
        scanner_log.debug("_read_document_text: {} failed \u2014 {}", auto_id, e.what());
        return {};
    }
}

}  // namespace

std::string window_text(const DrakeDesktop& desktop, const Element& element) {
    const auto handle = element.raw->CurrentNativeWindowHandle();
    if (handle != 0 && desktop.win32()) {
        const auto length = desktop.win32()->SendMessageW(handle, w::WM_GETTEXTLENGTH, 0, 0);
        if (length > 0) {
            const auto text = desktop.win32()->SendMessageGetText(handle, static_cast<std::size_t>(length) + 1);
            if (text && !trim_text(*text).empty()) return *text;
        }
    }
    std::string name = element.raw->CurrentName();
    if (!trim_text(name).empty()) return name;
    // A text control without a name shows its contents.
    try {
        if (auto value = uia::pattern_as<uia::ValuePattern>(*element.raw)) return value->CurrentValue();
    } catch (const std::exception&) {
        // Its name, empty as it is.
    }
    return name;
}

std::optional<WindowSnapshot> snapshot_from_window(const DrakeDesktop& desktop, const Element& window) {
    WindowSnapshot snapshot;
    try {
        const std::string auto_id = uia_find::searched_automation_id(*window.raw);
        snapshot.class_name = window.raw->CurrentClassName();
        const std::string name = window.raw->CurrentName();
        try {
            snapshot.title = window_text(desktop, window);
        } catch (const std::exception&) {
            snapshot.title = name;
        }
        if (!auto_id.empty()) snapshot.auto_ids.insert(auto_id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const auto& row : describe_rows(desktop, window)) {
        if (!row.auto_id.empty()) snapshot.auto_ids.insert(row.auto_id);
        if (row.control_type == "Button") {
            const std::string label = trim_text(row.name);
            if (!label.empty()) snapshot.button_names.insert(label);
        } else if (row.control_type == "Text") {
            const std::string text = trim_text(row.name);
            if (text.empty()) continue;
            texts.push_back(text);
            if (!row.auto_id.empty()) snapshot.text_by_auto_id[row.auto_id] = text;
        } else if (row.control_type == "Document" && !row.auto_id.empty()) {
            std::string text = trim_text(row.name);
            if (text.empty()) text = read_document_text(desktop, window, row.auto_id);
            if (text.empty()) continue;
            texts.push_back(text);
            snapshot.text_by_auto_id[row.auto_id] = text;
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) snapshot.combined_text += (i ? "\n" : "") + texts[i];
    return snapshot;
}

std::vector<TopLevelWindow> drake_top_level_windows(const DrakeDesktop& desktop,
                                                    const std::function<bool(const WindowInfo&)>& keep) {
    std::vector<TopLevelWindow> out;
    if (!desktop.has_uia()) return out;
    const auto windows = enumerate_top_level_windows(desktop.win32());
    for (const auto& info : windows_of(windows, find_drake_process_id(windows))) {
        if (!keep(info)) continue;
        try {
            if (auto raw = desktop.uia()->automation->ElementFromHandle(info.hwnd))
                out.push_back({info, desktop.element(std::move(raw))});
        } catch (const std::exception& e) {
            scanner_log.debug("drake_top_level_windows: hwnd={} has no element — {}", info.hwnd, e.what());
        }
    }
    return out;
}

std::int64_t native_handle(const Element& element) {
    try {
        return element.raw ? element.raw->CurrentNativeWindowHandle() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::optional<ProcessId> drake_pid(const DrakeDesktop& desktop) {
    return find_drake_process_id(enumerate_top_level_windows(desktop.win32()));
}

std::optional<ProcessId> window_pid(const Element& window) {
    try {
        const int pid = window.raw ? window.raw->CurrentProcessId() : 0;
        if (pid <= 0) return std::nullopt;
        return static_cast<ProcessId>(pid);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool belongs_to(const Element& window, std::optional<ProcessId> pid) { return !pid || window_pid(window) == pid; }

bool drake_may_have_a_modal(const DrakeDesktop& desktop) {
    return may_have_a_modal(enumerate_top_level_windows(desktop.win32()));
}

bool drake_shows_only_its_chrome(const std::vector<WindowInfo>& windows) {
    const auto pid = find_drake_process_id(windows);
    if (!pid || drake_main_window_blocked(windows)) return false;
    return std::none_of(windows.begin(), windows.end(),
                        [&](const WindowInfo& info) { return info.pid == *pid && !is_known_shell(info); });
}

DialogScan run_scan_with_timeout(const DrakeDesktopPtr& desktop, std::function<DialogScan()> action, double budget) {
    auto& guard = desktop->scan_guard();
    auto& clock = *desktop->clock();
    const auto last = guard.last<DialogScan>();
    if (last && last->call()->done()) {
        // An abandoned scan that found a dialog after its caller had stopped waiting: acted on now.
        const auto ended = last->call()->ended_at();
        if (ended && clock.seconds_since(*ended) <= LATE_FINDING_MAX_AGE_SECONDS) {
            if (auto late = last->take_unanswered(); late && late->is_found()) {
                scanner_log.info("scan_for_blocking_dialog: taking the finding of an abandoned scan rule={}",
                                 late->dialog->rule_id);
                return std::move(*late);
            }
        }
    }
    const bool joining = last && !last->call()->done();
    auto pending = guard.start_or_join<DialogScan>(
        desktop->clock(), [action = std::move(action)](std::stop_token) { return action(); },
        [budget](double elapsed) {
            if (elapsed <= budget) return;
            scanner_log.warning(
                "scan_for_blocking_dialog: abandoned scan finished after {:.1f}s (budget {}s) \u2014 the budget is short "
                "by {:.1f}s",
                elapsed, seconds_text(budget), elapsed - budget);
        });
    if (!pending) {
        scanner_log.warning("scan_for_blocking_dialog: skipped \u2014 a previous timed-out scan is still walking UIA");
        return DialogScan::unknown();
    }
    if (joining) {
        // The running scan answers this one too, within this one's budget from its start.
        if (pending->call()->elapsed_seconds() >= budget && !pending->call()->done()) {
            scanner_log.warning("scan_for_blocking_dialog: skipped \u2014 a previous timed-out scan is still walking UIA");
            return DialogScan::unknown();
        }
        scanner_log.info("scan_for_blocking_dialog: waiting for the scan still walking UIA (budget {}s from its start)",
                         seconds_text(budget));
    }
    auto outcome = pending->wait(timed_call::seconds(budget));
    switch (outcome.ending) {
        case timed_call::Ending::timed_out:
            scanner_log.warning("scan_for_blocking_dialog: scan timed out after {}s", seconds_text(budget));
            return DialogScan::unknown();
        case timed_call::Ending::failed:
            scanner_log.debug("scan_for_blocking_dialog: scan failed \u2014 {}", outcome.failure);
            return DialogScan::unknown();
        case timed_call::Ending::finished: break;
    }
    return std::move(*outcome.value);
}

DialogScan scan_for_blocking_dialog(const DrakeDesktopPtr& desktop, const MaybeElement& root, double budget) {
    if (!desktop->has_uia()) return DialogScan::none();
    return run_scan_with_timeout(
        desktop, [desktop, root] { return scan_steps(*desktop, [&root] { return root; }); }, budget);
}

DialogScan scan_for_blocking_dialog_from(const DrakeDesktopPtr& desktop, std::function<MaybeElement()> root,
                                         double budget, std::optional<std::vector<WindowInfo>> windows) {
    if (!desktop->has_uia()) return DialogScan::none();
    return run_scan_with_timeout(
        desktop,
        [desktop, root = std::move(root), windows = std::move(windows)] { return scan_steps(*desktop, root, windows); },
        budget);
}

DialogScan scan_until_answered(const std::function<DialogScan(double budget)>& scan) {
    double budget = DIALOG_SCAN_STALL_SECONDS;
    DialogScan answer = DialogScan::unknown();
    for (int attempt = 1; attempt <= DIALOG_SCAN_TRIES; ++attempt, budget *= DIALOG_SCAN_RETRY_FACTOR) {
        answer = scan(budget);
        if (!answer.is_unknown()) return answer;
        if (attempt < DIALOG_SCAN_TRIES)
            scanner_log.info("scan_for_blocking_dialog: no answer within {}s \u2014 trying again with {}s",
                             seconds_text(budget), seconds_text(budget * DIALOG_SCAN_RETRY_FACTOR));
    }
    scanner_log.warning("scan_for_blocking_dialog: Drake did not answer the dialog check within {}s",
                        seconds_text(budget / DIALOG_SCAN_RETRY_FACTOR));
    return answer;
}

BlockingDialog scan_unanswered_dialog() {
    BlockingDialog out;
    out.rule_id = SCAN_UNANSWERED_RULE_ID;
    out.label = "Drake did not answer";
    out.message_preview = SCAN_UNANSWERED_TEXT;
    out.user_action = "Wait until Drake responds and close any window it shows, then press Resume. Cancel stops the run.";
    return out;
}

Element top_level_window_of(const DrakeDesktop& desktop, const Element& element) {
    try {
        const auto& automation = desktop.uia()->automation;
        const auto walker = automation->RawViewWalker();
        const auto desktop_handle = automation->GetRootElement()->CurrentNativeWindowHandle();
        auto current = element.raw;
        for (int depth = 0; depth < 64; ++depth) {
            auto parent = walker->GetParentElement(current);
            if (!parent || parent->CurrentNativeWindowHandle() == desktop_handle) return desktop.element(current);
            current = std::move(parent);
        }
    } catch (const std::exception&) {
        // The element itself.
    }
    return element;
}

DialogScan scan_for_live_watched_dialog(const DrakeDesktopPtr& desktop, std::optional<ProcessId> pid,
                                        const WindowEnumerator& enumerator, double budget) {
    const auto windows = list_windows(desktop->win32(), enumerator);
    const auto message_box = guarded_message_box(desktop, windows, pid ? pid : find_drake_process_id(windows), budget);
    if (message_box.is_found()) return message_box;
    const auto scoped = windows_of(windows, pid);
    for (const auto& spec : window_watch_specs()) {
        for (const auto& window : scoped) {
            if (!spec.matches(window, desktop->win32())) continue;
            scanner_log.info("scan_for_live_watched_dialog: matched rule={} title={}", spec.rule_id, title_for_log(window.title));
            return DialogScan::found(spec.dialog);
        }
    }
    return message_box;
}

std::optional<BlockingDialog> fast_scan_uia_pause_dialogs(const DrakeDesktopPtr& desktop) {
    auto windows = enumerate_top_level_windows(desktop->win32());
    const auto pid = find_drake_process_id(windows);
    return guarded_message_box(desktop, std::move(windows), pid, MESSAGE_BOX_PROBE_SECONDS).dialog;
}

void iter_candidate_windows(const DrakeDesktopPtr& desktop, const MaybeElement& root, const CandidateVisitor& visit) {
    if (!desktop->has_uia()) return;
    walk_candidates(*desktop, root, drake_pid(*desktop), visit);
}

namespace detail {
void log_read_refused() { scanner_log.warning("guarded UIA read skipped: a previous timed-out read is still active"); }
void log_read_timed_out(double budget) {
    scanner_log.warning("read_help_dialog_message: read timed out after {}s", seconds_text(budget));
}
void log_read_failed(const std::string& failure) {
    scanner_log.debug("read_help_dialog_message: read failed \u2014 {}", failure);
}
}  // namespace detail

}  // namespace lumenook_desktop::automation::drake::dialogs
