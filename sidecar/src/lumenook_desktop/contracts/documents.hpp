#pragma once
// The request and the results of Drake Documents' operations (portal accounts, closing the program,
// the portals' sign-in, copying a client's files), as the Drake layer takes and answers them and the
// server reads and writes them. Plain records; the server's models read and write them as JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace lumenook_desktop::contracts {

struct DocumentsSyncRequest {
    std::string platform = "drake_documents";
    std::string match_key;
    std::optional<std::string> portal_name;
    std::optional<std::string> portal_last_four;
    bool restart_documents = false;
    std::optional<long long> tax_year;
    std::vector<std::vector<std::string>> extra_folder_paths;
    std::vector<std::string> archive_path;
};

struct PortalAccount {
    std::string name;
    std::string username;
    long long folder_size_kb = 0;
    std::string email;
    bool accessed = false;
};

struct PortalAccountsResult {
    bool success = false;
    std::vector<PortalAccount> accounts;
    bool portals_signed_out = false;
    std::string cabinet = "unknown";
    std::optional<std::string> archive_root;
    bool cabinet_mismatch = false;
    std::string message;
};

struct DocumentsCloseResult {
    bool success = false;
    bool was_open = false;
    std::string message;
};

struct PortalsSignInResult {
    bool success = false;
    bool sign_in_visible = false;
    std::string message;
};

struct FolderCopy {
    std::vector<std::string> path;
    std::string reason;
    bool in_scope = false;
    long long copied = 0;
    long long skipped_already_present = 0;
    std::string error;
};

struct DocumentsSyncResult {
    bool success = false;
    std::vector<std::string> file_paths;
    std::optional<PortalAccount> attached_account;
    bool requires_manual_attach = false;
    bool portals_signed_out = false;
    long long skipped_already_present = 0;
    long long remaining = 0;
    std::vector<FolderCopy> folders_visited;
    std::vector<std::string> collisions;
    std::string cabinet = "unknown";
    bool cabinet_mismatch = false;
    std::string message;
};

// The match key as logs may carry it: its length and a short hash (FNV-1a), never its text, which
// names a taxpayer.
inline std::string match_key_for_log(const std::string& match_key) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : match_key) hash = (hash ^ c) * 16777619u;
    return fmt::format("<{} chars #{:08x}>", match_key.size(), hash);
}

}  // namespace lumenook_desktop::contracts
