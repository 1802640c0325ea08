// Which tenant Document Drop works for, as the sign-in record and "auth.dat" say; the publication of a
// receipt file and its rows; and a receipt file given as a launch argument.
#include <fstream>

#include <gtest/gtest.h>

#include "auth_storage.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "document_drop/storage/receipts.hpp"
#include "document_drop_test_support.hpp"
#include "platform/credentials.hpp"
#include "state/receipt_launch.hpp"
#include "support/app_harness.hpp"
#include "support/log_capture.hpp"
#include "window_events.hpp"

namespace {

using namespace document_drop_test;
namespace lib = lumenook_desktop_lib;
namespace auth = lib::auth_storage;
namespace storage = dd::storage;
using ErrorKind = lib::AppErrorKind;

struct TenantHarness {
    TempDir data;
    lib::testing::AppHarness harness{[this] {
        lib::testing::AppHarnessOptions options;
        options.desktop.data_dir = data.path();
        return options;
    }()};
    std::shared_ptr<auth::AuthCredentialStorage> storage =
        std::make_shared<auth::AuthCredentialStorage>(std::make_shared<lib::platform::MemoryCredentials>());

    TenantHarness() { harness.app().manage(storage); }
    void set_device_id(std::optional<lib::platform::Json> value) {
        auto store = *harness.app().desktop().open_store("auth.dat");
        if (value) store->set("device_id", *value);
        else store->remove("device_id");
    }
};

TEST(DocumentDropTenantResolution, BuildsTheContextOrSaysWhyNot) {
    const std::string device = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        const char* name;
        std::optional<auth::StoredCredentials> record;
        std::optional<lib::platform::Json> device_id;
        // the outcome: the context's five texts, or the error
        std::vector<std::string> texts;
        std::optional<ErrorKind> kind;
        std::string message;
    };
    auto record = [](std::optional<std::string> user, std::optional<std::string> business,
                     std::optional<std::string> slug, std::optional<std::string> name,
                     std::optional<std::string> email) {
        return auth::StoredCredentials{"access", "refresh", user, business, slug, name, email, 1};
    };
    const Case cases[] = {
        {"complete", record("u1", "b1", "acme", "Acme Tax", "a@x.test"), device,
         {"u1", "b1", "acme", "Acme Tax", "a@x.test"}, std::nullopt, ""},
        {"no user id: the e-mail", record(std::nullopt, "b1", "acme", "Acme Tax", "a@x.test"), device,
         {"a@x.test", "b1", "acme", "Acme Tax", "a@x.test"}, std::nullopt, ""},
        {"no business id: the slug, also as the name", record("u1", std::nullopt, "acme", std::nullopt, "a@x.test"),
         device, {"u1", "acme", "acme", "acme", "a@x.test"}, std::nullopt, ""},
        {"no name and no slug: empty name", record("u1", "b1", std::nullopt, std::nullopt, "a@x.test"), device,
         {"u1", "b1", "", "", "a@x.test"}, std::nullopt, ""},
        {"no business at all", record("u1", std::nullopt, std::nullopt, "Acme", "a@x.test"), device, {},
         ErrorKind::Auth, "Business scope missing — log in again"},
        {"no e-mail", record("u1", "b1", "acme", "Acme", std::nullopt), device, {}, ErrorKind::Auth,
         "Not authenticated"},
        {"nobody signed in", std::nullopt, device, {}, ErrorKind::Auth, "Not authenticated"},
        {"no device id", record("u1", "b1", "acme", "Acme", "a@x.test"), std::nullopt, {}, ErrorKind::Device,
         "Device not initialized"},
        {"device id not text", record("u1", "b1", "acme", "Acme", "a@x.test"), lib::platform::Json(7), {},
         ErrorKind::Device, "Device not initialized"},
        {"device id not a UUID", record("u1", "b1", "acme", "Acme", "a@x.test"), "not-a-uuid", {}, ErrorKind::Device,
         "Invalid device id: "},
    };
    for (const auto& c : cases) {
        TenantHarness h;
        if (c.record) {
            ASSERT_TRUE(auth::save_credentials(*h.storage, *c.record).has_value()) << c.name;
        }
        h.set_device_id(c.device_id);
        const auto context = dd::runtime::load_tenant_scope_from_credentials(h.harness.app());
        const auto scope = dd::runtime::resolve_tenant_scope(h.harness.app());
        if (!c.kind) {
            ASSERT_TRUE(context.has_value()) << c.name << ": " << context.error().message;
            EXPECT_EQ((std::vector<std::string>{context->account_id, context->business_id, context->business_slug,
                                                context->business_name, context->user_email}),
                      c.texts)
                << c.name;
            EXPECT_EQ(context->device_id.to_string(), device) << c.name;
            ASSERT_TRUE(scope.has_value()) << c.name;
            EXPECT_EQ(*scope, context->scope()) << c.name;
        } else {
            ASSERT_FALSE(context.has_value()) << c.name;
            EXPECT_EQ(context.error().kind, *c.kind) << c.name;
            EXPECT_TRUE(context.error().message.starts_with(c.message)) << c.name << ": " << context.error().message;
            ASSERT_FALSE(scope.has_value()) << c.name;
            EXPECT_EQ(scope.error().message, context.error().message) << c.name;
        }
    }
}

// ---- receipt publication ---------------------------------------------------------------------------

storage::FileReceipt sample_receipt() {
    storage::FileReceipt r;
    r.local_batch_id = dd::random_uuid();
    r.short_batch_id = "K7Q2ZP";
    r.logical_document_id = dd::random_uuid();
    r.stored_at = "1700000000000";
    return r;
}

TEST(DocumentDropReceiptPublication, TheFourCasesOfPublishing) {
    TempDir dir;
    auto files = lib::platform::make_posix_file_system();
    const auto receipt = sample_receipt();
    const fs::path final_path = dir.path() / "sub" / "w2.pdf.lumenook-receipt";

    // Nothing published yet: the temporary file takes the final name.
    auto temp = storage::write_receipt_temp_file(*files, final_path, receipt);
    ASSERT_TRUE(temp.has_value()) << temp.error();
    EXPECT_EQ(*temp, storage::receipt_temp_path_for(final_path));
    ASSERT_TRUE(storage::publish_pending_receipt(*files, *temp, final_path).has_value());
    EXPECT_FALSE(fs::exists(*temp));
    EXPECT_EQ(storage::read_receipt_file(final_path).value(), receipt);

    // Published before, the temporary file gone: nothing to do.
    EXPECT_TRUE(storage::publish_pending_receipt(*files, *temp, final_path).has_value());

    // Published before and the same bytes pending again: the pending copy goes.
    ASSERT_TRUE(storage::write_receipt_temp_file(*files, final_path, receipt).has_value());
    EXPECT_TRUE(storage::publish_pending_receipt(*files, *temp, final_path).has_value());
    EXPECT_FALSE(fs::exists(*temp));

    // Another receipt pending where one is published: refused, both left.
    ASSERT_TRUE(storage::write_receipt_temp_file(*files, final_path, sample_receipt()).has_value());
    auto clash = storage::publish_pending_receipt(*files, *temp, final_path);
    ASSERT_FALSE(clash.has_value());
    EXPECT_EQ(clash.error(), "published receipt does not match pending receipt");
    EXPECT_TRUE(fs::exists(*temp));
    EXPECT_EQ(storage::read_receipt_file(final_path).value(), receipt);

    EXPECT_EQ(storage::write_receipt_temp_file(*files, "w2.pdf.lumenook-receipt", receipt).error(),
              "receipt path lacks a parent");
}

TEST(DocumentDropReceiptPublication, AFileReceiptRowIsPendingThenPublishedWithItsAttempt) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    auto guard = shared->lock();
    auto& connection = **guard;
    const auto tenant_scope = scope_a();
    const auto batch = dd::repositories::create_local_batch(connection, tenant_scope, dd::random_uuid()).value();
    dd::persistence::LocalFileRecord record;
    record.logical_document_id = dd::random_uuid();
    record.local_batch_id = batch;
    record.account_id = tenant_scope.account_id;
    record.business_id = tenant_scope.business_id;
    record.device_id = tenant_scope.device_id;
    record.source_path = "/drop/w2.pdf";
    ASSERT_TRUE(dd::repositories::insert_local_file(connection, record).has_value());
    const auto& id = record.logical_document_id;
    const std::string where = " FROM file_receipts WHERE logical_document_id = '" + id.to_string() + "'";

    ASSERT_TRUE(storage::upsert_file_receipt(connection, id, "/drop/w2.pdf.lumenook-receipt.tmp",
                                             "/drop/w2.pdf.lumenook-receipt", std::nullopt)
                    .has_value());
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*)" + where + " AND published_at IS NULL AND temp_receipt_path = "
                                    "'/drop/w2.pdf.lumenook-receipt.tmp'"),
              1);

    ASSERT_TRUE(storage::upsert_file_receipt(connection, id, std::nullopt, "/drop/w2.pdf.lumenook-receipt",
                                             "2026-12-16T02:00:00Z")
                    .has_value());
    ASSERT_TRUE(storage::insert_cleanup_attempt(connection, id, "publish_receipt", true, std::nullopt,
                                                "2026-12-16T02:00:00Z")
                    .has_value());
    ASSERT_TRUE(storage::insert_cleanup_attempt(connection, id, "delete_staging", false, "busy", "2026-12-16T02:00:01Z")
                    .has_value());
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*)" + where + " AND temp_receipt_path IS NULL AND published_at = "
                                    "'2026-12-16T02:00:00Z' AND receipt_version = 1"),
              1);
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM cleanup_attempts WHERE attempt_number = 1 AND step = "
                                    "'publish_receipt' AND succeeded = 1 AND error_message IS NULL"),
              1);
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM cleanup_attempts WHERE attempt_number = 2 AND step = "
                                    "'delete_staging' AND succeeded = 0 AND error_message = 'busy'"),
              1);
}

// ---- the launch argument -----------------------------------------------------------------------------

TEST(DocumentDropReceiptLaunch, RelativePathsReadFromTheLaunchFolderAndABadReceiptChangesNothing) {
    TempDir dir;
    const auto receipt = sample_receipt();
    fs::create_directories(dir.path() / "first" / "drop");
    fs::create_directories(dir.path() / "second");
    std::ofstream(dir.path() / "first" / "drop" / "w2.pdf.lumenook-receipt") << storage::format_receipt_text(receipt);
    auto other = sample_receipt();
    std::ofstream(dir.path() / "second" / "1099.pdf.lumenook-receipt") << storage::format_receipt_text(other);
    std::ofstream(dir.path() / "second" / "huge.lumenook-receipt") << std::string(65'537, ' ');

    lib::testing::AppHarnessOptions options;
    options.with_main_window = false;  // a second launch then only looks at its arguments
    lib::testing::AppHarness harness(options);
    auto launch = std::make_shared<lib::state::ReceiptLaunchState>();
    harness.app().manage(launch);
    auto pending = [&] {
        std::lock_guard lock(launch->mu);
        return launch->pending_target;
    };

    lib::handle_receipt_launch_argument(harness.app(), {"lumenook_desktop", "--minimized", "drop/w2.pdf.lumenook-receipt"},
                                        dir.path() / "first");
    EXPECT_EQ(pending(), lib::state::DocumentDropWindowTarget::receipt(receipt.local_batch_id, receipt.logical_document_id));
    EXPECT_EQ(lib::state::target_json(*pending()).dump(), "{\"kind\":\"receipt\",\"localBatchId\":\"" + receipt.local_batch_id.to_string() +
                                     "\",\"logicalDocumentId\":\"" + receipt.logical_document_id.to_string() + "\"}");

    // A second launch from another folder: its relative path is read from that folder.
    lib::handle_second_launch(harness.app(), {"lumenook_desktop", "1099.pdf.lumenook-receipt"},
                              (dir.path() / "second").string());
    EXPECT_EQ(pending(), lib::state::DocumentDropWindowTarget::receipt(other.local_batch_id, other.logical_document_id));

    auto log = lib::testing::LogCapture::install();
    lib::handle_second_launch(harness.app(), {"lumenook_desktop", "huge.lumenook-receipt"},
                              (dir.path() / "second").string());
    EXPECT_EQ(log->with_message("ignored invalid Document Drop receipt launch argument").size(), 1u);
    EXPECT_EQ(pending(), lib::state::DocumentDropWindowTarget::receipt(other.local_batch_id, other.logical_document_id));
    lib::logging::set_sink(nullptr);
}

}  // namespace
