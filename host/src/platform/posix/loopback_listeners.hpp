#pragma once
// Which listening TCP sockets take connections to 127.0.0.1:port on Linux: bound to the loopback
// address or to the wildcard, over IPv4 or dual-stack IPv6. Sockets are named by their inode, the
// name /proc/<pid>/fd gives them, so that the caller can tell whose they are. Posix backends only.
//
// The health wait asks this every few milliseconds while a sidecar starts, so the kernel's socket
// diagnostics come first: they report listening sockets alone, however many connections the machine
// holds. /proc/net/tcp, which lists every socket in text, is the fallback where those are refused.
//
// Threading: free functions without shared state.
#include <cstdint>
#include <optional>
#include <set>

namespace lumenook_desktop_lib::platform {

// The kernel's socket diagnostics (sock_diag over netlink); nullopt when they cannot be asked.
std::optional<std::set<unsigned long>> diagnosed_loopback_listeners(std::uint16_t port);
// The same, read from /proc/net/tcp and /proc/net/tcp6; empty when those cannot be read.
std::set<unsigned long> listed_loopback_listeners(std::uint16_t port);
// The diagnostics where they answer, else the listing.
std::set<unsigned long> loopback_listeners(std::uint16_t port);

}  // namespace lumenook_desktop_lib::platform
