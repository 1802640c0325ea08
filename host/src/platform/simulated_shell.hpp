#pragma once
// The Shell automation seam off Windows: Explorer's Quick Access as a list in memory, folders that
// open by any path, "pintohome" on a folder's own item appending that folder to the list, and a fault
// switch for every step. It also counts apartments entered and left, and the objects still alive, so a
// test can tell that a caller released everything it obtained before leaving its apartment.
//
// Threading: any thread; one mutex guards the whole record.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.hpp"

namespace lumenook_desktop_lib::platform {

class SimulatedShell final : public ShellAutomation {
public:
    enum class Step { InitializeApartment, CreateShell, OpenQuickAccess, Items, Count, Item, OpenFolder, Self, InvokeVerb };

    struct Entry {
        std::string path;
        bool path_readable = true;  // false: reading the item's path fails
    };

    SimulatedShell();

    // ---- set-up ----
    void set_quick_access(std::vector<Entry> entries);
    // Step `step` fails with `hresult` from now on; for Item, only at `index` when one is given.
    void fail(Step step, std::optional<std::int32_t> index = std::nullopt, std::int32_t hresult = kShellEFail);
    // Item(index) answers no object (success without an item), as a broken collection may.
    void answer_no_item_at(std::int32_t index);

    // ---- what happened ----
    std::vector<std::string> quick_access_paths() const;
    int apartments_entered() const;
    int apartments_left() const;
    std::set<std::thread::id> apartment_threads() const;
    int live_objects() const;
    std::vector<std::string> verbs_invoked() const;  // "<verb> <path>", in order

    // ---- ShellAutomation ----
    ShellResult<void> initialize_apartment() override;
    void uninitialize_apartment() override;
    ShellResult<std::unique_ptr<ShellDispatch>> create_shell() override;

    struct State;  // shared with the objects handed out

private:
    std::shared_ptr<State> state_;
};

}  // namespace lumenook_desktop_lib::platform
