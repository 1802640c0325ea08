#include "csp/csp.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include <common/base64.hpp>
#include <common/digest.hpp>

#include "web_address.hpp"

namespace lumenook_desktop_lib::csp {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Position of the next start tag `<name` (followed by white space, '>' or '/') at or after `from`.
std::optional<std::size_t> find_start_tag(const std::string& lowered, std::string_view name, std::size_t from) {
    const std::string open = "<" + std::string(name);
    for (auto at = lowered.find(open, from); at != std::string::npos; at = lowered.find(open, at + 1)) {
        const auto next = at + open.size();
        if (next >= lowered.size()) return std::nullopt;
        const char c = lowered[next];
        if (c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c))) return at;
    }
    return std::nullopt;
}

// True when the lowered start tag names the attribute (white space before it, '=' after it).
bool has_attribute(std::string_view tag, std::string_view name) {
    for (auto at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
        auto next = at + name.size();
        while (next < tag.size() && std::isspace(static_cast<unsigned char>(tag[next]))) ++next;
        if (next < tag.size() && tag[next] == '=') return true;
    }
    return false;
}

std::string attribute_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string policy_text(const ContentSecurityPolicy& policy) {
    std::string out;
    for (const auto& directive : policy) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

std::string completed_policy_text(ContentSecurityPolicy policy, std::span<const CspDigest> digests) {
    for (auto& directive : policy) {
        if (directive.name != "script-src") continue;
        for (const auto& digest : digests) {
            if (digest.kind == DigestKind::Script) directive.sources.emplace_back(digest.source);
        }
    }
    return policy_text(policy);
}

ContentSecurityPolicy with_loopback_backend(ContentSecurityPolicy policy, std::string_view backend_base_url) {
    const auto address = web_address::parse_web_address(backend_base_url);
    if (!address || (address->scheme != "http" && address->scheme != "https") ||
        !web_address::is_loopback_host(address->host)) {
        return policy;
    }
    // The address's parts are plain host-name characters and digits only, so they cannot add a
    // source or a directive of their own.
    const std::string authority = address->host + (address->port && !address->port->empty() ? ":" + *address->port : "");
    const std::string socket_scheme = address->scheme == "https" ? "wss" : "ws";
    for (auto& directive : policy) {
        if (directive.name != "connect-src") continue;
        for (const auto& origin : {address->scheme + "://" + authority, socket_scheme + "://" + authority}) {
            if (std::find(directive.sources.begin(), directive.sources.end(), origin) == directive.sources.end())
                directive.sources.push_back(origin);
        }
    }
    return policy;
}

tl::expected<std::string, std::string> sha256_source(std::string_view bytes) {
    const auto digest = lumenook::common::digest_of(lumenook::common::DigestAlgorithm::Sha256, bytes);
    if (!digest) return tl::unexpected(digest.error());
    return "'sha256-" + lumenook::common::base64_encode(*digest) + "'";
}

std::vector<std::string> inline_script_texts(std::string_view html) {
    const std::string lowered = lower(html);
    std::vector<std::string> texts;
    std::size_t from = 0;
    while (auto open = find_start_tag(lowered, "script", from)) {
        const auto tag_end = lowered.find('>', *open);
        if (tag_end == std::string::npos) break;
        const auto close = lowered.find("</script", tag_end + 1);
        if (close == std::string::npos) break;
        const std::string_view tag(lowered.data() + *open, tag_end - *open);
        if (!has_attribute(tag, "src")) texts.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
        from = close + 1;
    }
    return texts;
}

std::string with_policy_meta(std::string_view html, std::string_view policy) {
    const std::string lowered = lower(html);
    const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + attribute_escaped(policy) + "\">";
    std::size_t at = 0;
    const auto head = find_start_tag(lowered, "head", 0);
    const auto script = find_start_tag(lowered, "script", 0);
    if (head && (!script || *script > *head)) {
        at = lowered.find('>', *head);
        at = at == std::string::npos ? html.size() : at + 1;
    } else if (lowered.starts_with("<!doctype")) {
        const auto end = lowered.find('>');
        at = end == std::string::npos ? html.size() : end + 1;
    }
    std::string out;
    out.reserve(html.size() + meta.size());
    out.append(html.substr(0, at)).append(meta).append(html.substr(at));
    return out;
}

}  // namespace lumenook_desktop_lib::csp
