#pragma once
// What the host reads of the system it runs on outside any seam of its own: variables of the process's
// environment, and the operating system's version. On Windows the environment is read in UTF-16, so a
// value outside the ANSI code page (a profile folder named in Greek, Cyrillic or CJK letters) comes
// through whole, where std::getenv would answer it through the code page, with '?' for what is not in
// it. Free functions; any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumenook_desktop_lib::platform {

// The variable's value as UTF-8; none when it is unset.
std::optional<std::string> environment_text(std::string_view name);
// The variable's value as a path; none when it is unset or empty.
std::optional<std::filesystem::path> environment_path(std::string_view name);

// The running system's version as "<major>.<minor>.<build>" ("10.0.22631" for Windows 11 23H2); none
// where it is not told (off Windows).
std::optional<std::string> os_version();

}  // namespace lumenook_desktop_lib::platform
