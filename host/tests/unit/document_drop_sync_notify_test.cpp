// The sync worker's notices: one event per notice with the revision read when it was given, a tray
// refresh, a wake of the maintenance worker for batch updates only, and nothing for a batch that is gone.
#include <gtest/gtest.h>

#include <thread>

#include "document_drop/repositories/batches.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/sync/notify.hpp"
#include "document_drop_test_support.hpp"
#include "platform/file_system.hpp"
#include "platform/fswatch.hpp"
#include "support/app_harness.hpp"

namespace sync_notify_test {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace sync = dd::sync;
using lib::document_drop::BatchUpdateReason;

struct Notices : ::testing::Test {
    Notices() {
        harness.app().manage(runtime);
        (*runtime->maintenance_worker_slot->lock())->wake = wake;
        auto guard = database->lock();
        batch = dd::repositories::create_local_batch(**guard, scope_a(), dd::random_uuid()).value();
    }

    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const auto& e : harness.desktop().events())
            if (e.window == "main" && e.event.rfind("document-drop://", 0) == 0 && e.event != "document-drop://tray-state")
                out.push_back(e.event + " " + e.payload.dump());
        return out;
    }
    std::size_t tray_states() {
        std::size_t n = 0;
        for (const auto& e : harness.desktop().events())
            if (e.window == "main" && e.event == "document-drop://tray-state") ++n;
        return n;
    }
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
        return done();
    }

    TempDir dir;
    lib::testing::AppHarness harness;
    std::shared_ptr<dd::runtime::DocumentDropRuntimeState> runtime = std::make_shared<dd::runtime::DocumentDropRuntimeState>(
        lib::platform::make_posix_file_system(), std::make_shared<lib::platform::ScriptedFolderWatcher>());
    std::shared_ptr<dd::runtime::Signal> wake = std::make_shared<dd::runtime::Signal>();
    dd::db::DocumentDropConnection database = open_migrated(dir.path());
    dd::Uuid batch;
};

TEST_F(Notices, ABatchUpdateCarriesTheRevisionReadWhenGivenAndWakesMaintenance) {
    sync::announce_batch_update(&harness.app(), database, scope_a(), batch, BatchUpdateReason::FileStateChanged);
    ASSERT_TRUE(eventually([&] { return events().size() == 1 && tray_states() >= 1; }));
    EXPECT_EQ(events()[0], "document-drop://batch-updated {\"localBatchId\":\"" + batch.to_string() +
                               "\",\"revision\":0,\"reason\":\"file_state_changed\"}");
    EXPECT_TRUE(wake->try_take());
    EXPECT_FALSE(wake->try_take());

    sync::spawn_attention_required_notification(harness.app(), database, scope_a(), batch);
    ASSERT_TRUE(eventually([&] { return events().size() == 2 && tray_states() >= 2; }));
    EXPECT_EQ(events()[1], "document-drop://attention-required {\"localBatchId\":\"" + batch.to_string() +
                               "\",\"revision\":0}");
    EXPECT_FALSE(wake->try_take());
}

TEST_F(Notices, NothingIsToldOfABatchThatIsGoneOrWithoutAnApplication) {
    sync::announce_batch_update(nullptr, database, scope_a(), batch, BatchUpdateReason::LifecycleChanged);
    const auto gone = dd::random_uuid();
    sync::announce_batch_update(&harness.app(), database, scope_a(), gone, BatchUpdateReason::LifecycleChanged);
    sync::spawn_attention_required_notification(harness.app(), database, scope_a(), gone);
    // Another tenant's view of the batch does not find it either.
    sync::announce_batch_update(&harness.app(), database, scope_b(), batch, BatchUpdateReason::LifecycleChanged);
    // A last notice that is told: everything before it has been dealt with by then.
    sync::announce_batch_update(&harness.app(), database, scope_a(), batch, BatchUpdateReason::HandoffUpdated);
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_NE(events()[0].find("handoff_updated"), std::string::npos);
    EXPECT_TRUE(wake->try_take());
}

}  // namespace sync_notify_test
