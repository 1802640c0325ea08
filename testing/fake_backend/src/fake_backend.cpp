#include "testing/fake_backend.hpp"

#include <algorithm>
#include <stdexcept>

#include <common/base64.hpp>

namespace lumenook::testing {

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return v;
        }
    }
    return {};
}

nlohmann::json RecordedRequest::json() const {
    return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
}

FakeBackend::FakeBackend() : FakeBackend(std::make_unique<httplib::Server>(), false) {}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
FakeBackend::FakeBackend(const TlsFiles& tls)
    : FakeBackend(std::make_unique<httplib::SSLServer>(tls.certificate_file.c_str(), tls.private_key_file.c_str()), true) {
    if (!server_->is_valid()) throw std::runtime_error("fake back end could not load " + tls.certificate_file);
}
#endif

FakeBackend::FakeBackend(std::unique_ptr<httplib::Server> server, bool tls) : server_(std::move(server)), tls_(tls) {
    server_->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return pre_route(req, res); });
    // Recorded after routing: only then has the server read the request's body.
    server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        record(req);
        if (changed_ && req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS") changed_();
    });
}

void FakeBackend::record(const httplib::Request& req) {
    RecordedRequest rec{req.method, req.path, {}, {}, req.body};
    for (const auto& [k, v] : req.headers) rec.headers.emplace(k, v);
    for (const auto& [k, v] : req.params) rec.query.emplace(k, v);
    std::lock_guard lock(hooks_mu_);
    log_.push_back(std::move(rec));
}

FakeBackend::~FakeBackend() { stop(); }

void FakeBackend::start(int port) {
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : 0;
    }
    if (port_ <= 0) {
        throw std::runtime_error(port == 0 ? std::string("fake back end could not bind 127.0.0.1")
                                           : "fake back end could not bind 127.0.0.1:" + std::to_string(port));
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeBackend::stop() {
    release_held();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string FakeBackend::base_url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeBackend::allow_cross_origin(std::string origin) {
    std::lock_guard lock(hooks_mu_);
    cors_origin_ = std::move(origin);
}

void FakeBackend::on_change(std::function<void()> changed) { changed_ = std::move(changed); }

void FakeBackend::fail_next(const std::string& path_pattern, int count, ScriptedAnswer answer) {
    std::lock_guard lock(hooks_mu_);
    scripts_.push_back({std::regex(path_pattern), count, std::move(answer)});
}

void FakeBackend::always_answer(const std::string& path_pattern, ScriptedAnswer answer) {
    std::lock_guard lock(hooks_mu_);
    scripts_.push_back({std::regex(path_pattern), -1, std::move(answer)});
}

void FakeBackend::delay(const std::string& path_pattern, std::chrono::milliseconds how_long) {
    std::lock_guard lock(hooks_mu_);
    delays_.push_back({std::regex(path_pattern), how_long});
}

void FakeBackend::clear_scripts() {
    std::lock_guard lock(hooks_mu_);
    scripts_.clear();
    delays_.clear();
}

void FakeBackend::hold(const std::string& path_pattern) {
    std::lock_guard lock(hooks_mu_);
    holds_.emplace_back(path_pattern);
}

bool FakeBackend::wait_until_held(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(hooks_mu_);
    return hold_cv_.wait_for(lock, limit, [&] { return held_ >= count; });
}

void FakeBackend::release_held() {
    {
        std::lock_guard lock(hooks_mu_);
        holds_.clear();
    }
    hold_cv_.notify_all();
}

void FakeBackend::revoke_token(const std::string& token) {
    std::lock_guard lock(hooks_mu_);
    revoked_.insert(token);
}

bool FakeBackend::is_revoked(const std::string& token) const {
    std::lock_guard lock(hooks_mu_);
    return revoked_.count(token) > 0;
}

bool FakeBackend::check_bearer(const httplib::Request& req, httplib::Response& res,
                               const std::string& expected) const {
    const auto auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    const bool ok = auth.rfind(prefix, 0) == 0 && auth.substr(prefix.size()) == expected && !expected.empty() &&
                    !is_revoked(expected);
    if (!ok) reply_json(res, 401, {{"detail", "Invalid or expired token"}});
    return ok;
}

httplib::Server::HandlerResponse FakeBackend::pre_route(const httplib::Request& req, httplib::Response& res) {
    std::optional<ScriptedAnswer> scripted;
    std::chrono::milliseconds wait{0};
    {
        std::unique_lock lock(hooks_mu_);
        if (!cors_origin_.empty() && req.get_header_value("Origin") == cors_origin_) {
            // Set before routing, so that every answer carries it: the routes', the scripted ones and
            // refusals alike (a page cannot read an answer without it, not even a 401).
            res.set_header("Access-Control-Allow-Origin", cors_origin_);
            res.set_header("Vary", "Origin");
            if (req.method == "OPTIONS") {
                res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
                res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, X-User-Language");
                res.set_header("Access-Control-Max-Age", "600");
                // A page served from elsewhere asks before it reaches a loopback address.
                if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
                    res.set_header("Access-Control-Allow-Private-Network", "true");
                res.status = 204;
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        const auto is_held = [&] {
            return std::any_of(holds_.begin(), holds_.end(), [&](const std::regex& re) { return std::regex_match(req.path, re); });
        };
        if (is_held()) {
            ++held_;
            hold_cv_.notify_all();
            hold_cv_.wait(lock, [&] { return !is_held(); });
            --held_;
        }
        for (const auto& d : delays_) {
            if (std::regex_match(req.path, d.pattern)) wait = std::max(wait, d.how_long);
        }
        for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
            if (it->remaining != 0 && std::regex_match(req.path, it->pattern)) {
                scripted = it->answer;
                if (it->remaining > 0 && --it->remaining == 0) scripts_.erase(it);
                break;
            }
        }
    }
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    if (!scripted) return httplib::Server::HandlerResponse::Unhandled;
    res.status = scripted->status;
    res.set_content(scripted->body, scripted->content_type.c_str());
    return httplib::Server::HandlerResponse::Handled;
}

std::vector<RecordedRequest> FakeBackend::requests() const {
    std::lock_guard lock(hooks_mu_);
    return log_;
}

std::vector<RecordedRequest> FakeBackend::requests_to(const std::string& path_pattern) const {
    const std::regex re(path_pattern);
    std::vector<RecordedRequest> out;
    std::lock_guard lock(hooks_mu_);
    for (const auto& r : log_) {
        if (std::regex_match(r.path, re)) out.push_back(r);
    }
    return out;
}

std::size_t FakeBackend::count(const std::string& path_pattern) const { return requests_to(path_pattern).size(); }

void FakeBackend::clear_requests() {
    std::lock_guard lock(hooks_mu_);
    log_.clear();
}

void FakeBackend::put_object(const std::string& key, StoredObject object) {
    std::lock_guard lock(objects_mu_);
    objects_[key] = std::move(object);
}

std::optional<StoredObject> FakeBackend::stored_object(const std::string& key) const {
    std::lock_guard lock(objects_mu_);
    const auto it = objects_.find(key);
    if (it == objects_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FakeBackend::stored_keys() const {
    std::lock_guard lock(objects_mu_);
    std::vector<std::string> out;
    for (const auto& entry : objects_) out.push_back(entry.first);
    return out;
}

nlohmann::json FakeBackend::snapshot() const {
    nlohmann::json objects = nlohmann::json::object();
    {
        std::lock_guard lock(objects_mu_);
        for (const auto& [key, object] : objects_) {
            objects[key] = {{"contentType", object.content_type}, {"data", common::base64_encode(object.data)}};
        }
    }
    std::lock_guard lock(hooks_mu_);
    return {{"objects", objects}, {"revoked", revoked_}};
}

void FakeBackend::restore(const nlohmann::json& state) {
    std::map<std::string, StoredObject> objects;
    const auto saved = state.value("objects", nlohmann::json::object());
    for (const auto& [key, object] : saved.items()) {
        auto data = common::base64_decode(object.value("data", ""));
        if (!data) throw std::invalid_argument("stored object " + key + " is not base64");
        objects[key] = StoredObject{object.value("contentType", ""), std::move(*data)};
    }
    {
        std::lock_guard lock(objects_mu_);
        objects_ = std::move(objects);
    }
    std::lock_guard lock(hooks_mu_);
    revoked_ = state.value("revoked", std::set<std::string>{});
}

std::string envelope(const nlohmann::json& content) { return nlohmann::json{{"content", content}}.dump(); }

void reply_json(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

std::string text_of(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::json parsed_object(const httplib::Request& req) {
    auto body = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    return body.is_object() ? body : nlohmann::json();
}

}  // namespace lumenook::testing
