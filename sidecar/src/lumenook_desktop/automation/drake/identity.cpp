#include "lumenook_desktop/automation/drake/identity.hpp"

#include <algorithm>
#include <exception>
#include <optional>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::identity {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.identity"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) {
    return is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_separator(char c) { return c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string digits_of(std::string_view text) {
    std::string digits;
    for (const char c : text)
        if (is_digit(c)) digits += c;
    return digits;
}

std::string folded(std::string_view text) { return lumenook::common::case_fold(dialogs::trim_text(std::string(text))); }

// The nine digits of every SSN-shaped group: three digits, an optional separator, two digits, an
// optional separator, four digits, touching no other digit.
std::vector<std::string> ssn_groups(std::string_view text) {
    std::vector<std::string> groups;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_digit(text[i]) || (i > 0 && is_digit(text[i - 1]))) continue;
        std::size_t j = i;
        std::string digits;
        auto take = [&](int n) {
            for (int k = 0; k < n; ++k, ++j) {
                if (j >= text.size() || !is_digit(text[j])) return false;
                digits += text[j];
            }
            return true;
        };
        auto separator = [&] {
            if (j < text.size() && is_separator(text[j])) ++j;
        };
        if (!take(3)) continue;
        separator();
        if (!take(2)) continue;
        separator();
        if (!take(4)) continue;
        if (j < text.size() && is_digit(text[j])) continue;
        groups.push_back(std::move(digits));
    }
    return groups;
}

// Four digits standing alone as a word, with Drake's own "Drake 2025" taken out first.
bool has_four_digit_word(std::string text, std::string_view four) {
    const std::string title = connection::DRAKE_TITLE_MARKER;
    for (auto at = text.find(title); at != std::string::npos; at = text.find(title, at + 1))
        text.replace(at, title.size(), std::string(title.size(), ' '));
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (i > 0 && is_word(text[i - 1])) continue;
        if (i + 4 < text.size() && is_word(text[i + 4])) continue;
        if (text.compare(i, 4, four) == 0) return true;
    }
    return false;
}

std::string shapes(const std::vector<IdentityMarker>& markers) {
    std::string out = "[";
    for (std::size_t i = 0; i < markers.size(); ++i) out += (i ? ", '" : "'") + marker_shape(markers[i]) + "'";
    return out + "]";
}

std::string masked_texts(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + title_for_log(texts[i]);
    return out + "]";
}

std::string first_or_empty(const std::vector<std::string>& texts) { return texts.empty() ? std::string{} : texts.front(); }

// What an element shows; empty when it cannot be read.
std::string text_or_empty(const DrakeDesktop& desktop, const Element& element) {
    try {
        return dialogs::window_text(desktop, element);
    } catch (const std::exception&) {
        return {};
    }
}
}  // namespace

std::vector<IdentityMarker> identity_markers(const contracts::DesktopClientRef& client) {
    std::vector<IdentityMarker> markers;
    const std::string digits = digits_of(client.ssn.value_or(""));
    if (digits.size() == 9) {
        markers.push_back({IdentityMarker::Kind::ssn, digits});
    } else if (digits.size() >= 4) {
        markers.push_back({IdentityMarker::Kind::ssn_last_four, digits.substr(digits.size() - 4)});
    }
    if (auto name = folded(client.last_name.value_or("")); !name.empty())
        markers.push_back({IdentityMarker::Kind::last_name, std::move(name)});
    return markers;
}

bool carries_marker(std::string_view text, const IdentityMarker& marker) {
    switch (marker.kind) {
        case IdentityMarker::Kind::last_name: return folded(text).find(marker.value) != std::string::npos;
        case IdentityMarker::Kind::ssn: {
            const auto groups = ssn_groups(text);
            return std::find(groups.begin(), groups.end(), marker.value) != groups.end();
        }
        case IdentityMarker::Kind::ssn_last_four: {
            for (const auto& group : ssn_groups(text))
                if (group.ends_with(marker.value)) return true;
            return has_four_digit_word(std::string(text), marker.value);
        }
    }
    return false;
}

std::string marker_shape(const IdentityMarker& marker) {
    if (marker.kind == IdentityMarker::Kind::last_name) return text_shape(marker.value);
    return "\u2026" + marker.value.substr(marker.value.size() - std::min<std::size_t>(4, marker.value.size()));
}

std::vector<std::string> candidate_texts(const DrakeDesktop& desktop, const Element& window) {
    std::vector<std::string> texts;
    auto add = [&](const std::string& text) {
        std::string trimmed = dialogs::trim_text(text);
        if (!trimmed.empty() && std::find(texts.begin(), texts.end(), trimmed) == texts.end())
            texts.push_back(std::move(trimmed));
    };
    const char* elements[] = {connection::MENU_SCREEN_AID, connection::TAX_SCREEN_AID};
    bool found_natively = false;
    for (const char* aid : elements) {
        if (const auto element = uia_find::find_by_auto_id(window, aid)) {
            found_natively = true;
            add(text_or_empty(desktop, *element));
        }
    }
    if (!found_natively) {
        log.warning("verify_client_ref: no identity element found natively \u2014 falling back to walking the tree, "
                    "which is slow on Drake");
        if (const auto index = uia_find::index_descendants_by_auto_id(window)) {
            for (const char* aid : elements)
                if (const auto it = index->find(aid); it != index->end()) add(text_or_empty(desktop, it->second));
        }
    }
    add(dialogs::window_text(desktop, window));
    return texts;
}

IdentityCheck verify_client_ref(const DrakeDesktop& desktop, const MaybeElement& window,
                                const contracts::DesktopClientRef& client) {
    if (!window || !window->raw) return {};
    std::vector<std::string> texts;
    try {
        texts = candidate_texts(desktop, *window);
    } catch (const std::exception& e) {
        log.warning("verify_client_ref: error reading window title \u2014 {}", e.what());
        return {};
    }
    const auto markers = identity_markers(client);
    if (markers.empty()) {
        // A reference that names nothing to test proves nothing: the return stays unverified.
        log.warning("verify_client_ref: no identity markers in client_ref \u2014 the open return is unverified");
        return {false, first_or_empty(texts)};
    }
    for (const auto& text : texts) {
        const bool all = std::all_of(markers.begin(), markers.end(),
                                     [&](const IdentityMarker& marker) { return carries_marker(text, marker); });
        if (!all) continue;
        log.debug("verify_client_ref: verified identity in {}", title_for_log(text));
        return {true, text};
    }
    log.warning("verify_client_ref: expected all markers {} in titles {}", shapes(markers), masked_texts(texts));
    return {false, first_or_empty(texts)};
}

dialogs::BlockingDialog build_identity_mismatch_dialog(const contracts::DesktopClientRef& client,
                                                       const std::string& detected_title) {
    std::vector<std::string> expected;
    if (const auto& name = client.last_name; name && !name->empty()) expected.push_back("last name '" + *name + "'");
    if (const std::string digits = digits_of(client.ssn.value_or("")); digits.size() >= 4)
        expected.push_back("SSN ending " + digits.substr(digits.size() - 4));
    std::string wanted = NO_IDENTITY_MARKERS_TEXT;
    if (!expected.empty()) {
        wanted = expected.front();
        for (std::size_t i = 1; i < expected.size(); ++i) wanted += ", " + expected[i];
    }
    return dialogs::BlockingDialog{
        .rule_id = IDENTITY_MISMATCH_RULE_ID,
        .label = IDENTITY_MISMATCH_LABEL,
        .title = detected_title.empty() ? IDENTITY_MISMATCH_FALLBACK_TITLE : detected_title,
        .message_preview = "Drake title '" + detected_title + "' does not contain " + wanted + ".",
        .class_name = "Window",
        .user_action = IDENTITY_MISMATCH_USER_ACTION,
    };
}

}  // namespace lumenook_desktop::automation::drake::identity
