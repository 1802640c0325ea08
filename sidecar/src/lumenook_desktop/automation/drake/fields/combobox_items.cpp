#include "lumenook_desktop/automation/drake/fields/combobox_items.hpp"

#include <map>
#include <mutex>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/fields/text.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace uia = platform::uia;

namespace {
const logging::Logger combobox_items_log{"lumenook_desktop.automation.drake.fields.combobox_items"};

std::mutex cache_mu;
std::map<std::string, std::vector<std::string>> _combobox_item_cache;

std::string key_of(const std::string& text) { return lumenook::common::case_fold(trim(text)); }

bool key_matches(const std::string& candidate, const std::string& expected_key) {
    const auto key = key_of(candidate);
    if (key == expected_key) return true;
    const auto token = _combobox_code_token(key);
    return token && *token == expected_key;
}

// The control's own text, then its items. The edit part among the children echoes the control's
// text and is no item: taken for one, it would answer for whatever value the box shows.
std::vector<std::string> read_texts(const Element& control) {
    static const uia::ControlTypeId list_item = uia::known_control_types().at("ListItem");
    std::vector<std::string> texts{reading::combo_text(control)};
    for (const auto& raw : uia_find::raw_children(control, uia_find::name_request()))
        if (uia_find::searched_control_type(*raw) == list_item) texts.push_back(uia_find::searched_name(*raw));
    return texts;
}
}  // namespace

std::string _combobox_type_key(const std::string& value) {
    const auto text = trim(value);
    if (text.starts_with("[") && text.find(',') != std::string::npos) return trim(text.substr(1, text.find(',') - 1));
    if (const auto dash = text.find(" - "); dash != std::string::npos) return trim(text.substr(0, dash));
    return text;
}

std::optional<std::string> _combobox_code_token(const std::string& key) {
    const auto text = trim(key);
    const auto blank = text.find(' ');
    if (blank == std::string::npos) return std::nullopt;
    const auto head = text.substr(0, blank);
    if (trim(head).empty() || trim(text.substr(blank)).empty()) return std::nullopt;
    return head;
}

std::vector<std::string> _combobox_items(const DrakeDesktop& desktop, const Element& control,
                                         const std::optional<std::string>& auto_id) {
    if (auto_id) {
        std::lock_guard lock(cache_mu);
        if (const auto it = _combobox_item_cache.find(*auto_id); it != _combobox_item_cache.end()) return it->second;
    }
    const auto aid = auto_id.value_or("");
    // The finished list joins the cache even when the caller gave up waiting: an abandoned read that
    // ends later still fills it.
    auto pending = desktop.item_read_guard().try_start<std::vector<std::string>>(
        desktop.clock(), [control, auto_id](std::stop_token) {
            std::vector<std::string> texts;
            try {
                texts = read_texts(control);
            } catch (const uia::ComError& e) {
                combobox_items_log.debug("_combobox_items: texts() failed \u2014 {}", e.what());
            }
            if (auto_id) {
                std::lock_guard lock(cache_mu);
                _combobox_item_cache[*auto_id] = texts;
            }
            return texts;
        });
    const auto unreadable = [&] {
        combobox_items_log.warning("_combobox_items: enumeration exceeded {:.1f}s for auto_id={} \u2014 treating as unreadable (Drake is "
                                   "usually blocked by a modal). Not cached.",
                                   COMBOBOX_ENUMERATION_STALL_SECONDS, aid);
        return std::vector<std::string>{};
    };
    if (!pending) return unreadable();
    auto outcome = pending->wait(timed_call::seconds(COMBOBOX_ENUMERATION_STALL_SECONDS));
    if (outcome.ending != timed_call::Ending::finished) {
        if (outcome.ending == timed_call::Ending::failed) return {};
        return unreadable();
    }
    const double elapsed_ms = pending->call()->elapsed_seconds() * 1000.0;
    if (elapsed_ms >= _SLOW_ENUMERATION_MS)
        combobox_items_log.info("_combobox_items: enumerated auto_id={} items={} elapsed_ms={}", aid, outcome.value->size(),
                                static_cast<long long>(elapsed_ms));
    return std::move(*outcome.value);
}

void reset_combobox_item_cache() {
    std::lock_guard lock(cache_mu);
    _combobox_item_cache.clear();
}

std::optional<std::string> _combobox_item_for_value(const DrakeDesktop& desktop, const Element& control,
                                                    const std::string& value, const std::optional<std::string>& auto_id) {
    const auto wanted = key_of(value);
    if (wanted.empty()) return std::nullopt;
    auto items = _combobox_items(desktop, control, auto_id);
    // The first entry is the control's own text, not an item.
    if (!items.empty()) items.erase(items.begin());
    for (const auto& item : items)
        if (key_of(_combobox_type_key(item)) == wanted) return item;
    std::vector<std::string> by_token;
    for (const auto& item : items) {
        const auto token = _combobox_code_token(key_of(_combobox_type_key(item)));
        if (token && *token == wanted) by_token.push_back(item);
    }
    if (by_token.size() == 1) return by_token.front();
    if (by_token.size() > 1)
        combobox_items_log.debug("_combobox_item_for_value: value of len={} matches the code of {} rows \u2014 refusing to guess",
                                 value.size(), by_token.size());
    return std::nullopt;
}

bool _combobox_selection_matches(const Element& control, const std::string& short_code) {
    const auto expected = key_of(short_code);
    if (expected.empty()) return true;
    std::optional<std::string> selected;
    try {
        auto selection = uia::pattern_as<uia::SelectionPattern>(*control.raw);
        if (!selection) throw uia::ComError(uia::E_NOTIMPL, "no Selection pattern");
        auto items = selection->GetCurrentSelection();
        if (!items || items->Length() <= 0) return false;
        selected = items->GetElement(0)->CurrentName();
    } catch (const uia::ComError& e) {
        combobox_items_log.debug("_combobox_selection_matches: selected_text failed \u2014 {}", e.what());
        selected = reading::combo_text(control);
    }
    return key_matches(_combobox_type_key(*selected), expected);
}

}  // namespace lumenook_desktop::automation::drake::fields
