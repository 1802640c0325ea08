#pragma once
// What the desktop backends share for their single-instance check: the hand-off message a second
// start sends to the running instance, the folder only the current user can enter where the running
// instance's socket lives, and the checks of who is at the other end of a local socket.
//
// A peer of another user is never spoken to, in either direction: a second start sends nothing to a
// socket another user listens on, and the running instance reads nothing from another user's
// connection. Free functions without state; any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <common/clock.hpp>

namespace lumenook_desktop_lib::platform {

// A start's arguments are small; a connection that sends more is not a start of this program.
inline constexpr std::size_t kMaxHandOffBytes = 1 << 20;

// What a second start hands over: its arguments and its working folder.
struct HandOff {
    std::vector<std::string> args;
    std::string cwd;
};

// {"args": [...], "cwd": "..."} as one line of JSON.
std::string hand_off_text(const HandOff& hand_off);
// Reads what hand_off_text wrote; any other shape (not JSON, "args" not a list of texts, "cwd" not a
// text) is refused with the reason.
tl::expected<HandOff, std::string> read_hand_off(std::string_view text);

// The current user's private folder for `identifier`'s local sockets: XDG_RUNTIME_DIR when it is a
// folder of this user's that nobody else may enter; else "<identifier>-<uid>" in the temporary
// folder, made with mode 0700 when missing. Refused when that folder is a link, belongs to another
// user or cannot be closed to others.
tl::expected<std::filesystem::path, std::string> private_socket_folder(std::string_view identifier);
// The running instance's socket: "<identifier>.sock" in private_socket_folder().
tl::expected<std::filesystem::path, std::string> instance_socket_path(std::string_view identifier);

// The user id of this process.
std::uint32_t current_user();
// The user id of the process at the other end of the connected local socket `fd`.
std::optional<std::uint32_t> peer_user(int fd);
// True when that process runs as `user` (by default this process's user).
bool peer_is_user(int fd, std::uint32_t user = current_user());

// Removes `path` when it is a socket owned by the current user (one an instance that ended left
// behind); anything else (another user's socket, a file, a link) is left alone. True when removed.
bool remove_stale_socket(const std::filesystem::path& path);

// Where a running instance listens: a socket file, or an abstract name (no file; gone with the
// process that holds it, but open to every user's processes, so its peers must be checked).
struct LocalSocketAddress {
    std::string name;
    bool abstract = false;
};

enum class HandOffOutcome {
    Delivered,    // the running instance has the arguments
    NoInstance,   // nobody listens there
    ForeignPeer,  // a process of another user listens there: it was sent nothing
};

// A second start's side: connects to `address` and, when the listener is this user's, sends
// `hand_off` (a send that stalls gives up after 2 s).
HandOffOutcome hand_off_to_instance(const LocalSocketAddress& address, const HandOff& hand_off);

// The running instance's side: a listening socket on `address` (close-on-exec, the caller owns it).
// A socket file nobody listens on any more is removed first when it is this user's; one that is
// another user's, or that an instance still listens on, is an error.
tl::expected<int, std::string> listen_for_hand_offs(const LocalSocketAddress& address);

// Reads one accepted connection's hand-off: refused at once when the peer is not `user`; read to its
// end within `budget` of `clock`'s time and kMaxHandOffBytes, polled on the clock; ended early by
// `stop`. The connection is left open for the caller to close.
tl::expected<HandOff, std::string> read_hand_off_connection(int fd, lumenook::common::Clock& clock,
                                                            lumenook::common::Duration budget, std::stop_token stop,
                                                            std::uint32_t user = current_user());

#if defined(_WIN32)
// Windows has no socket folders: one instance per user and session is a named mutex in the session's
// namespace, and a second start hands over on a named pipe that only this user may open, served by the
// running instance alone (a pipe of that name made first by anyone else is refused). Both names carry
// the user's security identifier, so two users' instances never meet, and the pipe's name the session
// too, as pipe names are the whole machine's. An instance started as administrator is handed over to
// by a normal start like any other: its mutex counts as held, and its pipe as this user's by its owner.

// The names for `identifier`: Local\<identifier>-<SID> and \\.\pipe\<identifier>-<SID>-<session>.
struct InstanceNames {
    std::string mutex;
    std::string pipe;
};
tl::expected<InstanceNames, std::string> instance_names(std::string_view identifier);

// Held by the running instance for as long as it runs; dropping it lets the next start own the
// instance. One thread at a time.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // Waits at most `wait` of `clock`'s time (ended early by `stop`) for a second start to connect,
    // then reads its hand-off within 2 s and kMaxHandOffBytes; none when nobody came. A connection of
    // another user's process is refused unread.
    virtual tl::expected<std::optional<HandOff>, std::string> next_hand_off(lumenook::common::Clock& clock,
                                                                           lumenook::common::Duration wait,
                                                                           std::stop_token stop) = 0;
};

// The first start of `identifier` for this user owns the instance and gets its lock; while it runs, a
// later start gets none and is to hand over and end.
tl::expected<std::unique_ptr<InstanceLock>, std::string> claim_instance(std::string_view identifier);

// A second start's side: sends `hand_off` to the running instance of `identifier`, never to a pipe
// served by another user's process.
HandOffOutcome hand_off_to_instance(std::string_view identifier, const HandOff& hand_off);
#endif

}  // namespace lumenook_desktop_lib::platform
