// Pure rules of the sign-in session: token expiry, the browser allow-list, the back-end address and
// the hand-off page address.
#include <gtest/gtest.h>

#include <cstdlib>

#include <testing/auth_paths.hpp>

#include "commands/auth.hpp"
#include "commands/browser.hpp"
#include "commands/device.hpp"
#include "commands/http.hpp"

namespace {

namespace lib = lumenook_desktop_lib;
namespace auth = lib::commands::auth;
using lumenook::testing::AuthPaths;

TEST(AccessTokenExpiry, RefreshUnlessExpMoreThan300SecondsAhead) {
    const std::int64_t now = 1'800'000'000;
    const lumenook::common::SystemTime at{std::chrono::seconds(now)};
    struct Case {
        const char* name;
        std::string token;
        bool refresh;
    };
    const std::vector<Case> cases = {
        {"exactly 300 ahead", AuthPaths::make_access_token(now + 300), true},
        {"301 ahead", AuthPaths::make_access_token(now + 301), false},
        {"an hour ahead, two parts only", AuthPaths::make_access_token(now + 3600).substr(
                                              0, AuthPaths::make_access_token(now + 3600).rfind('.')),
         false},
        {"already expired", AuthPaths::make_access_token(now - 10), true},
        {"no dots", "opaque-token", true},
        {"padded payload", "h.eyJleHAiOjE5MDAwMDAwMDB9=.s", true},
        {"payload not JSON", "h." + std::string("bm90IGpzb24") + ".s", true},
        {"exp a fraction", AuthPaths::make_token_with_payload(R"({"exp":1.5e10})"), true},
        {"exp above the signed range", AuthPaths::make_token_with_payload(R"({"exp":18446744073709551615})"), true},
        {"exp a string", AuthPaths::make_token_with_payload(R"({"exp":"1900000000"})"), true},
        {"payload an array", AuthPaths::make_token_with_payload("[1]"), true},
        {"unpadded tail group", "h.eyJleHAiOjE5MDAwMDAwMDB9IA.s", false},
        {"non-zero trailing bits", "h.eyJleHAiOjE5MDAwMDAwMDB9IB.s", true},
        {"a lone last character", "h.eyJleHAiOjE5MDAwMDAwMDB9I.s", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auth::access_token_needs_refresh(c.token, at), c.refresh);
    }
}

TEST(BrowserAllowList, OnlyTheProductsHttpsDomainsAndLocalhost) {
    const std::vector<std::string> domains = {"lumenook.com", "lumenook.app", "lumenook.io"};
    struct Case {
        const char* url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://lumenook.com", true},
        {"https://lumenook.app:8443/desktop-auth?x=1", true},
        {"https://app.lumenook.io/path#frag", true},
        {"http://localhost", true},
        {"http://localhost:5173/callback", true},
        {"http://localhost/", true},
        {"http://localhost.evil.example", false},
        {"http://localhost?x", false},
        {"https://lumenook.com.evil.example/", false},
        {"https://evillumenook.com/", false},
        {"https://Lumenook.com/", false},
        {"HTTPS://lumenook.com/", false},
        {"http://lumenook.com/", false},
        {"https://evil.example/?next=https://lumenook.com", false},
        {"https://evil.example/lumenook.com", false},
        {"https://short", false},
        {"", false},
        // The host a browser would actually visit is not the one before "@" or around a backslash.
        {"https://lumenook.com@evil.example/", false},
        {"https://lumenook.com:443@evil.example/", false},
        {"https://user:pw@app.lumenook.com/", false},
        {"http://localhost:80@evil.example/", false},
        {"http://localhost@evil.example", false},
        {"https://evil.example\\.lumenook.com/", false},
        {"https://evil.example\\@lumenook.com/", false},
        {"https://lumenook.com:notaport/", false},
        {"https://evil.example%2f.lumenook.com/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(lib::commands::browser::is_allowed_browser_url(c.url, domains), c.allowed);
    }
}

// What follows an allowed host is handed to the browser or the shell as it stands: anything a URL
// parser would write differently (a character it would escape, a segment it would resolve, a port it
// would refuse or drop) is refused rather than passed on.
TEST(BrowserAllowList, OnlyCanonicalUrlsAreOpened) {
    const std::vector<std::string> domains = {"lumenook.com"};
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://help.lumenook.com/drop?topic=how-it-works&lang=en#start", true},
        {"https://lumenook.com/a%20b/c~d_e-f.g", true},
        {"https://lumenook.com:8443/", true},
        {"http://localhost:5173/callback?code=a%2Fb", true},
        {"https://lumenook.com/\r\nX-Injected: 1", false},
        {"https://lumenook.com/a\nb", false},
        {"https://lumenook.com/\"onload=\"x", false},
        {"https://lumenook.com/?q='x'", false},
        {"https://lumenook.com/a b", false},
        {"https://lumenook.com/a\tb", false},
        {std::string("https://lumenook.com/a\0b", 24), false},
        {"https://lumenook.com/<script>", false},
        {"https://lumenook.com/a\\b", false},
        {"https://lumenook.com/caf\xc3\xa9", false},
        {"https://lumenook.com/%zz", false},
        {"https://lumenook.com/%4", false},
        {"https://lumenook.com:99999999999/", false},
        {"https://lumenook.com:65536/", false},
        {"https://lumenook.com:0/", false},
        {"https://lumenook.com:08443/", false},
        {"https://lumenook.com:/", false},
        {"https://lumenook.com:443/", false},
        {"http://localhost:80/", false},
        {"https://lumenook.com./", false},
        {"https://app..lumenook.com/", false},
        {"https://-app.lumenook.com/", false},
        {"https://lumenook.com/a/../../etc", false},
        {"https://lumenook.com/a/./b", false},
        {"https://lumenook.com/%2e%2e/x", false},
        {"https://lumenook.com?x=1", false},
        {"https://lumenook.com#top", false},
        {"https://lumenook.com/#a#b", false},
        {"https:/lumenook.com/", false},
        {"javascript://lumenook.com/%0aalert(1)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(lib::commands::browser::is_allowed_browser_url(c.url, domains), c.allowed);
    }
}

TEST(BrowserAllowList, TheDomainsAreASetting) {
    unsetenv("LUMENOOK_WEB_DOMAINS");
    EXPECT_EQ(lib::commands::browser::web_domains(), (std::vector<std::string>{"lumenook.com", "lumenook.app", "lumenook.io"}));
    setenv("LUMENOOK_WEB_DOMAINS", "example.test,,staging.example.test", 1);
    EXPECT_EQ(lib::commands::browser::web_domains(), (std::vector<std::string>{"example.test", "staging.example.test"}));
    unsetenv("LUMENOOK_WEB_DOMAINS");
}

TEST(BackendAddress, HttpsOrLoopbackHttpTakenVerbatim) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> base;  // none: refused
    };
    const std::vector<Case> cases = {
        {std::nullopt, "https://api.lumenook.com"},
        {"https://staging.example.test/", "https://staging.example.test/"},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
        {"http://localhost:9000", "http://localhost:9000"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://backend.example.test", std::nullopt},
        {"http://127.0.0.1.evil.example", std::nullopt},
        {"http://localhost@evil.example", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        if (c.value) setenv("LUMENOOK_BACKEND_URL", c.value->c_str(), 1);
        else unsetenv("LUMENOOK_BACKEND_URL");
        const auto base = lib::commands::http::backend_base_url();
        if (c.base) {
            ASSERT_TRUE(base) << base.error().display();
            EXPECT_EQ(*base, *c.base);
        } else {
            EXPECT_FALSE(base);
        }
    }
    unsetenv("LUMENOOK_BACKEND_URL");
}

TEST(HandOffPage, DeviceIdAndStateArePercentEncoded) {
    EXPECT_EQ(auth::handoff_page_address("https://app.lumenook.com", "0b7c-x", "s1"),
              "https://app.lumenook.com/desktop-auth?device_id=0b7c-x&state=s1");
    EXPECT_EQ(auth::handoff_page_address("https://app.lumenook.com", "a&state=evil#", "s 1"),
              "https://app.lumenook.com/desktop-auth?device_id=a%26state%3Devil%23&state=s%201");
}

TEST(DeviceFacts, ComputerNameIsTrimmedOrNone) {
    namespace device = lib::commands::device;
    setenv("COMPUTERNAME", "  PREP-01 \t", 1);
    EXPECT_EQ(device::computer_name(), "PREP-01");
    setenv("COMPUTERNAME", "   ", 1);
    EXPECT_EQ(device::computer_name(), std::nullopt);
    EXPECT_TRUE(device::device_info("id", false)["computerName"].is_null());
    unsetenv("COMPUTERNAME");
    EXPECT_EQ(device::computer_name(), std::nullopt);
}

}  // namespace
