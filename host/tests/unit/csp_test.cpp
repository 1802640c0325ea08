#include <gtest/gtest.h>

#include "csp/csp.hpp"

namespace csp = lumenook_desktop_lib::csp;

TEST(ContentSecurityPolicy, DigestsCompleteOnlyTheScriptDirective) {
    const csp::ContentSecurityPolicy policy = {
        {"default-src", {"'self'"}}, {"script-src", {"'self'", "https://js.example"}}, {"style-src", {"'self'", "'unsafe-inline'"}}};
    const std::vector<csp::CspDigest> digests = {{csp::DigestKind::Script, "'sha256-one'"},
                                                      {csp::DigestKind::Style, "'sha256-style'"},
                                                      {csp::DigestKind::Script, "'sha256-two'"}};
    EXPECT_EQ(csp::policy_text(policy),
              "default-src 'self'; script-src 'self' https://js.example; style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(csp::completed_policy_text(policy, digests),
              "default-src 'self'; script-src 'self' https://js.example 'sha256-one' 'sha256-two'; "
              "style-src 'self' 'unsafe-inline'");
}

TEST(ContentSecurityPolicy, Sha256SourceIsFiftyThreeCharacters) {
    EXPECT_EQ(csp::sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(csp::sha256_source("alert(1)").value().size(), 53u);
}

TEST(ContentSecurityPolicy, InlineScriptTextsSkipScriptsWithASource) {
    struct Case {
        std::string html;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"<head><script>\n  a();\n</script><script src=\"/x.js\"></script><SCRIPT type=\"text/javascript\">b()</SCRIPT></head>",
         {"\n  a();\n", "b()"}},
        {"<script type=\"module\" crossorigin src=\"/assets/index.js\"></script>", {}},
        {"<script data-src=\"x\">c()</script><scripts>not a script</scripts>", {"c()"}},
        {"<script>unterminated", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(csp::inline_script_texts(c.html), c.texts);
    }
}

TEST(ContentSecurityPolicy, MetaElementComesBeforeAnythingThatRuns) {
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'self' &quot;x&quot;\">";
    struct Case {
        std::string html;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<!doctype html><html lang=\"en\"><head class=\"a\"><script>x</script></head></html>",
         "<!doctype html><html lang=\"en\"><head class=\"a\">" + meta + "<script>x</script></head></html>"},
        {"<!DOCTYPE html><script>early()</script><head></head>",
         "<!DOCTYPE html>" + meta + "<script>early()</script><head></head>"},
        {"<header>no head</header>", meta + "<header>no head</header>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(csp::with_policy_meta(c.html, "script-src 'self' \"x\""), c.expected);
    }
}

TEST(ContentSecurityPolicy, OnlyALoopbackBackEndWidensWhatPagesMayConnectTo) {
    const csp::ContentSecurityPolicy shipped = {
        {"default-src", {"'self'"}}, {"connect-src", {"'self'", "https://api.lumenook.com", "wss://api.lumenook.com"}}};
    const auto connect_sources = [&](std::string_view base) {
        const auto widened = csp::with_loopback_backend(shipped, base);
        EXPECT_EQ(widened[0].sources, shipped[0].sources) << "only connect-src changes";
        return widened[1].sources;
    };
    struct Case {
        std::string base;
        std::vector<std::string> added;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:41234", {"http://127.0.0.1:41234", "ws://127.0.0.1:41234"}},
        {"https://localhost:8443/api", {"https://localhost:8443", "wss://localhost:8443"}},
        {"http://[::1]:9000", {"http://[::1]:9000", "ws://[::1]:9000"}},
        {"http://127.0.0.1", {"http://127.0.0.1", "ws://127.0.0.1"}},
        // Anything that is not a loopback host leaves the shipped policy as it is.
        {"https://api.lumenook.com", {}},
        {"https://staging.example.com", {}},
        {"http://192.168.1.20:8000", {}},
        {"ftp://127.0.0.1:21", {}},
        {"http://127.0.0.1:80; script-src *", {}},
        {"http://user@127.0.0.1:80", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto expected = shipped[1].sources;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(connect_sources(c.base), expected);
    }
    // A source the policy already names is not repeated.
    const csp::ContentSecurityPolicy with_loopback = {{"connect-src", {"http://127.0.0.1:5000"}}};
    EXPECT_EQ(csp::with_loopback_backend(with_loopback, "http://127.0.0.1:5000")[0].sources,
              (std::vector<std::string>{"http://127.0.0.1:5000", "ws://127.0.0.1:5000"}));
}
