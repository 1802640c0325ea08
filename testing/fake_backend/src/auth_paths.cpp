#include "testing/auth_paths.hpp"

#include <common/base64url.hpp>

namespace lumenook::testing {

namespace {

std::int64_t seconds_since_epoch(const common::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch()).count();
}

std::string bearer_of(const httplib::Request& req) {
    const auto auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return auth.rfind(prefix, 0) == 0 ? auth.substr(prefix.size()) : std::string{};
}

std::string text_member(const nlohmann::json& body, const char* key) {
    if (body.is_object() && body.contains(key) && body[key].is_string()) return body[key].get<std::string>();
    return {};
}

nlohmann::json business_json(const FakeBusiness& b) { return {{"id", b.id}, {"slug", b.slug}, {"name", b.name}}; }

FakeBusiness business_of(const nlohmann::json& j) { return {text_member(j, "id"), text_member(j, "slug"), text_member(j, "name")}; }

}  // namespace

AuthPaths::AuthPaths(std::shared_ptr<common::Clock> clock) : clock_(std::move(clock)) {}

void AuthPaths::add_user(FakeUser user) {
    std::lock_guard lock(mu_);
    auto email = user.email;
    users_[email] = std::move(user);
}

void AuthPaths::set_access_lifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mu_);
    lifetime_ = lifetime;
}

void AuthPaths::set_refresh_business(const std::string& email, std::optional<FakeBusiness> business) {
    std::lock_guard lock(mu_);
    refresh_business_[email] = std::move(business);
}

std::string AuthPaths::make_token_with_payload(const std::string& payload_text) {
    return common::base64url_encode(R"({"alg":"HS256","typ":"JWT"})") + "." + common::base64url_encode(payload_text) +
           ".c2lnbmF0dXJl";
}

std::string AuthPaths::make_access_token(std::int64_t exp) {
    return make_token_with_payload(nlohmann::json{{"exp", exp}}.dump());
}

IssuedPair AuthPaths::issue_locked(const std::string& email, const FakeBusiness& business, const std::string& device_id) {
    const auto exp = seconds_since_epoch(*clock_) + lifetime_.count();
    const auto n = ++counter_;
    IssuedPair pair;
    pair.access = make_token_with_payload(nlohmann::json{{"exp", exp}, {"sub", email}, {"n", n}}.dump());
    pair.refresh = "refresh-" + std::to_string(n) + "-" + business.id;
    access_[pair.access] = Grant{exp, AccessGrant{email, business}};
    issued_.push_back(pair.access);
    issued_.push_back(pair.refresh);
    refresh_sessions_[pair.refresh] = Session{email, business, device_id};
    return pair;
}

const AuthPaths::Grant* AuthPaths::use_access_locked(const std::string& token) {
    const auto it = access_.find(token);
    if (it == access_.end() || it->second.exp <= seconds_since_epoch(*clock_)) return nullptr;
    forget_retired_before_locked(token);
    return &it->second;
}

void AuthPaths::forget_retired_before_locked(const std::string& token) {
    std::erase_if(retired_, [&](const auto& entry) {
        return entry.second.successor.access == token || entry.second.successor.refresh == token;
    });
}

IssuedPair AuthPaths::issue_pair(const std::string& email) {
    std::lock_guard lock(mu_);
    const auto& user = users_.at(email);
    return issue_locked(email, user.businesses.at(0), "");
}

nlohmann::json AuthPaths::pair_answer(const IssuedPair& pair, const FakeUser& user, const FakeBusiness& business) const {
    return {{"access_token", pair.access}, {"refresh_token", pair.refresh}, {"user_id", user.user_id},
            {"business_id", business.id},  {"business_slug", business.slug}, {"business_name", business.name}};
}

void AuthPaths::complete_browser_sign_in(const std::string& state, const std::string& device_id,
                                         const std::string& email) {
    std::lock_guard lock(mu_);
    completions_[state] = Completion{device_id, email};
}

void AuthPaths::complete_browser_sign_in_after(int after_claims, const std::string& email,
                                               std::optional<std::string> device_id) {
    std::lock_guard lock(mu_);
    pending_completion_ = PendingCompletion{after_claims, email, std::move(device_id)};
}

bool AuthPaths::check_access(const httplib::Request& req, httplib::Response& res) {
    const auto token = bearer_of(req);
    std::lock_guard lock(mu_);
    const bool ok = use_access_locked(token) != nullptr;
    if (!ok) reply_json(res, 401, {{"detail", "Invalid or expired token"}});
    return ok;
}

std::optional<AccessGrant> AuthPaths::grant_of(const std::string& access_token) {
    std::lock_guard lock(mu_);
    const auto* grant = use_access_locked(access_token);
    if (grant == nullptr) return std::nullopt;
    return grant->to;
}

bool AuthPaths::is_live_refresh(const std::string& refresh) const {
    std::lock_guard lock(mu_);
    return refresh_sessions_.count(refresh) > 0;
}

std::size_t AuthPaths::refreshes() const {
    std::lock_guard lock(mu_);
    return refreshes_;
}

nlohmann::json AuthPaths::receive(const httplib::Request& req) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::lock_guard lock(mu_);
    bodies_.emplace_back(req.path, body);
    return body;
}

std::vector<nlohmann::json> AuthPaths::bodies(const std::string& path) const {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::json> out;
    for (const auto& [p, body] : bodies_) {
        if (p == path) out.push_back(body);
    }
    return out;
}

std::vector<std::string> AuthPaths::issued_tokens() const {
    std::lock_guard lock(mu_);
    return issued_;
}

std::vector<nlohmann::json> AuthPaths::registered_devices() const {
    std::lock_guard lock(mu_);
    return devices_;
}

void AuthPaths::login(const httplib::Request& req, httplib::Response& res) {
    const auto body = receive(req);
    const auto email = text_member(body, "email");
    const auto slug = text_member(body, "business_slug");
    std::lock_guard lock(mu_);
    const auto it = users_.find(email);
    if (it == users_.end() || it->second.password != text_member(body, "password")) {
        return reply_json(res, 401, {{"detail", "Invalid credentials"}});
    }
    const auto& user = it->second;
    if (!user.email_verified) {
        return reply_json(res, 200, {{"email_verification_required", true}, {"email", user.email}});
    }
    const FakeBusiness* chosen = nullptr;
    for (const auto& b : user.businesses) {
        if (b.slug == slug || (slug.empty() && user.businesses.size() == 1)) chosen = &b;
    }
    if (chosen == nullptr) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& b : user.businesses) list.push_back({{"slug", b.slug}, {"name", b.name}});
        return reply_json(res, 300, {{"businesses", list}});
    }
    const auto pair = issue_locked(email, *chosen, text_member(body, "device_id"));
    reply_json(res, 200, pair_answer(pair, user, *chosen));
}

void AuthPaths::refresh(const httplib::Request& req, httplib::Response& res) {
    const auto body = receive(req);
    const auto token = text_member(body, "refresh_token");
    const auto device_id = text_member(body, "device_id");
    std::lock_guard lock(mu_);
    ++refreshes_;
    // An exchange whose caller never kept the answer, made again while the pair it gave is unused: that
    // pair is revoked and a new one issued in its place, so every refresh answers a pair of its own.
    if (const auto retired = retired_.find(token); retired != retired_.end() && retired->second.device_id == device_id) {
        const auto unused = refresh_sessions_.find(retired->second.successor.refresh);
        if (unused == refresh_sessions_.end()) return reply_json(res, 401, {{"detail", "Invalid refresh token"}});
        const auto session = unused->second;
        refresh_sessions_.erase(unused);
        access_.erase(retired->second.successor.access);
        const auto pair = issue_locked(session.email, session.business, session.device_id);
        retired->second.successor = pair;
        retired->second.answer = pair_answer(pair, users_.at(session.email), session.business);
        return reply_json(res, 200, retired->second.answer);
    }
    const auto it = refresh_sessions_.find(token);
    if (it == refresh_sessions_.end() || it->second.device_id != device_id) {
        return reply_json(res, 401, {{"detail", "Invalid refresh token"}});
    }
    auto session = it->second;
    refresh_sessions_.erase(it);
    forget_retired_before_locked(token);
    if (const auto b = refresh_business_.find(session.email); b != refresh_business_.end() && b->second) {
        session.business = *b->second;
    }
    const auto& user = users_.at(session.email);
    const auto pair = issue_locked(session.email, session.business, session.device_id);
    auto answer = pair_answer(pair, user, session.business);
    retired_[token] = Retired{session.device_id, pair, answer};
    reply_json(res, 200, answer);
}

void AuthPaths::claim(const httplib::Request& req, httplib::Response& res) {
    const auto body = receive(req);
    std::lock_guard lock(mu_);
    if (pending_completion_ && pending_completion_->remaining_404-- <= 0) {
        completions_[text_member(body, "state")] =
            Completion{pending_completion_->device_id.value_or(text_member(body, "device_id")), pending_completion_->email};
        pending_completion_.reset();
    }
    const auto it = completions_.find(text_member(body, "state"));
    if (it == completions_.end()) return reply_json(res, 404, {{"detail", "Not completed"}});
    const auto device_id = text_member(body, "device_id");
    if (it->second.device_id != device_id) return reply_json(res, 403, {{"detail", "Device mismatch"}});
    const auto email = it->second.email;
    completions_.erase(it);
    const auto& user = users_.at(email);
    const auto pair = issue_locked(email, user.businesses.at(0), device_id);
    auto answer = pair_answer(pair, user, user.businesses.at(0));
    answer["email"] = email;
    reply_json(res, 200, answer);
}

void AuthPaths::logout(const httplib::Request& req, httplib::Response& res) {
    const auto body = receive(req);
    const auto token = text_member(body, "refresh_token");
    std::lock_guard lock(mu_);
    // Signed out with a token already rotated out: the pair it was exchanged for ends with it.
    if (const auto retired = retired_.find(token); retired != retired_.end()) {
        refresh_sessions_.erase(retired->second.successor.refresh);
        retired_.erase(retired);
    }
    refresh_sessions_.erase(token);
    forget_retired_before_locked(token);
    reply_json(res, 200, {{"detail", "Signed out"}});
}

void AuthPaths::register_device(const httplib::Request& req, httplib::Response& res) {
    if (!check_access(req, res)) return;
    const auto body = receive(req);
    std::lock_guard lock(mu_);
    devices_.push_back(body.is_discarded() ? nlohmann::json() : body);  // a body that is not JSON: null
    reply_json(res, 201, {{"device_id", text_member(body, "device_id")}, {"registered", true}});
}

nlohmann::json AuthPaths::snapshot() const {
    std::lock_guard lock(mu_);
    const auto now = seconds_since_epoch(*clock_);
    auto sessions = nlohmann::json::array();
    for (const auto& [refresh, session] : refresh_sessions_) {
        sessions.push_back({{"refresh", refresh}, {"email", session.email}, {"business", business_json(session.business)},
                            {"deviceId", session.device_id}});
    }
    auto grants = nlohmann::json::array();
    for (const auto& [access, grant] : access_) {
        if (grant.exp <= now) continue;  // an expired token is refused anyway
        grants.push_back({{"access", access}, {"exp", grant.exp}, {"email", grant.to.email},
                          {"business", business_json(grant.to.business)}});
    }
    auto retired = nlohmann::json::array();
    for (const auto& [refresh, r] : retired_) {
        retired.push_back({{"refresh", refresh}, {"deviceId", r.device_id}, {"successorAccess", r.successor.access},
                           {"successorRefresh", r.successor.refresh}, {"answer", r.answer}});
    }
    return {{"counter", counter_}, {"sessions", sessions}, {"grants", grants}, {"retired", retired}, {"devices", devices_}};
}

void AuthPaths::restore(const nlohmann::json& state) {
    std::lock_guard lock(mu_);
    counter_ = state.value("counter", std::uint64_t{0});
    refresh_sessions_.clear();
    for (const auto& s : state.value("sessions", nlohmann::json::array())) {
        refresh_sessions_[text_member(s, "refresh")] =
            Session{text_member(s, "email"), business_of(s.value("business", nlohmann::json())), text_member(s, "deviceId")};
    }
    access_.clear();
    for (const auto& g : state.value("grants", nlohmann::json::array())) {
        access_[text_member(g, "access")] =
            Grant{g.value("exp", std::int64_t{0}), AccessGrant{text_member(g, "email"), business_of(g.value("business", nlohmann::json()))}};
    }
    retired_.clear();
    for (const auto& r : state.value("retired", nlohmann::json::array())) {
        retired_[text_member(r, "refresh")] = Retired{text_member(r, "deviceId"),
                                                      IssuedPair{text_member(r, "successorAccess"), text_member(r, "successorRefresh")},
                                                      r.value("answer", nlohmann::json::object())};
    }
    devices_ = state.value("devices", std::vector<nlohmann::json>{});
}

void register_auth_paths(FakeBackend& backend, const std::shared_ptr<AuthPaths>& paths) {
    auto& server = backend.server();
    server.Post("/api/desktop/auth/login/", [paths](const auto& req, auto& res) { paths->login(req, res); });
    server.Post("/api/desktop/auth/refresh/", [paths](const auto& req, auto& res) { paths->refresh(req, res); });
    server.Post("/api/desktop/auth/google-claim/", [paths](const auto& req, auto& res) { paths->claim(req, res); });
    server.Post("/api/desktop/auth/logout/", [paths](const auto& req, auto& res) { paths->logout(req, res); });
    server.Post("/api/desktop/devices/register/",
                [paths](const auto& req, auto& res) { paths->register_device(req, res); });
}

}  // namespace lumenook::testing
