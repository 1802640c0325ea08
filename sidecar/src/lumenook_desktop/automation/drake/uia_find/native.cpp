#include "lumenook_desktop/automation/drake/uia_find/native.hpp"

#include "lumenook_desktop/automation/drake/uia_find/health.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

namespace uia = platform::uia;

namespace {
const logging::Logger native_log{"lumenook_desktop.automation.drake.uia_find.native"};
}

double seconds_since(const UiaClient& client, lumenook::common::SteadyTime start) {
    return client.clock->seconds_since(start);
}

bool can_search(const MaybeElement& root) { return root && root->client && root->client->automation; }

uia::ElementPtr _raw_element(const Element& element) {
    if (!element.raw) HEALTH.unreachable("raw_element", "root", {"UnwrapError", "no raw element behind the handle"}, 0.0);
    return element.raw;
}

MaybeElement _wrap(const UiaClientPtr& client, const uia::ElementPtr& raw, const std::string& label) {
    if (!raw || !client) {
        HEALTH.unreachable("wrap", label, {"WrapError", "the match could not be turned into an element"}, 0.0);
        return std::nullopt;
    }
    return Element{client, raw};
}

MaybeElement _find_first(const Element& root, const uia::ConditionPtr& condition, const std::string& label) {
    const auto raw = _raw_element(root);
    if (!raw) return std::nullopt;
    const auto& client = *root.client;
    const auto start = client.clock->now();
    uia::ElementPtr hit;
    try {
        hit = raw->FindFirst(uia::TreeScope::Descendants, condition);
    } catch (const uia::ComError& e) {
        HEALTH.unreachable("FindFirst", label, uia_error_from(e), seconds_since(client, start));
        return std::nullopt;
    }
    const double elapsed = seconds_since(client, start);
    if (!hit) {
        const auto line = fmt::format("uia_find: {} not found via FindFirst in {:.1f}s", label, elapsed);
        native_log.log(elapsed >= SLOW_LOOKUP_WARN_SECS ? logging::Level::Warning : logging::Level::Debug, line);
        HEALTH.absent();
        return std::nullopt;
    }
    native_log.debug("uia_find: found {} via FindFirst in {:.1f}s", label, elapsed);
    HEALTH.found();
    return _wrap(root.client, hit, label);
}

std::optional<FoundAll> _find_all(const Element& root, const std::string& label, uia::ConditionPtr condition,
                                  const uia::CacheRequest* cache) {
    if (!root.raw || !root.client || !root.client->automation) return std::nullopt;
    const auto& client = *root.client;
    const auto start = client.clock->now();
    FoundAll found;
    try {
        if (!condition) condition = client.automation->CreateTrueCondition();
        found.items = cache ? root.raw->FindAllBuildCache(uia::TreeScope::Descendants, condition, *cache)
                            : root.raw->FindAll(uia::TreeScope::Descendants, condition);
        if (!found.items) throw uia::ComError(uia::E_FAIL, "FindAll answered no collection");
        found.length = found.items->Length();
    } catch (const uia::ComError& e) {
        HEALTH.unreachable("FindAll", label, uia_error_from(e), seconds_since(client, start));
        return std::nullopt;
    }
    if (found.length < 0) {
        native_log.debug("{}: FindAll returned a non-integer Length ('{}')", label, found.length);
        return std::nullopt;
    }
    return found;
}

std::string _as_text(const uia::Variant& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string{};
}

tl::expected<uia::ConditionPtr, std::string> _control_type_condition(const UiaClient& client,
                                                                     const std::string& control_type) {
    const auto& table = uia::known_control_types();
    const auto it = table.find(control_type);
    if (it == table.end()) return tl::unexpected(std::string("no such control type"));
    try {
        return client.automation->CreatePropertyCondition(uia::UIA_ControlTypePropertyId,
                                                          static_cast<std::int64_t>(it->second));
    } catch (const uia::ComError& e) {
        return tl::unexpected(std::string(e.what()));
    }
}

const std::map<uia::ControlTypeId, std::string>& _control_type_names() {
    static const std::map<uia::ControlTypeId, std::string> names = [] {
        std::map<uia::ControlTypeId, std::string> out;
        for (const auto& [name, id] : uia::known_control_types()) out.emplace(id, name);
        return out;
    }();
    return names;
}

}  // namespace lumenook_desktop::automation::drake::uia_find
