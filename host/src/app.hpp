#pragma once
// The application handle: what commands, window and tray handlers and background tasks reach the
// running host through. It carries the desktop framework, the shared task runtime, the program's
// arguments and the managed states, each registered once under its type and kept until the process
// ends.
#include <memory>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib {

class AppHandle {
public:
    // The desktop and the runtime outlive the handle; the runtime is shut down (its tasks finished)
    // before the handle goes.
    AppHandle(platform::Desktop& desktop, lumenook::common::TaskRuntime& runtime, std::vector<std::string> args)
        : desktop_(desktop), runtime_(runtime), args_(std::move(args)) {}
    AppHandle(const AppHandle&) = delete;
    AppHandle& operator=(const AppHandle&) = delete;

    platform::Desktop& desktop() const { return desktop_; }
    lumenook::common::TaskRuntime& runtime() const { return runtime_; }
    lumenook::common::Clock& clock() const { return runtime_.clock(); }
    // The program's arguments, program name first.
    const std::vector<std::string>& args() const { return args_; }

    // Registers `value` as the state of type T; false (and nothing changed) when one is registered.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::unique_lock lock(mu_);
        return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
    }

    // The registered state of type T, or null.
    template <class T>
    std::shared_ptr<T> try_state() const {
        std::shared_lock lock(mu_);
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // The registered state of type T; only for states that start-up always registers.
    template <class T>
    T& state() const {
        auto value = try_state<T>();
        if (!value) std::terminate();
        return *value;
    }

private:
    platform::Desktop& desktop_;
    lumenook::common::TaskRuntime& runtime_;
    std::vector<std::string> args_;
    mutable std::shared_mutex mu_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace lumenook_desktop_lib
