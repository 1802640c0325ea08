#pragma once
// The paths the web front end calls itself (through its request builder, with the host's token): the
// signed-in user check, device health, feature flags, the support ticket and log telemetry, and the
// client list. A bearer token is valid when a test has signed a web user in under it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_backend.hpp"

namespace lumenook::testing {

// How the support paths answer: accept, or refuse with 401, 403 or 503.
enum class SupportMode { Accept, Unauthorized, Forbidden, Unavailable };

struct SupportTicketPart {
    std::string field;      // "screenshots" or "logs"
    std::string filename;
    std::string content_type;
    std::size_t size = 0;
};

struct SupportTicket {
    std::string message;
    nlohmann::json system_info;
    std::vector<SupportTicketPart> files;  // in the order the request carried them
};

class WebPaths {
public:
    explicit WebPaths(FakeBackend& backend);

    // `user` answers the token check for requests carrying `access_token`.
    void sign_in_web_user(const std::string& access_token, nlohmann::json user);
    void set_feature_flags(nlohmann::json flags);
    // Clients of the list: {"id", "firstName", "lastName", "email", "taxYear", ...}.
    void add_client(nlohmann::json client);
    void set_ticket_mode(SupportMode mode);
    void set_logs_mode(SupportMode mode);

    std::vector<SupportTicket> tickets() const;
    std::vector<nlohmann::json> log_uploads() const;

private:
    bool authorised(const httplib::Request& req, httplib::Response& res, nlohmann::json* user = nullptr) const;

    FakeBackend& backend_;
    std::map<std::string, nlohmann::json> users_;
    nlohmann::json flags_ = nlohmann::json::object();
    std::vector<nlohmann::json> clients_;
    SupportMode ticket_mode_ = SupportMode::Accept;
    SupportMode logs_mode_ = SupportMode::Accept;
    std::vector<SupportTicket> tickets_;
    std::vector<nlohmann::json> log_uploads_;
};

}  // namespace lumenook::testing
