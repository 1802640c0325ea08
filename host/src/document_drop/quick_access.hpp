#pragma once
// Pinning the managed drop folder to Explorer's Quick Access when monitoring is switched on. The
// outcome is only logged: a folder that cannot be pinned is still watched.
//
//     pin_managed_folder(shell, files, layout.managed_folder);  // canonical path, own thread, logged
//
// Threading: `pin_to_quick_access` enters a single-threaded apartment on the calling thread and
// leaves it before it returns; `pin_managed_folder` therefore runs it on a short-lived thread of its
// own and blocks its caller until that thread ends.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "platform/shell.hpp"

namespace lumenook_desktop_lib::document_drop {

inline constexpr std::string_view kQuickAccessLogTarget = "lumenook_desktop_lib::document_drop::quick_access";

enum class QuickAccessPinOutcome { Pinned, AlreadyPinned, Failed };

// The form in which Shell paths are compared: a leading "\\?\" removed, every "/" written as "\",
// lower-cased. A trailing separator stays, so "c:\drop\" and "c:\drop" differ.
std::string normalize_shell_path(std::string_view path);

// Walks Quick Access for the folder (AlreadyPinned), else invokes "pintohome" on the folder's own item
// (Pinned); any failed step is Failed. Every object is released and the apartment left before it returns.
QuickAccessPinOutcome pin_to_quick_access(platform::ShellAutomation& shell, std::string_view folder_path);

// The whole step of the enable command: the folder's canonical path (none: Failed) without "\\?\",
// pinned on a thread of its own, the outcome logged with its `code` ("quick_access_pinned",
// "quick_access_already_pinned", "quick_access_pin_failed"). No shell: Failed.
QuickAccessPinOutcome pin_managed_folder(platform::ShellAutomation* shell, platform::FileSystem& files,
                                         const std::filesystem::path& folder);

}  // namespace lumenook_desktop_lib::document_drop
