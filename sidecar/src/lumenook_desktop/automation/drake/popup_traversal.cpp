#include "lumenook_desktop/automation/drake/popup_traversal.hpp"

#include <charconv>
#include <exception>
#include <regex>
#include <stdexcept>

#include "lumenook_desktop/automation/drake/dialogs/dismissal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/enrichment.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watch_specs.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/record_list/saving.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::popup_traversal {

namespace uia = platform::uia;
namespace w = platform::win32;
using dialogs::DialogScan;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.popup_traversal"};

void settle(const DrakeDesktop& desktop, double seconds) { desktop.clock()->sleep_for(timed_call::seconds(seconds)); }

MaybeElement menu_of(const FormRunContext& context) { return context.menu ? context.menu() : MaybeElement{}; }

// The pause controller's live look; without one the look cannot be made.
DialogScan scan(const FormRunContext& context) { return context.pause ? context.pause->scan() : DialogScan::unknown(); }

bool is_required_fields(const DialogScan& found) {
    return found.is_found() && found.dialog->rule_id == dialogs::REQUIRED_FIELDS_RULE_ID;
}

enum class CancelEnd { gone, stayed, unanswered };

CancelEnd press_cancel_until_gone(const FormRunContext& context, const BlockingDialog& dialog) {
    bool unanswered = false;
    for (int press = 1; press <= MAX_CANCEL_PRESSES; ++press) {
        cancel_required_fields_prompt(context.desktop, dialog);
        const auto after = scan(context);
        // A look that could not be made proves nothing: press again rather than call the prompt gone.
        unanswered = after.is_unknown();
        if (unanswered) {
            log.info("closing: dialog check unanswered after press {}", press);
            continue;
        }
        if (!is_required_fields(after)) {
            log.info("closing: required-fields popup gone after press {}", press);
            return CancelEnd::gone;
        }
        log.info("closing: required-fields popup survived press {}", press);
    }
    return unanswered ? CancelEnd::unanswered : CancelEnd::stayed;
}

// Closes the window through its title bar (the Window pattern's Close); false when the close was
// given up before it was made. Raises when the window cannot be closed.
bool close_by_title_bar(const Element& window, const std::stop_token& abort) {
    auto pattern = uia::pattern_as<uia::WindowPattern>(*window.raw);
    if (!pattern) throw std::runtime_error("the window offers no title-bar close");
    if (abort.stop_requested()) return false;
    pattern->Close();
    return true;
}

// The first window the rule matches, shut through its title bar: by its exact title among Drake's
// top-level windows first (microseconds, where a walk of a large screen has overrun the budget), then
// the candidate windows under `root`.
bool close_first_match(const DrakeDesktopPtr& desktop, const dialogs::DialogRule& rule, const MaybeElement& root,
                       const std::stop_token& abort) {
    // Without Drake's process nothing on the desktop is known to be Drake's to close.
    const auto pid = dialogs::drake_pid(*desktop);
    if (!pid) return false;
    if (rule.title_equals && desktop->has_uia()) {
        for (const auto& info : dialogs::windows_of(dialogs::enumerate_top_level_windows(desktop->win32()), pid)) {
            if (info.title != *rule.title_equals) continue;
            try {
                const auto raw = desktop->uia()->automation->ElementFromHandle(info.hwnd);
                if (!raw) throw std::runtime_error("no automation element for the window");
                if (!close_by_title_bar(desktop->element(raw), abort)) return false;
                log.info("closing: closed rule={} by hwnd from its title bar", rule.id);
                return true;
            } catch (const std::exception& e) {
                log.error("closing: title-bar close by hwnd failed rule={} \u2014 {}", rule.id, e.what());
                return false;
            }
        }
    }
    bool closed = false;
    dialogs::iter_candidate_windows(desktop, root, [&](const dialogs::Candidate& candidate) {
        if (!rule.matches(candidate.snapshot) || !dialogs::belongs_to(candidate.window, pid)) return false;
        try {
            closed = close_by_title_bar(candidate.window, abort);
            if (closed) log.info("closing: closed rule={} from its title bar", rule.id);
        } catch (const std::exception& e) {
            log.error("closing: title-bar close failed rule={} \u2014 {}", rule.id, e.what());
        }
        return true;
    });
    return closed;
}

// Empties the box that held the refused value, so that leaving the screen does not raise the Help
// window again. Best effort: every failure is logged and the traversal goes on.
void clear_box(const FormRunContext& context, const std::string& mapping_id, const FieldMaps& field_maps) {
    std::set<std::string> auto_ids;
    for (const auto& [signal, controls] : field_maps)
        for (const auto& [auto_id, mapped] : controls)
            if (mapped == mapping_id) auto_ids.insert(auto_id);
    if (auto_ids.empty()) {
        log.info("data_entry_help: no control known for {}; box left as Drake has it", mapping_id);
        return;
    }
    MaybeElement screen;
    try {
        screen = dialogs::resolve_active_screen_window(*context.desktop);
    } catch (const std::exception& e) {
        log.error("data_entry_help: could not resolve the active screen \u2014 {}", e.what());
    }
    if (!screen) {
        log.info("data_entry_help: no active screen; box {} left as Drake has it", mapping_id);
        return;
    }
    const auto walked = uia_find::descendants(screen, "data_entry_help: active screen");
    if (walked.unreachable()) {
        log.error("data_entry_help: could not walk the active screen");
        return;
    }
    MaybeElement box;
    for (const auto& element : walked.items) {
        if (auto_ids.count(uia_find::automation_id(element))) {
            box = element;
            break;
        }
    }
    if (!box) {
        log.info("data_entry_help: box for {} not on the active screen", mapping_id);
        return;
    }
    try {
        auto value = uia::pattern_as<uia::ValuePattern>(*box->raw);
        if (!value) throw std::runtime_error("the box offers no Value pattern");
        value->SetValue("");
        log.info("data_entry_help: cleared the box for {}", mapping_id);
    } catch (const std::exception& e) {
        log.error("data_entry_help: could not clear the box for {} \u2014 {}", mapping_id, e.what());
    }
}

// A count of fields as the preview writes it; one too large to be a count reads as none.
int count_in(const std::string& digits) {
    int n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return error == std::errc{} && end == digits.data() + digits.size() ? n : 0;
}

}  // namespace

TraversalOutcome failed(const std::string& step) { return TraversalOutcome{.ok = false, .failed_step = step}; }

std::optional<TraversalOutcome> traverse(const FormRunContext& context, const BlockingDialog& dialog,
                                         const FieldMaps& field_maps,
                                         const std::optional<std::string>& rejected_mapping_id) {
    if (dialog.rule_id == dialogs::REQUIRED_FIELDS_RULE_ID) return traverse_required_fields(context, dialog, field_maps);
    if (dialog.rule_id == dialogs::DATA_ENTRY_HELP_RULE_ID)
        return traverse_data_entry_help(context, dialog, rejected_mapping_id, field_maps);
    return std::nullopt;
}

std::pair<std::vector<std::string>, int> highlighted_from_preview(const std::optional<std::string>& preview) {
    // ECMAScript's `$` matches only at the very end; each line is searched on its own instead.
    static const std::regex named("Drake highlighted: (.+?)(?:, and (\\d+) more)?$");
    static const std::regex counted("Drake highlighted (\\d+) empty field");
    const std::string text = preview.value_or("");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= text.size();) {
        const auto end = text.find('\n', at);
        auto line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::smatch m;
    for (const auto& line : lines) {
        if (!std::regex_search(line, m, named)) continue;
        std::vector<std::string> names;
        const std::string list = m[1].str();
        for (std::size_t at = 0; at <= list.size();) {
            const auto comma = list.find(',', at);
            auto name = dialogs::trim_text(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (!name.empty()) names.push_back(std::move(name));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        return {std::move(names), m[2].matched ? count_in(m[2].str()) : 0};
    }
    for (const auto& line : lines)
        if (std::regex_search(line, m, counted)) return {{}, count_in(m[1].str())};
    return {{}, 0};
}

void cancel_required_fields_prompt(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog) {
    try {
        dialogs::dismiss_dialog_to_exit(desktop, dialog);
        settle(*desktop, CANCEL_PRESS_SETTLE_S);
        auto* win32 = desktop->win32();
        const auto pid = dialogs::drake_pid(*desktop);
        if (!win32 || !pid) return;
        const std::string title = dialogs::trim_text(dialog.title);
        for (const auto& info : dialogs::windows_of(dialogs::enumerate_top_level_windows(win32), pid)) {
            if (info.class_name != dialogs::DEFAULT_EXIT_WINDOW_CLASS || info.title != title) continue;
            // The same title and class also ask other questions ("save changes?"): only the prompt that
            // shows the required-fields sentence is cancelled.
            if (!dialogs::child_texts_contain(win32, info.hwnd, dialogs::REQUIRED_FIELDS_TEXT)) continue;
            win32->PostMessageW(info.hwnd, w::WM_COMMAND, static_cast<w::WPARAM>(w::IDCANCEL), 0);
            log.info("closing: posted Cancel to the required-fields popup");
            settle(*desktop, CANCEL_PRESS_SETTLE_S);
            return;
        }
    } catch (const std::exception& e) {
        log.debug("closing: Cancel on the required-fields popup failed \u2014 {}", e.what());
    }
}

bool cancel_required_fields(const FormRunContext& context, const BlockingDialog& dialog) {
    return press_cancel_until_gone(context, dialog) == CancelEnd::gone;
}

TraversalOutcome traverse_required_fields(const FormRunContext& context, const BlockingDialog& dialog,
                                          const FieldMaps& field_maps) {
    auto [names, unnamed] = highlighted_from_preview(dialog.message_preview);
    if (names.empty() && unnamed == 0) {
        // The watcher could not name them: read the screen behind the prompt, under the guarded read.
        const auto desktop = context.desktop;
        const auto read = dialogs::run_read_with_timeout<dialogs::HighlightedFields>(
            desktop,
            [desktop, field_maps]() -> std::optional<dialogs::HighlightedFields> {
                try {
                    const auto screen = dialogs::resolve_active_screen_window(*desktop);
                    if (!screen) return std::nullopt;
                    return dialogs::highlighted_empty_fields(*desktop, *screen, field_maps);
                } catch (const std::exception& e) {
                    log.error("required_fields: could not read the highlighted fields \u2014 {}", e.what());
                    return std::nullopt;
                }
            },
            dialogs::REQUIRED_FIELDS_READ_SECONDS);
        if (read) {
            names = read->labels;
            unnamed = read->unnamed;
        }
    }
    switch (press_cancel_until_gone(context, dialog)) {
        case CancelEnd::gone: break;
        case CancelEnd::stayed: return failed(CANCEL_FAILED_STEP);
        case CancelEnd::unanswered: return failed(SCAN_UNANSWERED);
    }
    if (const auto menu = menu_of(context)) {
        const auto saved = record_list::commit_active_grid_list_if_present(*context.desktop, menu);
        if (saved.pressed && !saved.ok) {
            log.warning("required_fields: grid Save after Cancel failed: {}", saved.error.value_or("no reason given"));
            return failed(GRID_SAVE_FAILED_STEP);
        }
    }
    if (auto problem = prove_known_surface(context)) return failed(*problem);
    return TraversalOutcome{.ok = true, .continues_form = false, .fields = std::move(names), .unnamed = unnamed};
}

TraversalOutcome traverse_data_entry_help(const FormRunContext& context, const BlockingDialog& dialog,
                                          const std::optional<std::string>& rejected_mapping_id,
                                          const FieldMaps& field_maps) {
    const std::string message = dialogs::trim_text(dialog.message_preview);
    if (!close_matched_window(context, dialog)) return failed(HELP_CLOSE_FAILED_STEP);
    if (rejected_mapping_id) clear_box(context, *rejected_mapping_id, field_maps);
    if (auto problem = prove_known_surface(context)) return failed(*problem);
    return TraversalOutcome{.ok = true, .continues_form = true, .drake_message = message};
}

connection::CloseFormsResult close_forms_past_required_fields(const FormRunContext& context) {
    const auto close = [&] {
        const connection::AbortPredicate abort = context.pause ? context.pause->pause_check() : connection::AbortPredicate{};
        return connection::close_all_forms(*context.desktop, menu_of(context),
                                           connection::CLOSE_FORMS_TIMEOUT, {}, abort);
    };
    auto result = close();
    for (int round = 0; round < CLOSE_FORMS_ROUNDS && !result.closed; ++round) {
        const auto found = scan(context);
        // Anything else in the way is left for the pause check to name.
        if (!is_required_fields(found)) return result;
        if (!cancel_required_fields(context, *found.dialog)) return result;
        // The run dismissed the prompt itself: the watcher's latch must not pause the next checkpoint.
        context.pause->clear_signal();
        result = close();
    }
    return result;
}

bool close_matched_window(const FormRunContext& context, const BlockingDialog& dialog) {
    if (dialog.rule_id == dialogs::REQUIRED_FIELDS_RULE_ID) return cancel_required_fields(context, dialog);
    const auto* found = dialogs::find_rule(dialog.rule_id);
    if (!found) {
        log.warning("closing: no rule {} to find the window by", dialog.rule_id);
        return false;
    }
    MaybeElement root;
    if (const auto menu = menu_of(context)) {
        try {
            root = dialogs::top_level_window_of(*context.desktop, *menu);
        } catch (const std::exception& e) {
            log.error("closing: could not resolve Drake's top-level window \u2014 {}", e.what());
        }
    }
    const auto desktop = context.desktop;
    // The close may outlive this call (abandoned at the budget): it holds copies.
    const bool closed = dialogs::run_with_timeout(
        desktop,
        [desktop, rule = *found, root](std::stop_token abort) { return close_first_match(desktop, rule, root, abort); },
        dialogs::DISMISS_TIMEOUT_SECONDS);
    settle(*desktop, CLOSE_SETTLE_S);
    return closed;
}

std::optional<std::string> clear_for_skip(const FormRunContext& context) {
    const auto found = scan(context);
    if (found.is_found()) {
        if (!close_matched_window(context, *found.dialog))
            return "Drake's '" + found.dialog->label + "' window could not be closed. Close it in Drake, then press Resume.";
        // The skip closed the dialog itself: a watcher that saw it only since the pause was answered
        // must not pause the next form for it.
        context.pause->clear_signal();
    }
    if (const auto menu = menu_of(context)) {
        try {
            connection::close_all_forms(*context.desktop, menu);
        } catch (const std::exception& e) {
            log.error("skip: closing the form screens failed \u2014 {}", e.what());
        }
    }
    return prove_known_surface(context);
}

std::optional<std::string> prove_known_surface(const FormRunContext& context) {
    const auto found = context.pause ? context.pause->scan_until_answered() : DialogScan::unknown();
    if (found.is_unknown()) return std::string(SCAN_UNANSWERED);
    if (found.is_found()) return "Drake still shows '" + found.dialog->label + "' (" + found.dialog->rule_id + ").";
    if (!(menu_of(context))) return std::string(MENU_NOT_FOUND);
    log.info("surface_proof: proven");
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::popup_traversal
