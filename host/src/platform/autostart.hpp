#pragma once
// Start at sign-in as the system keeps it, for a desktop whose own record is not the system's (the
// headless desktop on Windows): a value under the user's Run key
// (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run) named after the application,
// holding this program's path in quotes and the arguments it is to start with. Windows starts it at
// the user's next sign-in; removing the value stops that.
//
// Backends: the Run key on Windows (platform/windows/autostart_windows.cpp); none elsewhere.
// Threading: any thread; the registry serialises its own changes.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::platform {

class SystemAutostart {
public:
    virtual ~SystemAutostart() = default;
    // Writes (`enabled`) or removes the application's value; removing a value that is not there is no
    // failure.
    virtual DesktopStatus set(std::string_view application, bool enabled, const std::vector<std::string>& args) = 0;
    // Whether the application's value is there.
    virtual DesktopResult<bool> enabled(std::string_view application) = 0;
};

// The system's start at sign-in; null on systems where the desktop keeps its own record.
std::shared_ptr<SystemAutostart> make_system_autostart();

#ifdef _WIN32
// The Run key's value for `program` started with `args`: the program's path in quotes, then each
// argument, quoted (with its quotes and the backslashes before them escaped as the command line is
// read back) when it holds a space, a tab or a quote.
std::wstring run_entry_command(const std::wstring& program, const std::vector<std::string>& args);
#endif

}  // namespace lumenook_desktop_lib::platform
