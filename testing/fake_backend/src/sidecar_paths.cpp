#include "testing/sidecar_paths.hpp"

#include <algorithm>

#include <common/base64.hpp>
#include <common/random.hpp>

#include "testing/row_matcher.hpp"

namespace lumenook::testing {

using nlohmann::json;

namespace {

constexpr const char* DESKTOP = "/api/ext/quikpass/desktop/";

json body_object(const httplib::Request& req) {
    json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    return body.is_object() ? body : json();
}

void refuse(httplib::Response& res, int status, const std::string& detail) { reply_json(res, status, {{"detail", detail}}); }

void answer(httplib::Response& res, const json& content) {
    res.status = 200;
    res.set_content(envelope(content), "application/json");
}

// Object keys of the store are made only of these, so an upload address cannot name anything else.
bool is_key_safe(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.';
    }) && s.find("..") == std::string::npos;
}

// The body's platform, client and year must be the run's.
bool check_scope(const json& body, const SidecarRun& run, httplib::Response& res) {
    if (body.is_null()) {
        refuse(res, 422, "Body must be a JSON object");
        return false;
    }
    if (body.value("platform", json()) != "drake_desktop" || body.value("clientId", json()) != run.client_id ||
        body.value("taxYear", json()) != run.tax_year) {
        refuse(res, 422, "platform, clientId and taxYear must match the run");
        return false;
    }
    return true;
}

}  // namespace

SidecarRun sidecar_run_from_json(const json& v) {
    SidecarRun run;
    run.run_id = v.at("run_id").get<std::string>();
    run.token = v.at("token").get<std::string>();
    run.client_id = v.value("client_id", run.client_id);
    run.tax_year = v.value("tax_year", run.tax_year);
    run.job = v.value("job", json::object());
    if (v.contains("forms")) run.forms = v.at("forms").get<std::vector<json>>();
    if (v.contains("screens")) run.screens = v.at("screens").get<std::map<std::string, json>>();
    if (v.contains("resolve_rows")) run.resolve_rows = v.at("resolve_rows");
    run.resolve_rows_without_detail_decision =
        v.value("resolve_rows_without_detail_decision", run.resolve_rows_without_detail_decision);
    run.screenshots_enabled = v.value("screenshots_enabled", run.screenshots_enabled);
    run.drake_1040_fresh = v.value("drake_1040_fresh", run.drake_1040_fresh);
    run.revoke_token_on_result = v.value("revoke_token_on_result", run.revoke_token_on_result);
    return run;
}

json sidecar_run_json(const SidecarRun& run) {
    json out = {{"run_id", run.run_id},
                {"token", run.token},
                {"client_id", run.client_id},
                {"tax_year", run.tax_year},
                {"job", run.job},
                {"forms", run.forms},
                {"screens", run.screens},
                {"resolve_rows_without_detail_decision", run.resolve_rows_without_detail_decision},
                {"screenshots_enabled", run.screenshots_enabled},
                {"drake_1040_fresh", run.drake_1040_fresh},
                {"revoke_token_on_result", run.revoke_token_on_result}};
    if (run.resolve_rows) out["resolve_rows"] = *run.resolve_rows;
    return out;
}

SidecarPaths::SidecarPaths(FakeBackend& backend) : backend_(backend) { register_routes(); }

void SidecarPaths::add_run(SidecarRun run) {
    std::lock_guard lock(backend_.mutex());
    const std::string id = run.run_id;
    runs_[id] = RunState{std::move(run), {}, {}, {}, {}, {}, 0};
}

std::optional<std::string> SidecarPaths::run_token(const std::string& run_id) const {
    std::lock_guard lock(backend_.mutex());
    auto it = runs_.find(run_id);
    if (it == runs_.end()) return std::nullopt;
    return it->second.setup.token;
}

SidecarPaths::RunState* SidecarPaths::authorised_run(const httplib::Request& req, httplib::Response& res) {
    const std::string auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    RunState* found = nullptr;
    if (auth.rfind(prefix, 0) == 0) {
        const std::string token = auth.substr(prefix.size());
        for (auto& [id, state] : runs_) {
            if (!token.empty() && state.setup.token == token) found = &state;
        }
    }
    if (!found) {
        refuse(res, 401, "Invalid or expired token");
        return nullptr;
    }
    if (!backend_.check_bearer(req, res, found->setup.token)) return nullptr;
    if (req.get_header_value("X-Run-Id") != found->setup.run_id) {
        refuse(res, 403, "X-Run-Id does not match the token's run");
        return nullptr;
    }
    return found;
}

void SidecarPaths::form(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(backend_.mutex());
    RunState* run = authorised_run(req, res);
    if (!run) return;
    const json body = body_object(req);
    if (!check_scope(body, run->setup, res)) return;

    if (const auto last = body.find("lastResult"); last != body.end() && last->is_object()) {
        run->last_results.push_back(*last);
        if (last->value("success", false) || last->value("exhaustedRetries", false)) {
            run->finished.insert(last->value("formCode", std::string()));
        }
    }
    std::set<std::string> given_up;
    if (const auto g = body.find("givenUpForms"); g != body.end() && g->is_array()) {
        for (const auto& code : *g) {
            if (code.is_string()) given_up.insert(code.get<std::string>());
        }
    }

    const json* chosen = nullptr;
    if (const auto code = body.find("formCode"); code != body.end() && code->is_string()) {
        for (const auto& f : run->setup.forms) {
            if (f.value("formCode", json()) == *code) chosen = &f;
        }
        if (!chosen) return refuse(res, 404, "Unknown form");
    } else {
        for (const auto& f : run->setup.forms) {
            const auto c = f.value("formCode", std::string());
            if (!run->finished.count(c) && !given_up.count(c)) {
                chosen = &f;
                break;
            }
        }
        if (!chosen) {
            reply_json(res, 400, {{"message", "No Drake desktop form remains for this client"}});
            return;
        }
    }
    json content = *chosen;
    if (!content.contains("platform")) content["platform"] = "drake_desktop";
    if (body.value("captureTimestep", true)) {
        content["timestepId"] = "ts-" + std::to_string(++run->timesteps);
    } else {
        content.erase("timestepId");
    }
    answer(res, content);
}

void SidecarPaths::register_routes() {
    auto& server = backend_.server();
    const std::string desktop = DESKTOP;

    server.Post(desktop + "job-init/", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        RunState* run = authorised_run(req, res);
        if (!run || !check_scope(body_object(req), run->setup, res)) return;
        json content = run->setup.job;
        if (!content.contains("platform")) content["platform"] = "drake_desktop";
        if (!content.contains("version")) content["version"] = "1";
        if (!content.contains("clientRef")) content["clientRef"] = json::object();
        answer(res, content);
    });

    server.Post(desktop + "form/", [this](const httplib::Request& req, httplib::Response& res) { form(req, res); });

    server.Post(desktop + "screen/", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        RunState* run = authorised_run(req, res);
        const json body = body_object(req);
        if (!run || !check_scope(body, run->setup, res)) return;
        const auto code = body.value("screenCode", std::string());
        if (const auto it = run->setup.screens.find(code); it != run->setup.screens.end()) return answer(res, it->second);
        // Without a lookup of its own, a screen the run fills as a form is described as that form.
        for (const auto& f : run->setup.forms) {
            if (f.value("formCode", json()) != code || !f.contains("screen")) continue;
            return answer(res, {{"platform", "drake_desktop"},
                                {"formCode", code},
                                {"formLabel", f.value("formLabel", code)},
                                {"formIndex", body.value("formIndex", json(0))},
                                {"screen", f["screen"]}});
        }
        refuse(res, 404, "Unknown screen");
    });

    server.Post(desktop + "resolve-rows/", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        RunState* run = authorised_run(req, res);
        const json body = body_object(req);
        if (!run || !check_scope(body, run->setup, res)) return;
        if (!body.value("formCode", json()).is_string()) return refuse(res, 422, "formCode is required");
        if (run->setup.resolve_rows) return answer(res, *run->setup.resolve_rows);
        const auto form_code = body.at("formCode").get<std::string>();
        auto content = match_rows(body, record_list_for(run->setup.forms, run->setup.screens, form_code));
        if (run->setup.resolve_rows_without_detail_decision) content.erase("detailDecision");
        answer(res, content);
    });

    server.Post(desktop + "screenshot-slot/", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        RunState* run = authorised_run(req, res);
        if (!run) return;
        const json body = body_object(req);
        const json timestep = body.is_null() ? json() : body.value("timestepId", json());
        const json sequence = body.is_null() ? json() : body.value("sequence", json());
        if (!timestep.is_string() || !is_key_safe(timestep.get<std::string>()) || !sequence.is_number_integer() ||
            sequence.get<long long>() < 1) {
            return refuse(res, 422, "timestepId and a sequence of at least 1 are required");
        }
        if (!run->setup.screenshots_enabled) return answer(res, {{"enabled", false}, {"url", nullptr}, {"contentType", nullptr}});
        const std::string key = run->setup.run_id + "_" + timestep.get<std::string>() + "_" +
                                std::to_string(sequence.get<long long>()) + ".jpg";
        const std::string signature = common::random_hex(16);
        upload_keys_[key] = signature;
        answer(res, {{"enabled", true},
                     {"url", backend_.base_url() + "/storage/" + key + "?signature=" + signature},
                     {"contentType", "image/jpeg"}});
    });

    server.Post(desktop + "screenshot/", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        RunState* run = authorised_run(req, res);
        if (!run) return;
        const json body = body_object(req);
        if (body.is_null() || !body.value("timestepId", json()).is_string() ||
            !body.value("sequence", json()).is_number_integer() || !body.value("uploaded", json()).is_boolean()) {
            return refuse(res, 422, "timestepId, sequence and uploaded are required");
        }
        run->screenshot_records.push_back(body);
        answer(res, {{"recorded", true}});
    });

    server.Get(desktop + "drake-1040/status/", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        RunState* run = authorised_run(req, res);
        if (!run) return;
        answer(res, {{"fresh", run->setup.drake_1040_fresh}});
    });

    server.Post(desktop + "drake-1040/", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        RunState* run = authorised_run(req, res);
        if (!run) return;
        if (!req.is_multipart_form_data() || !req.has_file("file")) return refuse(res, 422, "A file part is required");
        const auto file = req.get_file_value("file");
        if (file.filename != "drake_1040.pdf" || file.content_type != "application/pdf") {
            return refuse(res, 422, "The file must be drake_1040.pdf of type application/pdf");
        }
        run->drake_1040 = file.content;
        run->setup.drake_1040_fresh = true;
        answer(res, {{"stored", true}});
    });

    server.Post(R"(/api/desktop/runs/([^/]+)/events/)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        RunState* run = authorised_run(req, res);
        if (!run) return;
        if (req.matches[1] != run->setup.run_id) return refuse(res, 403, "The token does not cover this run");
        const json body = body_object(req);
        static const std::set<std::string> types{"ProgressEvent", "PauseEvent", "RunResult"};
        if (body.is_null() || !body.value("event_type", json()).is_string() ||
            !types.count(body.value("event_type", std::string())) || body.value("run_id", json()) != run->setup.run_id) {
            return refuse(res, 422, "event_type and the run's run_id are required");
        }
        run->events.push_back(body);
        if (run->setup.revoke_token_on_result && body.value("event_type", std::string()) == "RunResult") {
            backend_.revoke_token(run->setup.token);
        }
        answer(res, {{"accepted", true}});
    });

    server.Put(R"(/storage/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(backend_.mutex());
        const std::string key = req.matches[1];
        const auto it = upload_keys_.find(key);
        if (it == upload_keys_.end() || req.get_param_value("signature") != it->second) {
            return refuse(res, 403, "Signature does not match");
        }
        backend_.put_object(key, StoredObject{req.get_header_value("Content-Type"), req.body});
        res.status = 200;
    });
}

json SidecarPaths::snapshot() const {
    std::lock_guard lock(backend_.mutex());
    json runs = json::array();
    for (const auto& [id, run] : runs_) {
        runs.push_back({{"setup", sidecar_run_json(run.setup)},
                        {"finished", run.finished},
                        {"events", run.events},
                        {"lastResults", run.last_results},
                        {"screenshotRecords", run.screenshot_records},
                        {"drake1040", run.drake_1040 ? json(common::base64_encode(*run.drake_1040)) : json()},
                        {"timesteps", run.timesteps}});
    }
    return {{"runs", runs}, {"uploadKeys", upload_keys_}};
}

void SidecarPaths::restore(const json& state) {
    std::lock_guard lock(backend_.mutex());
    for (const auto& r : state.value("runs", json::array())) {
        RunState run{sidecar_run_from_json(r.at("setup")),
                     r.value("finished", std::set<std::string>{}),
                     r.value("events", std::vector<json>{}),
                     r.value("lastResults", std::vector<json>{}),
                     r.value("screenshotRecords", std::vector<json>{}),
                     std::nullopt,
                     r.value("timesteps", 0)};
        if (const auto pdf = r.value("drake1040", json()); pdf.is_string()) run.drake_1040 = common::base64_decode(pdf.get<std::string>());
        const auto id = run.setup.run_id;
        runs_[id] = std::move(run);
    }
    for (const auto& [key, signature] : state.value("uploadKeys", std::map<std::string, std::string>{})) upload_keys_[key] = signature;
}

template <class T>
T SidecarPaths::read_run(const std::string& run_id, T RunState::*member) const {
    std::lock_guard lock(backend_.mutex());
    const auto it = runs_.find(run_id);
    return it == runs_.end() ? T{} : it->second.*member;
}

std::vector<json> SidecarPaths::events(const std::string& run_id) const { return read_run(run_id, &RunState::events); }

std::vector<json> SidecarPaths::last_results(const std::string& run_id) const {
    return read_run(run_id, &RunState::last_results);
}

std::vector<json> SidecarPaths::screenshot_records(const std::string& run_id) const {
    return read_run(run_id, &RunState::screenshot_records);
}

std::set<std::string> SidecarPaths::finished_forms(const std::string& run_id) const {
    return read_run(run_id, &RunState::finished);
}

std::optional<std::string> SidecarPaths::drake_1040(const std::string& run_id) const {
    return read_run(run_id, &RunState::drake_1040);
}

std::optional<SidecarPaths::StoredObject> SidecarPaths::stored_object(const std::string& key) const {
    return backend_.stored_object(key);
}

std::vector<std::string> SidecarPaths::stored_keys() const { return backend_.stored_keys(); }

}  // namespace lumenook::testing
