#include "testing/web_paths.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace lumenook::testing {
namespace {

bool refuse(SupportMode mode, httplib::Response& res) {
    switch (mode) {
        case SupportMode::Accept: return false;
        case SupportMode::Unauthorized: reply_json(res, 401, {{"detail", "Authentication credentials were not provided."}}); break;
        case SupportMode::Forbidden: reply_json(res, 403, {{"detail", "You do not have permission to perform this action."}}); break;
        case SupportMode::Unavailable: reply_json(res, 503, {{"detail", "Service temporarily unavailable"}}); break;
    }
    return true;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<std::string> split_ids(const std::string& text) {
    std::vector<std::string> ids;
    std::stringstream in(text);
    for (std::string id; std::getline(in, id, ',');) {
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

std::string year_key(const std::string& client_id, const std::string& year) { return client_id + ":" + year; }

nlohmann::json ticket_json(const SupportTicket& ticket) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : ticket.files) {
        files.push_back({{"field", f.field}, {"filename", f.filename}, {"contentType", f.content_type}, {"size", f.size}});
    }
    return {{"message", ticket.message}, {"systemInfo", ticket.system_info}, {"files", files}};
}

SupportTicket ticket_of(const nlohmann::json& j) {
    SupportTicket ticket{j.value("message", ""), j.value("systemInfo", nlohmann::json()), {}};
    for (const auto& f : j.value("files", nlohmann::json::array())) {
        ticket.files.push_back(SupportTicketPart{f.value("field", ""), f.value("filename", ""), f.value("contentType", ""),
                                                 f.value("size", std::size_t{0})});
    }
    return ticket;
}

}  // namespace

WebPaths::WebPaths(FakeBackend& backend) : backend_(backend) {
    auto& server = backend.server();

    server.Get("/api/auth/token/check/", [this](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json user;
        if (!authorised(req, res, &user)) return;
        res.set_content(envelope({{"authenticated", true}, {"user", user}}), "application/json");
    });

    server.Get("/api/desktop/devices/health/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        res.set_content(envelope({{"status", "ok"}}), "application/json");
    });

    server.Get("/api/feature-flag/user-flags/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        res.set_content(envelope({{"flags", flags_}}), "application/json");
    });

    server.Post("/api/support/ticket/", [this](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& content) {
        if (!authorised(req, res)) return;
        {
            std::lock_guard lock(backend_.mutex());
            if (refuse(ticket_mode_, res)) return;
        }
        if (!req.is_multipart_form_data()) return reply_json(res, 400, {{"detail", "multipart form expected"}});
        // Read part by part: the order of the files is part of what a ticket carries.
        SupportTicket ticket;
        std::vector<std::pair<httplib::MultipartFormData, std::string>> parts;
        content(
            [&](const httplib::MultipartFormData& header) {
                parts.push_back({header, {}});
                return true;
            },
            [&](const char* data, std::size_t size) {
                parts.back().second.append(data, size);
                return true;
            });
        for (const auto& [part, body] : parts) {
            if (part.name == "message") {
                ticket.message = body;
            } else if (part.name == "system_info") {
                // A part that is not JSON is kept as null: a discarded value has no JSON form.
                ticket.system_info = nlohmann::json::parse(body, nullptr, false);
                if (ticket.system_info.is_discarded()) ticket.system_info = nullptr;
            } else if (part.name == "screenshots" || part.name == "logs") {
                ticket.files.push_back(SupportTicketPart{part.name, part.filename, part.content_type, body.size()});
            }
        }
        std::lock_guard lock(backend_.mutex());
        tickets_.push_back(ticket);
        res.status = 201;
        res.set_content(envelope({{"ticketId", tickets_.size()}}), "application/json");
    });

    server.Post("/api/support/logs/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        if (refuse(logs_mode_, res)) return;
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("lines") || !body["lines"].is_array()) {
            return reply_json(res, 400, {{"detail", "lines expected"}});
        }
        log_uploads_.push_back(body);
        res.set_content(envelope({{"accepted", body["lines"].size()}}), "application/json");
    });

    server.Get("/api/ext/client-list/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        const auto search = lower(req.get_param_value("search"));
        const auto ids = split_ids(req.get_param_value("client_ids"));
        const auto year = req.get_param_value("tax_year");
        const int page = std::max(1, std::atoi(req.get_param_value("page").c_str()));
        int limit = std::atoi(req.get_param_value("limit").c_str());
        limit = limit <= 0 ? 25 : std::min(limit, 200);
        std::vector<nlohmann::json> matching;
        {
            std::lock_guard lock(backend_.mutex());
            for (const auto& client : clients_) {
                const auto id = client.contains("id") ? (client["id"].is_string() ? client["id"].get<std::string>() : client["id"].dump()) : "";
                if (!ids.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
                if (!year.empty() && client.contains("taxYear") && client["taxYear"].dump() != year) continue;
                const auto name = lower(text_of(client, "firstName") + " " + text_of(client, "lastName") + " " + text_of(client, "email"));
                if (!search.empty() && name.find(search) == std::string::npos) continue;
                matching.push_back(client);
            }
        }
        const std::size_t from = std::size_t(page - 1) * std::size_t(limit);
        nlohmann::json clients = nlohmann::json::array();
        for (std::size_t i = from; i < matching.size() && i < from + std::size_t(limit); ++i) clients.push_back(matching[i]);
        res.set_content(envelope({{"clients", clients},
                                  {"pagination", {{"hasNext", from + std::size_t(limit) < matching.size()}, {"currentPage", page}}}}),
                        "application/json");
    });

    server.Get("/api/ext/home/briefing/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        res.set_content(envelope({{"decisions", decisions_}}), "application/json");
    });

    server.Get(R"(/api/ext/review/mode/summary/([^/]+)/(\d+)/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        const auto it = summaries_.find(year_key(req.matches[1], req.matches[2]));
        if (it == summaries_.end()) return reply_json(res, 404, {{"detail", "No summary for this return"}});
        res.set_content(envelope(it->second), "application/json");
    });

    server.Get(R"(/api/ext/review/mode/([^/]+)/(\d+)/pages/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        const auto it = pages_.find(year_key(req.matches[1], req.matches[2]));
        res.set_content(envelope({{"pages", it == pages_.end() ? nlohmann::json::array() : it->second}, {"settings", {{"autoNavigate", true}}}}),
                        "application/json");
    });

    server.Post(R"(/api/ext/review/mode/pages/([^/]+)/(opened|done)/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        if (req.matches[2] == "done") {
            for (auto& [key, pages] : pages_) {
                for (auto& page : pages) {
                    if (page.value("id", "") == req.matches[1].str()) page["done"] = true;
                }
            }
        }
        res.set_content(envelope({{"ok", true}}), "application/json");
    });

    server.Get(R"(/api/ext/review/mode/([^/]+)/(\d+)/notes/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        const auto key = year_key(req.matches[1], req.matches[2]);
        const bool pending_only = req.has_param("pending");
        nlohmann::json notes = nlohmann::json::array();
        if (const auto it = notes_.find(key); it != notes_.end()) {
            const auto& done = exported_[key];
            for (const auto& note : it->second) {
                const auto id = note.value("noteId", "");
                if (pending_only && std::find(done.begin(), done.end(), id) != done.end()) continue;
                notes.push_back(note);
            }
        }
        res.set_content(envelope({{"notes", notes}}), "application/json");
    });

    server.Post(R"(/api/ext/review/mode/([^/]+)/(\d+)/notes/exported/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        const auto body = parsed_object(req);
        if (!body.contains("noteIds") || !body["noteIds"].is_array()) return reply_json(res, 400, {{"detail", "noteIds expected"}});
        std::lock_guard lock(backend_.mutex());
        auto& done = exported_[year_key(req.matches[1], req.matches[2])];
        for (const auto& id : body["noteIds"]) {
            if (id.is_string()) done.push_back(id.get<std::string>());
        }
        res.set_content(envelope({{"exported", done.size()}}), "application/json");
    });

    server.Post(R"(/api/ext/review/mode/([^/]+)/(\d+)/analysis/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        analysis_reads_[year_key(req.matches[1], req.matches[2])] = 0;
        res.status = 202;
        res.set_content(envelope({{"status", "running"}}), "application/json");
    });

    server.Get(R"(/api/ext/review/mode/([^/]+)/(\d+)/analysis/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        const auto it = analysis_reads_.find(year_key(req.matches[1], req.matches[2]));
        if (it == analysis_reads_.end()) return reply_json(res, 404, {{"detail", "No analysis started"}});
        it->second += 1;
        res.set_content(envelope({{"status", it->second >= 2 ? "completed" : "running"}, {"warnings", nlohmann::json::array()}}),
                        "application/json");
    });

    server.Post(R"(/api/ext/review/mode/([^/]+)/(\d+)/report/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        const int n = ++reports_[year_key(req.matches[1], req.matches[2])];
        res.set_content(envelope({{"reportId", n}}), "application/json");
    });

    server.Post("/api/ext/quikpass/rating/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        const auto body = parsed_object(req);
        const bool valid = body.contains("clientId") && body["clientId"].is_string() && body.contains("taxYear") &&
                           body["taxYear"].is_number_integer() && body.contains("score") && body["score"].is_number_integer() &&
                           body["score"].get<int>() >= 1 && body["score"].get<int>() <= 5 &&
                           (!body.contains("description") || body["description"].is_string());
        if (!valid) return reply_json(res, 400, {{"detail", "clientId, taxYear and a score from 1 to 5 expected"}});
        std::lock_guard lock(backend_.mutex());
        ratings_.push_back(body);
        res.status = 201;
        res.set_content(envelope({{"id", ratings_.size()}}), "application/json");
    });

    server.Post(R"(/api/desktop/runs/([^/]+)/logs/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res)) return;
        const auto body = parsed_object(req);
        if (!body.contains("logs") || !body["logs"].is_array() || !body.contains("timestepId") ||
            !(body["timestepId"].is_string() || body["timestepId"].is_null())) {
            return reply_json(res, 400, {{"detail", "logs and timestepId expected"}});
        }
        std::lock_guard lock(backend_.mutex());
        if (failing_run_log_posts_ > 0) {
            --failing_run_log_posts_;
            return reply_json(res, 503, {{"detail", "Service temporarily unavailable"}});
        }
        run_logs_.push_back({{"runId", req.matches[1].str()}, {"timestepId", body["timestepId"]}, {"logs", body["logs"]}});
        res.set_content(envelope({{"accepted", body["logs"].size()}}), "application/json");
    });

    // Only the business owner may switch the firm's tax software.
    server.Post("/api/onboarding/taxoffice/", [this](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json user;
        if (!authorised(req, res, &user)) return;
        if (user.value("userType", "") != "owner") {
            return reply_json(res, 403, {{"detail", "Only the business owner can change the firm's tax software."}});
        }
        const auto body = parsed_object(req);
        if (!body.contains("softwareType") || !body["softwareType"].is_string()) {
            return reply_json(res, 400, {{"detail", "softwareType expected"}});
        }
        std::lock_guard lock(backend_.mutex());
        tax_software_ = body["softwareType"].get<std::string>();
        res.set_content(envelope({{"softwareType", *tax_software_}}), "application/json");
    });

    server.Get("/testing/ratings", [this](const httplib::Request&, httplib::Response& res) {
        reply_json(res, 200, ratings());
    });
    server.Get("/testing/run-logs", [this](const httplib::Request&, httplib::Response& res) {
        reply_json(res, 200, run_logs());
    });

    // What the support paths received, for tests that run the stand-in as a program.
    server.Get("/testing/support/tickets", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& t : tickets()) out.push_back(ticket_json(t));
        reply_json(res, 200, out);
    });
}

bool WebPaths::authorised(const httplib::Request& req, httplib::Response& res, nlohmann::json* user) const {
    const auto header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.rfind(prefix, 0) == 0) {
        const auto token = header.substr(prefix.size());
        std::shared_ptr<AuthPaths> auth;
        {
            std::lock_guard lock(backend_.mutex());
            const auto it = users_.find(token);
            if (it != users_.end() && !backend_.is_revoked(token)) {
                if (user) *user = it->second;
                return true;
            }
            auth = auth_;
        }
        // Asked outside the lock: the sign-in paths keep their own.
        if (const auto grant = auth && !backend_.is_revoked(token) ? auth->grant_of(token) : std::nullopt) {
            std::lock_guard lock(backend_.mutex());
            if (const auto account = accounts_.find(grant->email); account != accounts_.end()) {
                if (user) {
                    *user = account->second;
                    (*user)["email"] = grant->email;
                    (*user)["business"] = {{"slug", grant->business.slug}, {"name", grant->business.name}};
                }
                return true;
            }
        }
    }
    reply_json(res, 401, {{"detail", "Invalid or expired token"}});
    return false;
}

void WebPaths::accept_account(std::shared_ptr<AuthPaths> auth, const std::string& email, nlohmann::json user) {
    std::lock_guard lock(backend_.mutex());
    auth_ = std::move(auth);
    accounts_[email] = std::move(user);
}

void WebPaths::sign_in_web_user(const std::string& access_token, nlohmann::json user) {
    std::lock_guard lock(backend_.mutex());
    users_[access_token] = std::move(user);
}

void WebPaths::set_feature_flags(nlohmann::json flags) {
    std::lock_guard lock(backend_.mutex());
    flags_ = std::move(flags);
}

void WebPaths::add_client(nlohmann::json client) {
    std::lock_guard lock(backend_.mutex());
    clients_.push_back(std::move(client));
}

void WebPaths::set_ticket_mode(SupportMode mode) {
    std::lock_guard lock(backend_.mutex());
    ticket_mode_ = mode;
}

void WebPaths::set_logs_mode(SupportMode mode) {
    std::lock_guard lock(backend_.mutex());
    logs_mode_ = mode;
}

void WebPaths::add_decision(nlohmann::json decision) {
    std::lock_guard lock(backend_.mutex());
    decisions_.push_back(std::move(decision));
}

void WebPaths::set_review_summary(const std::string& client_id, int tax_year, nlohmann::json summary) {
    std::lock_guard lock(backend_.mutex());
    summaries_[year_key(client_id, std::to_string(tax_year))] = std::move(summary);
}

void WebPaths::set_review_pages(const std::string& client_id, int tax_year, nlohmann::json pages) {
    std::lock_guard lock(backend_.mutex());
    pages_[year_key(client_id, std::to_string(tax_year))] = std::move(pages);
}

void WebPaths::set_review_notes(const std::string& client_id, int tax_year, nlohmann::json notes) {
    std::lock_guard lock(backend_.mutex());
    notes_[year_key(client_id, std::to_string(tax_year))] = std::move(notes);
}

void WebPaths::fail_run_log_posts(int count) {
    std::lock_guard lock(backend_.mutex());
    failing_run_log_posts_ = count;
}

std::vector<nlohmann::json> WebPaths::ratings() const {
    std::lock_guard lock(backend_.mutex());
    return ratings_;
}

std::vector<nlohmann::json> WebPaths::run_logs() const {
    std::lock_guard lock(backend_.mutex());
    return run_logs_;
}

std::optional<std::string> WebPaths::tax_software() const {
    std::lock_guard lock(backend_.mutex());
    return tax_software_;
}

std::vector<std::string> WebPaths::exported_notes(const std::string& client_id, int tax_year) const {
    std::lock_guard lock(backend_.mutex());
    const auto it = exported_.find(year_key(client_id, std::to_string(tax_year)));
    return it == exported_.end() ? std::vector<std::string>{} : it->second;
}

int WebPaths::reports(const std::string& client_id, int tax_year) const {
    std::lock_guard lock(backend_.mutex());
    const auto it = reports_.find(year_key(client_id, std::to_string(tax_year)));
    return it == reports_.end() ? 0 : it->second;
}

nlohmann::json WebPaths::snapshot() const {
    std::lock_guard lock(backend_.mutex());
    auto tickets = nlohmann::json::array();
    for (const auto& t : tickets_) tickets.push_back(ticket_json(t));
    return {{"tickets", tickets},
            {"logUploads", log_uploads_},
            {"ratings", ratings_},
            {"runLogs", run_logs_},
            {"exportedNotes", exported_},
            {"reports", reports_},
            {"taxSoftware", tax_software_ ? nlohmann::json(*tax_software_) : nlohmann::json()}};
}

void WebPaths::restore(const nlohmann::json& state) {
    std::lock_guard lock(backend_.mutex());
    tickets_.clear();
    for (const auto& t : state.value("tickets", nlohmann::json::array())) tickets_.push_back(ticket_of(t));
    log_uploads_ = state.value("logUploads", std::vector<nlohmann::json>{});
    ratings_ = state.value("ratings", std::vector<nlohmann::json>{});
    run_logs_ = state.value("runLogs", std::vector<nlohmann::json>{});
    exported_ = state.value("exportedNotes", decltype(exported_){});
    reports_ = state.value("reports", decltype(reports_){});
    const auto software = state.value("taxSoftware", nlohmann::json());
    tax_software_ = software.is_string() ? std::optional(software.get<std::string>()) : std::nullopt;
}

std::vector<SupportTicket> WebPaths::tickets() const {
    std::lock_guard lock(backend_.mutex());
    return tickets_;
}

std::vector<nlohmann::json> WebPaths::log_uploads() const {
    std::lock_guard lock(backend_.mutex());
    return log_uploads_;
}

}  // namespace lumenook::testing
