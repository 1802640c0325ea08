#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

#include <algorithm>

#include "lumenook_desktop/automation/drake/uia_find/native.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

namespace uia = platform::uia;

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::found: return "found";
        case Outcome::absent: return "absent";
        case Outcome::unreachable: return "unreachable";
    }
    return "unreachable";
}

lumenook::common::SteadyTime read_start(const Element& element) {
    return element.client && element.client->clock ? element.client->clock->now() : lumenook::common::SteadyTime{};
}

double read_elapsed(const Element& element, lumenook::common::SteadyTime start) {
    return element.client && element.client->clock ? seconds_since(*element.client, start) : 0.0;
}

void count_read_failure(const std::string& what, const uia::ComError& error, double duration) {
    HEALTH.unreachable("read", what, uia_error_from(error), duration);
}

bool element_alive(const MaybeElement& element) {
    if (!element || !element->raw) return false;
    try {
        element->raw->CurrentProcessId();
        return true;
    } catch (const uia::ComError&) {
        return false;
    }
}

std::vector<uia::ElementPtr> raw_children(const Element& element, const uia::CacheRequest& also) {
    if (!element.client || !element.client->automation) throw uia::ComError(uia::E_FAIL, "no automation client");
    if (!element.raw) throw uia::ComError(uia::E_INVALIDARG, "null element reference");
    static const uia::CacheRequest compared{
        .properties = {uia::UIA_AutomationIdPropertyId, uia::UIA_ControlTypePropertyId}};
    uia::CacheRequest asked = compared;
    for (const auto property : also.properties)
        if (std::find(asked.properties.begin(), asked.properties.end(), property) == asked.properties.end())
            asked.properties.push_back(property);
    asked.patterns = also.patterns;
    const auto listed = element.raw->GetChildrenBuildCache(asked);
    std::vector<uia::ElementPtr> out;
    const int length = listed ? listed->Length() : 0;
    for (int i = 0; i < length; ++i)
        if (auto child = listed->GetElement(i)) out.push_back(std::move(child));
    return out;
}

std::optional<uia::Variant> searched_property(uia::Element& element, uia::PropertyId property) {
    try {
        auto value = element.GetCachedPropertyValue(property);
        if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
        return value;
    } catch (const uia::ComError& e) {
        if (e.hresult() != uia::E_INVALIDARG) throw;  // E_INVALIDARG: not fetched with the element
    }
    return std::nullopt;
}

std::string searched_automation_id(uia::Element& element) {
    if (const auto value = searched_property(element, uia::UIA_AutomationIdPropertyId))
        if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return element.CurrentAutomationId();
}

std::optional<std::string> searched_text(uia::Element& element, uia::PropertyId property) {
    try {
        const auto value = element.GetCachedPropertyValue(property);
        if (const auto* text = std::get_if<std::string>(&value)) return *text;
        return std::string{};
    } catch (const uia::ComError& e) {
        if (e.hresult() != uia::E_INVALIDARG) throw;  // E_INVALIDARG: not fetched with the element
    }
    return std::nullopt;
}

std::string searched_name(uia::Element& element) {
    if (auto name = searched_text(element, uia::UIA_NamePropertyId)) return std::move(*name);
    return element.CurrentName();
}

std::string listed_name(const MaybeElement& element) {
    if (!element || !element->raw) return {};
    try {
        return searched_name(*element->raw);
    } catch (const uia::ComError&) {
        return {};
    }
}

const uia::CacheRequest& name_request() {
    static const uia::CacheRequest request{.properties = {uia::UIA_NamePropertyId}};
    return request;
}

uia::ControlTypeId searched_control_type(uia::Element& element) {
    if (const auto value = searched_property(element, uia::UIA_ControlTypePropertyId))
        if (const auto* id = std::get_if<std::int64_t>(&*value)) return static_cast<uia::ControlTypeId>(*id);
    return element.CurrentControlType();
}

namespace {

void raw_descendants(const Element& element, const uia::CacheRequest& also, std::vector<uia::ElementPtr>& out) {
    for (const auto& child : raw_children(element, also)) {
        out.push_back(child);
        raw_descendants(Element{element.client, child}, also, out);
    }
}

// The enumeration's answer with its accounting, shared by children() and descendants().
Children judge_enumeration(const MaybeElement& element, const std::string& site, const std::string& what,
                           bool verify_empty, const std::function<std::vector<uia::ElementPtr>(const Element&)>& list) {
    if (!element) return {};
    const auto start = read_start(*element);
    std::vector<uia::ElementPtr> raw;
    try {
        if (!element->raw) throw uia::ComError(uia::E_FAIL, "null element reference");
        raw = list(*element);
    } catch (const uia::ComError& e) {
        HEALTH.unreachable(site, what, uia_error_from(e), read_elapsed(*element, start));
        return {.outcome = Outcome::unreachable};
    }
    if (!raw.empty()) {
        HEALTH.found();
        Children answer{.outcome = Outcome::found};
        for (auto& r : raw) answer.items.push_back(Element{element->client, std::move(r)});
        return answer;
    }
    if (verify_empty && !element_alive(element)) {
        HEALTH.unreachable(site, what, {DEAD_REFERENCE_ERROR, DEAD_REFERENCE_MESSAGE}, read_elapsed(*element, start));
        return {.outcome = Outcome::unreachable};
    }
    HEALTH.absent();
    return {.outcome = Outcome::absent};
}

}  // namespace

Children children(const MaybeElement& element, const std::string& what, bool verify_empty,
                  const uia::CacheRequest& also) {
    return judge_enumeration(element, "children", what, verify_empty,
                             [&also](const Element& e) { return raw_children(e, also); });
}

Children descendants(const MaybeElement& element, const std::string& what, bool verify_empty,
                     const std::optional<std::string>& control_type, const uia::CacheRequest& also) {
    std::optional<uia::ControlTypeId> wanted;
    if (control_type) {
        const auto& table = uia::known_control_types();
        const auto it = table.find(*control_type);
        wanted = it == table.end() ? -1 : it->second;
    }
    return judge_enumeration(element, "descendants", what, verify_empty, [&](const Element& e) {
        std::vector<uia::ElementPtr> all;
        raw_descendants(e, also, all);
        if (wanted)
            std::erase_if(all,
                          [&](const uia::ElementPtr& d) { return searched_control_type(*d) != *wanted; });
        return all;
    });
}

// An element's AutomationId and control type never change, so what its listing fetched is as good as
// a live read and costs no call.
std::string automation_id(const MaybeElement& element) {
    return read<std::string>(element, [](uia::Element& e) { return searched_automation_id(e); }, "", "automation_id");
}

std::string control_type(const MaybeElement& element) {
    return read<std::string>(
        element,
        [](uia::Element& e) {
            const auto& names = _control_type_names();
            const auto it = names.find(searched_control_type(e));
            return it == names.end() ? std::string{} : it->second;
        },
        "", "control_type");
}

namespace {
MaybeElement walk_level(const Element& node, const std::string& auto_id, int depth, int max_depth,
                        const std::string& what) {
    if (depth > max_depth) return std::nullopt;
    // Leaves are legitimately empty: only the root's empty answer is checked for liveness.
    const auto kids = children(node, what, /*verify_empty=*/depth == 0);
    for (const auto& child : kids.items) {
        if (automation_id(child) == auto_id) return child;
        if (auto hit = walk_level(child, auto_id, depth + 1, max_depth, what)) return hit;
    }
    return std::nullopt;
}
}  // namespace

MaybeElement walk_for_auto_id(const MaybeElement& root, const std::string& auto_id, int max_depth,
                              const std::string& what) {
    if (!root) return std::nullopt;
    return walk_level(*root, auto_id, 0, max_depth, what);
}

Children children_of_type(const MaybeElement& element, const std::string& wanted, const std::string& what,
                          const uia::CacheRequest& also) {
    Children all = children(element, what, /*verify_empty=*/true, also);
    std::erase_if(all.items, [&](const Element& child) { return control_type(child) != wanted; });
    return all;
}

}  // namespace lumenook_desktop::automation::drake::uia_find
