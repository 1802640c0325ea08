#pragma once
// Sign-in paths of the stand-in back end: password sign-in (with business selection and e-mail
// verification), token refresh with rotation, the browser hand-off claim, sign-out and device
// registration. Access tokens are "header.payload.signature" texts whose payload carries "exp"; the
// test decides how far ahead of its clock that lies.
//
// Rotation: every refresh answers a new pair. A live refresh token, exchanged once, gives a new pair
// and is retired. A retired token presented again, from the same device, as long as the pair it gave
// has not been used (neither its access token accepted nor its refresh token exchanged nor signed
// out), gives another new pair, and the unused one is revoked: a caller that died before it could keep
// the answer is not signed out for good, and only one pair of the sign-in is ever live. Once the new
// pair is in use, the retired token is refused like any unknown one.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <common/clock.hpp>
#include <nlohmann/json.hpp>

#include "testing/fake_backend.hpp"

namespace lumenook::testing {

struct FakeBusiness {
    std::string id;
    std::string slug;
    std::string name;
};

struct FakeUser {
    std::string email;
    std::string password;
    std::string user_id;
    std::vector<FakeBusiness> businesses;  // more than one: the sign-in asks to choose
    bool email_verified = true;
};

struct IssuedPair {
    std::string access;
    std::string refresh;
};

// Whom a live access token was issued to.
struct AccessGrant {
    std::string email;
    FakeBusiness business;
};

class AuthPaths {
public:
    // `clock` is read for the "exp" of new access tokens and for expiry checks of bearer tokens.
    explicit AuthPaths(std::shared_ptr<common::Clock> clock);

    void add_user(FakeUser user);
    // Access tokens issued from now on expire this long after the clock's system time.
    void set_access_lifetime(std::chrono::seconds lifetime);
    // Rotate the user's business on the next refresh (a tenant change seen from the host).
    void set_refresh_business(const std::string& email, std::optional<FakeBusiness> business);

    // A token pair for `email`'s first business, as a sign-in would issue it.
    IssuedPair issue_pair(const std::string& email);
    // An access token with the given "exp" (seconds since 1970), or with a payload of the test's own.
    static std::string make_access_token(std::int64_t exp);
    static std::string make_token_with_payload(const std::string& payload_text);

    // The browser side of the hand-off: the sign-in for `state` was completed in the browser by
    // `email` on `device_id`. The next claim for that state gets the pair (or 403 for another device).
    void complete_browser_sign_in(const std::string& state, const std::string& device_id, const std::string& email);
    // For tests that cannot see the state value: the claims are answered 404 `after_claims` times,
    // then the browser sign-in of `email` counts as completed for the next claim's state, on that
    // claim's device or on `device_id` when given.
    void complete_browser_sign_in_after(int after_claims, const std::string& email,
                                        std::optional<std::string> device_id = std::nullopt);

    // For other path families: true when the request carries a live, unexpired access token (a use of
    // the pair it belongs to); else answers 401.
    bool check_access(const httplib::Request& req, httplib::Response& res);
    // The account and business of a live, unexpired access token (a use of its pair, as above); none
    // for any other text.
    std::optional<AccessGrant> grant_of(const std::string& access_token);

    bool is_live_refresh(const std::string& refresh) const;
    std::size_t refreshes() const;
    // Every access and refresh token issued so far (a test checks that none reached a log line).
    std::vector<std::string> issued_tokens() const;
    std::vector<nlohmann::json> registered_devices() const;
    // The JSON bodies these paths received at `path`, in order (the core's request log is written
    // before a request's body has been read).
    std::vector<nlohmann::json> bodies(const std::string& path) const;

    // What requests changed, as JSON (live sessions and access tokens, retired refresh tokens, devices,
    // the token counter), and back: restore() replaces that state. The users stay as added.
    nlohmann::json snapshot() const;
    void restore(const nlohmann::json& state);

private:
    friend void register_auth_paths(FakeBackend&, const std::shared_ptr<AuthPaths>&);
    struct Session {
        std::string email;
        FakeBusiness business;
        std::string device_id;
    };
    struct Completion {
        std::string device_id;
        std::string email;
    };
    struct Grant {
        std::int64_t exp = 0;
        AccessGrant to;
    };
    // A rotated-out refresh token: the pair its last exchange gave and that answer, until the pair is used.
    struct Retired {
        std::string device_id;
        IssuedPair successor;
        nlohmann::json answer;
    };
    IssuedPair issue_locked(const std::string& email, const FakeBusiness& business, const std::string& device_id);
    // The grant of a live access token, under mu_; its pair counts as used from now on.
    const Grant* use_access_locked(const std::string& token);
    // Retired tokens whose successor pair holds `token` can no longer be replayed.
    void forget_retired_before_locked(const std::string& token);
    nlohmann::json pair_answer(const IssuedPair& pair, const FakeUser& user, const FakeBusiness& business) const;

    void login(const httplib::Request& req, httplib::Response& res);
    void refresh(const httplib::Request& req, httplib::Response& res);
    void claim(const httplib::Request& req, httplib::Response& res);
    void logout(const httplib::Request& req, httplib::Response& res);
    void register_device(const httplib::Request& req, httplib::Response& res);

    std::shared_ptr<common::Clock> clock_;
    mutable std::mutex mu_;
    std::chrono::seconds lifetime_{3600};
    std::map<std::string, FakeUser> users_;
    std::map<std::string, std::optional<FakeBusiness>> refresh_business_;
    std::map<std::string, Session> refresh_sessions_;  // live refresh token → session
    std::map<std::string, Grant> access_;              // issued access token → its expiry and account
    std::map<std::string, Retired> retired_;           // rotated-out refresh token → its exchange
    std::map<std::string, Completion> completions_;    // hand-off state → browser completion
    struct PendingCompletion {
        int remaining_404;
        std::string email;
        std::optional<std::string> device_id;
    };
    std::optional<PendingCompletion> pending_completion_;
    std::vector<nlohmann::json> devices_;
    std::vector<std::string> issued_;
    std::vector<std::pair<std::string, nlohmann::json>> bodies_;
    nlohmann::json receive(const httplib::Request& req);
    std::size_t refreshes_ = 0;
    std::uint64_t counter_ = 0;
};

// Registers the sign-in and device paths on `backend` (before start()).
void register_auth_paths(FakeBackend& backend, const std::shared_ptr<AuthPaths>& paths);

}  // namespace lumenook::testing
