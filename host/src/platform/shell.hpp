#pragma once
// The Windows Shell's automation object, as far as pinning a folder to Explorer's Quick Access needs it,
// shaped like the COM interfaces it stands for: a thread joins a single-threaded apartment
// (CoInitializeEx), creates the Shell object (IShellDispatch), opens a namespace by its path or its
// "shell:::{...}" name (NameSpace → Folder), reads the folder's items (Items → FolderItems: Count,
// Item(i) → FolderItem: Path), takes a folder's own item (Folder2::Self) and invokes a verb on an item
// (InvokeVerb). Failures are COM-style `ShellError{hresult}`; "no object" answers are failures too.
//
// Backends: the simulated shell here (platform/simulated_shell.hpp: a Quick Access list in memory with
// a fault switch for every step); the COM one on Windows (make_windows_shell), whose verbs are the
// Shell's own: "pintohome" pins a folder's item to Quick Access, and on a Quick Access item
// "unpinfromhome" takes it off again.
//
// Threading: an apartment belongs to the thread that entered it; every object obtained on that thread
// is used and released on it, before the thread leaves the apartment.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform {

struct ShellError {
    std::int32_t hresult = 0;
    friend bool operator==(const ShellError&, const ShellError&) = default;
};

template <class T>
using ShellResult = tl::expected<T, ShellError>;

// E_FAIL, as the backends answer a step that failed without a code of its own.
inline constexpr std::int32_t kShellEFail = static_cast<std::int32_t>(0x80004005u);

class ShellFolderItem {
public:
    virtual ~ShellFolderItem() = default;
    virtual ShellResult<std::string> path() = 0;  // UTF-8
    virtual ShellResult<void> invoke_verb(std::string_view verb) = 0;
};

class ShellFolderItems {
public:
    virtual ~ShellFolderItems() = default;
    virtual ShellResult<std::int32_t> count() = 0;
    virtual ShellResult<std::unique_ptr<ShellFolderItem>> item(std::int32_t index) = 0;
};

class ShellFolder {
public:
    virtual ~ShellFolder() = default;
    virtual ShellResult<std::unique_ptr<ShellFolderItems>> items() = 0;
    // The folder's own item, through its Folder2 interface.
    virtual ShellResult<std::unique_ptr<ShellFolderItem>> self() = 0;
};

class ShellDispatch {
public:
    virtual ~ShellDispatch() = default;
    virtual ShellResult<std::unique_ptr<ShellFolder>> name_space(std::string_view path_or_name) = 0;
};

// The calling thread's apartment and the Shell object. The host registers one at start-up.
class ShellAutomation {
public:
    virtual ~ShellAutomation() = default;
    // Enters a single-threaded apartment on the calling thread.
    virtual ShellResult<void> initialize_apartment() = 0;
    // Leaves the apartment the calling thread entered.
    virtual void uninitialize_apartment() = 0;
    virtual ShellResult<std::unique_ptr<ShellDispatch>> create_shell() = 0;
};

// Explorer's Quick Access, by its shell name.
inline constexpr std::string_view kQuickAccessNamespace = "shell:::{679f85cb-0220-4080-b29b-5540cc05aab6}";
// The verb that pins a folder item to Quick Access.
inline constexpr std::string_view kPinToHomeVerb = "pintohome";

#ifdef _WIN32
// The Windows Shell's automation object (Shell.Application) through COM.
std::shared_ptr<ShellAutomation> make_windows_shell();
#endif

}  // namespace lumenook_desktop_lib::platform
