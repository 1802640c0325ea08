#pragma once
// Elements, element arrays, patterns and the raw-view walker of the UI Automation backend: the seam's
// objects over IUIAutomationElement and its companions. For the backend's automation object and its
// tests; callers hold only the seam's types.
//
// Every wrapper shares one ComSession, which keeps the multithreaded apartment in use for as long as
// any wrapper lives, so a reference is never released after COM has been torn down under it, whichever
// thread drops it last. Every call joins its thread to that apartment first. Its HRESULT is then read
// by the seam's table (platform::uia::com_failure_of): a busy target is asked again a few times, a
// call with an empty answer (a search, a property, a pattern, a point) gives it for "nothing there",
// and every other failure is raised as ComError with its HRESULT.
#include <chrono>
#include <memory>
#include <optional>

#include <common/clock.hpp>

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
    // The raw view, which every search walks (UI Automation's own searches walk the control view,
    // which leaves out the elements a provider marks as not controls): a cache request whose tree
    // filter is the raw-view condition, handed to the searches that take one. Without it (a session
    // of stand-ins in tests) searches walk UI Automation's default view.
    ComRef<IUIAutomationCondition> raw_view_condition;
    ComRef<IUIAutomationCacheRequest> raw_view_search;
    // What the waits between retries of a busy target are measured on; null: the real clock.
    std::shared_ptr<lumenook::common::Clock> clock;
};
using ComSessionPtr = std::shared_ptr<const ComSession>;

// The waits before each retry of a call the target rejected as busy (RPC_E_CALL_REJECTED,
// RPC_E_SERVERCALL_RETRYLATER): COM's answer that the call may succeed a moment later.
inline constexpr std::chrono::milliseconds kBusyRetryWaits[] = {
    std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(200),
    std::chrono::milliseconds(400)};

// `call`'s HRESULT, asked again after each of kBusyRetryWaits while it answers a retry failure.
template <class Call>
HRESULT call_retrying_busy(const ComSession& session, Call&& call) {
    HRESULT hr = call();
    for (const auto wait : kBusyRetryWaits) {
        if (platform::uia::com_failure_of(static_cast<std::int32_t>(hr)) != platform::uia::ComFailure::retry)
            break;
        const auto& clock = session.clock ? session.clock : lumenook::common::real_clock();
        clock->sleep_for(wait);
        hr = call();
    }
    return hr;
}

// Whether a failed call's answer is "nothing there", which the calls that have an empty answer give
// as that answer.
inline bool answered_absent(HRESULT hr) {
    return FAILED(hr) && platform::uia::com_failure_of(static_cast<std::int32_t>(hr)) == platform::uia::ComFailure::absent;
}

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
