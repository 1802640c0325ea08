#include "commands/dispatch.hpp"

#include <exception>

#include <fmt/format.h>

namespace lumenook_desktop_lib::commands {

void run_command(AppHandle& app, const CommandEntry& entry, platform::InvokeRequest& request) {
    CommandContext ctx{app, request.command, request.window_label};
    CommandResult result;
    try {
        result = entry.run(ctx, request.args);
    } catch (const std::exception& e) {
        // A body must fail with a value; should one throw anyway, the caller still gets an answer.
        result = fail(AppError::internal(fmt::format("command {} failed: {}", request.command, e.what())));
    }
    if (result) request.responder->resolve(std::move(*result));
    else request.responder->reject(std::move(result.error()));
}

bool Dispatcher::invoke(platform::InvokeRequest& request) const {
    const CommandEntry* entry = table_->find(request.command);
    if (!entry) return false;
    if (entry->execution == Execution::Sync) {
        run_command(app_, *entry, request);
        return true;
    }
    // The table outlives every task (it is held for the whole run); the call moves into the task.
    app_.runtime().spawn([app = &app_, entry, table = table_, call = std::move(request)]() mutable {
        run_command(*app, *entry, call);
    });
    return true;
}

}  // namespace lumenook_desktop_lib::commands
