#pragma once
// Whether the tests run under Wine, for the few cases where Wine does less than Windows (each skip
// says what).
#include <windows.h>

inline bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
