#pragma once
// The manifest's files from the source tree, for tests that need the manifest or the resolved
// permission table without the generated program tables.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest/manifest.hpp"

namespace lumenook_desktop_lib::test_support {

inline const std::filesystem::path kManifestDir = std::filesystem::path(LUMENOOK_SOURCE_DIR) / "manifest";

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline manifest::ApplicationManifest load_manifest(manifest::Sources sources) {
    auto parsed = manifest::parse_manifest(read_text(kManifestDir / "manifest.json"), sources);
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
}

inline manifest::PermissionTable load_permission_table(manifest::Sources sources) {
    std::vector<std::string> texts;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kManifestDir / "capabilities")) {
        if (entry.path().filename() == "scopes.json") continue;
        names.push_back(entry.path().stem().string());
        texts.push_back(read_text(entry.path()));
    }
    std::vector<manifest::PermissionSetFile> sets;
    for (std::size_t i = 0; i < texts.size(); ++i) sets.push_back({names[i], texts[i]});
    auto resolved =
        manifest::resolve_permission_table(sets, read_text(kManifestDir / "capabilities" / "scopes.json"), sources);
    EXPECT_TRUE(resolved) << resolved.error();
    return *resolved;
}

}  // namespace lumenook_desktop_lib::test_support
