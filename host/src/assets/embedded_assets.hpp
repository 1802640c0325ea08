#pragma once
// The web front end the host carries inside the program: every file of the front end's desktop build,
// Brotli-compressed and looked up by its URL path, with the script digests that complete the content
// security policy. Built at build time, read-only at run time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "csp/csp.hpp"

namespace lumenook_desktop_lib::assets {

// One stored file: its key ("/index.html", "/assets/index-AbCd1234.js") and its compressed bytes.
struct StoredAsset {
    std::string_view key;
    std::span<const std::uint8_t> stored;
};

struct PageDigests {
    std::string_view key;
    std::span<const csp::CspDigest> digests;
};

// The tables the build step generates; both key lists sorted by byte order.
struct AssetTables {
    std::span<const StoredAsset> assets;
    std::span<const csp::CspDigest> script_digests;
    std::span<const PageDigests> page_digests;
};

class EmbeddedAssets {
public:
    explicit EmbeddedAssets(AssetTables tables) : tables_(tables) {}

    // The decompressed bytes, produced afresh; none when the key is absent or its bytes do not
    // decompress.
    std::optional<std::string> get(std::string_view key) const;

    // Every (key, stored bytes) pair.
    std::span<const StoredAsset> iter() const { return tables_.assets; }

    // The asset script digests, then the page's own digests (none for a key without any).
    std::vector<csp::CspDigest> csp_hashes(std::string_view page_key) const;

private:
    AssetTables tables_;
};

struct ServedAsset {
    std::string key;        // the key that was finally found
    std::string mime_type;  // by file extension
    std::string body;       // for HTML, carries the completed policy
};

// Content type by the key's file extension; "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view key);

// Answers a request path of the application origin: the key itself, then the key with ".html", then
// the key's "/index.html", last the entry page. Paths under "/assets/" hold only build output, so a miss
// there is not found rather than the entry page: a stale script reference must fail as a missing file,
// not run the page's HTML as a script. HTML answers carry `policy` completed with the page's digests.
std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view path,
                                       const csp::ContentSecurityPolicy& policy);

}  // namespace lumenook_desktop_lib::assets
