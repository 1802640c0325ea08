#include "lumenook_desktop/automation/drake/fields/combobox_write.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "lumenook_desktop/automation/drake/fields/combobox_items.hpp"
#include "lumenook_desktop/automation/drake/fields/stall.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace uia = platform::uia;

namespace {
const logging::Logger combobox_write_log{"lumenook_desktop.automation.drake.fields.combobox_write"};

std::mutex strategy_mu;
std::map<std::string, std::string> _combobox_strategy_cache;
const uia::ControlTypeId kListItem = uia::known_control_types().at("ListItem");
const std::set<std::string> _SELF_COMMITTING_COMBO_STRATEGIES = {"type_commit", "expand_type_commit"};

void remember(const std::optional<std::string>& aid, const std::string& strategy) {
    if (!aid) return;
    std::lock_guard lock(strategy_mu);
    _combobox_strategy_cache[*aid] = strategy;
}
void forget_if_remembered(const std::optional<std::string>& aid, const std::string& strategy) {
    if (!aid) return;
    std::lock_guard lock(strategy_mu);
    if (auto it = _combobox_strategy_cache.find(*aid); it != _combobox_strategy_cache.end() && it->second == strategy)
        _combobox_strategy_cache.erase(it);
}

// Selects the item named `text` through its SelectionItem pattern.
void select_by_text(const Element& control, const std::string& text) {
    for (const auto& raw : uia_find::raw_children(control, uia_find::name_request())) {
        if (uia_find::searched_control_type(*raw) != kListItem || uia_find::searched_name(*raw) != text) continue;
        auto item = uia::pattern_as<uia::SelectionItemPattern>(*raw);
        if (!item) throw std::runtime_error("the item cannot be selected");
        item->Select();
        return;
    }
    throw std::runtime_error("no item with that text");
}

void expand(const DrakeDesktop& desktop, const Element& control) {
    auto pattern = uia::pattern_as<uia::ExpandCollapsePattern>(*control.raw);
    if (!pattern) throw std::runtime_error("the drop-down cannot expand");
    pattern->Expand();
    settle(desktop, SHORT_SETTLE);
}

void type_commit(const DrakeDesktop& desktop, const Element& control, const std::string& code) {
    focus_free::take_wpf_focus_or_raise(control);
    if (!focus_free::post_typing(desktop, control, code, focus_free::VK_RETURN))
        throw std::runtime_error("no Drake window to post the keys to");
}
}  // namespace

std::optional<std::string> remembered_combobox_strategy(const std::string& auto_id) {
    std::lock_guard lock(strategy_mu);
    const auto it = _combobox_strategy_cache.find(auto_id);
    return it == _combobox_strategy_cache.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void forget_combobox_strategies() {
    std::lock_guard lock(strategy_mu);
    _combobox_strategy_cache.clear();
}

void _write_combobox(const DrakeDesktop& desktop, const Element& control, const std::string& value,
                     const std::optional<std::string>& auto_id, const AbortCheck& aborted) {
    const auto code = _combobox_type_key(value);
    // The item text is looked up once, and only when a rung needs it.
    std::optional<std::optional<std::string>> item_text;
    const auto item_for_code = [&]() -> const std::optional<std::string>& {
        if (!item_text) {
            _raise_if_write_aborted(aborted);
            item_text = _combobox_item_for_value(desktop, control, code, auto_id);
        }
        return *item_text;
    };
    const auto has_distinct_item = [&] { return item_for_code() && *item_for_code() != value; };

    using Run = std::function<void()>;
    const std::map<std::string, Run> runs = {
        {"select", [&] { select_by_text(control, value); }},
        {"select_item_text", [&] { select_by_text(control, *item_for_code()); }},
        {"type_commit", [&] { type_commit(desktop, control, code); }},
        {"expand_select", [&] { expand(desktop, control); select_by_text(control, value); }},
        {"expand_select_item_text", [&] { expand(desktop, control); select_by_text(control, *item_for_code()); }},
        {"expand_type_commit", [&] { expand(desktop, control); type_commit(desktop, control, code); }},
    };
    const bool needs_item[] = {false, true, false, false, true, false};
    const char* order[] = {"select", "select_item_text", "type_commit", "expand_select", "expand_select_item_text",
                           "expand_type_commit"};

    std::vector<std::string> ladder;
    if (auto hint = auto_id ? remembered_combobox_strategy(*auto_id) : std::nullopt) ladder.push_back(*hint);
    std::set<std::string> tried;
    std::optional<std::string> last_failure;
    const auto try_strategy = [&](const std::string& name) -> bool {
        if (!tried.insert(name).second) return false;
        try {
            _raise_if_write_aborted(aborted);
            runs.at(name)();
            _raise_if_write_aborted(aborted);
            settle(desktop, SHORT_SETTLE);
            _raise_if_write_aborted(aborted);
            if (!_combobox_selection_matches(control, code)) {
                last_failure = std::string(NO_MATCHING_ITEM) + " '" + code + "'";
                combobox_write_log.debug("_write_combobox: strategy={} left no matching selection value={}", name, text_shape(value));
                forget_if_remembered(auto_id, name);
                return false;
            }
        } catch (const FieldWriteAbortedError&) {
            combobox_write_log.info("_write_combobox: abandoning remaining strategies after timeout strategy={}", name);
            throw;
        } catch (const uia::ComError& e) {
            // A disabled list refuses every strategy alike; a Drake that does not answer, or is gone, hears none.
            if (e.hresult() == uia::UIA_E_ELEMENTNOTENABLED || uia::ends_fallbacks(e.hresult())) throw;
            last_failure = e.what();
            combobox_write_log.debug("_write_combobox: strategy={} failed value={} error={}", name, text_shape(value), e.what());
            forget_if_remembered(auto_id, name);
            return false;
        } catch (const std::exception& e) {
            last_failure = e.what();
            combobox_write_log.debug("_write_combobox: strategy={} failed value={} error={}", name, text_shape(value), e.what());
            forget_if_remembered(auto_id, name);
            return false;
        }
        if (!_SELF_COMMITTING_COMBO_STRATEGIES.contains(name) && !focus_free::commit_by_tab(desktop, control))
            combobox_write_log.debug("_write_combobox: could not post commit TAB after strategy={}", name);
        remember(auto_id, name);
        combobox_write_log.debug("_write_combobox: succeeded strategy={} value={}", name, text_shape(value));
        return true;
    };
    // A remembered item-text rung runs only when its item is found.
    if (!ladder.empty()) {
        const auto& hint = ladder.front();
        const bool item_rung = hint == "select_item_text" || hint == "expand_select_item_text";
        if (runs.contains(hint) && (!item_rung || has_distinct_item()) && try_strategy(hint)) return;
    }
    for (std::size_t i = 0; i < std::size(order); ++i) {
        if (needs_item[i] && !has_distinct_item()) continue;
        if (try_strategy(order[i])) return;
    }
    throw std::runtime_error(last_failure.value_or(std::string(NO_MATCHING_ITEM) + " '" + code + "'"));
}

}  // namespace lumenook_desktop::automation::drake::fields
