#pragma once
// The native layer under the searches: unwrapping and wrapping elements, one FindFirst or one FindAll
// over a root's descendants with its health accounting, and control-type conditions. Only the search
// modules of this package use it.
#include <map>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/uia.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

inline constexpr double SLOW_LOOKUP_WARN_SECS = 5.0;

struct FoundAll {
    platform::uia::ElementArrayPtr items;
    int length = 0;
};

// The raw element, or nothing (counted unreachable at site "raw_element", label "root").
platform::uia::ElementPtr _raw_element(const Element& element);
// A raw match as an element, or nothing (counted unreachable at site "wrap").
MaybeElement _wrap(const UiaClientPtr& client, const platform::uia::ElementPtr& raw, const std::string& label);
MaybeElement _find_first(const Element& root, const platform::uia::ConditionPtr& condition, const std::string& label);
// One FindAll over the descendants (the true condition when none is given), with `cache` fetched
// along when given; success is not counted.
std::optional<FoundAll> _find_all(const Element& root, const std::string& label,
                                  platform::uia::ConditionPtr condition = nullptr,
                                  const platform::uia::CacheRequest* cache = nullptr);
std::string _as_text(const platform::uia::Variant& value);
// A property condition on the control type, or why it cannot be built.
tl::expected<platform::uia::ConditionPtr, std::string> _control_type_condition(const UiaClient& client,
                                                                               const std::string& control_type);
// Control-type id to name, built once.
const std::map<platform::uia::ControlTypeId, std::string>& _control_type_names();

// Seconds since `start` on the client's clock.
double seconds_since(const UiaClient& client, lumenook::common::SteadyTime start);
// Whether searches can run at all: a root and an automation client.
bool can_search(const MaybeElement& root);

}  // namespace lumenook_desktop::automation::drake::uia_find
