#include "lumenook_desktop/server/http_server.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumenook_desktop::server::http_server {

namespace {

using lumenook::common::Clock;
using lumenook::common::SteadyTime;
using std::chrono::milliseconds;

#ifdef _WIN32
using pollfd_t = WSAPOLLFD;
int poll_socket(pollfd_t* fds, int timeout_ms) { return WSAPoll(fds, 1, timeout_ms); }
int close_socket(socket_t sock) { return closesocket(sock); }
constexpr int kSendFlags = 0;
constexpr int kShutWrite = SD_SEND;
bool interrupted() { return WSAGetLastError() == WSAEINTR; }
#else
using pollfd_t = pollfd;
int poll_socket(pollfd_t* fds, int timeout_ms) { return ::poll(fds, 1, timeout_ms); }
int close_socket(socket_t sock) { return ::close(sock); }
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;
bool interrupted() { return errno == EINTR || errno == EAGAIN; }
#endif

// Longest single wait on a socket before the time-out, the server's stop and an eviction are looked at
// again.
constexpr milliseconds kPollSlice{50};
// After an error reply: how long, and how much of a body still arriving, is read and thrown away before
// the socket is closed, so that the client reads the reply instead of a reset.
constexpr milliseconds kLingerTime{500};
constexpr std::size_t kLingerBytes = 1024 * 1024;

int poll_ms(milliseconds d) { return static_cast<int>(std::clamp<milliseconds::rep>(d.count(), 0, kPollSlice.count())); }

// Waits for `events` on the socket for at most `d` (one slice at most); >0 ready, 0 not yet, <0 failed.
int wait_socket(socket_t sock, short events, milliseconds d) {
    pollfd_t p{};
    p.fd = sock;
    p.events = events;
    const int r = poll_socket(&p, poll_ms(d));
    if (r < 0) return interrupted() ? 0 : -1;
    return r;
}

// Waits in slices until the socket is ready or `timeout` has passed on the clock.
bool wait_ready(Clock& clock, socket_t sock, short events, milliseconds timeout) {
    const auto deadline = clock.now() + timeout;
    for (;;) {
        const auto now = clock.now();
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
        const int r = wait_socket(sock, events, std::max(left, milliseconds(1)));
        if (r != 0) return r > 0;
        if (clock.now() >= deadline) return false;
    }
}

void address_of(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), service, sizeof(service),
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A body the connection's thread reads before its request is handed on.
struct FramedBody {
    std::size_t length = 0;
    bool waits_for_continue = false;  // the client sends it only once told "100 Continue"
};

// The body a request head frames by one decimal Content-Length of at most `cap` bytes, with no transfer
// or content coding; none for a head without a body or with one the routes refuse from the head.
std::optional<FramedBody> framed_body(std::string_view head, std::size_t cap) {
    FramedBody body;
    int lengths = 0;
    std::string_view length_text;
    for (auto line_start = head.find("\r\n"); line_start != std::string_view::npos;) {
        line_start += 2;
        const auto line_end = head.find("\r\n", line_start);
        if (line_end == std::string_view::npos) break;
        const auto line = head.substr(line_start, line_end - line_start);
        line_start = line_end;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = line.substr(0, colon);
        const auto value = trimmed(line.substr(colon + 1));
        if (equals_ignoring_case(name, "Content-Length")) {
            ++lengths;
            length_text = value;
        } else if (equals_ignoring_case(name, "Transfer-Encoding") ||
                   (equals_ignoring_case(name, "Content-Encoding") && !equals_ignoring_case(value, "identity"))) {
            return std::nullopt;
        } else if (equals_ignoring_case(name, "Expect") && equals_ignoring_case(value, "100-continue")) {
            body.waits_for_continue = true;
        }
    }
    if (lengths != 1) return std::nullopt;
    const char* const last = length_text.data() + length_text.size();
    const auto [end, ec] = std::from_chars(length_text.data(), last, body.length);
    if (length_text.empty() || ec != std::errc() || end != last) return std::nullopt;
    if (body.length == 0 || body.length > cap) return std::nullopt;
    return body;
}

// One connection's bytes: what was read past the last request's head is served first, then the socket.
class ConnectionStream final : public httplib::Stream {
public:
    enum class Read { complete, closed, timed_out, too_large, stopped };

    ConnectionStream(socket_t sock, const ConnectionLimits& limits, Clock& clock)
        : sock_(sock), limits_(limits), clock_(clock) {}

    // Reads on the request thread from the socket end at `deadline`.
    void set_read_deadline(SteadyTime deadline) { read_deadline_ = deadline; }

    bool is_readable() const override {
        if (pending() > 0) return true;
        const auto left = std::chrono::ceil<milliseconds>(read_deadline_ - clock_.now());
        if (left <= milliseconds(0)) return false;
        return wait_ready(clock_, sock_, POLLIN, std::min(limits_.read_timeout, left));
    }
    bool is_writable() const override { return wait_ready(clock_, sock_, POLLOUT, limits_.write_timeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (pending() > 0) {
            const auto n = std::min(size, pending());
            std::copy_n(buffer_.data() + offset_, n, ptr);
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!is_readable()) return -1;
        return ::recv(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return ::send(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)), kSendFlags);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

    // Reads until the buffered bytes hold a whole request head (up to the blank line), the deadline
    // passes on the clock, the head outgrows its cap, the peer closes or `stop` says so.
    template <class Stop>
    Read read_head(SteadyTime deadline, Stop stop) {
        compact();
        head_size_ = 0;
        std::size_t scanned = 0;
        for (;;) {
            const auto terminator = buffer_.find("\r\n\r\n", offset_ + scanned);
            const auto head_size = terminator == std::string::npos ? pending() : terminator + 4 - offset_;
            if (head_size > limits_.max_head_bytes) return Read::too_large;
            if (terminator != std::string::npos) {
                head_size_ = head_size;
                return Read::complete;
            }
            scanned = pending() > 3 ? pending() - 3 : 0;
            if (const auto ended = receive(deadline, stop)) return *ended;
        }
    }

    // The head read last, blank line included.
    std::string_view head() const { return std::string_view(buffer_).substr(offset_, head_size_); }

    // After a complete head: reads until its `length` bytes of body are buffered too, the deadline
    // passes, the peer closes or `stop` says so.
    template <class Stop>
    Read read_body(std::size_t length, SteadyTime deadline, Stop stop) {
        buffer_.reserve(offset_ + head_size_ + length);
        while (pending() < head_size_ + length) {
            if (const auto ended = receive(deadline, stop)) return *ended;
        }
        return Read::complete;
    }

private:
    std::size_t pending() const { return buffer_.size() - offset_; }
    void compact() {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }

    // One wait (a slice at most) for more bytes, which are buffered; how the read ended, if it has.
    template <class Stop>
    std::optional<Read> receive(SteadyTime deadline, Stop& stop) {
        if (stop()) return Read::stopped;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_.now());
        if (left <= milliseconds(0)) return Read::timed_out;
        const int ready = wait_socket(sock_, POLLIN, std::max(left, milliseconds(1)));
        if (ready < 0) return Read::closed;
        if (ready == 0) return std::nullopt;
        char chunk[16384];
        const auto n = ::recv(sock_, chunk, sizeof(chunk), 0);
        if (n == 0) return Read::closed;
        if (n < 0) return interrupted() ? std::nullopt : std::optional<Read>(Read::closed);
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return std::nullopt;
    }

    socket_t sock_;
    const ConnectionLimits& limits_;
    Clock& clock_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::size_t head_size_ = 0;
    SteadyTime read_deadline_ = SteadyTime::max();
};

// A connection waits for its request (head and body), then is served.
enum class Phase { awaiting_request, serving };

struct Connection {
    std::uint64_t accepted = 0;  // its place in the order of acceptance
    Phase phase = Phase::awaiting_request;  // guarded by the server's connection mutex
    std::atomic<bool> evicted{false};
    int last_status = 0;  // written on the request thread while serving; read by the connection thread after
};

// The connection a request thread is serving, for the hook that sees each reply's status.
thread_local Connection* serving_connection = nullptr;
// On a connection's thread: its place in the order the listener accepted connections.
thread_local std::uint64_t accepted_as = 0;

// One thread per connection, at most `cap` at a time: at the cap the accept loop waits for one to end.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    ConnectionThreads(std::size_t cap, std::function<void()> after) : cap_(cap), after_(std::move(after)) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mu_);
        reap_locked();
        changed_.wait(lock, [&] { return running_ < cap_; });
        ++running_;
        auto& entry = threads_.emplace_back();
        Entry* self = &entry;
        entry.thread = std::thread([this, self, order = ++accepted_, fn = std::move(fn)] {
            accepted_as = order;
            fn();
            std::lock_guard done(mu_);
            self->finished = true;
            --running_;
            changed_.notify_all();
        });
    }

    void shutdown() override {
        std::list<Entry> all;
        {
            std::unique_lock lock(mu_);
            if (shut_down_) return;
            shut_down_ = true;
            changed_.wait(lock, [&] { return running_ == 0; });
            all.swap(threads_);
        }
        for (auto& e : all) e.thread.join();
        if (after_) after_();
    }

private:
    struct Entry {
        std::thread thread;
        bool finished = false;
    };
    void reap_locked() {
        threads_.remove_if([](Entry& e) {
            if (!e.finished) return false;
            e.thread.join();
            return true;
        });
    }

    const std::size_t cap_;
    std::function<void()> after_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::list<Entry> threads_;
    std::size_t running_ = 0;
    std::uint64_t accepted_ = 0;
    bool shut_down_ = false;
};

class BoundedServer final : public httplib::Server {
public:
    BoundedServer(RequestThreads threads, ConnectionLimits limits, std::shared_ptr<Clock> clock)
        : threads_(std::move(threads)), limits_(limits), clock_(std::move(clock)) {
        const auto seconds_and_micros = [](milliseconds d) {
            return std::pair<time_t, time_t>(static_cast<time_t>(d.count() / 1000),
                                             static_cast<time_t>((d.count() % 1000) * 1000));
        };
        const auto [rs, ru] = seconds_and_micros(limits_.read_timeout);
        const auto [ws, wu] = seconds_and_micros(limits_.write_timeout);
        set_read_timeout(rs, ru);
        set_write_timeout(ws, wu);
        set_keep_alive_max_count(limits_.keep_alive_max_requests);
        set_keep_alive_timeout(static_cast<time_t>(std::max<milliseconds::rep>(1, limits_.keep_alive_timeout.count() / 1000)));
        new_task_queue = [this] { return new ConnectionThreads(2 * limits_.max_connections, threads_.shutdown); };
        set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            if (serving_connection) serving_connection->last_status = res.status;
            if (res.status >= 400) res.set_header("Connection", "close");
        });
    }

private:
    bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

    // Registers a new connection, pushing out the oldest one still waiting for its request when the cap is
    // reached; null when every open connection is being served.
    std::shared_ptr<Connection> admit() {
        std::lock_guard lock(mu_);
        std::size_t live = 0;
        std::shared_ptr<Connection> oldest_waiting;
        for (const auto& c : open_) {
            if (c->evicted) continue;
            ++live;
            if (c->phase == Phase::awaiting_request &&
                (!oldest_waiting || c->accepted < oldest_waiting->accepted)) {
                oldest_waiting = c;
            }
        }
        if (live >= limits_.max_connections) {
            if (!oldest_waiting) return nullptr;
            oldest_waiting->evicted = true;
        }
        auto connection = std::make_shared<Connection>();
        connection->accepted = accepted_as;
        open_.push_back(connection);
        return connection;
    }

    // False when the connection was pushed out before its request could start.
    bool enter(Connection& c, Phase phase) {
        std::lock_guard lock(mu_);
        if (c.evicted) return false;
        c.phase = phase;
        return true;
    }

    void forget(const std::shared_ptr<Connection>& c) {
        std::lock_guard lock(mu_);
        open_.remove(c);
    }

    // Runs one request on a request thread and waits for it; false when it failed or never ran.
    bool serve(ConnectionStream& stream, Connection& connection, bool last, bool& closed_by_client) {
        struct Done {
            std::mutex mu;
            std::condition_variable cv;
            bool finished = false;
            bool ok = false;
            bool closed = false;
        };
        // Marks the request finished when the task is dropped as well as when it has run.
        struct Finish {
            std::shared_ptr<Done> done;
            ~Finish() {
                std::lock_guard lock(done->mu);
                done->finished = true;
                done->cv.notify_all();
            }
        };
        auto done = std::make_shared<Done>();
        auto finish = std::shared_ptr<Finish>(new Finish{done});
        threads_.post([this, &stream, &connection, last, done, finish] {
            bool closed = false;
            bool ok = false;
            serving_connection = &connection;
            try {
                ok = process_request(stream, last, closed, nullptr);
            } catch (...) {
                ok = false;
            }
            serving_connection = nullptr;
            std::lock_guard lock(done->mu);
            done->ok = ok;
            done->closed = closed;
        });
        finish.reset();
        std::unique_lock lock(done->mu);
        done->cv.wait(lock, [&] { return done->finished; });
        closed_by_client = done->closed;
        return done->ok;
    }

    // httplib never sees such a head, so the reply is written here.
    static void reply_head_too_large(ConnectionStream& stream) {
        const std::string body = R"({"detail":"Request Header Fields Too Large"})";
        const std::string reply =
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json\r\nConnection: close\r\n"
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        stream.write(reply.data(), reply.size());
    }

    // Shuts the writing side, reads what is still arriving for a short while and closes.
    void linger_and_close(socket_t sock, bool linger) {
        if (linger) {
            ::shutdown(sock, kShutWrite);
            const auto until = clock_->now() + kLingerTime;
            std::size_t discarded = 0;
            char sink[16384];
            while (discarded < kLingerBytes) {
                const auto left = std::chrono::duration_cast<milliseconds>(until - clock_->now());
                if (left <= milliseconds(0)) break;
                const int ready = wait_socket(sock, POLLIN, left);
                if (ready < 0) break;
                if (ready == 0) continue;
                const auto n = ::recv(sock, sink, sizeof(sink), 0);
                if (n <= 0) break;
                discarded += static_cast<std::size_t>(n);
            }
        }
        close_socket(sock);
    }

    bool process_and_close_socket(socket_t sock) override {
        auto connection = admit();
        if (!connection) {
            close_socket(sock);
            return false;
        }
        ConnectionStream stream(sock, limits_, *clock_);
        bool linger = false;
        bool ok = true;
        for (std::size_t served = 0; served < limits_.keep_alive_max_requests; ++served) {
            const auto wait = served == 0 ? limits_.head_timeout : limits_.keep_alive_timeout;
            if (!enter(*connection, Phase::awaiting_request)) break;
            const auto given_up = [&] { return stopping() || connection->evicted; };
            const auto head = stream.read_head(clock_->now() + wait, given_up);
            if (head == ConnectionStream::Read::too_large) {
                reply_head_too_large(stream);
                linger = true;
                break;
            }
            if (head != ConnectionStream::Read::complete) break;
            const auto body_deadline = clock_->now() + limits_.body_timeout;
            const auto body = framed_body(stream.head(), limits_.max_body_bytes);
            if (body && !body->waits_for_continue &&
                stream.read_body(body->length, body_deadline, given_up) != ConnectionStream::Read::complete) {
                break;
            }
            stream.set_read_deadline(body_deadline);
            if (!enter(*connection, Phase::serving)) break;
            const bool last = served + 1 == limits_.keep_alive_max_requests || stopping();
            bool closed_by_client = false;
            connection->last_status = 0;
            ok = serve(stream, *connection, last, closed_by_client);
            if (connection->last_status >= 400) linger = true;
            if (!ok || closed_by_client || last || linger) break;
        }
        forget(connection);
        linger_and_close(sock, linger);
        return ok;
    }

    RequestThreads threads_;
    const ConnectionLimits limits_;
    std::shared_ptr<Clock> clock_;
    std::mutex mu_;
    std::list<std::shared_ptr<Connection>> open_;  // guarded by mu_
};

}  // namespace

std::unique_ptr<httplib::Server> make_server(RequestThreads threads, ConnectionLimits limits,
                                             std::shared_ptr<Clock> clock) {
    return std::make_unique<BoundedServer>(std::move(threads), limits, std::move(clock));
}

}  // namespace lumenook_desktop::server::http_server
