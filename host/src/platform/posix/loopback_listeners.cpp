#include "platform/posix/loopback_listeners.hpp"

#include "platform/posix/fd.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

namespace lumenook_desktop_lib::platform {
namespace {

// An address a connection to 127.0.0.1 reaches, in network byte order as the diagnostics give it.
bool takes_loopback(int family, const std::uint32_t (&address)[4]) {
    if (family == AF_INET) return address[0] == htonl(INADDR_LOOPBACK) || address[0] == htonl(INADDR_ANY);
    const bool wildcard = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
    const bool mapped_loopback = address[0] == 0 && address[1] == 0 && address[2] == htonl(0xFFFF) &&
                                 address[3] == htonl(INADDR_LOOPBACK);
    return wildcard || mapped_loopback;
}

// One dump of a family's listening TCP sockets; false when the kernel refuses or answers in a way
// not understood.
bool diagnose_family(int socket_fd, int family, std::uint16_t port, std::set<unsigned long>& inodes) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.sdiag_family = static_cast<std::uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = 1u << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(socket_fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request)) return false;

    alignas(nlmsghdr) std::array<char, 32 * 1024> buffer;
    while (true) {
        ssize_t got;
        do {
            got = ::recv(socket_fd, buffer.data(), buffer.size(), 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        const auto size = static_cast<std::size_t>(got);
        for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
            nlmsghdr header;
            std::memcpy(&header, buffer.data() + offset, sizeof header);
            if (header.nlmsg_len < sizeof header || offset + header.nlmsg_len > size) return false;
            if (header.nlmsg_type == NLMSG_DONE) return true;
            if (header.nlmsg_type == NLMSG_ERROR) return false;
            if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                inet_diag_msg message;
                std::memcpy(&message, buffer.data() + offset + NLMSG_HDRLEN, sizeof message);
                if (ntohs(message.id.idiag_sport) == port && takes_loopback(family, message.id.idiag_src))
                    inodes.insert(message.idiag_inode);
            }
            offset += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
}

}  // namespace

std::optional<std::set<unsigned long>> diagnosed_loopback_listeners(std::uint16_t port) {
    const Fd socket_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket_fd) return std::nullopt;
    std::set<unsigned long> inodes;
    for (const int family : {AF_INET, AF_INET6})
        if (!diagnose_family(socket_fd.get(), family, port, inodes)) return std::nullopt;
    return inodes;
}

std::set<unsigned long> listed_loopback_listeners(std::uint16_t port) {
    std::set<unsigned long> inodes;
    auto scan = [&](const char* file, std::initializer_list<std::string_view> addresses) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout;
            unsigned long inode = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >> timeout >> inode))
                continue;
            if (state != "0A") continue;  // LISTEN
            const auto colon = local.find(':');
            if (colon == std::string::npos) continue;
            unsigned local_port = 0;
            const auto port_text = std::string_view(local).substr(colon + 1);
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), local_port, 16);
            if (local_port != port) continue;
            const auto address = std::string_view(local).substr(0, colon);
            for (auto a : addresses)
                if (address == a) inodes.insert(inode);
        }
    };
    scan("/proc/net/tcp", {"0100007F", "00000000"});
    scan("/proc/net/tcp6", {"00000000000000000000000000000000", "0000000000000000FFFF00000100007F"});
    return inodes;
}

std::set<unsigned long> loopback_listeners(std::uint16_t port) {
    if (auto diagnosed = diagnosed_loopback_listeners(port)) return *std::move(diagnosed);
    return listed_loopback_listeners(port);
}

}  // namespace lumenook_desktop_lib::platform
