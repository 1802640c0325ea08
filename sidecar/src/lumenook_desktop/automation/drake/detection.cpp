#include "lumenook_desktop/automation/drake/detection.hpp"

#include <cctype>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::detection {

namespace uia = platform::uia;
namespace find = uia_find;

namespace {

const logging::Logger log{"lumenook_desktop.automation.drake.detection"};

bool is_code_char(unsigned char c) { return std::isalnum(c) || c == '/'; }
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

std::string control_type_name(uia::Element& element) {
    const auto& table = uia::known_control_types();
    const auto id = element.CurrentControlType();
    for (const auto& [name, value] : table)
        if (value == id) return name;
    return {};
}

void walk_tabs(const Element& node, int depth, std::vector<Element>& preferred, std::vector<Element>& others) {
    if (depth > TAB_WALK_MAX_DEPTH) return;
    const auto kids = find::children(node, "tab walk", /*verify_empty=*/depth == 0);
    for (const auto& child : kids.items) {
        const auto aid = find::automation_id(child);
        const auto type = find::read<std::string>(child, control_type_name, "", "tab walk control_type");
        if (type == "Tab") (aid == TAX_TAB_CONTROL_AID ? preferred : others).push_back(child);
        walk_tabs(child, depth + 1, preferred, others);
    }
}

std::vector<Element> find_tab_wrappers(const Element& screen) {
    if (const auto tabs = find::find_all_by_control_type(screen, "Tab")) return prefer_tax_tab(*tabs);
    // The native search is unavailable: a false "no signal" would fail the whole form, so walk.
    std::vector<Element> preferred;
    std::vector<Element> others;
    walk_tabs(screen, 0, preferred, others);
    if (!preferred.empty() || !others.empty())
        log.warning("_find_tab_wrappers: found {} tab control(s) only by walking the tree \u2014 the native "
                    "enumeration was unavailable",
                    preferred.size() + others.size());
    return preferred.empty() ? others : preferred;
}

// The names selected in one tab control, or nothing when the selection cannot be read.
std::optional<std::vector<std::string>> selected_names(const Element& tab) {
    try {
        if (!tab.raw) return std::nullopt;
        const auto selection = uia::pattern_as<uia::SelectionPattern>(*tab.raw);
        if (!selection) return std::nullopt;
        const auto items = selection->GetCurrentSelection();
        if (!items) return std::nullopt;
        std::vector<std::string> names;
        const int length = items->Length();
        for (int i = 0; i < length; ++i) {
            std::string name;
            try {
                const auto item = items->GetElement(i);
                if (item) name = item->CurrentName();
            } catch (const uia::ComError&) {
                name.clear();
            }
            names.push_back(name);
        }
        return names;
    } catch (const uia::ComError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string normalise_signal(const std::string& signal) {
    std::string out = dialogs::trim_text(signal);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string strip_form_code_prefix(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_code_char(static_cast<unsigned char>(text[i]))) ++i;
    if (i == 0 || i > 8) return text;
    std::size_t j = i;
    while (j < text.size() && is_space(static_cast<unsigned char>(text[j]))) ++j;
    if (j == i || j >= text.size() || text[j] != '-') return text;
    std::size_t k = j + 1;
    while (k < text.size() && is_space(static_cast<unsigned char>(text[k]))) ++k;
    if (k == j + 1) return text;
    return text.substr(k);
}

bool is_tab_control(const MaybeElement& element) { return find::control_type(element) == "Tab"; }

std::vector<Element> prefer_tax_tab(const std::vector<Element>& tabs) {
    std::vector<Element> preferred;
    for (const auto& tab : tabs)
        if (find::automation_id(tab) == TAX_TAB_CONTROL_AID) preferred.push_back(tab);
    return preferred.empty() ? tabs : preferred;
}

std::optional<std::string> read_signal_from_tabs(const std::vector<Element>& tabs) {
    std::vector<std::string> names;
    for (const auto& tab : tabs) {
        const auto selected = selected_names(tab);
        if (!selected) continue;
        for (const auto& name : *selected) {
            if (name.empty()) continue;
            if (normalise_signal(name).starts_with(DRAKE_TITLE_PREFIX)) {
                log.debug("read_screen_signal: ignoring window title masquerading as tab: {}",
                          dialogs::cut_characters(name, 80));
                continue;
            }
            names.push_back(name);
        }
    }
    if (names.empty()) {
        log.warning("read_signal_from_tabs: no tab signal found (tabs={})", tabs.size());
        return std::nullopt;
    }
    return join(names, " | ");
}

std::optional<std::string> read_screen_signal(const MaybeElement& screen) {
    if (!screen) return std::nullopt;
    return read_signal_from_tabs(find_tab_wrappers(*screen));
}

std::pair<bool, std::optional<std::string>> verify_signal(const MaybeElement& screen, const std::string& expected) {
    const auto detected = read_screen_signal(screen);
    if (!detected) return {false, std::nullopt};
    const auto read = normalise_signal(*detected);
    const auto want = normalise_signal(expected);
    if (read == want) return {true, detected};
    const auto stripped = strip_form_code_prefix(read);
    if (stripped != read && stripped == want) {
        log.info("verify_signal: matched after stripping form-code prefix (detected '{}' \u2192 '{}')", *detected,
                 expected);
        return {true, detected};
    }
    log.warning("verify_signal: expected '{}', detected '{}'", expected, *detected);
    return {false, detected};
}

std::vector<std::string> signal_lookup_keys(const std::optional<std::string>& signal) {
    if (!signal) return {};
    const auto normalised = normalise_signal(*signal);
    if (normalised.empty()) return {};
    const auto stripped = strip_form_code_prefix(normalised);
    if (!stripped.empty() && stripped != normalised) return {normalised, stripped};
    return {normalised};
}

}  // namespace lumenook_desktop::automation::drake::detection
