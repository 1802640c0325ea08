#include "common/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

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
}  // namespace

TEST(HttpClient, PostReturnsStatusHeadersAndBodyForAnyStatus) {
    LoopbackServer s;
    auto client = make_curl_http_client();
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
    const auto res = make_curl_http_client()->send(json_request("GET", s.url("/redirect")));
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->status, 302);
}

TEST(HttpClient, TimeoutAndRefusedConnectionAreErrorValues) {
    LoopbackServer s;
    auto req = json_request("GET", s.url("/slow"));
    req.timeout = std::chrono::milliseconds(150);
    const auto slow = make_curl_http_client()->send(req);
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().kind, HttpErrorKind::Timeout);

    // A port that was just free: bound and closed again without listening.
    int free_port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        free_port = ntohs(addr.sin_port);
        ::close(fd);
    }
    auto refused_req = json_request("GET", "http://127.0.0.1:" + std::to_string(free_port) + "/");
    refused_req.connect_timeout = std::chrono::milliseconds(2000);
    const auto refused = make_curl_http_client()->send(refused_req);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Connect);
}

TEST(HttpClient, PutFromFileAndMultipart) {
    LoopbackServer s;
    const auto path = std::filesystem::temp_directory_path() / "lumenook_http_put.bin";
    std::ofstream(path, std::ios::binary) << "frame-bytes";
    HttpRequest put;
    put.method = "PUT";
    put.url = s.url("/object");
    put.body_file = path;
    const auto res = make_curl_http_client()->send(put);
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->body, "11:frame-bytes");

    HttpRequest form;
    form.method = "POST";
    form.url = s.url("/form");
    form.multipart.push_back({.name = "file", .data = {}, .file = path, .filename = "f.pdf",
                              .content_type = "application/pdf"});
    form.multipart.push_back({.name = "meta", .data = "m", .file = {}, .filename = {}, .content_type = {}});
    const auto res2 = make_curl_http_client()->send(form);
    ASSERT_TRUE(res2.has_value());
    EXPECT_EQ(res2->body, "f.pdf|application/pdf|frame-bytes|m");

    HttpRequest missing = put;
    missing.body_file = path.string() + ".absent";
    const auto res3 = make_curl_http_client()->send(missing);
    ASSERT_FALSE(res3.has_value());
    EXPECT_EQ(res3.error().kind, HttpErrorKind::Io);
    std::filesystem::remove(path);
}
