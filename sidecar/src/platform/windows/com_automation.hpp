#pragma once
// The UI Automation seam on Windows: an IUIAutomation object behind platform::uia. It is the object of
// Windows 8 and later (CUIAutomation8) where there is one, set up so that
//   - a call into a provider that stops answering (a Drake whose UI thread waits behind a modal) ends
//     with UIA_E_TIMEOUT after a bounded time instead of holding its thread for ever, and
//   - pattern calls (SetValue, Invoke, Toggle, Select) leave the keyboard focus where it is;
// before Windows 8 the first version, which can do neither. Searches walk the raw view, every element
// the providers expose, as the simulated desktop's do. Every call joins its thread to the
// multithreaded apartment first; every failure surfaces as the seam's ComError with the platform's
// HRESULT, read through the seam's table of failures (see com_elements.hpp). Safe to include before
// or without <windows.h>.
#include <cstdint>
#include <memory>

#include <tl/expected.hpp>

#include <common/clock.hpp>

#include "platform/uia.hpp"
#include "platform/windows/windows_error.hpp"

struct IUIAutomation;

namespace platform::windows {

// How long UI Automation waits for a provider to hand over an element (Windows' own default), and for
// it to answer a request about one: the longest a single call can hold a run worker. Ten seconds is
// the Drake layer's connect budget, and more than its longest wait for a single answer.
inline constexpr std::uint32_t kConnectionTimeoutMs = 2000;
inline constexpr std::uint32_t kTransactionTimeoutMs = 10000;

// What `configure_automation` could set.
struct AutomationSettings {
    bool focus_left_alone = false;  // AutoSetFocus off
    bool timeouts_set = false;      // both time-outs
};

// Turns AutoSetFocus off and sets both time-outs, through IUIAutomation2 where the object offers it
// (the first version offers none of them, and everything stays as it was).
AutomationSettings configure_automation(IUIAutomation& automation);

// A new automation object for the seam, created on the calling thread (joined to the multithreaded
// apartment for the rest of its life); `clock` measures the waits before a busy target is asked again
// (null: the real clock). Where UI Automation is missing (Wine answers REGDB_E_CLASSNOTREG) or the
// thread cannot join that apartment, the failure is the value: the call's name and its HRESULT.
tl::expected<platform::uia::AutomationPtr, WindowsError> make_com_automation(
    std::shared_ptr<lumenook::common::Clock> clock = nullptr);

}  // namespace platform::windows
