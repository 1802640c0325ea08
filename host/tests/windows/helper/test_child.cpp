// The child program of the Windows process tests. Its first argument names what it does:
//   echo <handle> <name> <args...>
//                            prints its arguments, LUMENOOK_TEST_SET, LUMENOOK_TEST_REMOVE and its folder
//                            to standard output, "to stderr" to standard error, whether <handle> (a
//                            number) is a handle it holds to the event named <name>, and whether it has
//                            a console window; ends with exit code 7
//   sleep                    sleeps (at most a minute, so nothing of a failed test lingers)
//   spawn                    starts "sleep" of itself, prints that child's pid, then sleeps
//   host                     starts "sleep" of itself through the host's Windows process backend,
//                            prints its pid, then sleeps
//   listen                   listens on 127.0.0.1 on a port of the system's choice, prints it, sleeps
//   window <x> <y> <w> <h>   shows a top-most window of the class "LumenookTestOtherProgram", painted
//                            magenta all over, at that place, then answers its messages (at most a
//                            minute)
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/process.hpp"
#include "platform/windows/win_text.hpp"

namespace {

using lumenook_desktop_lib::platform::windows::narrow;

std::wstring self() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::wstring(path, n);
}

void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string variable(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n == 0 ? std::string("(unset)") : narrow(std::wstring_view(value, n));
}

int sleep_a_while() {
    Sleep(60000);
    return 0;
}

int show_window(int x, int y, int width, int height) {
    WNDCLASSW type{};
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hbrBackground = CreateSolidBrush(RGB(255, 0, 255));
    type.lpszClassName = L"LumenookTestOtherProgram";
    if (!RegisterClassW(&type)) return 2;
    HWND window = CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"other program", WS_POPUP | WS_VISIBLE,
                                  x, y, width, height, nullptr, nullptr, type.hInstance, nullptr);
    if (!window) return 2;
    const DWORD until = GetTickCount() + 60000;
    while (GetTickCount() < until) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) continue;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"echo" && argc > 3) {
        for (int i = 4; i < argc; ++i) print("arg:" + narrow(argv[i]));
        print("set:" + variable(L"LUMENOOK_TEST_SET"));
        print("removed:" + variable(L"LUMENOOK_TEST_REMOVE"));
        wchar_t folder[MAX_PATH];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
        print("folder:" + narrow(std::wstring_view(folder, n)));
        // A handle of that number could be one of the child's own (the console's): only one to the same
        // event is the parent's, inherited.
        DWORD flags = 0;
        const auto probe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
        const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
        // CompareObjectHandles (Windows 10) is in kernelbase.dll, which the toolchain has no import library of.
        using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
        const auto compare = reinterpret_cast<Compare>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
        const bool inherited = GetHandleInformation(probe, &flags) && event && compare && compare(probe, event);
        if (event) CloseHandle(event);
        print(inherited ? "probe:inherited" : "probe:not inherited");
        print(GetConsoleWindow() != nullptr ? "console window:shown" : "console window:none");
        std::fputs("to stderr\n", stderr);
        std::fflush(stderr);
        return 7;
    }
    if (mode == L"sleep") return sleep_a_while();
    if (mode == L"spawn") {
        std::wstring line = L"\"" + self() + L"\" sleep";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(self().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &created))
            return 2;
        print(std::to_string(created.dwProcessId));
        CloseHandle(created.hThread);
        CloseHandle(created.hProcess);
        return sleep_a_while();
    }
    if (mode == L"host") {
        const auto system = lumenook_desktop_lib::platform::make_windows_process_system();
        lumenook_desktop_lib::platform::LaunchOptions options;
        options.program = self();
        options.arguments = {"sleep"};
        auto child = system->launch_held(options);
        if (!child || !(*child)->resume()) return 2;
        print(std::to_string((*child)->pid()));
        return sleep_a_while();
    }
    if (mode == L"listen") {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0)
            return 2;
        int length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        print(std::to_string(ntohs(address.sin_port)));
        return sleep_a_while();
    }
    if (mode == L"window" && argc > 5)
        return show_window(_wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]));
    return 1;
}
