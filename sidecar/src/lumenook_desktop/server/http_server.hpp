#pragma once
// The sidecar's HTTP server: cpp-httplib parses requests and runs the routes, and connection handling of
// our own bounds what one client can hold.
//
// Every accepted connection gets a thread of its own that waits for a request's line and headers to
// arrive whole, within a time-out and a size cap, and then for its body, when a single Content-Length
// within the body cap frames one. Only then is the request handed to the request threads (where httplib
// parses it and the routes run), so clients that trickle their headers or their body, or open
// connections and send nothing, hold a cheap waiting thread each and never a request thread. A body the
// routes refuse from the head (too long, chunked, encoded, no single length) is handed on unread, and so is one
// whose client waits for "100 Continue": it must be refused before it is sent, and the routes decide;
// such a request's reads on its request thread end at the body's deadline all the same. The number
// of open connections is capped; at the cap a new connection pushes out the oldest one still waiting
// for its request, so held connections cannot keep an authenticated request out either.
//
// After a reply with an error status the connection is closed: a refusal may leave the body unread
// (the routes refuse before reading it), and those bytes must not be taken for a next request.
//
// Threading: the server object is driven as any httplib::Server (bind, listen_after_bind on one thread,
// stop from another). When listening ends, the server waits for its connections to end and then calls
// `RequestThreads::shutdown`.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <common/clock.hpp>

namespace httplib {
class Server;
}

namespace lumenook_desktop::server::http_server {

struct ConnectionLimits {
    // A request's line and headers must arrive whole within this time of the connection's opening.
    std::chrono::milliseconds head_timeout{10'000};
    // A kept-alive connection's next request must arrive whole within this time of the previous reply.
    std::chrono::milliseconds keep_alive_timeout{5'000};
    // A request's body must arrive whole within this time of its head.
    std::chrono::milliseconds body_timeout{10'000};
    // Bodies up to this size are read on the connection's thread; the program passes the routes' limit.
    std::size_t max_body_bytes = 8 * 1024 * 1024;
    // Each wait for more of a body, and for room to write the reply.
    std::chrono::milliseconds read_timeout{5'000};
    std::chrono::milliseconds write_timeout{5'000};
    // Request line and headers together; a longer head is answered 431 and the connection closed.
    std::size_t max_head_bytes = 64 * 1024;
    // Open connections. The host keeps a handful; the rest of the room is for pushing held ones out.
    std::size_t max_connections = 64;
    std::size_t keep_alive_max_requests = 100;
};

// Where requests run once their headers are in.
struct RequestThreads {
    std::function<void(std::function<void()>)> post;  // runs a task on a request thread (may drop it once shut down)
    std::function<void()> shutdown;                    // called once, after the last connection has ended
};

std::unique_ptr<httplib::Server> make_server(RequestThreads threads, ConnectionLimits limits,
                                             std::shared_ptr<lumenook::common::Clock> clock);

}  // namespace lumenook_desktop::server::http_server
