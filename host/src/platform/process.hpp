#pragma once
// The operating-system side of child processes: creating one held before it runs, letting it go,
// asking whether it ended, waiting for it with a bound, killing its whole tree, listing the current
// user's processes by program name, telling which process listens on a loopback port, and whether
// a server could listen on one now.
//
// A created child belongs to the host: it sits in a process group of its own and is bound to end when
// the host ends, however the host ends (the posix backend uses a parent-death signal; a Windows backend
// would use a job object with kill-on-close).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <common/clock.hpp>

namespace lumenook_desktop_lib::platform {

struct LaunchOptions {
    std::filesystem::path program = {};
    std::vector<std::string> arguments = {};
    std::filesystem::path working_folder = {};
    // The child sees the host's environment with these variables set (replacing the host's value)…
    std::vector<std::pair<std::string, std::string>> set_environment = {};
    // …and these removed.
    std::vector<std::string> remove_environment = {};
    // Standard output and standard error are appended to this file, created when missing. Without it,
    // or when it cannot be opened, both are discarded. Standard input is inherited.
    std::optional<std::filesystem::path> output_file = {};
};

class ChildProcess {
public:
    // Closes what the host holds of the child; a running child is not killed.
    virtual ~ChildProcess() = default;

    virtual std::uint32_t pid() const = 0;
    // Lets a held child go: it starts the program now. Fails with the system's text when the program
    // could not be started (the child has then ended).
    virtual tl::expected<void, std::string> resume() = 0;
    // Asks without waiting whether the child has ended.
    virtual tl::expected<bool, std::string> has_exited() = 0;
    // Waits at most `limit` of `clock`'s time for the child to end; true once it has.
    virtual bool wait_for_exit(lumenook::common::Clock& clock, lumenook::common::Duration limit) = 0;
    // Kills the child with every process it started. An ended child is not an error.
    virtual tl::expected<void, std::string> kill_tree() = 0;
    // The system call kill_tree() ends the child with, as a log line names it ("TerminateJobObject").
    virtual std::string_view tree_kill_call() const = 0;
    // Why the child is not bound to the host's life, when the system could not bind it: the launch
    // goes on without, and the caller logs the reason.
    virtual std::optional<std::string> unbound_reason() const { return std::nullopt; }
};

// What the backends' wait_for_exit() share: asks has_exited() every 20 ms of `clock`'s time for at most
// `limit`; true once the child has ended, or when it can no longer be asked (nothing left to wait for).
bool poll_for_exit(ChildProcess& child, lumenook::common::Clock& clock, lumenook::common::Duration limit);

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::filesystem::path program;  // the running program file
    // The process that started it, as the system records it (0: none named). Once that parent has
    // ended, a POSIX system names whoever adopted the process (init or a subreaper) instead, while
    // Windows keeps the ended parent's id, which a newer process may have been given since.
    std::uint32_t parent_pid = 0;
    // When it started, in the system's own units: comparable only with the `started` of other entries
    // of the same system (a parent never started after its child). Absent when the system would not say.
    std::optional<std::uint64_t> started;
};

// Who holds the listening socket of a loopback port.
enum class PortListener {
    Nobody,     // nothing listens there (yet)
    Expected,   // only the given process listens there
    Other,      // another process listens there, alone or beside the given one
};

class ProcessSystem {
public:
    virtual ~ProcessSystem() = default;

    // The path of the running host program, when the system can tell it.
    virtual std::optional<std::filesystem::path> current_executable() = 0;
    // Creates the child held: it exists (with its pid), in its own process group, bound to the host's
    // life where the system allows it (else see unbound_reason()), with its output redirected, but
    // runs nothing until resume(). Fails with the system's text.
    virtual tl::expected<std::unique_ptr<ChildProcess>, std::string> launch_held(const LaunchOptions& options) = 0;
    // The current user's processes whose program file is named `program_name`, the host excluded.
    virtual std::vector<ProcessEntry> list_user_processes(std::string_view program_name) = 0;
    // Kills the process `pid` with every process it started (used for processes the host did not
    // create in this run).
    virtual tl::expected<void, std::string> kill_tree(std::uint32_t pid) = 0;
    // Which process listens on 127.0.0.1:`port`, as seen against `expected_pid`.
    virtual PortListener port_listener(std::uint16_t port, std::uint32_t expected_pid) = 0;
};

// The backend for Linux and other systems with /proc.
std::shared_ptr<ProcessSystem> make_posix_process_system();

// The backend for Windows. Each child is created suspended with only its three standard streams
// inherited and no console window of its own, in a job object of its own that ends it, and all it
// started, when the host ends (the job stays open for the life of this system) and that kill_tree()
// ends at once.
std::shared_ptr<ProcessSystem> make_windows_process_system();

// The backend of the system this program was built for (defined by that backend).
std::shared_ptr<ProcessSystem> make_process_system();

// Binds a TCP socket to 127.0.0.1:`port`, listens with a backlog of 128 and closes it at once: whether
// a server could listen there now. The failure names the call that refused (with the system's error),
// so a port in use answers the bind's failure. On Windows the socket asks for the port for itself
// alone, so that a socket bound to the wildcard address counts as holding the port too.
tl::expected<void, std::string> listen_on_loopback_once(std::uint16_t port);

}  // namespace lumenook_desktop_lib::platform
