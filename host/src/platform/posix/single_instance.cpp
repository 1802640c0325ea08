#include "platform/single_instance.hpp"

#include "platform/posix/fd.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>


namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;

// `folder` is a folder (not a link to one) of this user's that nobody else may enter; with
// `may_close`, one of ours that others may enter is closed to them first.
tl::expected<void, std::string> check_private_folder(const fs::path& folder, bool may_close) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return tl::unexpected(fmt::format("{}: {}", folder.string(), std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) return tl::unexpected(fmt::format("{} is not a folder", folder.string()));
    if (st.st_uid != ::getuid()) return tl::unexpected(fmt::format("{} belongs to another user", folder.string()));
    if ((st.st_mode & 077) != 0 && (!may_close || ::chmod(folder.c_str(), 0700) != 0))
        return tl::unexpected(fmt::format("{} is open to other users", folder.string()));
    return {};
}

tl::expected<std::pair<sockaddr_un, socklen_t>, std::string> socket_address(const LocalSocketAddress& address) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte; a path ends with one.
    const std::size_t room = sizeof addr.sun_path - 1;
    if (address.name.empty() || address.name.size() > room)
        return tl::unexpected(fmt::format("the socket name {} is empty or too long", address.name));
    char* at = addr.sun_path + (address.abstract ? 1 : 0);
    std::memcpy(at, address.name.data(), address.name.size());
    const auto length = offsetof(sockaddr_un, sun_path) + (address.abstract ? 1 : 0) + address.name.size() +
                        (address.abstract ? 0 : 1);
    return std::pair{addr, static_cast<socklen_t>(length)};
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

tl::expected<fs::path, std::string> private_socket_folder(std::string_view identifier) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        if (check_private_folder(runtime, false)) return fs::path(runtime);
    }
    std::error_code ec;
    const auto temp = fs::temp_directory_path(ec);
    if (ec) return tl::unexpected("no temporary folder: " + ec.message());
    const auto folder = temp / fmt::format("{}-{}", identifier, ::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return tl::unexpected(fmt::format("{}: {}", folder.string(), std::strerror(errno)));
    if (auto ok = check_private_folder(folder, true); !ok) return tl::unexpected(ok.error());
    return folder;
}

tl::expected<fs::path, std::string> instance_socket_path(std::string_view identifier) {
    auto folder = private_socket_folder(identifier);
    if (!folder) return folder;
    return *folder / fmt::format("{}.sock", identifier);
}

std::uint32_t current_user() { return static_cast<std::uint32_t>(::getuid()); }

std::optional<std::uint32_t> peer_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return static_cast<std::uint32_t>(credentials.uid);
}

bool peer_is_user(int fd, std::uint32_t user) {
    const auto peer = peer_user(fd);
    return peer && *peer == user;
}

bool remove_stale_socket(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
    return ::unlink(path.c_str()) == 0;
}


HandOffOutcome hand_off_to_instance(const LocalSocketAddress& address, const HandOff& hand_off) {
    const auto addr = socket_address(address);
    if (!addr) return HandOffOutcome::NoInstance;
    Fd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (conn.get() < 0) return HandOffOutcome::NoInstance;
    if (::connect(conn.get(), reinterpret_cast<const sockaddr*>(&addr->first), addr->second) != 0)
        return HandOffOutcome::NoInstance;
    // Never to a listener of another user: it would learn the arguments (a receipt's path, say) and
    // this start would end without a window.
    if (!peer_is_user(conn.get())) return HandOffOutcome::ForeignPeer;
    const timeval send_limit{2, 0};
    ::setsockopt(conn.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    const std::string text = hand_off_text(hand_off);
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::send(conn.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return HandOffOutcome::Delivered;
}

tl::expected<int, std::string> listen_for_hand_offs(const LocalSocketAddress& address) {
    const auto addr = socket_address(address);
    if (!addr) return tl::unexpected(addr.error());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return tl::unexpected("socket: " + errno_text());
    const auto bind = [&] { return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr->first), addr->second) == 0; };
    if (!bind()) {
        if (errno != EADDRINUSE || address.abstract)
            return tl::unexpected(fmt::format("cannot bind {}: {}", address.name, errno_text()));
        // A socket file is left behind when its instance ended without removing it; one that still
        // takes connections is a running instance's.
        Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.get() >= 0 && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr->first), addr->second) == 0)
            return tl::unexpected(fmt::format("an instance already listens on {}", address.name));
        if (!remove_stale_socket(address.name))
            return tl::unexpected(fmt::format("{} is in the way and is not a socket of this user's", address.name));
        if (!bind()) return tl::unexpected(fmt::format("cannot bind {}: {}", address.name, errno_text()));
    }
    if (!address.abstract) ::chmod(address.name.c_str(), 0600);
    if (::listen(fd.get(), 8) != 0) return tl::unexpected("listen: " + errno_text());
    return fd.release();
}

tl::expected<HandOff, std::string> read_hand_off_connection(int fd, lumenook::common::Clock& clock,
                                                            lumenook::common::Duration budget, std::stop_token stop,
                                                            std::uint32_t user) {
    if (!peer_is_user(fd, user)) return tl::unexpected(std::string("the peer is a process of another user"));
    const auto deadline = clock.now() + budget;
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) break;  // the sender is done
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > kMaxHandOffBytes)
                return tl::unexpected(fmt::format("more than {} bytes", kMaxHandOffBytes));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return tl::unexpected("read: " + errno_text());
        if (clock.now() >= deadline) return tl::unexpected(std::string("the sender did not finish in time"));
        if (!clock.sleep_for(std::chrono::milliseconds(5), stop)) return tl::unexpected(std::string("shutting down"));
    }
    return read_hand_off(text);
}

}  // namespace lumenook_desktop_lib::platform
