#pragma once
// The stand-in back end: a loopback HTTP (or HTTPS) server that speaks the back-end paths the host
// and the sidecar use. The core here owns the server, the request log and the scripting hooks; each
// family of paths (sidecar run calls, sign-in, Document Drop, ...) registers its routes and keeps its
// own in-memory state, before start().
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace lumenook::testing {

struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    std::multimap<std::string, std::string> headers;
    std::map<std::string, std::string> query;
    std::string body;

    std::string header(const std::string& name) const;
    nlohmann::json json() const;  // the body as JSON, or null when it is not JSON
};

struct ScriptedAnswer {
    int status = 500;
    std::string body = R"({"detail":"scripted failure"})";
    std::string content_type = "application/json";
};

// One object of the stand-in's object store.
struct StoredObject {
    std::string content_type;
    std::string data;
};

// A certificate and its private key, as PEM files.
struct TlsFiles {
    std::string certificate_file;
    std::string private_key_file;
};

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// Writes a fresh self-signed certificate for `host` and 127.0.0.1, with its key, into `folder`: for a
// test's HTTPS stand-in, trusted by nobody else. Throws when OpenSSL fails. (Builds without OpenSSL, the
// Windows one, serve plain HTTP only.)
TlsFiles write_test_certificate(const std::filesystem::path& folder, const std::string& host);
#endif

class FakeBackend {
public:
    FakeBackend();
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    // Serves HTTPS with this certificate instead of plain HTTP.
    explicit FakeBackend(const TlsFiles& tls);
#endif
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // Routes are registered on this server before start(); handlers run on the server's threads and
    // guard their own state with mutex().
    httplib::Server& server() { return *server_; }
    std::mutex& mutex() { return state_mu_; }

    // Binds 127.0.0.1 on `port` (0: a free one) and serves on a background thread. Throws when the
    // port cannot be bound.
    void start(int port = 0);
    void stop();
    int port() const { return port_; }
    std::string base_url() const;

    // Lets pages of `origin` (e.g. "lumenook://app") call across origins, as a browser page asking the
    // real back end does: their preflights are answered (a request to this loopback server from a
    // page elsewhere included) and every answer to them names the origin. Requests from other origins
    // get no such headers, and their preflights are not answered.
    void allow_cross_origin(std::string origin);

    // `changed` runs after every request that may change state (any method but GET, HEAD and OPTIONS)
    // is handled, before its answer is sent, on the server's thread; set before start().
    void on_change(std::function<void()> changed);

    // --- scripting hooks; `path_pattern` is an ECMAScript regex matched against the whole path ---
    // The next `count` matching requests get `answer` instead of reaching their route.
    void fail_next(const std::string& path_pattern, int count, ScriptedAnswer answer = {});
    // Every matching request gets `answer` until clear_scripts().
    void always_answer(const std::string& path_pattern, ScriptedAnswer answer);
    // Matching requests wait this long (real time) before being handled.
    void delay(const std::string& path_pattern, std::chrono::milliseconds how_long);
    void clear_scripts();
    // Matching requests wait before being handled until release_held() (or stop()): a request held
    // open at the back end, for as long as the test needs.
    void hold(const std::string& path_pattern);
    // Waits (real time, at most `limit`) until `count` requests are being held; false on time-out.
    bool wait_until_held(std::size_t count, std::chrono::milliseconds limit);
    // Lets every held request go on; nothing is held from now on.
    void release_held();

    // Tokens a route family issued can be revoked; check_bearer refuses them afterwards.
    void revoke_token(const std::string& token);
    bool is_revoked(const std::string& token) const;

    // Answers 401 and returns false unless the request carries "Authorization: Bearer <expected>" for a
    // token that is not revoked.
    bool check_bearer(const httplib::Request& req, httplib::Response& res, const std::string& expected) const;

    // --- the object store: what presigned uploads and inline Document Drop uploads put there ---
    void put_object(const std::string& key, StoredObject object);
    std::optional<StoredObject> stored_object(const std::string& key) const;
    std::vector<std::string> stored_keys() const;

    // The object store and the revoked tokens as JSON, and back: restore() replaces them.
    nlohmann::json snapshot() const;
    void restore(const nlohmann::json& state);

    // --- what was asked ---
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path_pattern) const;
    std::size_t count(const std::string& path_pattern) const;
    void clear_requests();

private:
    struct Script {
        std::regex pattern;
        int remaining;  // -1: always
        ScriptedAnswer answer;
    };
    struct Delay {
        std::regex pattern;
        std::chrono::milliseconds how_long;
    };
    FakeBackend(std::unique_ptr<httplib::Server> server, bool tls);
    void record(const httplib::Request& req);
    httplib::Server::HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    std::thread thread_;
    int port_ = 0;
    std::string cors_origin_;  // guarded by hooks_mu_
    std::function<void()> changed_;  // set before start, then only read
    mutable std::mutex hooks_mu_;
    std::vector<Script> scripts_;
    std::vector<Delay> delays_;
    std::vector<std::regex> holds_;
    std::size_t held_ = 0;  // requests waiting in a hold now
    std::condition_variable hold_cv_;
    std::set<std::string> revoked_;
    std::vector<RecordedRequest> log_;
    mutable std::mutex objects_mu_;
    std::map<std::string, StoredObject> objects_;  // guarded by objects_mu_
    std::mutex state_mu_;
};

// {"content": value}: the envelope every back-end answer uses.
std::string envelope(const nlohmann::json& content);
// Writes a JSON answer.
void reply_json(httplib::Response& res, int status, const nlohmann::json& body);
// The string member `key` of `object`; empty text when it is missing, not a string, or `object` is no object.
std::string text_of(const nlohmann::json& object, const char* key);
// The request's body when it is a JSON object, else null.
nlohmann::json parsed_object(const httplib::Request& req);

}  // namespace lumenook::testing
