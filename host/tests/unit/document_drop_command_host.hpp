#pragma once
// A signed-in host on the headless desktop with a migrated Document Drop database and the runtime record
// registered, for the tests of the batch and file commands: seeding batches and files by their stored
// words, calling commands as the companion's page would, and reading back rows and events.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth_storage.hpp"
#include "document_drop/ids.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop_test_support.hpp"
#include "platform/credentials.hpp"
#include "support/app_harness.hpp"
#include "tray.hpp"

namespace document_drop_test {

inline constexpr const char* kCommandHostDevice = "0f8fad5b-d9cb-469f-a165-70867728950e";

struct CommandHostOptions {
    bool signed_in = true;
    bool with_database = true;
    std::shared_ptr<lumenook::common::Clock> clock = lumenook::common::real_clock();
};

struct CommandHost {
    CommandHostOptions options;
    TempDir data;
    lumenook_desktop_lib::testing::AppHarness harness{[this] {
        lumenook_desktop_lib::testing::AppHarnessOptions harness_options;
        harness_options.desktop.data_dir = data.path();
        harness_options.clock = options.clock;
        return harness_options;
    }()};
    std::shared_ptr<lumenook_desktop_lib::auth_storage::AuthCredentialStorage> credentials =
        std::make_shared<lumenook_desktop_lib::auth_storage::AuthCredentialStorage>(std::make_shared<lumenook_desktop_lib::platform::MemoryCredentials>());
    std::shared_ptr<dd::runtime::DocumentDropRuntimeState> runtime = dd::runtime::make_document_drop_runtime_state();
    dd::db::DocumentDropConnection database;
    dd::persistence::TenantScope tenant{"u1", "b1", dd::Uuid::parse(kCommandHostDevice).value()};

    // Signed in, with a database unless `with_database` is false.
    explicit CommandHost(bool signed_in, bool with_database = true)
        : CommandHost(CommandHostOptions{.signed_in = signed_in, .with_database = with_database}) {}
    explicit CommandHost(CommandHostOptions given = {}) : options(std::move(given)) {
        harness.app().manage(credentials);
        harness.app().manage(runtime);
        if (options.signed_in) sign_in();
        if (options.with_database) {
            std::filesystem::create_directories(data.path() / "db");
            database = open_migrated(data.path() / "db");
            harness.app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
                dd::db::DocumentDropPersistenceState{database, std::nullopt}));
        } else {
            harness.app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
                dd::db::DocumentDropPersistenceState{nullptr, std::string("io_error")}));
        }
    }

    ~CommandHost() {
        for (auto* slot : {runtime->sync_worker_slot.get(), runtime->maintenance_worker_slot.get()}) {
            auto guard = slot->lock();
            if (!guard || !(*guard)->task) continue;
            (*guard)->stop->notify_one();
            auto task = std::move(*(*guard)->task);
            (*guard)->task.reset();
            (void)dd::runtime::wait_for_task_with_timeout(std::move(task), harness.app().clock(), std::chrono::seconds(5));
        }
    }

    // Both worker slots hold a worker that only waits for its stop, so that nothing the commands start
    // runs in the test; the wakes they give stay kept in the slots' signals. They wait on `wait_clock`
    // (the host's own unless given), so a test can keep them off a clock that only its code may move.
    void park_workers(std::shared_ptr<lumenook::common::Clock> wait_clock = nullptr) {
        for (auto* slot : {runtime->sync_worker_slot.get(), runtime->maintenance_worker_slot.get()}) {
            auto guard = slot->lock();
            ASSERT_TRUE(guard.has_value());
            auto stop = std::make_shared<dd::runtime::Signal>();
            (*guard)->stop = stop;
            (*guard)->wake = std::make_shared<dd::runtime::Signal>();
            auto clock = wait_clock ? wait_clock : options.clock;
            (*guard)->task.emplace(dd::runtime::TaskHandle::spawn([stop, clock] {
                while (!stop->wait_for(*clock, std::chrono::hours(1))) {
                }
            }));
        }
    }
    // Whether a wake is kept in the slot's signal (taking it).
    bool take_wake(dd::runtime::Guarded<dd::runtime::WorkerSlot>& slot) { return (*slot.lock())->wake->try_take(); }

    void sign_in() {
        ASSERT_TRUE(lumenook_desktop_lib::auth_storage::save_credentials(
                        *credentials, {"access", "refresh", "u1", "b1", "acme", "Acme Tax", "a@x.test", 1})
                        .has_value());
        (*harness.app().desktop().open_store("auth.dat"))->set("device_id", kCommandHostDevice);
    }

    lumenook_desktop_lib::platform::headless::InvokeAnswer call(const std::string& command, lumenook_desktop_lib::platform::Json request) {
        return harness.call(command, lumenook_desktop_lib::platform::Json{{"request", std::move(request)}}, "main");
    }

    // Runs `f` with the database locked.
    template <class F>
    auto with_db(F&& f) {
        auto guard = database->lock();
        EXPECT_TRUE(guard.has_value());
        return f(**guard);
    }

    // A batch in `lifecycle` at `revision`.
    dd::Uuid add_batch(const std::string& lifecycle, std::int64_t revision = 0, const std::string& mode = "unassigned",
                       const dd::persistence::TenantScope* owner = nullptr) {
        const auto& scope = owner ? *owner : tenant;
        const auto id = dd::random_uuid();
        with_db([&](dd::db::Connection& c) {
            auto insert = c.prepare(
                "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, "
                "device_id, lifecycle_state, destination_mode, revision, created_at, updated_at, display_sequence) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, '1', '1', "
                "(SELECT COALESCE(MAX(display_sequence), 0) + 1 FROM local_batches))");
            EXPECT_TRUE(insert->bind_all(id.to_string(), dd::random_uuid().to_string(), dd::random_uuid().to_string(),
                                         scope.account_id, scope.business_id, scope.device_id.to_string(), lifecycle,
                                         mode, revision)
                            .run()
                            .has_value());
        });
        return id;
    }

    // A file of `batch` in `state`, selected as `selected`, with an optional staged copy and reason.
    dd::Uuid add_file(const dd::Uuid& batch, const std::string& state, std::optional<std::string> staging = std::nullopt,
                      std::optional<std::string> reason = std::nullopt, std::int64_t selected = 1,
                      std::optional<std::string> source = std::nullopt) {
        const auto id = dd::random_uuid();
        with_db([&](dd::db::Connection& c) {
            auto insert = c.prepare(
                "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, "
                "file_state, source_path, staging_path, attention_reason, is_selected_for_send, checksum_sha256, "
                "size_bytes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'abc', 3, '1', '1')");
            EXPECT_TRUE(insert->bind_all(id.to_string(), batch.to_string(), tenant.account_id, tenant.business_id,
                                         tenant.device_id.to_string(), state, source.value_or("C:\\drop\\" + id.to_string()),
                                         staging, reason, selected)
                            .run()
                            .has_value());
        });
        return id;
    }

    std::int64_t count(const std::string& sql) {
        return with_db([&](dd::db::Connection& c) { return query_int(c, sql); });
    }
    std::optional<std::string> text(const std::string& sql) {
        return with_db([&](dd::db::Connection& c) { return query_text(c, sql); });
    }
    std::string lifecycle(const dd::Uuid& batch) {
        return text("SELECT lifecycle_state FROM local_batches WHERE local_batch_id = '" + batch.to_string() + "'")
            .value_or("<none>");
    }
    std::int64_t revision(const dd::Uuid& batch) {
        return count("SELECT revision FROM local_batches WHERE local_batch_id = '" + batch.to_string() + "'");
    }
    std::string file_state(const dd::Uuid& file) {
        return text("SELECT file_state FROM local_files WHERE logical_document_id = '" + file.to_string() + "'")
            .value_or("<none>");
    }

    std::vector<lumenook_desktop_lib::platform::headless::EmittedEvent> events(const std::string& name) {
        std::vector<lumenook_desktop_lib::platform::headless::EmittedEvent> out;
        for (auto& e : harness.desktop().events())
            if (e.event == name) out.push_back(e);
        return out;
    }
    std::vector<lumenook_desktop_lib::platform::headless::EmittedEvent> batch_updates() { return events("document-drop://batch-updated"); }
    std::size_t tray_states() { return events("document-drop://tray-state").size(); }
};

// The message of a failed call, or "<ok>".
inline std::string failure_message(const lumenook_desktop_lib::platform::headless::InvokeAnswer& answer) {
    if (answer.ok) return "<ok>";
    if (answer.value.is_string()) return answer.value.get<std::string>();
    return answer.value.value("message", std::string("<no message>"));
}

// The wrapped form a store refusal reaches the page in.
inline std::string wrapped(const std::string& lifecycle_text) {
    return "database I/O error: Internal error: " + lifecycle_text;
}

}  // namespace document_drop_test
