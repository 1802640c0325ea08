// Folder maintenance on real folders and a migrated database: the visible tree with its manifests, the
// names, the folder numbers, collisions, the user's own moves, files that are not the recorded ones,
// what an interrupted round left behind, and rounds that change nothing.
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "document_drop/digest.hpp"
#include "document_drop/folders/manifests.hpp"
#include "document_drop/folders/organization.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop_seed.hpp"
#include "document_drop_test_support.hpp"
#include "platform/file_system_faults.hpp"
#include "platform/fswatch.hpp"
#include "support/app_harness.hpp"

namespace {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace folders = lib::document_drop::folders;
using dd::persistence::FolderState;
using lumenook::common::ManualClock;

// 2026-03-14 12:00 UTC: the same local date in every time zone between UTC-11 and UTC+11.
const auto kNoon = std::chrono::system_clock::time_point(std::chrono::seconds(1773489600));

std::string local_date(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

class Folders : public ::testing::Test {
protected:
    Folders() {
        fs::create_directories(data_);
        database_ = open_migrated(data_);
        auto guard = database_->lock();
        execute_sql(**guard, "INSERT INTO account_device_preferences (account_id, business_id, device_id, "
                      "business_display_name, updated_at) VALUES ('acct', 'biz', '" + tenant_.device_id.to_string() +
                          "', 'Acme: Tax?', '1')");
    }

    folders::MaintenanceScope scope() {
        return {tenant_, drop_, database_, files_, clock_, nullptr};
    }
    SeededBatch seed(const BatchSeed& seed) {
        auto guard = database_->lock();
        return seed_batch(**guard, tenant_, drop_, data_ / "staging", seed);
    }
    std::vector<folders::ChangedBatch> round() { return folders::run_folder_maintenance_pass(scope()); }

    folders::BatchFolderRow row_of(const SeededBatch& batch) {
        auto guard = database_->lock();
        return folders::load_batch_folder_row(**guard, tenant_, batch.id).value();
    }
    std::optional<std::string> file_path(const SeededFile& file) {
        auto guard = database_->lock();
        return query_text(**guard, "SELECT COALESCE(visible_path, source_path) FROM local_files WHERE "
                                   "logical_document_id = '" + file.id.to_string() + "'");
    }
    std::int64_t count(const std::string& sql) {
        auto guard = database_->lock();
        return query_int(**guard, sql);
    }
    fs::path tenant_folder() {
        return drop_ / folders::tenant_folder_name("Acme: Tax?", "biz");
    }
    fs::path client_folder(const std::string& name = "Smith, Jane", const std::string& id = "client-1") {
        return tenant_folder() / folders::client_folder_name(name, id);
    }
    std::string batch_name(int sequence, const std::string& short_id = "AB12CD") {
        return folders::batch_folder_name(local_date(kNoon), static_cast<std::uint32_t>(sequence), short_id).value();
    }

    TempDir dir_;
    fs::path drop_ = dir_.path() / "Lumenook Drop";
    fs::path data_ = dir_.path() / "data";
    std::shared_ptr<lib::platform::FaultyFileSystem> files_ = std::make_shared<lib::platform::FaultyFileSystem>();
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNoon);
    dd::persistence::TenantScope tenant_{"acct", "biz", dd::random_uuid()};
    dd::db::DocumentDropConnection database_;
};

TEST_F(Folders, AQueuedBatchGetsItsTenantClientAndBatchFolderWithManifestsAndAQuietRoundWritesNothing) {
    const auto batch = seed({});
    const auto changed = round();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].local_batch_id, batch.id);

    const fs::path folder = client_folder() / batch_name(1);
    EXPECT_TRUE(tenant_folder().filename().string().starts_with("Acme_ Tax_ [T-"));
    EXPECT_TRUE(client_folder().filename().string().starts_with("Smith, Jane [C-"));
    EXPECT_TRUE(fs::exists(folder / "w2.pdf"));
    EXPECT_FALSE(fs::exists(batch.files[0].original));
    EXPECT_EQ(file_path(batch.files[0]), (folder / "w2.pdf").string());
    EXPECT_TRUE(fs::exists(tenant_folder() / ".lumenook-tenant.json"));
    EXPECT_TRUE(fs::exists(client_folder() / ".lumenook-client.json"));
    EXPECT_TRUE(fs::exists(folder / ".lumenook-batch.json"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM client_manifests WHERE client_id = 'client-1' AND display_folder_path = '" +
                    client_folder().string() + "'"),
              1);
    const auto organized = row_of(batch);
    EXPECT_EQ(organized.folder_state, FolderState::Organized);
    EXPECT_EQ(organized.visible_folder_path, folder.string());
    EXPECT_EQ(organized.revision, 2);  // chosen, then organised

    auto tenant_manifest = folders::read_tenant_manifest(*files_, tenant_folder() / ".lumenook-tenant.json");
    ASSERT_TRUE(tenant_manifest.has_value());
    EXPECT_EQ(tenant_manifest->business_name, "Acme: Tax?");
    auto manifest = folders::read_batch_manifest(*files_, folder / ".lumenook-batch.json");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->local_batch_id, batch.id);
    EXPECT_EQ(manifest->client_id, "client-1");
    EXPECT_EQ(manifest->tax_year, std::optional<std::uint16_t>(2024));
    EXPECT_EQ(manifest->server_session_id, std::nullopt);

    const std::string hash_before = *query_text(**database_->lock(), "SELECT content_hash FROM batch_manifests");
    const std::string bytes_before = read_file(folder / ".lumenook-batch.json");
    clock_->advance(30s);
    EXPECT_TRUE(round().empty());
    EXPECT_EQ(row_of(batch).revision, 2);
    EXPECT_EQ(*query_text(**database_->lock(), "SELECT content_hash FROM batch_manifests"), hash_before);
    EXPECT_EQ(read_file(folder / ".lumenook-batch.json"), bytes_before);
}

TEST(FolderNames, ClientAndTenantNamesAreMadeSafeAndKeepTheirTags) {
    struct Case {
        std::string in;
        std::string out;
    };
    for (const auto& c : std::vector<Case>{{"con.txt", "_con.txt"},
                                           {"COM0", "COM0"},
                                           {"lpt9", "_lpt9"},
                                           {" . . ", "Client"},
                                           {"a<b>c|d\x01", "a_b_c_d_"},
                                           {"Smith, Jane.", "Smith, Jane"},
                                           {std::string(100, 'x'), std::string(72, 'x')}})
        EXPECT_EQ(folders::sanitize_client_folder_name(c.in), c.out) << c.in;

    const std::string tag = lib::document_drop::sha256_hex("client-1").substr(0, 6);
    std::string upper = tag;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(folders::client_folder_name("Smith, Jane", "client-1"), "Smith, Jane [C-" + upper + "]");
    // A long name is what gets shortened: the tag that tells two clients apart stays.
    const auto long_name = folders::client_folder_name(std::string(100, 'y'), "client-1");
    EXPECT_EQ(long_name.size(), 72u);
    EXPECT_TRUE(long_name.ends_with(" [C-" + upper + "]"));
    EXPECT_EQ(folders::tenant_folder_name("Acme: Tax?", "biz"),
              "Acme_ Tax_ [T-" + lib::document_drop::sha256_hex("biz").substr(0, 8) + "]");
    EXPECT_EQ(folders::tenant_folder_name("../..", "biz").find('/'), std::string::npos);

    EXPECT_EQ(folders::batch_folder_name("2026-03-14", 7, "AB12CD"), "Batch 2026-03-14 007 [B-AB12CD]");
    EXPECT_EQ(folders::batch_folder_name("2026-03-14", 1234, "AB12CD"), "Batch 2026-03-14 1234 [B-AB12CD]");
    for (const char* bad : {"ab12cd", "AB12C", "AB12CDE", "../X12", "AB 2CD"})
        EXPECT_FALSE(folders::batch_folder_name("2026-03-14", 1, bad)) << bad;
}

TEST_F(Folders, WithoutADisplayNameTheTenantFolderIsNamedAfterTheBusinessId) {
    execute_sql(**database_->lock(), "UPDATE account_device_preferences SET business_display_name = NULL");
    seed({});
    round();
    EXPECT_TRUE(fs::exists(drop_ / folders::tenant_folder_name("biz", "biz") / ".lumenook-tenant.json"));
}

TEST_F(Folders, BatchesOfOneDayAreNumberedAcrossClientsAndKeepTheirNumberAfterMidnight) {
    const auto first = seed({.short_id = "AAAAA1", .confirmed_at = "1"});
    const auto second = seed({.short_id = "BBBBB2", .client_id = "client-2", .client_name = "Doe, John",
                              .files = {{"1099.pdf", "%PDF-1.4 1099"}}, .confirmed_at = "2"});
    round();
    EXPECT_TRUE(fs::exists(client_folder() / batch_name(1, "AAAAA1") / "w2.pdf"));
    EXPECT_TRUE(fs::exists(client_folder("Doe, John", "client-2") / batch_name(2, "BBBBB2") / "1099.pdf"));

    // The next day the first batch's client is known under another id: it moves, under its first name.
    clock_->advance(24h);
    execute_sql(**database_->lock(), "UPDATE local_batches SET existing_client_id = 'client-3', destination_client_id = "
                              "'client-3' WHERE local_batch_id = '" + first.id.to_string() + "'");
    round();
    const fs::path moved = client_folder("Smith, Jane", "client-3") / batch_name(1, "AAAAA1");
    EXPECT_TRUE(fs::exists(moved / "w2.pdf"));
    EXPECT_FALSE(fs::exists(client_folder() / batch_name(1, "AAAAA1")));  // the emptied old folder went
    EXPECT_EQ(row_of(first).folder_date, local_date(kNoon));
    (void)second;
}

TEST_F(Folders, AForeignFolderOfTheSameNameSendsTheBatchToTheNextNumberedName) {
    seed({});
    fs::create_directories(client_folder() / batch_name(1));
    std::ofstream(client_folder() / batch_name(1) / "notes.txt") << "the user's";
    round();
    EXPECT_TRUE(fs::exists(client_folder() / (batch_name(1) + " (2)") / "w2.pdf"));
    EXPECT_TRUE(fs::exists(client_folder() / batch_name(1) / "notes.txt"));
}

TEST_F(Folders, ABatchFolderTheUserMovedUpIsAdoptedAndLeftAloneWhileItExists) {
    const auto batch = seed({});
    round();
    const fs::path placed = client_folder() / batch_name(1);
    const fs::path moved = tenant_folder() / "Jane 2025";
    fs::rename(placed, moved);
    round();
    auto row = row_of(batch);
    EXPECT_EQ(row.folder_state, FolderState::UserRenamed);
    EXPECT_EQ(row.visible_folder_path, moved.string());
    const auto revision = row.revision;
    EXPECT_TRUE(round().empty());
    EXPECT_EQ(row_of(batch).revision, revision);
    EXPECT_FALSE(fs::exists(placed));
}

TEST_F(Folders, LongFileNamesAreShortenedAndAClashInTheBatchFolderGetsASuffix) {
    const std::string long_name = std::string(200, 'n') + ".pdf";
    const auto batch = seed({.files = {{long_name, "%PDF a"}, {"w2.pdf", "%PDF b"}}});
    fs::create_directories(client_folder() / batch_name(1));
    folders::BatchManifest earlier;
    earlier.local_batch_id = batch.id;
    earlier.created_at = "1";
    ASSERT_TRUE(folders::write_batch_manifest(*files_, client_folder() / batch_name(1), earlier).has_value());
    std::ofstream(client_folder() / batch_name(1) / "w2.pdf") << "the user's own";
    round();
    const fs::path folder = client_folder() / batch_name(1);
    EXPECT_TRUE(fs::exists(folder / "w2 (2).pdf"));
    EXPECT_EQ(read_file(folder / "w2.pdf"), "the user's own");
    const auto shortened = fs::path(*file_path(batch.files[0]));
    EXPECT_EQ(shortened.parent_path(), folder);
    EXPECT_EQ(shortened.extension(), ".pdf");
    EXPECT_LE(shortened.string().size(), folders::kMaxVisiblePathChars);
    EXPECT_TRUE(fs::exists(shortened));

    const fs::path plain = folders::plan_file_destination("/f", "a.pdf");
    EXPECT_EQ(plain, fs::path("/f/a.pdf"));
}

TEST_F(Folders, AnEmptyShortIdIsSkippedAndAnUnsafeOneNeverReachesAPath) {
    const auto empty = seed({.short_id = ""});
    const auto unsafe = seed({.short_id = "../X/Y", .files = {{"b.pdf", "b"}}});
    round();
    EXPECT_EQ(row_of(empty).folder_state, std::nullopt);
    EXPECT_EQ(row_of(unsafe).folder_state, FolderState::RenameNeedsRetry);
    EXPECT_TRUE(fs::exists(unsafe.files[0].original));
    EXPECT_FALSE(fs::exists(drop_ / "X"));
}

TEST_F(Folders, AFileReplacedAtItsPathStaysWhereItIs) {
    const auto batch = seed({.files = {{"w2.pdf", "%PDF original"}, {"other.pdf", "%PDF other"}}});
    fs::remove(batch.files[0].original);
    std::ofstream(batch.files[0].original) << "a different document";
    round();
    EXPECT_EQ(read_file(batch.files[0].original), "a different document");
    EXPECT_EQ(file_path(batch.files[0]), batch.files[0].original.string());
    EXPECT_TRUE(fs::exists(client_folder() / batch_name(1) / "other.pdf"));
}

// The folder that held a sent file is swapped for a link to a folder outside the drop folder holding a
// file of the same name, size and bytes: the organisation moves nothing from outside into the batch.
TEST_F(Folders, AFolderSwappedForALinkLeavesTheFileBehindItWhereItIs) {
    const auto batch = seed({.files = {{"Scans/w2.pdf", "%PDF-1.4 w2"}}});
    TempDir outside;
    fs::create_directories(outside.path() / "Scans");
    std::ofstream(outside.path() / "Scans" / "w2.pdf") << "%PDF-1.4 w2";  // the same bytes
    fs::rename(drop_ / "Scans", dir_.path() / "moved-away");
    if (const auto refused = lib::test_support::make_symlink(outside.path() / "Scans", drop_ / "Scans", true)) {
        if (lib::test_support::kLinksMayBeRefused) GTEST_SKIP() << "no link can be made here";
        FAIL() << refused.message();
    }
    round();
    EXPECT_TRUE(fs::exists(outside.path() / "Scans" / "w2.pdf")) << "the outside file was moved";
    EXPECT_FALSE(fs::exists(client_folder() / batch_name(1) / "w2.pdf"));
    EXPECT_EQ(file_path(batch.files[0]), batch.files[0].original.string());
}

TEST_F(Folders, WhatAnInterruptedMoveLeftIsAdoptedOrRemovedWithoutASecondCopy) {
    const auto batch = seed({.files = {{"renamed.pdf", "%PDF r"}, {"copied.pdf", "%PDF c"}}});
    const fs::path folder = client_folder() / batch_name(1);
    // The first round chose the folder and wrote the moves; the kill came after the rename of one file
    // and after the copy (before the delete) of the other.
    fs::create_directories(folder);
    {
        auto guard = database_->lock();
        execute_sql(**guard, "UPDATE local_batches SET folder_state = 'rename_pending', desired_folder_path = '" +
                          folder.string() + "'");
        for (const auto& file : batch.files)
            execute_sql(**guard, "UPDATE local_files SET desired_visible_path = '" +
                              (folder / file.original.filename()).string() + "' WHERE logical_document_id = '" +
                              file.id.to_string() + "'");
    }
    fs::rename(batch.files[0].original, folder / "renamed.pdf");
    fs::copy_file(batch.files[1].original, folder / "copied.pdf");

    round();
    EXPECT_EQ(file_path(batch.files[0]), (folder / "renamed.pdf").string());
    EXPECT_EQ(file_path(batch.files[1]), (folder / "copied.pdf").string());
    EXPECT_EQ(read_file(folder / "copied.pdf"), "%PDF c");
    EXPECT_FALSE(fs::exists(client_folder() / (batch_name(1) + " (2)")));
    EXPECT_FALSE(fs::exists(batch.files[1].original));
    EXPECT_FALSE(fs::exists(folder / "copied (2).pdf"));
    EXPECT_FALSE(fs::exists(folder / "renamed (2).pdf"));
}

TEST_F(Folders, AMoveWhoseSourceCannotBeDeletedLeavesNoCopyBehind) {
    const fs::path source = dir_.path() / "a.pdf";
    const fs::path target = dir_.path() / "b.pdf";
    std::ofstream(source) << "a";
    files_->fail(lib::platform::FsOperation::Rename, source, lib::platform::FsError::other("cross-device link"));
    files_->fail(lib::platform::FsOperation::Remove, source, lib::platform::FsError::permission_denied());
    auto moved = folders::move_file_into_batch_folder(*files_, dir_.path(), source, target,
                                                      files_->identity(source, lib::platform::Links::DoNotFollow).value());
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), "cross-device link");
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(target));

    const auto batch = seed({});
    files_->fail(lib::platform::FsOperation::Rename, batch.files[0].original,
                 lib::platform::FsError::other("cross-device link"));
    files_->fail(lib::platform::FsOperation::Remove, batch.files[0].original, lib::platform::FsError::permission_denied());
    round();
    const auto failed = row_of(batch);
    EXPECT_EQ(failed.folder_state, FolderState::RenameNeedsRetry);
    EXPECT_TRUE(round().empty());  // failing the same way again changes nothing
    EXPECT_EQ(row_of(batch).revision, failed.revision);
    EXPECT_TRUE(fs::exists(batch.files[0].original));
    EXPECT_FALSE(fs::exists(client_folder() / batch_name(1) / "w2.pdf"));
}

TEST_F(Folders, APendingBatchMovesIntoItsClientFolderOnceTheClientIsKnown) {
    const auto batch = seed({.mode = "new_client", .client_id = std::nullopt, .client_name = std::nullopt});
    round();
    const fs::path pending = tenant_folder() / "Pending" / batch_name(1);
    EXPECT_TRUE(fs::exists(pending / "w2.pdf"));
    EXPECT_EQ(row_of(batch).folder_state, FolderState::PendingClientIdentity);
    auto manifest = folders::read_batch_manifest(*files_, pending / ".lumenook-batch.json");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->client_id, std::nullopt);
    EXPECT_EQ(manifest->tax_year, std::nullopt);
    EXPECT_EQ(manifest->server_session_id, std::nullopt);  // no client yet: the hand-off holds no session

    execute_sql(**database_->lock(), "UPDATE local_batches SET new_client_client_id = 'client-9', "
                              "destination_client_display_name = 'Roe, Ann' WHERE local_batch_id = '" +
                                  batch.id.to_string() + "'");
    round();
    EXPECT_TRUE(fs::exists(client_folder("Roe, Ann", "client-9") / batch_name(1) / "w2.pdf"));
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_EQ(row_of(batch).folder_state, FolderState::Organized);
}

TEST_F(Folders, EveryMoveIsRecordedForARunningSupervisorBeforeItIsMade) {
    const auto batch = seed({});
    auto context = std::make_shared<dd::runtime::SupervisorContext>();
    context->fs = files_;
    context->clock = clock_;
    auto with_supervisor = scope();
    with_supervisor.supervisor = [context] { return context; };
    folders::run_folder_maintenance_pass(with_supervisor);
    auto registry = context->self_generated_moves.lock();
    ASSERT_TRUE(registry.has_value());
    ASSERT_EQ((*registry)->size(), 1u);
    EXPECT_EQ((**registry)[0].source_text, dd::runtime::normalize_path_separators(batch.files[0].original));
    EXPECT_EQ((**registry)[0].destination_text,
              dd::runtime::normalize_path_separators(client_folder() / batch_name(1) / "w2.pdf"));
    EXPECT_TRUE((**registry)[0].identity.has_value());
}

TEST(Manifests, TextFormReadersAndContentHash) {
    folders::BatchManifest manifest;
    manifest.local_batch_id = *lib::Uuid::parse("aaaaaaaa-2222-4222-8222-000000000001");
    manifest.short_batch_id = "AB12CD";
    manifest.destination_mode = dd::persistence::DestinationMode::ExistingClient;
    manifest.correlation_id = *lib::Uuid::parse("aaaaaaaa-2222-4222-8222-000000000002");
    manifest.client_id = "client-1";
    manifest.tax_year = 2024;
    manifest.created_at = "1700000000000";
    const std::string text = folders::format_batch_manifest(manifest);
    EXPECT_EQ(text,
              "{\n  \"manifestVersion\": 1,\n  \"localBatchId\": \"aaaaaaaa-2222-4222-8222-000000000001\",\n"
              "  \"shortBatchId\": \"AB12CD\",\n  \"destinationMode\": \"existing_client\",\n"
              "  \"lifecycleState\": \"queued\",\n  \"correlationId\": \"aaaaaaaa-2222-4222-8222-000000000002\",\n"
              "  \"clientId\": \"client-1\",\n  \"taxYear\": 2024,\n  \"serverSessionId\": null,\n"
              "  \"createdAt\": \"1700000000000\"\n}");
    EXPECT_EQ(folders::parse_batch_manifest(text), manifest);
    EXPECT_EQ(lib::document_drop::sha256_hex(text), lib::document_drop::sha256_hex(text));
    EXPECT_EQ(lib::document_drop::sha256_hex(text).size(), 64u);

    // Member order, extra members and a missing optional one do not matter; a missing createdAt does.
    const std::string reordered =
        R"({"createdAt": "1", "extra": [1], "lifecycleState": "handed_off", "correlationId": "aaaaaaaa-2222-4222-8222-000000000002",
            "destinationMode": "unassigned", "shortBatchId": "X", "localBatchId": "aaaaaaaa-2222-4222-8222-000000000001",
            "manifestVersion": 7})";
    auto read = folders::parse_batch_manifest(reordered);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->local_batch_id, manifest.local_batch_id);
    EXPECT_FALSE(read->client_id);
    auto missing = folders::parse_batch_manifest(
        R"({"manifestVersion": 1, "localBatchId": "aaaaaaaa-2222-4222-8222-000000000001", "shortBatchId": "X",
            "destinationMode": "unassigned", "lifecycleState": "queued", "correlationId": "aaaaaaaa-2222-4222-8222-000000000002"})");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("createdAt"), std::string::npos);
    EXPECT_FALSE(folders::parse_batch_manifest(R"({"manifestVersion": 1, "manifestVersion": 1})"));

    // A rewrite with another time is another content.
    auto rewritten = manifest;
    rewritten.created_at = "1700000000001";
    EXPECT_TRUE(manifest.same_content(rewritten));
    EXPECT_NE(lib::document_drop::sha256_hex(folders::format_batch_manifest(rewritten)),
              lib::document_drop::sha256_hex(text));
}

TEST_F(Folders, ANewClientManifestNamesTheSessionOfItsHandOff) {
    const auto batch = seed({.mode = "new_client", .client_id = "client-5", .client_name = "Poe, Al"});
    round();
    const fs::path folder = client_folder("Poe, Al", "client-5") / batch_name(1);
    auto manifest = folders::read_batch_manifest(*files_, folder / ".lumenook-batch.json");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_TRUE(manifest->server_session_id.has_value());
    EXPECT_EQ(manifest->tax_year, std::nullopt);
    (void)batch;
}


// ---- with the host: a running supervisor and the announcements ----

namespace host_round {

class MaintenanceInTheHost : public ::testing::Test {
protected:
    MaintenanceInTheHost() {
        harness_.app().manage(state_);
        layout_.managed_folder = dir_.path() / "Lumenook Drop";
        layout_.paths.drop_data_root = dir_.path() / "data";
        layout_.paths.staging_folder = dir_.path() / "data" / "staging";
        layout_.paths.cache_folder = dir_.path() / "data" / "cache";
        fs::create_directories(layout_.paths.drop_data_root);
        database_ = open_migrated(layout_.paths.drop_data_root);
    }
    ~MaintenanceInTheHost() override { (void)dd::runtime::stop_document_drop_supervisor(harness_.app()); }

    SeededBatch seed(const BatchSeed& seed) {
        auto guard = database_->lock();
        return seed_batch(**guard, tenant_, layout_.managed_folder, layout_.paths.staging_folder, seed);
    }
    std::int64_t count(const std::string& sql) { return query_int(**database_->lock(), sql); }
    std::vector<lib::platform::headless::EmittedEvent> maintenance_events() {
        std::vector<lib::platform::headless::EmittedEvent> out;
        for (auto& e : harness_.desktop().events())
            if (e.event == "document-drop://batch-updated" && e.window == "main" &&
                e.payload["reason"] == "local_maintenance_changed")
                out.push_back(e);
        return out;
    }
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
        return done();
    }

    TempDir dir_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNoon);
    std::shared_ptr<lib::platform::ScriptedFolderWatcher> watcher_ =
        std::make_shared<lib::platform::ScriptedFolderWatcher>();
    std::shared_ptr<dd::runtime::DocumentDropRuntimeState> state_ =
        std::make_shared<dd::runtime::DocumentDropRuntimeState>(lib::platform::make_posix_file_system(), watcher_);
    lib::testing::AppHarness harness_{[this] {
        lib::testing::AppHarnessOptions options;
        options.clock = clock_;
        return options;
    }()};
    dd::runtime::DocumentDropLayout layout_;
    dd::persistence::TenantScope tenant_{"acct", "biz", dd::random_uuid()};
    dd::db::DocumentDropConnection database_;
};

TEST_F(MaintenanceInTheHost, TheMovesMakeNoBatchForTheSupervisorAndEachChangedBatchIsAnnouncedOnce) {
    const auto queued = seed({});
    const auto handed_off = seed({.lifecycle = "handed_off", .short_id = "HH11HH", .policy = "remove_after_handoff",
                                  .evidence = true, .files = {{"1099.pdf", "%PDF 1099"}}});
    ASSERT_TRUE(dd::runtime::start_document_drop_supervisor(harness_.app(), tenant_, layout_, database_).has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    const auto batches = count("SELECT COUNT(*) FROM local_batches");
    const auto files = count("SELECT COUNT(*) FROM local_files");

    folders::run_folder_maintenance(harness_.app(), tenant_, layout_, database_);
    ASSERT_TRUE(eventually([&] { return maintenance_events().size() == 2u; }));
    std::set<std::string> announced;
    for (const auto& e : maintenance_events()) announced.insert(e.payload["localBatchId"].get<std::string>());
    EXPECT_EQ(announced, (std::set<std::string>{queued.id.to_string(), handed_off.id.to_string()}));

    // What the watcher reports of those moves (sources gone, files in the batch folders, receipts)
    // is the host's own doing.
    std::vector<fs::path> reported;
    for (const auto& entry : fs::recursive_directory_iterator(layout_.managed_folder)) reported.push_back(entry.path());
    reported.push_back(queued.files[0].original);
    reported.push_back(handed_off.files[0].original);
    watcher_->report(reported);
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(5ms);
        clock_->advance(100ms);
    }
    clock_->advance(60s);  // and a full rescan
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_batches"), batches);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_files"), files);

    // A quiet round announces nothing.
    folders::run_folder_maintenance(harness_.app(), tenant_, layout_, database_);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(maintenance_events().size(), 2u);
}

}  // namespace host_round

}  // namespace
