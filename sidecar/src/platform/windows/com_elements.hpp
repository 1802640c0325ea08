#pragma once
// Elements, element arrays, patterns and the raw-view walker of the UI Automation backend: the seam's
// objects over IUIAutomationElement and its companions. For the backend's automation object and its
// tests; callers hold only the seam's types.
//
// Every wrapper shares one ComSession, which keeps the multithreaded apartment in use for as long as
// any wrapper lives, so a reference is never released after COM has been torn down under it, whichever
// thread drops it last. Every call joins its thread to that apartment first and raises a failed
// HRESULT as ComError.
#include <memory>
#include <optional>

#include "platform/windows/com_values.hpp"
// The control patterns missing from the platform headers, generated from uia_patterns.idl.
#include <uia_patterns.h>

namespace platform::windows {

// A claim on the multithreaded apartment (CoIncrementMTAUsage), given back with the holder. An empty
// claim holds nothing.
class MtaUsage {
public:
    MtaUsage() = default;
    explicit MtaUsage(CO_MTA_USAGE_COOKIE cookie) : cookie_(cookie) {}
    MtaUsage(MtaUsage&& other) noexcept : cookie_(std::exchange(other.cookie_, nullptr)) {}
    MtaUsage& operator=(MtaUsage&&) = delete;
    MtaUsage(const MtaUsage&) = delete;
    MtaUsage& operator=(const MtaUsage&) = delete;
    ~MtaUsage() {
        if (cookie_) CoDecrementMTAUsage(cookie_);
    }

private:
    CO_MTA_USAGE_COOKIE cookie_ = nullptr;
};

// What every wrapper of one automation object shares. The apartment claim is declared first, so it
// is given back last.
struct ComSession {
    MtaUsage apartment;
    ComRef<IUIAutomation> automation;
};
using ComSessionPtr = std::shared_ptr<const ComSession>;

// The element behind a reference (adopted), or null for a null reference. `cached` is what the search
// that found it fetched with it: GetCachedPropertyValue and GetCachedPattern answer only for what it
// names.
platform::uia::ElementPtr wrap_element(
    ComSessionPtr session, ComRef<IUIAutomationElement> element,
    const std::optional<platform::uia::CacheRequest>& cached = std::nullopt);

// An element array (adopted); its elements carry `cached` as above. A null reference answers an empty
// array.
platform::uia::ElementArrayPtr wrap_element_array(
    ComSessionPtr session, ComRef<IUIAutomationElementArray> array,
    const std::optional<platform::uia::CacheRequest>& cached = std::nullopt);

// The raw IUIAutomationElement of one of this backend's elements (not a new reference), or
// ComError(E_INVALIDARG) for a null element or one of another implementation.
IUIAutomationElement& raw_element(const platform::uia::ElementPtr& element);

// The seam's record of a condition, holding the platform's condition object (adopted) as `native`;
// the reference is released with the record. Only this backend sets `native`.
platform::uia::ConditionPtr record_condition(platform::uia::Condition condition,
                                             ComRef<IUIAutomationCondition> native);

// The platform's condition object inside a record made by `record_condition` (not a new reference), or
// ComError(E_INVALIDARG) for a null condition or one built elsewhere.
IUIAutomationCondition& raw_condition(const platform::uia::ConditionPtr& condition);

// The raw-view walker (adopted).
platform::uia::TreeWalkerPtr wrap_tree_walker(ComSessionPtr session, ComRef<IUIAutomationTreeWalker> walker);

// The pattern `pattern` of `element`, live or from the element's cache, as the seam's interface: null
// when the element does not support it, or for a pattern the seam has no interface for.
std::shared_ptr<platform::uia::Pattern> element_pattern(const ComSessionPtr& session,
                                                        IUIAutomationElement& element,
                                                        platform::uia::PatternId pattern, bool cached);

}  // namespace platform::windows
