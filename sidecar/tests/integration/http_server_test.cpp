// The server under clients that hold connections, trickle or oversize their requests: the program's own
// server and routes, with limits small enough to reach in a test.
#include <gtest/gtest.h>

#include "../support/route_harness.hpp"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace lumenook_desktop;
using namespace lumenook_desktop::test_support;
using namespace std::chrono_literals;
using models::Json;

namespace {

// The raw client's socket calls, where Winsock's differ from POSIX's (Winsock itself is started by
// httplib, which the harness includes).
#ifdef _WIN32
using RawSocket = SOCKET;
using RawPollEntry = WSAPOLLFD;
constexpr int kRawSendFlags = 0;  // Winsock raises no signal on a closed peer
void close_raw_socket(RawSocket s) { ::closesocket(s); }
int poll_raw_socket(RawPollEntry& entry, int timeout_ms) { return ::WSAPoll(&entry, 1, timeout_ms); }
#else
using RawSocket = int;
using RawPollEntry = pollfd;
constexpr int kRawSendFlags = MSG_NOSIGNAL;
void close_raw_socket(RawSocket s) { ::close(s); }
int poll_raw_socket(RawPollEntry& entry, int timeout_ms) { return ::poll(&entry, 1, timeout_ms); }
#endif

// A client socket that writes what a test tells it to and reads whatever comes back.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~RawClient() { close_raw_socket(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& text) {
        (void)::send(fd_, text.data(), static_cast<int>(text.size()), kRawSendFlags);
    }

    // Reads until the server closes the connection or `limit` passes; what was read.
    std::string read_until_closed(std::chrono::milliseconds limit = 5s) {
        closed_ = false;
        std::string out;
        lumenook::common::RealClock clock;
        const auto deadline = clock.now() + limit;
        while (clock.now() < deadline) {
            RawPollEntry p{fd_, POLLIN, 0};
            if (poll_raw_socket(p, 20) <= 0) continue;
            char buf[4096];
            const auto n = ::recv(fd_, buf, sizeof(buf), 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    bool closed() const { return closed_; }

private:
    RawSocket fd_;
    bool connected_ = false;
    bool closed_ = false;
};

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
Json reply_body(const std::string& reply) {
    const auto start = reply.find("\r\n\r\n");
    return start == std::string::npos ? Json() : Json::parse(reply.substr(start + 4), nullptr, false);
}

const std::string kHandshake = R"({"expected_protocol_version":"1","backend_environment":"dev"})";
const std::string kAuth = std::string("Authorization: Bearer ") + kToken + "\r\n";

}  // namespace

TEST(HttpServer, HeldConnectionsLeaveTheRequestThreadsToRequestsThatArrived) {
    RouteHarness h;  // the program's limits: 8 request threads, 10 s for a head
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(std::make_unique<RawClient>(h.port));
        ASSERT_TRUE(held.back()->connected());
        held.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    // Before, each held connection took a request thread until its read timed out (5 s).
    httplib::Client client("127.0.0.1", h.port);
    client.set_read_timeout(3, 0);
    const auto health = client.Get("/health", {{"Authorization", std::string("Bearer ") + kToken}});
    ASSERT_TRUE(health) << httplib::to_string(health.error());
    EXPECT_EQ(health->status, 200);
}

TEST(HttpServer, AHeadThatDoesNotArriveInTimeEndsItsConnection) {
    HarnessLimits limits;
    limits.connections.head_timeout = 200ms;
    limits.connections.keep_alive_timeout = 200ms;
    RouteHarness h({}, limits);

    RawClient trickle(h.port);
    trickle.send("GET /health HTTP/1.1\r\n");
    trickle.send("Host: 127.0.0.1\r\n");
    EXPECT_EQ(trickle.read_until_closed(), "");
    EXPECT_TRUE(trickle.closed());

    // A kept-alive connection is served, then ended when no next request comes.
    RawClient idle(h.port);
    idle.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kAuth + "\r\n");
    const auto reply = idle.read_until_closed();
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
    EXPECT_TRUE(idle.closed());
}

// A body is read whole before its request takes a request thread: clients that send a head with a
// Content-Length and trickle the body leave the request threads to requests that arrived.
TEST(HttpServer, TrickledBodiesLeaveTheRequestThreadsToRequestsThatArrived) {
    RouteHarness h;  // the program's limits: 8 request threads, 10 s for a body
    std::vector<std::unique_ptr<RawClient>> trickling;
    for (int i = 0; i < 16; ++i) {
        trickling.push_back(std::make_unique<RawClient>(h.port));
        ASSERT_TRUE(trickling.back()->connected());
        trickling.back()->send("POST /handshake HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kAuth +
                               "Connection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(kHandshake.size() + 1) + "\r\n\r\n" + kHandshake.substr(0, 4));
    }
    httplib::Client client("127.0.0.1", h.port);
    client.set_read_timeout(2, 0);
    for (std::size_t sent = 4; sent < kHandshake.size(); sent += 8) {
        for (auto& c : trickling) c->send(kHandshake.substr(sent, 8));
        const auto health = client.Get("/health", {{"Authorization", std::string("Bearer ") + kToken}});
        ASSERT_TRUE(health) << httplib::to_string(health.error());
        EXPECT_EQ(health->status, 200);
    }
    // The last byte makes the bodies whole, and each is served.
    for (auto& c : trickling) c->send(" ");
    for (auto& c : trickling) EXPECT_EQ(status_line(c->read_until_closed(2s)), "HTTP/1.1 200 OK");
    EXPECT_TRUE(h.script->calls().empty());
}

// A body that has not arrived by its deadline ends its connection; a client that waited for
// "100 Continue" gets it from the routes, and its body's reads end at the same deadline.
TEST(HttpServer, ABodyThatDoesNotArriveInTimeEndsItsConnection) {
    HarnessLimits limits;
    limits.connections.body_timeout = 300ms;
    RouteHarness h({}, limits);
    const std::string head = "POST /handshake HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kAuth + "Content-Length: 1000\r\n";
    struct Case {
        std::string name;
        std::string head;
        std::string reply;  // what comes before the close
    };
    const std::vector<Case> cases = {
        {"sent at once", head, ""},
        {"waits for 100 Continue", head + "Expect: 100-continue\r\n", "HTTP/1.1 100 Continue\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(h.port);
        client.send(c.head + "\r\n{");
        const auto reply = client.read_until_closed(3s);
        EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << reply;
        EXPECT_TRUE(client.closed());
    }
}

TEST(HttpServer, AtTheConnectionCapAHeldConnectionMakesRoom) {
    HarnessLimits limits;
    limits.connections.max_connections = 4;
    limits.connections.head_timeout = 60s;
    RouteHarness h({}, limits);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawClient>(h.port));
        held.back()->send("GET /health HTTP/1.1\r\n");
    }
    // The fifth connection finds the cap reached; it stays open after its reply, so whichever of the
    // five registers last, one connection more than the cap is open and one held one must go.
    httplib::Client client("127.0.0.1", h.port);
    client.set_keep_alive(true);
    const httplib::Headers auth{{"Authorization", std::string("Bearer ") + kToken}};
    const auto first = client.Get("/health", auth);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    int closed = 0;
    for (auto& c : held) {
        c->read_until_closed(closed == 0 ? 2s : 100ms);
        closed += c->closed() ? 1 : 0;
    }
    EXPECT_EQ(closed, 1);
    const auto second = client.Get("/health", auth);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
}

TEST(HttpServer, KeptAliveConnectionsServeOneRequestAfterAnother) {
    RouteHarness h;
    httplib::Client client("127.0.0.1", h.port);
    client.set_keep_alive(true);
    const httplib::Headers auth{{"Authorization", std::string("Bearer ") + kToken}};
    for (int i = 0; i < 3; ++i) {
        const auto reply = client.Get("/health", auth);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    const auto posted = client.Post("/handshake", auth, kHandshake, "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
}

TEST(HttpServer, RefusalsFromTheHeadersComeBeforeTheBodyIsRead) {
    HarnessLimits limits;
    limits.max_body_bytes = 1000;
    limits.connections.max_head_bytes = 2048;
    RouteHarness h({}, limits);
    struct Case {
        std::string name;
        std::string head;  // request line and headers, without the blank line
        std::string status;
        std::string detail;
    };
    const std::string post = "POST /handshake HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::vector<Case> cases = {
        {"no token", post + "Content-Length: 600000000\r\n", "401", "Not authenticated"},
        {"wrong token", post + "Authorization: Bearer wrong\r\nContent-Length: 600000000\r\n", "401",
         "Invalid sidecar token"},
        {"waits for 100 Continue", post + "Expect: 100-continue\r\nContent-Length: 600000000\r\n", "401",
         "Not authenticated"},
        {"huge", post + kAuth + "Content-Length: 600000000\r\n", "413",
         "Request body of 600000000 bytes exceeds the limit of 1000 bytes"},
        {"one over", post + kAuth + "Content-Length: 1001\r\n", "413",
         "Request body of 1001 bytes exceeds the limit of 1000 bytes"},
        {"chunked", post + kAuth + "Transfer-Encoding: chunked\r\n", "411",
         "A request body must be sent with a Content-Length"},
        {"no length", post + kAuth, "411", "A request body must be sent with a Content-Length"},
        {"gzip", post + kAuth + "Content-Encoding: gzip\r\nContent-Length: 20\r\n", "415",
         "A request body must not be encoded"},
        {"two lengths", post + kAuth + "Content-Length: 12, 12\r\n", "400", "Content-Length must be one decimal number"},
        {"unknown path", "POST /elsewhere HTTP/1.1\r\nContent-Length: 600000000\r\n", "404", "Not Found"},
        {"wrong method", "GET /handshake HTTP/1.1\r\nContent-Length: 600000000\r\n", "405", "Method Not Allowed"},
        {"long head", post + "X-Filler: " + std::string(3000, 'a') + "\r\n", "431", "Request Header Fields Too Large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(h.port);
        client.send(c.head + "\r\n");
        const auto reply = client.read_until_closed(3s);
        EXPECT_EQ(status_line(reply).substr(0, 12), "HTTP/1.1 " + c.status);
        EXPECT_EQ(reply_body(reply), Json({{"detail", c.detail}}));
        EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
        EXPECT_TRUE(client.closed());
    }
    // A body at the limit is read and served.
    const auto at_limit = h.post_raw("/handshake", kHandshake + std::string(1000 - kHandshake.size(), ' '));
    EXPECT_EQ(at_limit.status, 200);
    EXPECT_TRUE(h.script->calls().empty());
}
