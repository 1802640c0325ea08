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

std::string text_of(const nlohmann::json& client, const char* key) {
    return client.contains(key) && client[key].is_string() ? client[key].get<std::string>() : std::string();
}

std::vector<std::string> split_ids(const std::string& text) {
    std::vector<std::string> ids;
    std::stringstream in(text);
    for (std::string id; std::getline(in, id, ',');) {
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

nlohmann::json ticket_json(const SupportTicket& ticket) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : ticket.files) {
        files.push_back({{"field", f.field}, {"filename", f.filename}, {"contentType", f.content_type}, {"size", f.size}});
    }
    return {{"message", ticket.message}, {"systemInfo", ticket.system_info}, {"files", files}};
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
            if (part.name == "message") ticket.message = body;
            else if (part.name == "system_info") ticket.system_info = nlohmann::json::parse(body, nullptr, false);
            else if (part.name == "screenshots" || part.name == "logs")
                ticket.files.push_back(SupportTicketPart{part.name, part.filename, part.content_type, body.size()});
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
        std::lock_guard lock(backend_.mutex());
        const auto it = users_.find(token);
        if (it != users_.end() && !backend_.is_revoked(token)) {
            if (user) *user = it->second;
            return true;
        }
    }
    reply_json(res, 401, {{"detail", "Invalid or expired token"}});
    return false;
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

std::vector<SupportTicket> WebPaths::tickets() const {
    std::lock_guard lock(backend_.mutex());
    return tickets_;
}

std::vector<nlohmann::json> WebPaths::log_uploads() const {
    std::lock_guard lock(backend_.mutex());
    return log_uploads_;
}

}  // namespace lumenook::testing
