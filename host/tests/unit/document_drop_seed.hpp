#pragma once
// Confirmed and handed-off batches as the sync would have left them, for the folder-maintenance,
// retention and crash tests: the batch row with its destination, each file's original in the drop
// folder with its staged copy, row, identity and checksum, and (for a hand-off with evidence) the
// acknowledgements with their stored documents.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document_drop/db.hpp"
#include "document_drop/digest.hpp"
#include "document_drop/ids.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/state.hpp"
#include "platform/file_system.hpp"
#include "document_drop_test_support.hpp"

namespace document_drop_test {

struct SeedFile {
    std::string name;
    std::string content;
};

struct BatchSeed {
    std::string lifecycle = "queued";
    std::optional<std::string> short_id = "AB12CD";
    std::string mode = "existing_client";  // "new_client", "unassigned"
    std::optional<std::string> client_id = "client-1";
    std::optional<std::string> client_name = "Smith, Jane";
    std::string policy = "keep_local";
    bool evidence = false;  // a complete hand-off: acknowledgements, stored documents, reconciliation
    std::int64_t tax_year = 2024;
    std::vector<SeedFile> files = {{"w2.pdf", "%PDF-1.4 w2"}};
    std::string confirmed_at = "1000";
    std::optional<std::string> processing_status{};
    std::optional<std::string> processing_completed_at{};
    std::optional<std::string> cleanup_not_before{};
    std::string file_state{};  // empty: "queued" for a queued batch, "acknowledged" for a hand-off
};

struct SeededFile {
    dd::Uuid id;
    fs::path original;
    fs::path staged;
};

struct SeededBatch {
    dd::Uuid id;
    std::vector<SeededFile> files;
};

inline SeededBatch seed_batch(dd::db::Connection& c, const dd::persistence::TenantScope& tenant,
                              const fs::path& drop_folder, const fs::path& staging_folder,
                              const BatchSeed& seed) {
    SeededBatch batch{dd::random_uuid(), {}};
    const bool existing = seed.mode == "existing_client";
    const bool fresh = seed.mode == "new_client";
    const std::optional<std::string> session = fresh ? std::optional(dd::random_uuid().to_string()) : std::nullopt;
    auto insert = c.prepare(
        "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, short_batch_id, account_id, "
        "business_id, device_id, lifecycle_state, destination_mode, destination_client_id, destination_tax_year, "
        "destination_client_display_name, effective_retention_policy, existing_client_id, existing_client_tax_year, "
        "new_client_client_id, new_client_session_id, new_client_finalized_at, secure_handoff_complete, "
        "secure_handoff_reconciled_at, server_processing_status, processing_completed_at, cleanup_not_before, "
        "confirmed_at, display_sequence, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, (SELECT COALESCE(MAX(display_sequence), 0) + "
        "1 FROM local_batches), '1', '1')");
    EXPECT_TRUE(insert.has_value());
    const auto none = std::optional<std::string>();
    const auto year = existing ? std::optional<std::int64_t>(seed.tax_year) : std::nullopt;
    insert->bind_all(batch.id.to_string(), dd::random_uuid().to_string(), dd::random_uuid().to_string(), seed.short_id,
                     tenant.account_id, tenant.business_id, tenant.device_id.to_string(), seed.lifecycle, seed.mode,
                     existing ? seed.client_id : none, year, seed.client_name, seed.policy,
                     existing ? seed.client_id : none, year, fresh ? seed.client_id : none, session,
                     fresh ? std::optional<std::string>("1500") : none,
                     static_cast<std::int64_t>(seed.evidence ? 1 : 0),
                     seed.evidence ? std::optional<std::string>("2000") : none, seed.processing_status,
                     seed.processing_completed_at, seed.cleanup_not_before, seed.confirmed_at);
    EXPECT_TRUE(insert->run().has_value());

    auto files = lumenook_desktop_lib::platform::make_posix_file_system();
    const std::string file_state =
        !seed.file_state.empty() ? seed.file_state : seed.lifecycle == "handed_off" ? "acknowledged" : "queued";
    fs::create_directories(drop_folder);
    fs::create_directories(staging_folder);
    int n = 0;
    for (const auto& f : seed.files) {
        SeededFile file{dd::random_uuid(), drop_folder / f.name, staging_folder / dd::random_uuid().to_string()};
        fs::create_directories(file.original.parent_path());  // a name may lie in a folder of its own
        std::ofstream(file.original, std::ios::binary) << f.content;
        std::ofstream(file.staged, std::ios::binary) << f.content;
        const auto identity = dd::runtime::read_file_identity(*files, file.original);
        auto row = c.prepare(
            "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, "
            "file_state, checksum_sha256, size_bytes, source_path, staging_path, source_file_identity, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)");
        EXPECT_TRUE(row.has_value());
        row->bind_all(file.id.to_string(), batch.id.to_string(), tenant.account_id, tenant.business_id,
                      tenant.device_id.to_string(), file_state, dd::sha256_hex(f.content),
                      static_cast<std::int64_t>(f.content.size()), dd::runtime::normalize_path_separators(file.original),
                      file.staged.string(),
                      identity ? std::optional(dd::runtime::file_identity_text(*identity)) : std::nullopt,
                      std::to_string(100 + n++));
        EXPECT_TRUE(row->run().has_value());
        if (seed.evidence) {
            auto ack = c.prepare(
                "INSERT INTO document_acknowledgements (logical_document_id, local_batch_id, account_id, business_id, "
                "device_id, acknowledged_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, '1800', '1800')");
            ack->bind_all(file.id.to_string(), batch.id.to_string(), tenant.account_id, tenant.business_id,
                          tenant.device_id.to_string());
            EXPECT_TRUE(ack->run().has_value());
            auto stored = c.prepare(
                "INSERT INTO document_acknowledgement_stored_documents (logical_document_id, session_document_id, "
                "created_at) VALUES (?1, ?2, '1800')");
            stored->bind_all(file.id.to_string(), dd::random_uuid().to_string());
            EXPECT_TRUE(stored->run().has_value());
        }
        batch.files.push_back(std::move(file));
    }
    return batch;
}

}  // namespace document_drop_test
