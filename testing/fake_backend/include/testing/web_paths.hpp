#pragma once
// The paths the web front end calls itself (through its request builder, with the host's token): the
// signed-in user check, device health, feature flags, the support ticket and log telemetry, the
// client list (with QuikPass readiness), the home briefing's decisions, review mode (summary, pages,
// notes, the 1040 analysis, the report), run ratings, run logs and the firm's tax-software switch.
// A bearer token is valid when a test has signed a web user in under it, or when it is a live access
// token the sign-in paths issued to an account accepted here (the host's own sign-in, as the page
// meets it: the same tokens on the desktop and the web paths).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/auth_paths.hpp"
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
    // Live access tokens `auth` issued to `email` are accepted too; `user` answers their token check,
    // with the "email" and the "business" ({"slug", "name"}) of the token's sign-in. One `auth` serves
    // every accepted account.
    void accept_account(std::shared_ptr<AuthPaths> auth, const std::string& email, nlohmann::json user);
    void set_feature_flags(nlohmann::json flags);
    // Clients of the list: {"id", "firstName", "lastName", "email", "taxYear", ...}.
    void add_client(nlohmann::json client);
    void set_ticket_mode(SupportMode mode);
    void set_logs_mode(SupportMode mode);
    // Decisions of the home briefing: {"id", "clientId", "actionText", "actionType", "platform", ...}.
    void add_decision(nlohmann::json decision);
    // The review summary of a client's tax year; none answers 404.
    void set_review_summary(const std::string& client_id, int tax_year, nlohmann::json summary);
    // Review pages and notes of a client's tax year.
    void set_review_pages(const std::string& client_id, int tax_year, nlohmann::json pages);
    void set_review_notes(const std::string& client_id, int tax_year, nlohmann::json notes);
    // The next N run-log posts answer 503.
    void fail_run_log_posts(int count);

    // Answers 401 and false unless the request carries a signed-in web user's token (its user in `user`).
    bool authorised(const httplib::Request& req, httplib::Response& res, nlohmann::json* user = nullptr) const;

    std::vector<SupportTicket> tickets() const;
    std::vector<nlohmann::json> log_uploads() const;
    std::vector<nlohmann::json> ratings() const;
    // Each {"runId", "timestepId", "logs"} in arrival order.
    std::vector<nlohmann::json> run_logs() const;
    std::optional<std::string> tax_software() const;
    // Note ids reported as written into Drake, and the reports generated, per "client:year".
    std::vector<std::string> exported_notes(const std::string& client_id, int tax_year) const;
    int reports(const std::string& client_id, int tax_year) const;

    // What requests changed (tickets, log uploads, ratings, run logs, notes written into Drake,
    // reports, pages marked done, the tax software), as JSON, and back: restore() replaces it.
    nlohmann::json snapshot() const;
    void restore(const nlohmann::json& state);

private:
    FakeBackend& backend_;
    std::map<std::string, nlohmann::json> users_;
    std::shared_ptr<AuthPaths> auth_;
    std::map<std::string, nlohmann::json> accounts_;  // accepted accounts' users by e-mail
    nlohmann::json flags_ = nlohmann::json::object();
    std::vector<nlohmann::json> clients_;
    SupportMode ticket_mode_ = SupportMode::Accept;
    SupportMode logs_mode_ = SupportMode::Accept;
    std::vector<SupportTicket> tickets_;
    std::vector<nlohmann::json> log_uploads_;
    std::vector<nlohmann::json> decisions_;
    std::map<std::string, nlohmann::json> summaries_;  // by "client:year"
    std::map<std::string, nlohmann::json> pages_;
    std::map<std::string, nlohmann::json> notes_;
    std::map<std::string, std::vector<std::string>> exported_;
    std::map<std::string, int> reports_;
    std::map<std::string, int> analysis_reads_;  // reads since the analysis started; completes on the second
    std::vector<nlohmann::json> ratings_;
    std::vector<nlohmann::json> run_logs_;
    int failing_run_log_posts_ = 0;
    std::optional<std::string> tax_software_;
};

}  // namespace lumenook::testing
