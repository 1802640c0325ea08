#include "lumenook_desktop/automation/drake/uia_find/by_name.hpp"

#include <atomic>

#include "lumenook_desktop/automation/drake/uia_find/native.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

namespace uia = platform::uia;

namespace {

const logging::Logger by_name_log{"lumenook_desktop.automation.drake.uia_find.by_name"};

enum class SubstringSupport { unknown, supported, unsupported };
// What the platform supports does not change within a process; every writer writes the same value.
std::atomic<SubstringSupport> substring_support{SubstringSupport::unknown};

// The control type's condition joined with `base`, or null (logged at DEBUG) when either cannot be built.
uia::ConditionPtr joined_with_type(const UiaClient& client, const uia::ConditionPtr& base, const std::string& type) {
    const auto type_condition = _control_type_condition(client, type);
    if (!type_condition) {
        by_name_log.debug("uia_find: unknown control type '{}': {}", type, type_condition.error());
        return nullptr;
    }
    try {
        return client.automation->CreateAndCondition(base, *type_condition);
    } catch (const uia::ComError& e) {
        by_name_log.debug("uia_find: could not build AND condition: {}", e.what());
        return nullptr;
    }
}

}  // namespace

bool substring_matching_available() { return substring_support.load() != SubstringSupport::unsupported; }

MaybeElement find_by_name(const MaybeElement& root, const std::string& name, const std::vector<std::string>& control_types) {
    if (!can_search(root)) return std::nullopt;
    const auto& client = *root->client;
    uia::ConditionPtr name_condition;
    try {
        name_condition = client.automation->CreatePropertyCondition(uia::UIA_NamePropertyId, name);
    } catch (const uia::ComError& e) {
        by_name_log.debug("uia_find: could not build name condition ('{}'): {}", name, e.what());
        return std::nullopt;
    }
    if (control_types.empty()) return _find_first(*root, name_condition, "element named '" + name + "'");
    for (const auto& type : control_types) {
        const auto condition = joined_with_type(client, name_condition, type);
        if (!condition) continue;
        if (auto hit = _find_first(*root, condition, type + " named '" + name + "'")) return hit;
    }
    return std::nullopt;
}

MaybeElement find_by_name_substring(const MaybeElement& root, const std::string& substring,
                                    const std::vector<std::string>& control_types) {
    if (substring_support.load() == SubstringSupport::unsupported || !can_search(root)) return std::nullopt;
    const auto& client = *root->client;
    uia::ConditionPtr substring_condition;
    try {
        substring_condition = client.automation->CreatePropertyConditionEx(uia::UIA_NamePropertyId, substring, SUBSTRING_FLAG);
    } catch (const uia::ComError& e) {
        by_name_log.warning("uia_find: native substring matching unavailable ({}) \u2014 falling back to tree walks for title "
                            "lookups",
                            e.what());
        substring_support = SubstringSupport::unsupported;
        return std::nullopt;
    }
    MaybeElement hit;
    bool asked = false;
    for (const auto& type : control_types) {
        const auto condition = joined_with_type(client, substring_condition, type);
        if (!condition) continue;
        // Only the first type that can be joined is asked.
        hit = _find_first(*root, condition, type + " containing '" + substring + "'");
        asked = true;
        break;
    }
    if (!asked) hit = _find_first(*root, substring_condition, "element containing '" + substring + "'");
    if (hit) substring_support = SubstringSupport::supported;
    return hit;
}

}  // namespace lumenook_desktop::automation::drake::uia_find
