#include "lumenook_desktop/automation/drake/fields/edit.hpp"

#include <optional>

#include <common/text.hpp>
#include <regex>
#include <stdexcept>
#include <vector>

#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/fields/stall.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace {
const logging::Logger edit_log{"lumenook_desktop.automation.drake.fields.edit"};

}  // namespace

std::string _normalize_edit_text(const std::string& value) {
    if (value.find_first_of("\r\n") == std::string::npos) return value;
    static const std::regex breaks("[\\r\\n]+");
    return std::string(lumenook::common::text::trim_white_space(std::regex_replace(value, breaks, " ")));
}

namespace {

bool holds_control_character(std::string_view text) {
    for (const char32_t c : lumenook::common::text::decode_utf8(text))
        if (lumenook::common::text::is_control(c)) return true;
    return false;
}

}  // namespace

tl::expected<std::string, std::string> entry_value(const ExecutableField& field, const MaybeElement& control,
                                                   const std::optional<std::string>& shown) {
    if (field.control_type != "Edit") {
        if ((field.control_type == "ComboBox" || field.control_type == "Spinner") && holds_control_character(field.value))
            return tl::unexpected(std::string(CONTROL_CHARACTER_REFUSED));
        return field.value;
    }
    auto text = _normalize_edit_text(field.value);
    if (holds_control_character(text)) return tl::unexpected(std::string(CONTROL_CHARACTER_REFUSED));
    if (reading::is_mask_only(text)) return text;  // a clear
    const auto box = shown ? *shown : reading::read_field_value(control, "Edit");
    if (!decisions::shows_date_box(box)) return text;
    auto date = decisions::date_entry_form(text);
    if (!date) return tl::unexpected(std::string(DATE_REFUSED));
    return std::move(*date);
}

bool is_special_edit_input(const std::string& normalised, bool force_commit) {
    return force_commit || decisions::is_compact_date(normalised);
}

void _set_edit_value(const DrakeDesktop& desktop, const Element& control, const std::string& text) {
    focus_free::take_wpf_focus_or_raise(control);
    settle(desktop, SHORT_SETTLE);
    focus_free::set_value_or_raise(control, text);
    settle(desktop, SHORT_SETTLE);
}

void _type_edit_value(const DrakeDesktop& desktop, const Element& control, const std::string& text, bool commit) {
    // Without WPF's focus on the box the keys would reach another field: nothing is typed then.
    focus_free::take_wpf_focus_or_raise(control);
    settle(desktop, SHORT_SETTLE);
    if (!focus_free::post_typing(desktop, control, text, commit ? std::optional<int>(focus_free::VK_TAB) : std::nullopt))
        throw std::runtime_error("no Drake window to post the keys to");
}

void _write_edit_fast(const DrakeDesktop& desktop, const Element& control, const std::string& value, bool force_commit) {
    const auto text = _normalize_edit_text(value);
    if (holds_control_character(text)) throw std::runtime_error(CONTROL_CHARACTER_REFUSED);
    if (is_special_edit_input(text, force_commit)) {
        _type_edit_value(desktop, control, text, /*commit=*/true);
    } else {
        _set_edit_value(desktop, control, text);
    }
}

std::pair<std::string, std::string> _write_edit(const DrakeDesktop& desktop, const Element& control,
                                                const std::string& value, const AbortCheck& aborted, bool force_commit) {
    const auto text = _normalize_edit_text(value);
    if (holds_control_character(text)) throw std::runtime_error(CONTROL_CHARACTER_REFUSED);
    struct Strategy {
        const char* name;
        std::function<void()> run;
    };
    std::vector<Strategy> ladder;
    // Every rung commits before its read-back: what a box shows before focus leaves it is no proof
    // that Drake took it.
    if (!is_special_edit_input(text, force_commit))
        ladder.push_back({"set_edit_text", [&] {
                              _set_edit_value(desktop, control, text);
                              if (!focus_free::post_tab(desktop, control))
                                  throw std::runtime_error("no Drake window to post the commit to");
                          }});
    ladder.push_back({"type_keys_tab", [&] { _type_edit_value(desktop, control, text, true); }});

    std::vector<std::string> attempts;
    std::string read_back;
    for (const auto& strategy : ladder) {
        try {
            _raise_if_write_aborted(aborted);
            strategy.run();
            _raise_if_write_aborted(aborted);
            settle(desktop, MEDIUM_SETTLE);
            _raise_if_write_aborted(aborted);
            read_back = reading::read_field_value(control, "Edit");
            attempts.push_back(fmt::format("'{}=len({})'", strategy.name, character_count(read_back)));
            if (decisions::edit_write_committed_for(read_back, text)) return {strategy.name, read_back};
        } catch (const FieldWriteAbortedError&) {
            edit_log.info("_write_edit: abandoning remaining strategies after timeout strategy={}", strategy.name);
            throw;
        } catch (const platform::uia::ComError& e) {
            // Drake's refusal of a disabled box is the same on every rung, and a Drake that does not
            // answer, or is gone, hears none of them.
            if (e.hresult() == platform::uia::UIA_E_ELEMENTNOTENABLED || platform::uia::ends_fallbacks(e.hresult())) throw;
            attempts.push_back(fmt::format("'{} error=len({})'", strategy.name, character_count(e.what())));
        } catch (const std::exception& e) {
            attempts.push_back(fmt::format("'{} error=len({})'", strategy.name, character_count(e.what())));
        }
    }
    _raise_if_write_aborted(aborted);
    read_back = reading::read_field_value(control, "Edit");
    std::string listed;
    for (const auto& a : attempts) listed += (listed.empty() ? "" : ", ") + a;
    throw std::runtime_error(fmt::format("{} expected_len={} actual_len={} attempts=[{}]", EDIT_NOT_COMMITTED,
                                         character_count(text), character_count(read_back), listed));
}

}  // namespace lumenook_desktop::automation::drake::fields
