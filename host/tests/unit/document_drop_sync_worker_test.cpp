// The sync worker against a scripted back end: the order of a new-client hand-off, what each outcome
// does to the operation, its file and its batch, retries, ambiguous repeats under the same key, the
// existing-client acknowledgements, cancellation and the fifth abandon.
#include <algorithm>
#include <deque>
#include <functional>
#include <thread>
#include <fstream>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include <common/base64.hpp>
#include <common/clock.hpp>

#include "document_drop/digest.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/sync/reconcilers.hpp"
#include "document_drop/sync/worker.hpp"
#include "platform/file_system.hpp"
#include "support/app_harness.hpp"
#include "document_drop_test_support.hpp"

namespace sync_worker_test {

using namespace document_drop_test;
using namespace std::chrono_literals;
using namespace lumenook_desktop_lib::document_drop::persistence;
namespace repo = lumenook_desktop_lib::document_drop::repositories;
namespace sync = lumenook_desktop_lib::document_drop::sync;
namespace ddb = lumenook_desktop_lib::document_drop::db;
namespace runtime = lumenook_desktop_lib::document_drop::runtime;
using lumenook_desktop_lib::document_drop::Json;
using lumenook_desktop_lib::document_drop::random_uuid;
using lumenook_desktop_lib::document_drop::Uuid;

enum class Call { Create, Upload, Finalize, GetSession, UploadExisting, ExistingStatus };

struct Sent {
    Call call;
    std::string key;
    std::string data;  // the decoded file bytes of an upload
    std::optional<std::string> password;
};

// A back end that answers as a well-behaved one would, unless a test queued other answers for a call.
class ScriptedBackend final : public sync::DocumentDropBackend {
public:
    std::vector<Sent> sent;
    std::map<Call, std::deque<sync::BackendResult>> scripted;
    Uuid session = random_uuid();
    std::vector<Json> acknowledged;  // every upload acknowledged so far, as the status reply lists it
    std::string client_id = "c-101";
    std::uint16_t tax_year = 2025;
    Uuid batch;

    sync::BackendResult create_upload_session(const sync::UploadMetadata& m) override {
        return answer(Call::Create, m.idempotency_key, {}, {},
                      {201, Json{{"content", {{"sessionId", session.to_string()}}}}});
    }
    std::function<void()> on_upload;  // runs while an upload is "on the wire"

    sync::BackendResult upload_session_document(sync::SessionDocumentUpload u) override {
        if (on_upload) on_upload();
        return upload(Call::Upload, u.metadata, u.file_data, u.password);
    }
    sync::BackendResult finalize_upload_session(const Uuid&, const sync::UploadMetadata& m) override {
        return answer(Call::Finalize, m.idempotency_key, {}, {},
                      {200, Json{{"content", {{"clientId", "c-new"}, {"finalizedAt", "2026-12-16T13:00:00Z"},
                                              {"status", "completed"}}}}});
    }
    sync::BackendResult get_upload_session(const Uuid&) override {
        return answer(Call::GetSession, {}, {}, {},
                      {200, Json{{"content", {{"status", "uploading"}, {"logicalUploads", acknowledged}}}}});
    }
    sync::BackendResult upload_existing_client_document(sync::ExistingClientDocumentUpload u) override {
        return upload(Call::UploadExisting, u.metadata, u.file_data, u.password);
    }
    sync::BackendResult get_existing_client_upload_status(const Uuid& b, const sync::UploadMetadata&) override {
        return answer(Call::ExistingStatus, {}, {}, {},
                      {200, Json{{"content",
                                  {{"localBatchId", b.to_string()}, {"clientId", client_id}, {"taxYear", tax_year},
                                   {"processingStatus", "processing"}, {"logicalUploads", acknowledged}}}}});
    }

    std::size_t count(Call call) const {
        return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.call == call; }));
    }

private:
    sync::BackendResult upload(Call call, const sync::UploadMetadata& m, const std::string& data,
                               const std::optional<std::string>& password) {
        const auto file = m.logical_document_id->to_string();
        Json ack = {{"logicalDocumentId", file},
                    {"acknowledgedAt", "2026-12-16T13:00:00Z"},
                    {"storedDocuments", Json::array({{{"sessionDocumentId", random_uuid().to_string()},
                                                      {"s3Key", "uploads/" + file}}})}};
        auto result = answer(call, m.idempotency_key, *lumenook::common::base64_decode(data), password,
                             {201, Json{{"content", {{"uploadAcknowledgement", ack}}}}});
        // What the back end has stored, whatever the client heard of it.
        if (result || result.error().message == "stored") {
            const bool seen = std::any_of(acknowledged.begin(), acknowledged.end(),
                                          [&](const Json& a) { return a["logicalDocumentId"] == file; });
            if (!seen) acknowledged.push_back(ack);
        }
        if (!result && result.error().message == "stored") return tl::unexpected(sync::BackendRequestError{"Network error: lost", true});
        return result;
    }
    sync::BackendResult answer(Call call, std::string key, std::string data, std::optional<std::string> password,
                               sync::BackendReply fallback) {
        sent.push_back({call, std::move(key), std::move(data), std::move(password)});
        auto& queue = scripted[call];
        if (queue.empty()) return fallback;
        auto next = std::move(queue.front());
        queue.pop_front();
        return next;
    }
};

sync::BackendResult reply(std::uint16_t status, Json body = Json::object()) { return sync::BackendReply{status, std::move(body)}; }
sync::BackendResult lost() { return tl::unexpected(sync::BackendRequestError{"Network error: closed", true}); }
// Lost on the way back: the back end stored the upload, the client heard nothing.
sync::BackendResult stored_but_lost() { return tl::unexpected(sync::BackendRequestError{"stored", true}); }

struct Harness {
    TempDir dir;
    ddb::DocumentDropConnection shared = open_migrated(dir.path());
    fs::path staging = dir.path() / "staging";
    lumenook::common::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'750'000'000'000))};
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<repo::PasswordMap> passwords = std::make_shared<repo::PasswordMap>();
    std::shared_ptr<runtime::Signal> stop = std::make_shared<runtime::Signal>();
    std::unique_ptr<sync::SyncWorker> worker;
    Uuid batch;
    std::vector<Uuid> files;

    // `app`, when given, receives the worker's notifications.
    explicit Harness(int count = 2, DestinationMode mode = DestinationMode::NewClient,
                     lumenook_desktop_lib::AppHandle* app = nullptr) {
        fs::create_directories(staging);
        auto guard = shared->lock();
        auto& c = **guard;
        batch = repo::create_local_batch(c, scope_a(), random_uuid()).value();
        for (int i = 0; i < count; ++i) {
            const std::string content = "%PDF-1.4 file " + std::to_string(i);
            const fs::path copy = staging / random_uuid().to_string();
            std::ofstream(copy, std::ios::binary) << content;
            LocalFileRecord r;
            r.logical_document_id = random_uuid();
            r.local_batch_id = batch;
            r.account_id = scope_a().account_id;
            r.business_id = scope_a().business_id;
            r.device_id = scope_a().device_id;
            r.file_state = FileState::Queued;
            r.source_path = "c:\\drop\\f" + std::to_string(i) + ".pdf";
            r.staging_path = copy.string();
            r.checksum_sha256 = lumenook_desktop_lib::document_drop::sha256_hex(content);
            r.size_bytes = static_cast<std::int64_t>(content.size());
            EXPECT_TRUE(repo::insert_local_file(c, r).has_value());
            files.push_back(r.logical_document_id);
        }
        EXPECT_TRUE(repo::plan_batch_operations(c, scope_a(), batch, mode, files).has_value());
        execute_sql(c, "UPDATE local_files SET is_selected_for_send = 1");
        execute_sql(c, "UPDATE local_batches SET lifecycle_state = 'queued', destination_mode = '" +
                           std::string(destination_mode_as_str(mode)) + "'" +
                           (mode == DestinationMode::ExistingClient
                                ? ", destination_client_id = 'c-101', destination_tax_year = 2025"
                                : ""));
        backend->batch = batch;
        worker = std::make_unique<sync::SyncWorker>(sync::SyncWorkerContext{
            app, &clock, shared, backend, passwords, [] { return AppResultTenant(scope_a()); },
            lumenook_desktop_lib::platform::make_posix_file_system(), staging, std::make_shared<runtime::Signal>(),
            stop});
    }
    static lumenook_desktop_lib::AppResult<TenantScope> AppResultTenant(TenantScope scope) { return scope; }

    // Cycles until nothing is runnable (at most `limit`).
    int drain(int limit = 40) {
        int executed = 0;
        while (executed < limit && worker->run_cycle() == sync::SyncCycle::Executed) ++executed;
        return executed;
    }
    std::string text(const std::string& sql) {
        auto guard = shared->lock();
        return query_text(**guard, sql).value_or("NULL");
    }
    std::int64_t number(const std::string& sql) {
        auto guard = shared->lock();
        return query_int(**guard, sql);
    }
    void sql(const std::string& statement) {
        auto guard = shared->lock();
        execute_sql(**guard, statement);
    }
    std::string lifecycle() { return text("SELECT lifecycle_state FROM local_batches"); }
    std::string op_states() {
        return text("SELECT group_concat(kind || ':' || operation_state, ',') FROM (SELECT kind, operation_state FROM "
                    "operations ORDER BY sequence_number)");
    }
};

TEST(DocumentDropSyncWorker, ANewClientBatchIsCreatedUploadedFinalizedAndHandedOff) {
    Harness h;
    (*h.passwords->lock())->emplace(h.files[0], "s3cret");
    EXPECT_EQ(h.drain(), 4);
    EXPECT_EQ(h.lifecycle(), "handed_off");
    std::vector<Call> calls;
    for (const auto& s : h.backend->sent) calls.push_back(s.call);
    EXPECT_EQ(calls, (std::vector<Call>{Call::Create, Call::Upload, Call::Upload, Call::Finalize}));
    // The staged bytes go out, each file's password with it, and the password is forgotten once acknowledged.
    EXPECT_EQ(h.backend->sent[1].data, "%PDF-1.4 file 0");
    EXPECT_EQ(h.backend->sent[1].password, std::optional<std::string>("s3cret"));
    EXPECT_FALSE(h.backend->sent[2].password);
    EXPECT_TRUE((*h.passwords->lock())->empty());
    EXPECT_EQ(h.text("SELECT group_concat(outcome || '/' || error_code, ',') FROM (SELECT outcome, error_code FROM "
                     "operation_request_attempts ORDER BY rowid)"),
              "succeeded/http_201,succeeded/http_201,succeeded/http_201,succeeded/http_200");
    EXPECT_EQ(h.op_states(),
              "create_session:succeeded,upload_document:succeeded,upload_document:succeeded,finalize_session:succeeded");
    EXPECT_EQ(h.text("SELECT group_concat(file_state) FROM local_files"), "acknowledged,acknowledged");
    EXPECT_EQ(h.text("SELECT new_client_client_id || '|' || new_client_finalized_at || '|' || secure_handoff_complete "
                     "|| '|' || new_client_session_id FROM local_batches"),
              "c-new|2026-12-16T13:00:00Z|1|" + h.backend->session.to_string());
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM document_acknowledgements"), 2);
    EXPECT_EQ(h.worker->run_cycle(), sync::SyncCycle::Idle);
}

// The page hears each step of a new-client hand-off, in the order the steps happen: the batch starts
// syncing, each file starts uploading and is acknowledged, the hand-off is recorded, the batch is
// handed off. The notifications are tasks of their own, so they are put in order by the revision each
// one carries.
TEST(DocumentDropSyncWorker, ANewClientHandOffIsAnnouncedStepByStep) {
    lumenook_desktop_lib::testing::AppHarness app;
    Harness h(2, DestinationMode::NewClient, &app.app());
    EXPECT_EQ(h.drain(), 4);
    const auto updates = [&] {
        std::vector<std::pair<std::int64_t, std::string>> out;
        for (const auto& e : app.desktop().events_for("main"))
            if (e.event == "document-drop://batch-updated")
                out.emplace_back(e.payload["revision"].get<std::int64_t>(), e.payload["reason"].get<std::string>());
        return out;
    };
    lumenook::common::RealClock real;
    for (int i = 0; i < 500 && updates().size() < 7; ++i) real.sleep_for(10ms);
    // By revision; notifications of one revision (the hand-off and the lifecycle change it makes) in
    // either order.
    std::map<std::int64_t, std::vector<std::string>> by_revision;
    for (const auto& [revision, reason] : updates()) by_revision[revision].push_back(reason);
    std::vector<std::vector<std::string>> steps;
    for (auto& [revision, reasons] : by_revision) {
        std::sort(reasons.begin(), reasons.end());
        steps.push_back(reasons);
    }
    const std::vector<std::string> file{"file_state_changed"};
    EXPECT_EQ(steps, (std::vector<std::vector<std::string>>{{"lifecycle_changed"}, file, file, file, file,
                                                            {"handoff_updated", "lifecycle_changed"}}));
}

TEST(DocumentDropSyncWorker, RetryableAnswersBackOffThenNeedTheUser) {
    lumenook_desktop_lib::testing::AppHarness app;
    Harness h(1, DestinationMode::NewClient, &app.app());
    for (int i = 0; i < 5; ++i) h.backend->scripted[Call::Create].push_back(reply(503));
    const auto base = repo::now_millis(h.clock);
    for (const std::int64_t delay : {2000, 4000, 8000, 16000}) {
        ASSERT_EQ(h.worker->run_cycle(), sync::SyncCycle::Executed);
        EXPECT_EQ(h.op_states().substr(0, 23), "create_session:planned,");
        EXPECT_EQ(h.number("SELECT CAST(next_attempt_at AS INTEGER) FROM operations WHERE kind = 'create_session'"),
                  repo::now_millis(h.clock) + delay);
        // Not before its time.
        EXPECT_EQ(h.worker->run_cycle(), sync::SyncCycle::Idle);
        h.clock.advance(std::chrono::milliseconds(delay));
    }
    (void)base;
    ASSERT_EQ(h.worker->run_cycle(), sync::SyncCycle::Executed);
    EXPECT_EQ(h.text("SELECT operation_state || ':' || last_error FROM operations WHERE kind = 'create_session'"),
              "failed:retry_cap_exceeded");
    EXPECT_EQ(h.text("SELECT lifecycle_state || ':' || sync_issue_code || ':' || sync_issue_actions FROM local_batches"),
              "needs_attention:server_unavailable:retry,view_details,stop_and_remove");
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM operation_request_attempts WHERE outcome = 'retryable'"), 5);
    EXPECT_EQ(h.worker->run_cycle(), sync::SyncCycle::Idle);
    // The page hears once that the batch needs the user (the notification is a task of its own).
    const auto attention = [&] {
        std::size_t n = 0;
        for (const auto& e : app.desktop().events_for("main")) n += e.event == "document-drop://attention-required";
        return n;
    };
    lumenook::common::RealClock real;
    for (int i = 0; i < 500 && attention() == 0; ++i) real.sleep_for(10ms);
    real.sleep_for(50ms);
    EXPECT_EQ(attention(), 1u);
}

TEST(DocumentDropSyncWorker, ARefusalFailsAtOnceWithTheBackEndsErrorType) {
    Harness h(1);
    h.backend->scripted[Call::Upload].push_back(reply(422, Json{{"content", {{"errorType", "password_required"}}}}));
    h.drain();
    EXPECT_EQ(h.text("SELECT operation_state || ':' || last_error FROM operations WHERE kind = 'upload_document'"),
              "failed:needs_attention");
    EXPECT_EQ(h.text("SELECT lifecycle_state || ':' || sync_issue_code || ':' || sync_issue_logical_document_id FROM "
                     "local_batches"),
              "needs_attention:password_required:" + h.files[0].to_string());
    EXPECT_EQ(h.backend->count(Call::Finalize), 0u);
}

TEST(DocumentDropSyncWorker, ALostAnswerIsReconciledAndRepeatedUnderTheSameKey) {
    Harness h(1);
    h.backend->scripted[Call::Upload].push_back(stored_but_lost());
    h.backend->scripted[Call::Create].push_back(lost());
    // The create is lost: no session to reconcile, backed off 2 s, then sent again under its key.
    ASSERT_EQ(h.worker->run_cycle(), sync::SyncCycle::Executed);
    EXPECT_EQ(h.text("SELECT operation_state || ':' || last_error FROM operations WHERE kind = 'create_session'"),
              "ambiguous:ambiguous_response");
    EXPECT_EQ(h.text("SELECT outcome || ':' || error_code FROM operation_request_attempts"), "ambiguous:transport_ambiguous");
    EXPECT_EQ(h.worker->run_cycle(), sync::SyncCycle::Idle);
    h.clock.advance(2s);
    // The upload's answer is lost after the back end stored it: the session read records its
    // acknowledgement, and the upload waits its back-off.
    EXPECT_EQ(h.drain(), 2);
    EXPECT_EQ(h.backend->count(Call::GetSession), 1u);
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM document_acknowledgements"), 1);
    EXPECT_EQ(h.text("SELECT operation_state FROM operations WHERE kind = 'upload_document'"), "ambiguous");
    h.clock.advance(2s);
    EXPECT_EQ(h.drain(), 2);
    EXPECT_EQ(h.lifecycle(), "handed_off");
    EXPECT_EQ(h.text("SELECT file_state FROM local_files"), "acknowledged");
    ASSERT_EQ(h.backend->count(Call::Create), 2u);
    EXPECT_EQ(h.backend->sent[0].key, h.backend->sent[1].key);
    EXPECT_EQ(h.backend->count(Call::Upload), 2u);
    EXPECT_EQ(h.backend->acknowledged.size(), 1u);
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM operation_request_attempts WHERE outcome = 'succeeded' GROUP BY operation_id "
                       "ORDER BY 1 DESC LIMIT 1"),
              1);
}

TEST(DocumentDropSyncWorker, ARepeatedExistingClientUploadWhoseLostAnswerWasReconciledSucceedsOnce) {
    Harness h(2, DestinationMode::ExistingClient);
    // The first upload is stored but its answer lost; the status read acknowledges the file at once.
    h.backend->scripted[Call::UploadExisting].push_back(stored_but_lost());
    ASSERT_EQ(h.worker->run_cycle(), sync::SyncCycle::Executed);
    EXPECT_EQ(h.text("SELECT group_concat(file_state) FROM (SELECT file_state FROM local_files ORDER BY rowid)"),
              "acknowledged,queued");
    h.clock.advance(2s);
    // The repeat under its key is answered as the first was: it completes the operation.
    EXPECT_EQ(h.drain(), 2);
    EXPECT_EQ(h.op_states(), "upload_existing_document:succeeded,upload_existing_document:succeeded");
    EXPECT_EQ(h.backend->count(Call::UploadExisting), 3u);
    EXPECT_EQ(h.text("SELECT lifecycle_state || ':' || COALESCE(sync_issue_code, '-') FROM local_batches"),
              "handed_off:-");
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM (SELECT operation_id FROM operation_request_attempts WHERE outcome = "
                       "'succeeded' GROUP BY operation_id HAVING COUNT(*) > 1)"),
              0);
}

TEST(DocumentDropSyncWorker, AnExistingClientBatchIsHandedOffOnlyOnceEveryFileIsAcknowledged) {
    Harness h(3, DestinationMode::ExistingClient);
    // The status read after the last upload names only two files: the batch waits.
    h.backend->scripted[Call::ExistingStatus].push_back(reply(
        200, Json{{"content", {{"localBatchId", h.batch.to_string()}, {"clientId", "c-101"}, {"taxYear", 2025},
                               {"processingStatus", "processing"}, {"logicalUploads", Json::array()}}}}));
    EXPECT_EQ(h.drain(), 3);
    EXPECT_EQ(h.backend->count(Call::ExistingStatus), 1u);
    EXPECT_EQ(h.lifecycle(), "syncing");
    h.backend->acknowledged.pop_back();
    const auto two = h.backend->acknowledged;
    sync::ReconcileScope scope{*h.backend, h.shared, scope_a(), nullptr, nullptr};
    ASSERT_TRUE(sync::reconcile_existing_client_batch(scope, h.batch, scope_a().device_id, random_uuid(),
                                                      {"c-101", 2025}).has_value());
    EXPECT_EQ(h.text("SELECT lifecycle_state || ':' || secure_handoff_complete FROM local_batches"), "syncing:0");
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM document_acknowledgements"), 3);  // stored by the uploads themselves
    h.backend->acknowledged = two;
    h.backend->acknowledged.push_back({{"logicalDocumentId", h.files[2].to_string()},
                                       {"acknowledgedAt", "2026-12-16T13:00:00Z"},
                                       {"storedDocuments", Json::array({{{"sessionDocumentId", random_uuid().to_string()}}})}});
    ASSERT_TRUE(sync::reconcile_existing_client_batch(scope, h.batch, scope_a().device_id, random_uuid(),
                                                      {"c-101", 2025}).has_value());
    EXPECT_EQ(h.text("SELECT lifecycle_state || ':' || secure_handoff_complete || ':' || existing_client_id FROM "
                     "local_batches"),
              "handed_off:1:c-101");
}

TEST(DocumentDropSyncWorker, ReconcilesWriteNothingForAnErrorPageOrAnotherBatchsFiles) {
    Harness h(1);
    EXPECT_EQ(h.drain(), 3);
    h.sql("DELETE FROM document_acknowledgements");
    const auto before = h.text("SELECT updated_at || server_session_status FROM local_batches");
    sync::ReconcileScope scope{*h.backend, h.shared, scope_a(), nullptr, nullptr};
    // Error pages, a not-found one among them, are not read, even when they look like a session.
    for (const auto& [status, body] : std::vector<std::pair<std::uint16_t, Json>>{
             {404, Json{{"content", {{"detail", "session not found"}}}}},
             {404, Json{{"content", {{"status", 7}, {"logicalUploads", h.backend->acknowledged}}}}},
             {404, Json{{"content", "failed"}}},
             {500, Json{{"content", {{"status", "failed"}, {"logicalUploads", h.backend->acknowledged}}}}},
             {409, Json{{"content", {{"status", "failed"}}}}}}) {
        SCOPED_TRACE(::testing::Message() << status << " " << body.dump());
        h.backend->scripted[Call::GetSession].push_back(reply(status, body));
        ASSERT_TRUE(sync::reconcile_new_client_batch(scope, h.batch, h.backend->session).has_value());
        EXPECT_EQ(h.text("SELECT updated_at || server_session_status FROM local_batches"), before);
        EXPECT_EQ(h.number("SELECT COUNT(*) FROM document_acknowledgements"), 0);
    }
    // An acknowledgement of a file that is not this batch's is skipped.
    const Uuid stranger = random_uuid();
    h.backend->scripted[Call::GetSession].push_back(reply(
        200, Json{{"content", {{"status", "uploading"},
                               {"logicalUploads", Json::array({{{"logicalDocumentId", stranger.to_string()},
                                                                {"storedDocuments", Json::array({{{"sessionDocumentId", random_uuid().to_string()}}})}}})}}}}));
    ASSERT_TRUE(sync::reconcile_new_client_batch(scope, h.batch, h.backend->session).has_value());
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM document_acknowledgements"), 0);
}

// A 404 that still reads like a 200 (its content carries the session) is read like one.
TEST(DocumentDropSyncWorker, ANotFoundReplyThatCarriesTheSessionIsReadLikeA200) {
    Harness h(1);
    EXPECT_EQ(h.drain(), 3);
    h.sql("DELETE FROM document_acknowledgements");
    sync::ReconcileScope scope{*h.backend, h.shared, scope_a(), nullptr, nullptr};
    h.backend->scripted[Call::GetSession].push_back(reply(
        404, Json{{"content", {{"status", "failed"}, {"clientDisplayName", " Quill, Peter "},
                               {"logicalUploads", h.backend->acknowledged}}}}));
    ASSERT_TRUE(sync::reconcile_new_client_batch(scope, h.batch, h.backend->session).has_value());
    EXPECT_EQ(h.text("SELECT server_session_status || ':' || server_processing_status || ':' || "
                     "destination_client_display_name FROM local_batches"),
              "failed:failed:Quill, Peter");
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM document_acknowledgements"), 1);
}

TEST(DocumentDropSyncWorker, ACancelledBatchGetsNoRequestAfterItsOperationEnds) {
    Harness h(2);
    // The user cancels while the first upload is out, as the cancel command leaves a batch whose
    // upload is in flight: the batch is settled when that upload ends.
    h.backend->on_upload = [&] {
        h.sql("UPDATE local_batches SET cancel_requested = 1, lifecycle_state = 'cancelling'");
        h.backend->on_upload = nullptr;
    };
    h.drain();
    EXPECT_EQ(h.backend->count(Call::Upload), 1u);
    EXPECT_EQ(h.backend->count(Call::Finalize), 0u);
    EXPECT_EQ(h.lifecycle(), "cancelled");
    EXPECT_EQ(h.number("SELECT COUNT(*) FROM operations WHERE operation_state IN ('planned', 'in_flight')"), 0);
}

TEST(DocumentDropSyncWorker, TheFifthAbandonOfAnOperationNeedsTheUser) {
    Harness h(1);
    ASSERT_EQ(h.worker->run_cycle(), sync::SyncCycle::Executed);
    // The staged copy's path leads outside the staging folder: never read, the operation abandoned.
    h.sql("UPDATE local_files SET staging_path = '" + (h.dir.path() / "lumenook.db").string() + "'");
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(h.worker->run_cycle(), sync::SyncCycle::Executed) << i;
        if (i < 4) {
            EXPECT_EQ(h.text("SELECT operation_state FROM operations WHERE kind = 'upload_document'"), "in_flight");
            EXPECT_EQ(h.worker->run_cycle(), sync::SyncCycle::Idle);  // held by its lease
            h.clock.advance(61s);
        }
    }
    EXPECT_EQ(h.backend->count(Call::Upload), 0u);
    EXPECT_EQ(h.text("SELECT operation_state || ':' || last_error FROM operations WHERE kind = 'upload_document'"),
              "failed:outbox_incomplete");
    EXPECT_EQ(h.text("SELECT lifecycle_state || ':' || sync_issue_code || ':' || sync_issue_actions FROM local_batches"),
              "needs_attention:outbox_incomplete:retry,view_details,stop_and_remove");
}

// The stop ends the 15 s wait at once and the worker with it, and leaves the stop given (a worker
// started on it afterwards ends at its first wait), the clock where it was, nobody waiting on it and
// nothing asked of the back end or changed in the store.
TEST(DocumentDropSyncWorker, AStopEndsTheIdleWaitAndTheWorker) {
    Harness h(0);
    h.sql("DELETE FROM operations");
    const auto store = [&] {
        return h.text("SELECT lifecycle_state || ':' || revision || ':' || updated_at FROM local_batches") + "/" +
               std::to_string(h.number("SELECT COUNT(*) FROM operations"));
    };
    const auto stored = store();
    const auto started = h.clock.now();
    std::thread task([&] { h.worker->run(); });
    ASSERT_TRUE(h.clock.wait_for_sleepers(1));
    h.clock.advance(600ms);  // past the pause: the worker finds nothing and waits for a wake
    ASSERT_TRUE(h.clock.wait_for_sleepers(1));
    h.stop->notify_one();
    task.join();

    EXPECT_EQ(h.clock.now() - started, 600ms) << "the 15 s did not pass";
    EXPECT_EQ(h.clock.sleepers(), 0);
    ASSERT_TRUE(h.stop->raised()) << "a given stop stays given";
    EXPECT_TRUE(h.backend->sent.empty());
    EXPECT_EQ(store(), stored);
    // A second run on the same stop ends at its first wait, without the clock moving.
    std::thread again([&] { h.worker->run(); });
    again.join();
    EXPECT_EQ(h.clock.now() - started, 600ms);
    EXPECT_TRUE(h.backend->sent.empty());
}

}  // namespace sync_worker_test
