#include <gtest/gtest.h>

#include <map>

#include "assets/brotli.hpp"
#include "assets/embedded_assets.hpp"

namespace assets = lumenook_desktop_lib::assets;
namespace csp = lumenook_desktop_lib::csp;

namespace {

// A small container built the way the build step builds one.
struct Fixture {
    std::map<std::string, std::vector<std::uint8_t>> blobs;
    std::vector<assets::StoredAsset> table;
    std::vector<csp::CspDigest> script_digests{{csp::DigestKind::Script, "'sha256-A'"}};
    std::vector<csp::CspDigest> index_digests{{csp::DigestKind::Script, "'sha256-P1'"},
                                                   {csp::DigestKind::Script, "'sha256-P2'"}};
    std::vector<assets::PageDigests> pages;

    explicit Fixture(const std::map<std::string, std::string>& files) {
        for (const auto& [key, text] : files) {
            const auto compressed = assets::brotli_compress(text);
            blobs[key].assign(compressed->begin(), compressed->end());
        }
        blobs["/broken.png"] = {0x1b, 0xff, 0x00, 0x42};
        for (const auto& [key, bytes] : blobs) table.push_back({key, bytes});
        pages.push_back({"/index.html", index_digests});
    }

    assets::EmbeddedAssets container() const { return assets::EmbeddedAssets({table, script_digests, pages}); }
};

const std::map<std::string, std::string> files = {
    {"/index.html", "<!doctype html><html><head><title>Entry</title></head><body></body></html>"},
    {"/guide.html", "<!doctype html><html><head></head><body>guide</body></html>"},
    {"/docs/index.html", "<!doctype html><html><head></head><body>docs</body></html>"},
    {"/assets/index-AbCd1234.js", "console.log(1);"},
    {"/assets/nimbo-loader.gif", "GIF89a"},
};

const csp::ContentSecurityPolicy policy = {{"script-src", {"'self'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}};

}  // namespace

TEST(EmbeddedAssets, ServesByKeyWithTheFallBacks) {
    const Fixture fixture(files);
    const auto container = fixture.container();
    struct Case {
        std::string path;
        std::optional<std::string> key;
        std::string mime;
    };
    const std::vector<Case> cases = {
        {"/index.html", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/pro/support", "/index.html", "text/html"},
        {"/guide", "/guide.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js", "text/javascript"},
        {"/assets/nimbo-loader.gif", "/assets/nimbo-loader.gif", "image/gif"},
        {"/assets/missing-Zz99Zz99.js", std::nullopt, ""},
        // A corrupt entry is as good as absent, so its path ends at the entry page like a route.
        {"/broken.png", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto served = assets::serve_asset(container, c.path, policy);
        ASSERT_EQ(served.has_value(), c.key.has_value());
        if (!served) continue;
        EXPECT_EQ(served->key, *c.key);
        EXPECT_EQ(served->mime_type, c.mime);
    }
}

TEST(EmbeddedAssets, ReadsDecompressedBytesAndTreatsCorruptEntriesAsAbsent) {
    const Fixture fixture(files);
    const auto container = fixture.container();
    EXPECT_EQ(container.get("/assets/index-AbCd1234.js"), "console.log(1);");
    EXPECT_EQ(container.get("/broken.png"), std::nullopt);
    EXPECT_EQ(container.get("/INDEX.HTML"), std::nullopt);
    EXPECT_EQ(container.get("/index.htm"), std::nullopt);
    EXPECT_EQ(container.iter().size(), files.size() + 1);
}

TEST(EmbeddedAssets, HtmlAnswersCarryThePolicyWithTheirOwnDigests) {
    const Fixture fixture(files);
    const auto container = fixture.container();
    const auto entry = assets::serve_asset(container, "/pro/support", policy);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->body,
              "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'self' "
              "'sha256-A' 'sha256-P1' 'sha256-P2'; style-src 'self' 'unsafe-inline'\"><title>Entry</title></head>"
              "<body></body></html>");
    const auto guide = assets::serve_asset(container, "/guide", policy);
    ASSERT_TRUE(guide);
    EXPECT_NE(guide->body.find("content=\"script-src 'self' 'sha256-A'; style-src"), std::string::npos);
    const auto script = assets::serve_asset(container, "/assets/index-AbCd1234.js", policy);
    EXPECT_EQ(script->body, "console.log(1);");
}

TEST(EmbeddedAssets, DigestsOfAPageAreTheAssetDigestsThenItsOwn) {
    const Fixture fixture(files);
    const auto container = fixture.container();
    std::vector<std::string_view> index, other;
    for (const auto& d : container.csp_hashes("/index.html")) index.push_back(d.source);
    for (const auto& d : container.csp_hashes("/guide.html")) other.push_back(d.source);
    EXPECT_EQ(index, (std::vector<std::string_view>{"'sha256-A'", "'sha256-P1'", "'sha256-P2'"}));
    EXPECT_EQ(other, (std::vector<std::string_view>{"'sha256-A'"}));
}

TEST(Brotli, RefusesTruncatedAndTrailingBytes) {
    const auto compressed = *assets::brotli_compress(std::string(5000, 'x') + "end");
    std::vector<std::uint8_t> bytes(compressed.begin(), compressed.end());
    EXPECT_EQ(assets::brotli_decompress(bytes), std::string(5000, 'x') + "end");
    auto truncated = bytes;
    truncated.pop_back();
    EXPECT_EQ(assets::brotli_decompress(truncated), std::nullopt);
    auto trailing = bytes;
    trailing.push_back(0);
    EXPECT_EQ(assets::brotli_decompress(trailing), std::nullopt);
}
