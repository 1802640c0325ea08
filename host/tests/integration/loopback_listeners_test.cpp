// The two ways of finding who listens on a loopback port (the kernel's socket diagnostics and the
// /proc/net listing) must agree: a listener counts when a connection to 127.0.0.1 reaches it, and
// connected or merely bound sockets on the same port never count.
#include "platform/posix/loopback_listeners.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/fd.hpp"

namespace {

namespace platform = lumenook_desktop_lib::platform;
using platform::Fd;

unsigned long inode_of(const Fd& socket_fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(socket_fd.get(), &st), 0);
    return static_cast<unsigned long>(st.st_ino);
}

std::uint16_t bound_port(const Fd& socket_fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    EXPECT_EQ(::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    const auto port = address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                                   : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port;
    return ntohs(port);
}

// A TCP socket bound to `address` on a port of the kernel's choosing; listening when asked.
Fd bound_socket(const std::string& address, bool listening) {
    const bool v6 = address.find(':') != std::string::npos;
    Fd socket_fd(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_TRUE(socket_fd);
    int bound = -1;
    if (v6) {
        const int dual_stack = 0;
        ::setsockopt(socket_fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &dual_stack, sizeof dual_stack);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
        bound = ::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        bound = ::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    EXPECT_EQ(bound, 0) << address << ": " << std::strerror(errno);
    if (listening) {
        EXPECT_EQ(::listen(socket_fd.get(), 4), 0);
    }
    return socket_fd;
}

TEST(LoopbackListeners, BothSourcesCountOnlyListenersThatTakeLoopbackConnections) {
    struct Case {
        const char* address;
        bool listening;
        bool counts;
    };
    const Case cases[] = {
        {"127.0.0.1", true, true},
        {"0.0.0.0", true, true},
        {"::", true, true},  // dual-stack wildcard
        {"::ffff:127.0.0.1", true, true},
        {"::1", true, false},  // IPv6 loopback: a connection to 127.0.0.1 never reaches it
        {"127.0.0.2", true, false},
        {"127.0.0.1", false, false},  // bound, not listening
    };
    const bool diagnostics_answer = platform::diagnosed_loopback_listeners(1).has_value();
    // Where the kernel refuses the diagnostics, the listing alone is what the backend uses.
    RecordProperty("socket_diagnostics", diagnostics_answer ? "answered" : "refused");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.listening ? " listening" : " bound"));
        const auto socket_fd = bound_socket(c.address, c.listening);
        const auto port = bound_port(socket_fd);
        const std::set<unsigned long> expected =
            c.counts ? std::set<unsigned long>{inode_of(socket_fd)} : std::set<unsigned long>{};
        EXPECT_EQ(platform::listed_loopback_listeners(port), expected);
        if (diagnostics_answer) {
            EXPECT_EQ(platform::diagnosed_loopback_listeners(port), expected);
        }
        EXPECT_EQ(platform::loopback_listeners(port), expected);
    }
}

TEST(LoopbackListeners, ConnectionsOnTheListenersPortAreNotListeners) {
    const auto listener = bound_socket("127.0.0.1", true);
    const auto port = bound_port(listener);
    Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const Fd accepted(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted);

    const std::set<unsigned long> expected{inode_of(listener)};
    EXPECT_EQ(platform::listed_loopback_listeners(port), expected);
    EXPECT_EQ(platform::loopback_listeners(port), expected);
}

}  // namespace
