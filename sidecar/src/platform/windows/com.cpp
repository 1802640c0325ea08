#include "platform/windows/com.hpp"

#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>

#include <cstdio>

namespace platform::windows {

std::string WindowsError::message() const {
    char code_text[16];
    std::snprintf(code_text, sizeof code_text, "0x%08lX", static_cast<unsigned long>(code));
    return call + " failed: " + code_text;
}

ComApartment::ComApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE: this thread was already in the apartment; it still owes one CoUninitialize.
    joined_ = SUCCEEDED(hr);
}

ComApartment::~ComApartment() {
    if (joined_) CoUninitialize();
}

tl::expected<void, WindowsError> probe_uia() {
    ComApartment apartment;
    wchar_t system_folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return tl::unexpected(WindowsError{"GetSystemDirectoryW", static_cast<std::uint32_t>(GetLastError())});
    const std::wstring library = std::wstring(system_folder, length) + L"\\UIAutomationCore.dll";

    ITypeLib* type_library = nullptr;
    HRESULT hr = LoadTypeLibEx(library.c_str(), REGKIND_NONE, &type_library);
    if (FAILED(hr)) return tl::unexpected(WindowsError{"LoadTypeLibEx", static_cast<std::uint32_t>(hr)});
    type_library->Release();

    IUIAutomation* automation = nullptr;
    hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                          reinterpret_cast<void**>(&automation));
    if (FAILED(hr)) return tl::unexpected(WindowsError{"CoCreateInstance", static_cast<std::uint32_t>(hr)});
    automation->Release();
    return {};
}

}  // namespace platform::windows
