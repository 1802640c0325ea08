// The lumenook_desktop program itself (headless) started on a ".lumenook-receipt" file: the companion
// comes up on the receipt, explicitly, also when a second start passes a relative path from another
// folder, and the page takes the launch's target once.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "document_drop/storage/receipts.hpp"
#include "support/controlled_program.hpp"
#include "support/files.hpp"
#include "support/test_processes.hpp"
#include "uuid.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using lumenook_desktop_lib::test_support::TempFolder;

using ReceiptProgram = lumenook_desktop_lib::test_support::ControlledProgram;

// The navigation once it names `kind` (polled, bounded: the show runs as a task of its own).
ordered_json navigation_of_kind(ReceiptProgram& program, const std::string& kind, const std::string& batch) {
    for (int i = 0; i < 200; ++i) {
        auto answer = program.call("get_document_drop_window_navigation");
        const auto& value = answer.is_object() ? answer["value"] : answer;
        if (value.is_object() && value["target"]["kind"] == kind && value["target"].value("localBatchId", "") == batch)
            return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
}

lumenook_desktop_lib::document_drop::storage::FileReceipt receipt_for(const char* batch, const char* document) {
    lumenook_desktop_lib::document_drop::storage::FileReceipt r;
    r.local_batch_id = *lumenook_desktop_lib::Uuid::parse(batch);
    r.short_batch_id = "K7Q2ZP";
    r.logical_document_id = *lumenook_desktop_lib::Uuid::parse(document);
    r.stored_at = "1700000000000";
    return r;
}

}  // namespace

TEST(DocumentDropReceiptLaunch, TheProgramShowsTheCompanionOnTheReceiptOfEitherStart) {
    TempFolder dir;
    const char* first_batch = "aaaaaaaa-3333-4333-8333-000000000001";
    const char* second_batch = "aaaaaaaa-3333-4333-8333-000000000002";
    const char* document = "dddddddd-3333-4333-8333-000000000001";
    fs::create_directories(dir.path() / "drop");
    fs::create_directories(dir.path() / "elsewhere" / "sub");
    fs::create_directories(dir.path() / "install");
    std::ofstream(dir.path() / "drop" / "w2.pdf.lumenook-receipt")
        << lumenook_desktop_lib::document_drop::storage::format_receipt_text(receipt_for(first_batch, document));
    std::ofstream(dir.path() / "elsewhere" / "sub" / "1099.pdf.lumenook-receipt")
        << lumenook_desktop_lib::document_drop::storage::format_receipt_text(receipt_for(second_batch, document));

    const auto exe = lumenook_desktop_lib::test_support::install_host_alone(dir.path() / "install");
    const std::map<std::string, std::string> env{{"LOCALAPPDATA", (dir.path() / "local").string()},
                                                 {"APPDATA", (dir.path() / "roaming").string()},
                                                 {"USERPROFILE", (dir.path() / "profile").string()},
                                                 {"LUMENOOK_DESKTOP_BACKEND", "headless"}};
    ReceiptProgram first(exe, env, {(dir.path() / "drop" / "w2.pdf.lumenook-receipt").string()}, dir.path());
    ASSERT_TRUE(first.started());
    const auto shown = navigation_of_kind(first, "receipt", first_batch);
    ASSERT_TRUE(shown.is_object()) << "the companion was not shown on the first start's receipt";
    EXPECT_EQ(shown["presentation"], "explicit");
    EXPECT_EQ(shown["target"]["logicalDocumentId"], document);
    const auto taken = first.call("take_initial_document_drop_receipt_target");
    EXPECT_EQ(taken["value"]["kind"], "receipt");
    EXPECT_EQ(taken["value"]["localBatchId"], first_batch);
    EXPECT_TRUE(first.call("take_initial_document_drop_receipt_target")["value"].is_null()) << "handed out once";

    {
        // A second start from another folder, with a path relative to that folder.
        ReceiptProgram second(exe, env, {"sub/1099.pdf.lumenook-receipt"}, dir.path() / "elsewhere");
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.wait_exit(), 0);
    }
    const auto again = navigation_of_kind(first, "receipt", second_batch);
    ASSERT_TRUE(again.is_object()) << "the second start's receipt did not reach the companion";
    EXPECT_EQ(again["presentation"], "explicit");
    EXPECT_EQ(first.call("take_initial_document_drop_receipt_target")["value"]["localBatchId"], second_batch);
    EXPECT_TRUE(first.call("take_initial_document_drop_receipt_target")["value"].is_null());
    EXPECT_EQ(first.exit_and_wait(), 0);
}
