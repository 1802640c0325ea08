#include "testing/run_paths.hpp"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace lumenook::testing {

using nlohmann::json;

namespace {

constexpr const char* kRun = R"(/api/desktop/runs/([0-9a-fA-F-]{36})/)";

bool has_text(const json& body, const char* key) { return body.is_object() && body.contains(key) && body[key].is_string(); }

}  // namespace

RunPaths::RunPaths(FakeBackend& backend, std::shared_ptr<AuthPaths> auth, SidecarPaths& sidecar)
    : backend_(backend), auth_(std::move(auth)), sidecar_(sidecar) {
    client_list_ = {{"clients", json::array()},
                    {"availableTaxYears", json::array()},
                    {"pagination",
                     {{"totalClients", 0}, {"totalPages", 0}, {"currentPage", 1}, {"pageSize", 25}, {"hasNext", false},
                      {"hasPrevious", false}}}};
    register_routes();
    register_client_routes();
}

void RunPaths::set_active_run(std::optional<json> run) {
    std::lock_guard lock(mu_);
    active_ = std::move(run);
}

void RunPaths::set_created_job(json job) {
    std::lock_guard lock(mu_);
    created_job_ = std::move(job);
}

void RunPaths::set_client_run(const std::string& client_id, SidecarRun run) {
    std::lock_guard lock(mu_);
    client_runs_[client_id] = std::move(run);
}

void RunPaths::set_client_list(json content) {
    std::lock_guard lock(mu_);
    client_list_ = std::move(content);
}

std::vector<std::string> RunPaths::client_list_targets() const {
    std::lock_guard lock(mu_);
    return client_list_targets_;
}

std::vector<std::string> RunPaths::created_runs() const {
    std::lock_guard lock(mu_);
    return created_;
}

void RunPaths::queue_offer(json offer) {
    std::lock_guard lock(mu_);
    offers_.push_back(std::move(offer));
}

void RunPaths::refuse_resume(int status, json body, int count) {
    std::lock_guard lock(mu_);
    resume_refusals_.push_back({status, std::move(body), count});
}

std::string RunPaths::run_state(const std::string& run_id) const {
    std::lock_guard lock(mu_);
    auto it = states_.find(run_id);
    return it == states_.end() ? std::string() : it->second;
}

std::vector<json> RunPaths::bodies(const std::string& path_pattern) const {
    const std::regex re(path_pattern);
    std::lock_guard lock(mu_);
    std::vector<json> out;
    for (const auto& [path, body] : bodies_) {
        if (std::regex_match(path, re)) out.push_back(body);
    }
    return out;
}

json RunPaths::snapshot() const {
    std::lock_guard lock(mu_);
    return {{"created", created_}, {"states", states_}};
}

void RunPaths::restore(const json& state) {
    std::lock_guard lock(mu_);
    created_ = state.value("created", std::vector<std::string>{});
    states_ = state.value("states", std::map<std::string, std::string>{});
}

bool RunPaths::receive(const httplib::Request& req, httplib::Response& res, json& body) {
    if (!auth_->check_access(req, res)) return false;
    body = req.body.empty() ? json() : json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    std::lock_guard lock(mu_);
    bodies_.emplace_back(req.path, body);
    return true;
}

void RunPaths::register_routes() {
    auto& server = backend_.server();
    const std::string run = kRun;
    // Each route: the body check, then the run's new state.
    const auto transition = [this](const char* needed_text, const char* new_state) {
        return [this, needed_text, new_state](const httplib::Request& req, httplib::Response& res) {
            json body;
            if (!receive(req, res, body)) return;
            if (needed_text != nullptr && !has_text(body, needed_text))
                return reply_json(res, 422, {{"detail", std::string(needed_text) + " is required"}});
            std::lock_guard lock(mu_);
            const auto id = req.matches[1].str();
            states_[id] = new_state;
            if (active_ && std::string(new_state) != "accepted" && active_->value("runId", active_->value("run_id", "")) == id)
                active_.reset();
            reply_json(res, 200, {{"status", new_state}});
        };
    };
    server.Post(run + "accept/", transition("device_id", "accepted"));
    server.Post(run + "resume-revert/", transition(nullptr, "paused"));
    server.Post(run + "cancel/", transition(nullptr, "cancelled"));
    server.Post(run + "reject/", transition("reason", "rejected"));
    server.Post(run + "abort/", transition("reason", "aborted"));
    server.Post(run + "token/", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!receive(req, res, body)) return;
        if (!has_text(body, "device_id")) return reply_json(res, 422, {{"detail", "device_id is required"}});
        const auto token = sidecar_.run_token(req.matches[1].str());
        if (!token) return reply_json(res, 404, {{"detail", "Unknown run"}});
        reply_json(res, 200, {{"automation_token", *token}, {"expires_in", 3600}});
    });
    server.Post(run + "resume/", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!receive(req, res, body)) return;
        std::lock_guard lock(mu_);
        if (!resume_refusals_.empty()) {
            auto& refusal = resume_refusals_.front();
            reply_json(res, refusal.status, refusal.body);
            if (--refusal.remaining <= 0) resume_refusals_.pop_front();
            return;
        }
        if (!has_text(body, "action")) return reply_json(res, 422, {{"detail", "action is required"}});
        states_[req.matches[1].str()] = "running";
        reply_json(res, 200, {{"status", "running"}});
    });
    server.Get("/api/desktop/runs/next/", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!receive(req, res, body)) return;
        std::lock_guard lock(mu_);
        json offer = nullptr;
        if (!offers_.empty()) {
            offer = std::move(offers_.front());
            offers_.pop_front();
        }
        reply_json(res, 200, {{"run", offer}});
    });
}

// The create, active-run, reset and client-list paths.
void RunPaths::register_client_routes() {
    auto& server = backend_.server();
    server.Post("/api/desktop/runs/", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!receive(req, res, body)) return;
        if (!has_text(body, "clientId") || !body.contains("taxYear") || !body["taxYear"].is_number_integer() ||
            !has_text(body, "platform") || !has_text(body, "runKind"))
            return reply_json(res, 400, {{"detail", "clientId, taxYear, platform and runKind are required"}});
        std::string id;
        SidecarRun run;
        {
            std::lock_guard lock(mu_);
            char text[40];
            std::snprintf(text, sizeof text, "5e1d0c00-0000-4000-8000-%012zu", created_.size() + 1);
            id = text;
            created_.push_back(id);
            states_[id] = "created";
            if (const auto it = client_runs_.find(body["clientId"].get<std::string>()); it != client_runs_.end()) {
                run = it->second;
            } else {
                run.job = created_job_;
            }
        }
        if (const auto codes = body.find("formCodes"); codes != body.end() && codes->is_array() && !codes->empty()) {
            std::erase_if(run.forms, [&](const json& form) {
                return std::find(codes->begin(), codes->end(), form.value("formCode", json())) == codes->end();
            });
            run.job["totalForms"] = run.forms.size();
            if (!run.forms.empty()) run.job["startForm"] = run.forms.front().value("formCode", json());
        }
        run.run_id = id;
        run.token = "automation-" + id;
        run.client_id = body["clientId"].get<std::string>();
        run.tax_year = body["taxYear"].get<int>();
        sidecar_.add_run(std::move(run));
        reply_json(res, 201,
                   {{"content",
                     {{"runId", id}, {"state", "created"}, {"clientId", body["clientId"]}, {"taxYear", body["taxYear"]},
                      {"platform", body["platform"]}}}});
    });
    server.Get("/api/desktop/runs/active/", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!receive(req, res, body)) return;
        std::lock_guard lock(mu_);
        reply_json(res, 200, {{"content", {{"run", active_ ? *active_ : json()}}}});
    });
    server.Post("/api/desktop/runs/reset/", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!receive(req, res, body)) return;
        if (!has_text(body, "clientId")) return reply_json(res, 400, {{"detail", "clientId is required"}});
        reply_json(res, 200, {{"content", {{"status", "reset"}}}});
    });
    server.Get("/api/desktop/clients/", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!receive(req, res, body)) return;
        std::lock_guard lock(mu_);
        client_list_targets_.push_back(req.target);
        reply_json(res, 200, {{"content", client_list_}});
    });
}

}  // namespace lumenook::testing
