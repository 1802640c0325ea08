#pragma once
// The invoke handler: routes each command call by its exact name to the table, runs synchronous
// commands on the calling (main) thread and every other command as its own detached task on the shared
// runtime, and answers the calling window only. It keeps no state between calls.
#include <memory>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::commands {

class Dispatcher {
public:
    Dispatcher(AppHandle& app, std::shared_ptr<const CommandTable> table) : app_(app), table_(std::move(table)) {}

    // False when no command has that name (the framework then answers "Command {} not found").
    bool invoke(platform::InvokeRequest& request) const;

    const CommandTable& table() const { return *table_; }

private:
    AppHandle& app_;
    std::shared_ptr<const CommandTable> table_;
};

// Runs one call of `entry` to its end and answers it.
void run_command(AppHandle& app, const CommandEntry& entry, platform::InvokeRequest& request);

}  // namespace lumenook_desktop_lib::commands
