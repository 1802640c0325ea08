#pragma once
// The content security policy every page of the application origin runs under: its text, its
// completion with the script digests of the embedded front end, and how it travels with an HTML answer.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::csp {

enum class DigestKind { Script, Style };

// One digest source: "'sha256-" + 44 Base64 characters + "'".
struct CspDigest {
    DigestKind kind = DigestKind::Script;
    std::string_view source;
};

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

// Directives in their written order.
using ContentSecurityPolicy = std::vector<CspDirective>;

// Directives separated by "; ", name and sources by single spaces, nothing after the last.
std::string policy_text(const ContentSecurityPolicy& policy);

// Appends the digests to "script-src" (in order); every other directive, "style-src" above all,
// stays as written: a digest there would make browsers ignore its 'unsafe-inline'.
std::string completed_policy_text(ContentSecurityPolicy policy, std::span<const CspDigest> digests);

// The policy for pages whose back end is `backend_base_url` (http or https): when its host is a
// loopback address (a back end on this machine, as in development), "connect-src" also names its
// origin and the matching socket origin; for any other address the policy is returned unchanged, so
// that pointing the host elsewhere never widens what its pages may reach.
ContentSecurityPolicy with_loopback_backend(ContentSecurityPolicy policy, std::string_view backend_base_url);

// The digest source of some bytes: "'sha256-" + Base64(SHA-256) + "'"; the provider's failure otherwise.
tl::expected<std::string, std::string> sha256_source(std::string_view bytes);

// The texts of the inline script elements of a page (those without a src attribute), in document
// order, exactly as written between the opening and the closing tag.
std::vector<std::string> inline_script_texts(std::string_view html);

// The page with the policy as a <meta http-equiv> element placed before anything that can run: right
// after the <head> tag, or right after the doctype when a script would come before the head.
std::string with_policy_meta(std::string_view html, std::string_view policy);

}  // namespace lumenook_desktop_lib::csp
