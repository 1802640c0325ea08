#pragma once
// The UI Automation seam on Windows: an IUIAutomation object (CUIAutomation) behind platform::uia.
// Every call joins its thread to the multithreaded apartment first, and every failure surfaces as the
// seam's ComError with the platform's HRESULT. Safe to include before or without <windows.h>.
#include <tl/expected.hpp>

#include "platform/uia.hpp"
#include "platform/windows/windows_error.hpp"

namespace platform::windows {

// A new automation object for the seam, created on the calling thread (joined to the multithreaded
// apartment for the rest of its life). Where UI Automation is missing (Wine answers
// REGDB_E_CLASSNOTREG) or the thread cannot join that apartment, the failure is the value: the
// call's name and its HRESULT.
tl::expected<platform::uia::AutomationPtr, WindowsError> make_com_automation();

}  // namespace platform::windows
