#include "assets/embedded_assets.hpp"

#include <algorithm>
#include <utility>

#include "assets/brotli.hpp"

namespace lumenook_desktop_lib::assets {

namespace {

template <class Entry>
const Entry* find_key(std::span<const Entry> sorted, std::string_view key) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                     [](const Entry& entry, std::string_view k) { return entry.key < k; });
    return it != sorted.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
    const auto* entry = find_key(tables_.assets, key);
    if (entry == nullptr) return std::nullopt;
    return brotli_decompress(entry->stored);
}

std::vector<csp::CspDigest> EmbeddedAssets::csp_hashes(std::string_view page_key) const {
    std::vector<csp::CspDigest> out(tables_.script_digests.begin(), tables_.script_digests.end());
    if (const auto* page = find_key(tables_.page_digests, page_key)) {
        out.insert(out.end(), page->digests.begin(), page->digests.end());
    }
    return out;
}

std::string_view mime_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},      {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},        {".json", "application/json"}, {".map", "application/json"},
        {".png", "image/png"},       {".gif", "image/gif"},      {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},    {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},     {".woff2", "font/woff2"},   {".woff", "font/woff"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},
    };
    const auto slash = key.rfind('/');
    const auto dot = key.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    const auto extension = key.substr(dot);
    for (const auto& [ext, type] : types) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view path,
                                       const csp::ContentSecurityPolicy& policy) {
    const std::string key(path.empty() ? "/" : path);
    std::vector<std::string> candidates{key};
    if (!key.starts_with("/assets/")) {
        candidates.push_back(key + ".html");
        candidates.push_back(key.ends_with('/') ? key + "index.html" : key + "/index.html");
        candidates.emplace_back("/index.html");
    }
    for (const auto& candidate : candidates) {
        auto body = assets.get(candidate);
        if (!body) continue;
        ServedAsset served{candidate, std::string(mime_type_for(candidate)), std::move(*body)};
        if (served.mime_type == "text/html") {
            const auto digests = assets.csp_hashes(candidate);
            served.body = csp::with_policy_meta(served.body, csp::completed_policy_text(policy, digests));
        }
        return served;
    }
    return std::nullopt;
}

}  // namespace lumenook_desktop_lib::assets
