#include "common/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include "../src/curl_library.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <fstream>
#include <thread>

#include <testing/temp_folder.hpp>

using namespace lumenook::common;

namespace {
struct LoopbackServer {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    LoopbackServer() {
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/elsewhere");
        });
        server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            res.set_content("late", "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 409;
            res.set_header("X-Seen-Auth", req.get_header_value("Authorization"));
            res.set_content(req.body, "application/json");
        });
        // 300,000 bytes in pieces of 1,000, the last one after a pause.
        server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 300'000) {
                    sink.done();
                    return true;
                }
                if (offset == 299'000) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const std::string piece(1000, static_cast<char>('a' + offset / 1000 % 26));
                return sink.write(piece.data(), piece.size());
            });
        });
        server.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        });
        server.Put("/object", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.body.size()) + ":" + req.body, "text/plain");
        });
        server.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            ASSERT_TRUE(req.has_file("file"));
            const auto f = req.get_file_value("file");
            res.set_content(f.filename + "|" + f.content_type + "|" + f.content + "|" +
                                req.get_file_value("meta").content,
                            "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// A loopback port that was just free: bound and closed again without listening.
int just_freed_port() {
#ifdef _WIN32
    using Socket = SOCKET;
    const auto close_socket = [](Socket fd) { ::closesocket(fd); };
    using Length = int;
#else
    using Socket = int;
    const auto close_socket = [](Socket fd) { ::close(fd); };
    using Length = socklen_t;
#endif
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        Length len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    close_socket(fd);
    return port;
}
}  // namespace

TEST(HttpClient, PostReturnsStatusHeadersAndBodyForAnyStatus) {
    LoopbackServer s;
    auto client = make_http_client();
    auto req = json_request("POST", s.url("/echo"), R"({"x":1})");
    req.headers.emplace_back("Authorization", "Bearer abc");
    const auto res = client->send(req);
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(res->body, R"({"x":1})");
    EXPECT_EQ(res->header("x-seen-auth").value_or(""), "Bearer abc");
}

TEST(HttpClient, DoesNotFollowRedirects) {
    LoopbackServer s;
    const auto res = make_http_client()->send(json_request("GET", s.url("/redirect")));
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->status, 302);
}

TEST(HttpClient, TimeoutAndRefusedConnectionAreErrorValues) {
    LoopbackServer s;
    auto req = json_request("GET", s.url("/slow"));
    req.timeout = std::chrono::milliseconds(150);
    const auto slow = make_http_client()->send(req);
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().kind, HttpErrorKind::Timeout);

    const int free_port = just_freed_port();
    ASSERT_NE(free_port, 0);
    auto refused_req = json_request("GET", "http://127.0.0.1:" + std::to_string(free_port) + "/");
    refused_req.connect_timeout = std::chrono::milliseconds(2000);
    const auto refused = make_http_client()->send(refused_req);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Connect);
#ifdef _WIN32
    // A failed WinHTTP call names itself and its code (ERROR_WINHTTP_CANNOT_CONNECT).
    EXPECT_EQ(refused.error().message, "WinHttpSendRequest failed: 0x00002efd");
#endif
}

TEST(HttpClient, PutFromFileAndMultipart) {
    LoopbackServer s;
    const lumenook::testing::TempFolder folder("lumenook-http-put");
    const auto path = folder.path() / "body.bin";
    std::ofstream(path, std::ios::binary) << "frame-bytes";
    HttpRequest put;
    put.method = "PUT";
    put.url = s.url("/object");
    put.body_file = path;
    const auto res = make_http_client()->send(put);
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->body, "11:frame-bytes");

    HttpRequest form;
    form.method = "POST";
    form.url = s.url("/form");
    form.multipart.push_back({.name = "file", .data = {}, .file = path, .filename = "f.pdf",
                              .content_type = "application/pdf"});
    form.multipart.push_back({.name = "meta", .data = "m", .file = {}, .filename = {}, .content_type = {}});
    const auto res2 = make_http_client()->send(form);
    ASSERT_TRUE(res2.has_value());
    EXPECT_EQ(res2->body, "f.pdf|application/pdf|frame-bytes|m");

    HttpRequest missing = put;
    missing.body_file = path.string() + ".absent";
    const auto res3 = make_http_client()->send(missing);
    ASSERT_FALSE(res3.has_value());
    EXPECT_EQ(res3.error().kind, HttpErrorKind::Io);
}

TEST(HttpClient, StreamsTheHeadThenTheBodyInChunksAndStopsWhenAsked) {
    LoopbackServer s;
    auto client = make_http_client();
    struct Seen {
        int head_status = 0;
        bool head_before_body = true;
        std::string body;
        std::size_t chunks = 0;
    };
    {
        Seen seen;
        HttpRequest req = json_request("GET", s.url("/chunked"));
        req.on_head = [&](const HttpResponse& head) {
            seen.head_status = head.status;
            return true;
        };
        req.on_body = [&](std::string_view chunk) {
            if (seen.head_status == 0) seen.head_before_body = false;
            seen.body.append(chunk);
            ++seen.chunks;
            return true;
        };
        const auto res = client->send(req);
        ASSERT_TRUE(res.has_value()) << res.error().message;
        EXPECT_EQ(seen.head_status, 200);
        EXPECT_TRUE(seen.head_before_body);
        EXPECT_EQ(seen.body.size(), 300'000u);
        EXPECT_EQ(seen.body.substr(299'000), std::string(1000, 'n'));  // piece 299: 'a' + 299 % 26
        EXPECT_GT(seen.chunks, 1u);
        EXPECT_TRUE(res->body.empty()) << "a streamed body is not collected as well";
    }
    // An answer without a body still gives its head; a false from a callback ends the transfer.
    {
        int head_status = 0;
        HttpRequest req = json_request("GET", s.url("/redirect"));
        req.on_head = [&](const HttpResponse& head) {
            head_status = head.status;
            return true;
        };
        ASSERT_TRUE(client->send(req).has_value());
        EXPECT_EQ(head_status, 302);

        std::size_t received = 0;
        HttpRequest stop = json_request("GET", s.url("/chunked"));
        stop.on_body = [&](std::string_view chunk) { return (received += chunk.size()) < 10'000; };
        const auto stopped = client->send(stop);
        ASSERT_FALSE(stopped.has_value());
        EXPECT_EQ(stopped.error().kind, HttpErrorKind::Aborted);
        EXPECT_LT(received, 300'000u);
    }
    // An abort requested while the answer has not begun ends the wait.
    {
        std::atomic<bool> abort{false};
        HttpRequest req = json_request("GET", s.url("/hang"));
        req.abort_requested = [&] { return abort.load(); };
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            abort = true;
        });
        const auto aborted = client->send(req);
        later.join();
        ASSERT_FALSE(aborted.has_value());
        EXPECT_EQ(aborted.error().kind, HttpErrorKind::Aborted);
    }
}

#ifdef _WIN32
namespace {
// A proxy stand-in on loopback: it answers every request itself, with the host and target it was
// asked for, and serves a proxy auto-config script at /proxy.pac that sends every address to it.
struct ProxyStandIn {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::atomic<int> asked{0};
    ProxyStandIn() {
        server.Get("/proxy.pac", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" +
                                std::to_string(port) + "\"; }",
                            "application/x-ns-proxy-autoconfig");
        });
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            ++asked;
            res.set_content(req.get_header_value("Host") + " " + req.target, "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ProxyStandIn() {
        server.stop();
        thread.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

// Whether the stand-in's answer says it was asked for http://backend.invalid`path` (in absolute form,
// with or without the default port) with that host.
bool asked_for_backend(const std::string& answer, const std::string& path) {
    return answer == "backend.invalid http://backend.invalid" + path ||
           answer == "backend.invalid http://backend.invalid:80" + path;
}
}  // namespace

// A named proxy gets each request in absolute form; an address on its bypass list goes direct.
TEST(WinHttpProxy, ANamedProxyCarriesTheRequestAndTheBypassListGoesDirect) {
    ProxyStandIn proxy;
    LoopbackServer direct;
    InternetProxySettings settings;
    settings.proxy = proxy.address();
    settings.bypass = "127.0.0.1";
    const auto client = make_winhttp_http_client({.proxy_settings = settings});
    const auto proxied = client->send(json_request("GET", "http://backend.invalid/items?x=1"));
    ASSERT_TRUE(proxied.has_value()) << proxied.error().message;
    EXPECT_TRUE(asked_for_backend(proxied->body, "/items?x=1")) << proxied->body;
    EXPECT_EQ(proxy.asked, 1);

    const auto bypassed = client->send(json_request("POST", direct.url("/echo"), "{}"));
    ASSERT_TRUE(bypassed.has_value()) << bypassed.error().message;
    EXPECT_EQ(bypassed->status, 409);
    EXPECT_EQ(proxy.asked, 1);
}

// Settings that name an auto-config script take the proxy the script answers for each address.
TEST(WinHttpProxy, AnAutoConfigScriptChoosesTheProxy) {
    ProxyStandIn proxy;
    InternetProxySettings settings;
    settings.auto_config_url = "http://" + proxy.address() + "/proxy.pac";
    const auto client = make_winhttp_http_client({.proxy_settings = settings});
    const auto proxied = client->send(json_request("GET", "http://backend.invalid/items"));
    ASSERT_TRUE(proxied.has_value()) << proxied.error().message;
    EXPECT_TRUE(asked_for_backend(proxied->body, "/items")) << proxied->body;
}

// The default client takes the system's own settings through WinHTTP's automatic proxy mode, which
// every system the programs run on has (Windows 10 and 11); a loopback address is reached direct.
TEST(WinHttpProxy, TheDefaultClientFollowsTheSystemsSettings) {
    EXPECT_TRUE(winhttp_has_automatic_proxy());
    LoopbackServer s;
    const auto res = make_winhttp_http_client()->send(json_request("POST", s.url("/echo"), "{}"));
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->status, 409);
}
#endif

#ifndef _WIN32
// libcurl is loaded on first use: a library that is missing, or lacks an entry point, is an error
// value naming the file and what was missing, never a crash at start or at the call.
TEST(HttpClientLibrary, MissingOrIncompleteLibraryIsANamedError) {
    struct Case {
        const char* file;
        const char* mentions;
    };
    for (const auto& c : {Case{"libno-such-http-library.so.9", "libno-such-http-library.so.9"},
                          Case{"libz.so.1", "curl_global_init"}}) {
        SCOPED_TRACE(c.file);
        const auto lib = curl::load_library(c.file);
        ASSERT_FALSE(lib.has_value());
        EXPECT_NE(lib.error().find(std::string("the HTTP library ") + c.file + " could not be loaded"), std::string::npos)
            << lib.error();
        EXPECT_NE(lib.error().find(c.mentions), std::string::npos) << lib.error();
    }
    const auto& installed = curl::library();
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_NE(installed->easy_perform, nullptr);
}
#endif
