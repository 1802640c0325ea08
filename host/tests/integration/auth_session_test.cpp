// The sign-in session against the stand-in back end: password sign-in, refresh, the 401 rule,
// sign-out, device registration and the browser hand-off.
#include <fstream>
#include <future>
#include <thread>

#include <common/json.hpp>
#include <common/random.hpp>

#include "auth_fixture.hpp"
#include "commands/browser.hpp"
#include "commands/device.hpp"
#include "commands/http.hpp"
#include "lib.hpp"
#include "support/running_host.hpp"

namespace auth_test {
namespace {

namespace auth = lib::commands::auth;
using lib::AppErrorKind;
using lib::commands::Json;

TEST_F(AuthSessionTest, PasswordSignInStoresTheEnvelopeInItsKeyOrder) {
    auto result = login();
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ((*result)["result"], "Authenticated");

    const auto device_id = lib::auth_storage::stored_device_id(*auth_dat());
    ASSERT_TRUE(device_id);
    EXPECT_EQ(device_id->size(), 36u);
    const auto sent = paths->bodies("/api/desktop/auth/login/").at(0);
    EXPECT_EQ(sent["device_id"], *device_id);
    EXPECT_TRUE(sent["business_slug"].is_null());

    const auto record = stored();
    ASSERT_TRUE(record);
    const auto text = *credentials->get("desktop_auth");
    EXPECT_EQ(text, R"({"version":1,"access":")" + record->access + R"(","refresh":")" + record->refresh +
                        R"(","user_id":"user-1","business_id":"biz-1","business_slug":"acme","business_name":"Acme Tax",)"
                        R"("email":"preparer@example.com"})");

    const auto state = (*result)["authState"];
    EXPECT_EQ(state.dump(), Json::parse(R"({"isAuthenticated":true,"email":"preparer@example.com","businessSlug":"acme",)"
                                        R"("deviceId":")" + *device_id + R"(","userId":"user-1","businessId":"biz-1",)"
                                        R"("businessName":"Acme Tax","storageAvailable":true})")
                                .dump());
    EXPECT_TRUE(logged("desktop_login: success for preparer@example.com"));
}

TEST_F(AuthSessionTest, BusinessSelectionThenTheChosenBusinessSignsIn) {
    paths->add_user({"multi@example.com", "pw-multi", "user-2", {{"b-1", "one", "One LLC"}, {"b-2", "two", "Two LLC"}}});
    auto first = login("multi@example.com", "pw-multi");
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["result"], "BusinessSelectionRequired");
    EXPECT_EQ((*first)["businesses"].dump(), R"([{"slug":"one","name":"One LLC"},{"slug":"two","name":"Two LLC"}])");
    EXPECT_FALSE(stored());

    auto second = login("multi@example.com", "pw-multi", "two");
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["authState"]["businessId"], "b-2");
    EXPECT_TRUE(paths->registered_devices().empty());
}

TEST_F(AuthSessionTest, SignInAnswersOtherThanATokenPairStoreNothing) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::string expected;  // the result variant, or the error's display text
    };
    const std::vector<Case> cases = {
        {"bad password", 401, "{}", "Authentication failed: Invalid credentials"},
        {"denied", 403, "{}", "Authentication failed: Account access denied — check your role or plan"},
        {"other 2xx", 201, "{}", "Network error: Unexpected status code: 201"},
        {"server error", 502, "{}", "Network error: Unexpected status code: 502"},
        {"verification with tokens", 200,
         R"({"email_verification_required":true,"access_token":"a","refresh_token":"r"})",
         "EmailVerificationRequired:preparer@example.com"},
        {"selection list with a bad element", 300,
         R"({"businesses":[{"slug":"s","name":"N"},{"slug":"x"},7]})", "BusinessSelectionRequired:1"},
        {"selection without a list", 302, R"({"businesses":{}})", "BusinessSelectionRequired:0"},
        {"no refresh token", 200, R"({"access_token":"a"})", "Authentication failed: Missing refresh_token in response"},
        {"not JSON", 200, "<html>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.fail_next("/api/desktop/auth/login/", 1, {c.status, c.body});
        auto result = login();
        std::string got;
        if (!result) got = result.error().display();
        else if ((*result)["result"] == "EmailVerificationRequired") got = "EmailVerificationRequired:" + (*result)["email"].get<std::string>();
        else got = (*result)["result"].get<std::string>() + ":" + std::to_string((*result)["businesses"].size());
        if (c.expected.empty()) EXPECT_EQ(result.error().kind, AppErrorKind::Network);
        else EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(stored());
    }
}

TEST_F(AuthSessionTest, ARecordThatCannotBeStoredFailsTheSignIn) {
    // A device id of another JSON type is replaced by a new one before the request.
    auth_dat()->set("device_id", 5);
    credentials->corrupt_writes(true);
    auto result = login();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Store error: envelope readback mismatch");
    const auto warned = log->with_message("desktop_login: storing credentials failed after tokens were issued");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].field("err"), "Store error: envelope readback mismatch");
    EXPECT_FALSE(credentials->get("desktop_auth"));
    const auto device_id = lib::auth_storage::stored_device_id(*auth_dat());
    ASSERT_TRUE(device_id);
    EXPECT_TRUE(common::is_uuid(*device_id));
    EXPECT_EQ(paths->bodies("/api/desktop/auth/login/").at(0)["device_id"], *device_id);
}

TEST_F(AuthSessionTest, ARedirectIsNeverFollowedWithThePassword) {
    fake::FakeBackend redirecting;
    redirecting.server().Post("/api/desktop/auth/login/", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", redirecting.base_url() + "/collect");
        res.set_content("{}", "application/json");
    });
    redirecting.server().Post("/collect", [](const httplib::Request&, httplib::Response& res) {
        fake::reply_json(res, 200, {{"access_token", "a"}, {"refresh_token", "r"}});
    });
    redirecting.start();
    setenv("LUMENOOK_BACKEND_URL", redirecting.base_url().c_str(), 1);
    auto result = login();
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["result"], "BusinessSelectionRequired");
    EXPECT_EQ(redirecting.count("/collect"), 0u);
    EXPECT_FALSE(stored());
    redirecting.stop();
}

TEST_F(AuthSessionTest, ConcurrentTokenRequestsNearExpiryMakeOneRefresh) {
    paths->set_access_lifetime(std::chrono::seconds(200));
    ASSERT_TRUE(login());
    const auto before = stored()->access;
    paths->set_access_lifetime(std::chrono::hours(1));
    // The refresh is slowed so that the second caller arrives while the first one holds the lock.
    backend.delay("/api/desktop/auth/refresh/", std::chrono::milliseconds(200));

    auto a = std::async(std::launch::async, [&] { return auth::get_access_token(*app); });
    auto b = std::async(std::launch::async, [&] { return auth::get_access_token(*app); });
    const auto ta = a.get();
    const auto tb = b.get();
    ASSERT_TRUE(ta && tb);
    EXPECT_EQ(*ta, *tb);
    EXPECT_NE(*ta, before);
    EXPECT_EQ(backend.count("/api/desktop/auth/refresh/"), 1u);
    EXPECT_EQ(stored()->access, *ta);
    EXPECT_EQ(stored()->email, kEmail);  // a refresh keeps what it was not given
}

TEST_F(AuthSessionTest, RefreshOutcomesByStatus) {
    struct Case {
        const char* name;
        int status;
        std::string expected;
        bool record_kept;
    };
    const std::vector<Case> cases = {
        {"rejected 401", 401, "Authentication failed: Refresh token expired or revoked — please log in again", false},
        {"rejected 403", 403, "Authentication failed: Refresh token expired or revoked — please log in again", false},
        {"transient 500", 500, "Network error: Token refresh failed with status 500 Internal Server Error", true},
        {"unknown status", 599, "Network error: Token refresh failed with status 599 <unknown status code>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(login());
        backend.fail_next("/api/desktop/auth/refresh/", 1, {c.status, "{}"});
        auto result = auth::force_refresh_access_token(*app);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), c.expected);
        EXPECT_EQ(stored().has_value(), c.record_kept);
        EXPECT_EQ(auth::get_auth_state(*app).value()["isAuthenticated"], c.record_kept);
        EXPECT_TRUE(lib::auth_storage::stored_device_id(*auth_dat()));
    }
}

TEST_F(AuthSessionTest, SkipRulesOfTheRefresh) {
    ASSERT_TRUE(login());
    // Valid for an hour: the conditional refresh sends nothing and answers the unchanged state.
    auto state = auth::desktop_refresh_token(*app);
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["isAuthenticated"], true);
    EXPECT_EQ(backend.count("/api/desktop/auth/refresh/"), 0u);
    // Forced: always one request.
    const auto before = stored()->access;
    auto forced = auth::force_refresh_access_token(*app);
    ASSERT_TRUE(forced);
    EXPECT_NE(*forced, before);
    EXPECT_EQ(backend.count("/api/desktop/auth/refresh/"), 1u);
    // Signed out: both refreshes say so.
    ASSERT_TRUE(auth::desktop_logout(*app));
    EXPECT_EQ(auth::force_refresh_access_token(*app).error().display(), "Authentication failed: No refresh token stored");
    EXPECT_EQ(auth::get_access_token(*app).error().display(), "Authentication failed: Not authenticated");
}

TEST_F(AuthSessionTest, AuthorisedCallAnswered401RefreshesOnceAndResendsOnce) {
    struct Case {
        const char* name;
        int scripted_401s;
        int final_status;
        std::size_t sends;
    };
    const std::vector<Case> cases = {
        {"second answer succeeds", 1, 201, 2},
        {"second 401 is final", 2, 401, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(login());
        backend.clear_requests();
        const auto old_token = stored()->access;
        backend.fail_next("/api/desktop/devices/register/", c.scripted_401s, {401, R"({"detail":"expired"})"});
        auto request = common::json_request("POST", backend.base_url() + "/api/desktop/devices/register/", "{}");
        auto response = lib::commands::http::send_authorized(*app, request);
        ASSERT_TRUE(response) << response.error().display();
        EXPECT_EQ(response->status, c.final_status);
        const auto sends = backend.requests_to("/api/desktop/devices/register/");
        ASSERT_EQ(sends.size(), c.sends);
        EXPECT_EQ(sends[0].header("Authorization"), "Bearer " + old_token);
        EXPECT_EQ(sends[1].header("Authorization"), "Bearer " + stored()->access);
        EXPECT_EQ(backend.count("/api/desktop/auth/refresh/"), 1u);
    }
}

TEST_F(AuthSessionTest, SignOutClearsTheRecordWhateverTheBackEndSays) {
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(login());
        const auto refresh = stored()->refresh;
        if (status != 200) backend.fail_next("/api/desktop/auth/logout/", 1, {status, "{}"});
        backend.clear_requests();
        ASSERT_TRUE(auth::desktop_logout(*app));
        EXPECT_EQ(backend.count("/api/desktop/auth/logout/"), 1u);
        if (status == 200) {
            EXPECT_EQ(paths->bodies("/api/desktop/auth/logout/").back()["refresh_token"], refresh);
            EXPECT_FALSE(paths->is_live_refresh(refresh));
        }
        EXPECT_FALSE(credentials->get("desktop_auth"));
        const auto state = auth::get_auth_state(*app).value();
        EXPECT_EQ(state["isAuthenticated"], false);
        EXPECT_TRUE(state["email"].is_null());
        EXPECT_TRUE(state["deviceId"].is_string());  // sign-out keeps the device
    }
    // Signed out already: nothing is sent, and it still succeeds.
    backend.clear_requests();
    ASSERT_TRUE(auth::desktop_logout(*app));
    EXPECT_EQ(backend.count("/api/desktop/auth/logout/"), 0u);
    EXPECT_TRUE(logged("desktop_logout: tokens cleared"));
}

// A refresh is held open at the back end while the user signs out: the sign-out waits for it and asks
// the back end to revoke the token that refresh issued, so no refresh token stays valid.
TEST_F(AuthSessionTest, SignOutDuringARefreshRevokesTheRotatedToken) {
    ASSERT_TRUE(login());
    const auto old_refresh = stored()->refresh;
    backend.hold("/api/desktop/auth/refresh/");
    backend.hold("/api/desktop/auth/logout/");
    auto refreshing = std::async(std::launch::async, [&] { return auth::force_refresh_access_token(*app); });
    ASSERT_TRUE(backend.wait_until_held(1, std::chrono::seconds(10)));
    auto signing_out = std::async(std::launch::async, [&] { return auth::desktop_logout(*app); });
    // A sign-out that does not wait for the refresh reaches the back end now, with the old token.
    const bool sent_during_refresh = backend.wait_until_held(2, std::chrono::milliseconds(500));
    backend.release_held();
    ASSERT_TRUE(refreshing.get());
    ASSERT_TRUE(signing_out.get());
    EXPECT_FALSE(sent_during_refresh) << "the sign-out was sent while the refresh was under way";

    const auto refreshes = paths->bodies("/api/desktop/auth/refresh/");
    const auto logouts = paths->bodies("/api/desktop/auth/logout/");
    ASSERT_EQ(refreshes.size(), 1u);
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(refreshes[0]["refresh_token"], old_refresh);
    const auto revoked = logouts[0]["refresh_token"].get<std::string>();
    EXPECT_NE(revoked, old_refresh);
    for (const auto& token : paths->issued_tokens()) EXPECT_FALSE(paths->is_live_refresh(token)) << token;
    EXPECT_FALSE(stored());
}

TEST_F(AuthSessionTest, DeviceInfoAndRegistration) {
    namespace device = lib::commands::device;
    EXPECT_EQ(device::get_device_info(*app).value()["deviceId"], "unregistered");
    EXPECT_EQ(device::register_device(*app).error().display(), "Device error: Device not initialized — login first");

    ASSERT_TRUE(login());
    const auto id = *lib::auth_storage::stored_device_id(*auth_dat());
    auto registered = device::register_device(*app);
    ASSERT_TRUE(registered) << registered.error().display();
    EXPECT_EQ((*registered)["isRegistered"], true);
    EXPECT_EQ((*registered)["deviceId"], id);
    EXPECT_EQ(paths->registered_devices().at(0).dump(),
              R"({"app_version":"0.27.39","device_id":")" + id +
                  R"(","os":"windows","os_version":"unknown","schema_version":"1","sidecar_protocol_version":"1",)"
                  R"("supported_platforms":["drake_desktop"]})");
    EXPECT_EQ(device::get_device_info(*app).value()["isRegistered"], false);

    backend.fail_next("/api/desktop/devices/register/", 1, {409, "{}"});
    EXPECT_EQ(device::register_device(*app).error().display(), "Device error: Registration failed: 409 Conflict");
}

TEST_F(AuthSessionTest, BrowserHandOffSignsInOnTheThirdPoll) {
    clock->set_auto_advance(true);
    paths->complete_browser_sign_in_after(2, kEmail);
    const auto start = clock->now();

    auto result = auth::desktop_google_login(*app);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ((*result)["authState"]["email"], kEmail);
    EXPECT_EQ(clock->now() - start, std::chrono::seconds(6));

    const auto opened = desktop->opened();
    ASSERT_EQ(opened.size(), 1u);
    const auto claims = paths->bodies("/api/desktop/auth/google-claim/");
    ASSERT_EQ(claims.size(), 3u);
    const auto device_id = *lib::auth_storage::stored_device_id(*auth_dat());
    for (const auto& claim : claims) {
        EXPECT_EQ(claim["device_id"], device_id);
        EXPECT_EQ(opened[0], "https://app.lumenook.com/desktop-auth?device_id=" + device_id +
                                 "&state=" + claim["state"].get<std::string>());
    }
    for (const auto& claim : backend.requests_to("/api/desktop/auth/google-claim/")) {
        EXPECT_TRUE(claim.header("Authorization").empty());
    }
}

TEST_F(AuthSessionTest, BrowserHandOffSkipsOverFailedPolls) {
    clock->set_auto_advance(true);
    backend.fail_next("/api/desktop/auth/google-claim/", 2, {500, "{}"});
    paths->complete_browser_sign_in_after(0, kEmail);
    ASSERT_TRUE(auth::desktop_google_login(*app));
    EXPECT_EQ(backend.count("/api/desktop/auth/google-claim/"), 3u);
    EXPECT_EQ(log->with_message("desktop_google_login: unexpected status 500").size(), 2u);
}

TEST_F(AuthSessionTest, BrowserHandOffEndings) {
    clock->set_auto_advance(true);
    // Never completed: 90 claims, three minutes on the clock.
    const auto start = clock->now();
    EXPECT_EQ(auth::desktop_google_login(*app).error().display(),
              "Authentication failed: Google sign-in timed out — please try again");
    EXPECT_EQ(backend.count("/api/desktop/auth/google-claim/"), 90u);
    EXPECT_EQ(clock->now() - start, std::chrono::seconds(180));

    // Completed on another device.
    paths->complete_browser_sign_in_after(0, kEmail, "another-device");
    EXPECT_EQ(auth::desktop_google_login(*app).error().display(),
              "Authentication failed: Device mismatch during Google sign-in");

    // A hand-off page outside the allowed set is never opened.
    setenv("LUMENOOK_WEB_APP_URL", "https://evil.example", 1);
    backend.clear_requests();
    EXPECT_EQ(auth::desktop_google_login(*app).error().kind, AppErrorKind::Internal);
    EXPECT_EQ(backend.count("/api/desktop/auth/google-claim/"), 0u);
    EXPECT_FALSE(stored());
}

// The commands through the real start-up, setup hook and dispatcher.
TEST(AuthCommandsThroughTheHost, SignInAndOpenUrlAsThePageCallsThem) {
    const lib::test_support::TempFolder folder("lumenook-auth-host");
    const std::filesystem::path& dir = folder.path();
    auto clock = std::make_shared<common::ManualClock>();
    fake::FakeBackend backend;
    auto paths = std::make_shared<fake::AuthPaths>(clock);
    paths->add_user({kEmail, kPassword, "user-1", {{"biz-1", "acme", "Acme Tax"}}});
    fake::register_auth_paths(backend, paths);
    backend.start();
    setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);
    auto credentials = std::make_shared<lib::platform::MemoryCredentials>();
    {
        lib::testing::RunningHostOptions options;
        options.clock = clock;
        options.desktop.data_dir = dir;
        options.credentials = credentials;
        lib::testing::RunningHost host(std::move(options));
        ASSERT_TRUE(host.started());

        auto answer = host.call("desktop_login", Json{{"credentials", {{"email", kEmail}, {"password", kPassword}}}});
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["authState"]["isAuthenticated"], true);
        EXPECT_TRUE(credentials->get("desktop_auth"));

        auto missing = host.call("desktop_login", Json{{"credentials", {{"email", kEmail}}}});
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(missing.value, "invalid args `credentials` for command `desktop_login`: missing field `password`");

        auto refused = host.call("open_external_url", Json{{"url", "https://lumenook.com@evil.example/"}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value.dump(),
                  R"({"kind":"Internal","message":"Refusing to open disallowed URL: https://lumenook.com@evil.example/"})");
        auto opened = host.call("open_external_url", Json{{"url", "https://help.lumenook.com/drop"}});
        EXPECT_TRUE(opened.ok);
        EXPECT_EQ(host.desktop().opened(), std::vector<std::string>{"https://help.lumenook.com/drop"});
        EXPECT_EQ(host.exit(0), 0);
    }
    backend.stop();
    unsetenv("LUMENOOK_BACKEND_URL");
}

// Start-up with the credential store unreachable: the host runs on and says so.
TEST(AuthCommandsThroughTheHost, UnreachableCredentialStoreIsReportedNotFatal) {
    const lib::test_support::TempFolder folder("lumenook-auth-host");
    const std::filesystem::path& dir = folder.path();
    auto credentials = std::make_shared<lib::platform::MemoryCredentials>();
    credentials->set_unavailable("no session bus");
    auto log = lib::testing::LogCapture::install();
    {
        lib::testing::RunningHostOptions options;
        options.desktop.data_dir = dir;
        options.credentials = credentials;
        lib::testing::RunningHost host(std::move(options));
        ASSERT_TRUE(host.started());
        // The store is asked beside the setup: its warning comes once it has answered.
        ASSERT_TRUE(log->wait_for([](const auto& e) {
            return e.message == "Protected credential storage unavailable; auth-dependent startup skipped";
        }));
        const auto warned = log->with_message("Protected credential storage unavailable; auth-dependent startup skipped");
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].field("error"), "Protected credential storage is unavailable: no session bus");
        auto state = host.call("get_auth_state");
        ASSERT_TRUE(state.ok);
        EXPECT_EQ(state.value["isAuthenticated"], false);
        EXPECT_EQ(state.value["storageAvailable"], false);
    }
    lib::logging::set_sink(nullptr);
}

// An "auth.dat" that cannot be read stops start-up with the migration's message.
TEST(AuthCommandsThroughTheHost, UnreadableAuthDatStopsStartUp) {
    const lib::test_support::TempFolder folder("lumenook-auth-host");
    const std::filesystem::path& dir = folder.path();
    std::ofstream(dir / "auth.dat") << "[1]";
    {
        lib::platform::headless::HeadlessDesktop desktop({.data_dir = dir});
        common::TaskRuntime runtime(common::real_clock());
        lib::AppHandle app(desktop, runtime, {"lumenook_desktop"});
        const auto setup = lib::auth_storage::setup_auth_credentials(app, std::make_shared<lib::platform::MemoryCredentials>());
        ASSERT_FALSE(setup);
        EXPECT_EQ(setup.error(), "auth credential migration failed: Legacy auth store error: failed to parse " +
                                     (dir / "auth.dat").string() + ": not a JSON object");
    }
    {
        lib::testing::RunningHostOptions options;
        options.desktop.data_dir = dir;
        lib::testing::RunningHost host(std::move(options));
        EXPECT_FALSE(host.started());
        EXPECT_EQ(host.exit(0), 101);
    }
}

}  // namespace
}  // namespace auth_test
