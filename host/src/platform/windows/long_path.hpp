#pragma once
// Paths beyond MAX_PATH for the W calls. Without the program's long-path opt-in taking effect (it also
// needs the system's LongPathsEnabled), a path of 260 characters or more reaches a file only in the
// extended form "\\?\C:\..." ("\\?\UNC\server\share\..." for a share), which the system takes as it is
// written: so it is made whole first ("/" as "\", "." and ".." resolved), as the system would have.
#include <filesystem>
#include <string>

namespace lumenook_desktop_lib::platform::windows {

// An absolute path in the extended form. A relative path (there is no extended form of one), a path
// already in that form and a device path ("\\.\pipe\...") are answered as they are.
std::wstring long_path(const std::filesystem::path& path);

}  // namespace lumenook_desktop_lib::platform::windows
