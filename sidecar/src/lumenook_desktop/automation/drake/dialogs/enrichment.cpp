#include "lumenook_desktop/automation/drake/dialogs/enrichment.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
const logging::Logger enrichment_log{"lumenook_desktop.automation.drake.dialogs.enrichment"};

// The first "richTextBox" under the window with a non-blank text, read through UI Automation.
std::optional<std::string> read_help_richtext(const DrakeDesktop& desktop, w::HWND hwnd, ProcessId pid) {
    try {
        const auto& automation = desktop.uia()->automation;
        const auto raw = automation->ElementFromHandle(hwnd);
        if (!raw) return std::nullopt;
        if (pid != 0 && raw->CurrentProcessId() != static_cast<int>(pid)) return std::nullopt;
        const auto bodies = raw->FindAll(
            uia::TreeScope::Descendants,
            automation->CreatePropertyCondition(uia::UIA_AutomationIdPropertyId, std::string(DATA_ENTRY_HELP_RICHTEXT_AID)));
        const int length = bodies ? bodies->Length() : 0;
        for (int i = 0; i < length; ++i) {
            const Element body = desktop.element(bodies->GetElement(i));
            std::string text;
            try {
                text = window_text(desktop, body);
            } catch (const std::exception&) {
                text = body.raw->CurrentName();
            }
            text = trim_text(text);
            if (!text.empty()) return text;
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        enrichment_log.debug("read_help_dialog_message: UIA read failed \u2014 {}", e.what());
        return std::nullopt;
    }
}

// The longest child text over 20 characters (the others are the buttons' captions), by window messages.
std::optional<std::string> read_help_via_win32(w::Api* win32, w::HWND hwnd) {
    if (hwnd == 0) return std::nullopt;
    std::optional<std::string> longest;
    for (auto& text : read_child_texts(win32, hwnd)) {
        const auto length = character_count(text);
        if (length <= HELP_WIN32_MIN_CHARS) continue;
        if (!longest || length > character_count(*longest)) longest = std::move(text);
    }
    if (longest) enrichment_log.info("read_help_dialog_message: read {} char(s) via Win32", character_count(*longest));
    return longest;
}

// The detail sentence of the screen behind the prompt, read under the guarded read; empty for none.
std::string required_fields_detail(const DrakeDesktopPtr& desktop, const FieldMaps& field_maps, bool log_failure) {
    auto detail = run_read_with_timeout<std::string>(
        desktop,
        [desktop, field_maps, log_failure]() -> std::optional<std::string> {
            try {
                const auto screen = resolve_active_screen_window(*desktop);
                return screen ? describe_required_fields(*desktop, *screen, field_maps) : std::string();
            } catch (const std::exception& e) {
                if (!log_failure) throw;
                enrichment_log.error("enrich_required_fields: could not read the screen behind the modal \u2014 {}", e.what());
                return std::string();
            }
        },
        REQUIRED_FIELDS_READ_SECONDS);
    return detail.value_or("");
}

std::optional<BlockingDialog> watched_required_fields(const DrakeDesktopPtr& desktop, const WindowInfo& window,
                                                      const FieldMaps& field_maps) {
    const auto detail = required_fields_detail(desktop, field_maps, /*log_failure=*/false);
    if (detail.empty()) return std::nullopt;
    auto dialog = canned_required_fields_dialog(trim_text(window.title), window.class_name,
                                                std::string(REQUIRED_FIELDS_TEXT) + "\n\n" + detail);
    enrichment_log.info("enrich_watched_dialog: rule={} {}", dialog.rule_id, detail);
    return dialog;
}

BlockingDialog enrich_required_fields(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog,
                                      const FieldMaps& field_maps) {
    const auto detail = required_fields_detail(desktop, field_maps, /*log_failure=*/true);
    if (detail.empty()) return dialog;
    enrichment_log.info("enrich_required_fields: {}", detail);
    BlockingDialog enriched = dialog;
    enriched.message_preview = dialog.message_preview.empty() ? detail : dialog.message_preview + "\n\n" + detail;
    return enriched;
}
}  // namespace

std::optional<std::string> read_help_dialog_message(const DrakeDesktopPtr& desktop, const WindowInfo& window) {
    std::optional<std::string> text;
    if (desktop->has_uia()) {
        text = run_read_with_timeout<std::string>(
            desktop, [desktop, hwnd = window.hwnd, pid = window.pid] { return read_help_richtext(*desktop, hwnd, pid); },
            HELP_MESSAGE_READ_SECONDS);
    }
    if (!text) text = read_help_via_win32(desktop->win32(), window.hwnd);
    return text;
}

std::string read_data_entry_help_message(const DrakeDesktopPtr& desktop) {
    if (!desktop->has_uia()) return {};
    const auto help_windows = drake_top_level_windows(
        *desktop, [](const WindowInfo& info) { return trim_text(info.title) == DATA_ENTRY_HELP_TITLE; });
    if (help_windows.empty()) return {};
    const auto& first = help_windows.front().info;
    auto text = run_read_with_timeout<std::string>(
        desktop, [desktop, hwnd = first.hwnd, pid = first.pid] { return read_help_richtext(*desktop, hwnd, pid); },
        HELP_MESSAGE_READ_SECONDS);
    if (!text) text = read_help_via_win32(desktop->win32(), first.hwnd);
    return text ? cut_characters(trim_text(*text), MESSAGE_PREVIEW_LIMIT) : std::string();
}

MaybeElement resolve_active_screen_window(const DrakeDesktop& desktop) {
    if (!desktop.has_uia()) return std::nullopt;
    try {
        const auto mains = drake_top_level_windows(
            desktop, [](const WindowInfo& info) { return trim_text(info.title) == DRAKE_MAIN_WINDOW_TITLE; });
        if (mains.empty()) {
            enrichment_log.info("required_fields: 0 screen window(s), 0 enabled -- not naming fields");
            return std::nullopt;
        }
        const MaybeElement main = mains.front().element;
        std::vector<Element> windows;
        if (auto native = uia_find::find_all_by_control_type(main, "Window")) {
            windows = std::move(*native);
        } else {
            enrichment_log.warning("required_fields: native Window enumeration unavailable -- walking the tree");
            windows = uia_find::descendants(main, "required_fields", /*verify_empty=*/false).items;
        }
        std::vector<Element> screens;
        int enabled = 0;
        MaybeElement active;
        for (const auto& window : windows) {
            if (uia_find::automation_id(window) != TAX_SCREEN_WINDOW_AID) continue;
            screens.push_back(window);
            bool is_enabled = false;
            try {
                is_enabled = window.raw->CurrentIsEnabled();
            } catch (const std::exception&) {
                is_enabled = false;
            }
            if (is_enabled) {
                ++enabled;
                active = window;
            }
        }
        if (enabled == 1) return active;
        enrichment_log.info("required_fields: {} screen window(s), {} enabled -- not naming fields", screens.size(), enabled);
        return std::nullopt;
    } catch (const std::exception& e) {
        enrichment_log.error("required_fields: could not resolve the active screen window \u2014 {}", e.what());
        return std::nullopt;
    }
}

std::optional<BlockingDialog> enrich_watched_dialog(const DrakeDesktopPtr& desktop, const std::string& rule_id,
                                                    const WindowInfo& window, const FieldMaps& field_maps) {
    if (rule_id == REQUIRED_FIELDS_EFILE_RULE.id) return watched_required_fields(desktop, window, field_maps);
    if (rule_id != DATA_ENTRY_HELP_RULE.id) return std::nullopt;
    const auto message = read_help_dialog_message(desktop, window);
    if (!message) return std::nullopt;
    auto dialog = canned_help_dialog("", *message);
    enrichment_log.info("enrich_watched_dialog: rule={} message_len={}", dialog.rule_id, character_count(*message));
    return dialog;
}

BlockingDialog enrich_help_dialog(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog,
                                  const FieldMaps& field_maps) {
    if (dialog.rule_id == REQUIRED_FIELDS_EFILE_RULE.id) return enrich_required_fields(desktop, dialog, field_maps);
    if (dialog.rule_id != DATA_ENTRY_HELP_RULE.id) return dialog;
    const auto message = read_data_entry_help_message(desktop);
    if (message.empty()) return dialog;
    enrichment_log.info("enrich_help_dialog: replaced message_preview live_len={}", character_count(message));
    BlockingDialog enriched = dialog;
    enriched.message_preview = message;
    return enriched;
}

}  // namespace lumenook_desktop::automation::drake::dialogs
