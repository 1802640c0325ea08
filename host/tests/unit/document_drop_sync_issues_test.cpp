// Sync issues: the classification of a failure into its code (a table of inputs), the actions each
// code allows, and what raising an issue writes: the issue's columns, the move to needs_attention with
// its failure reason, and a handed-off batch that keeps its state; clearing leaves the counts.
#include <gtest/gtest.h>

#include "document_drop/sync/sync_issues.hpp"
#include "document_drop_command_host.hpp"

namespace sync_issues_test {

using namespace document_drop_test;
namespace lib = lumenook_desktop_lib;
namespace sync = lib::document_drop::sync;
using sync::SyncIssueCode;
using sync::SyncIssueInputs;

SyncIssueInputs issue(std::optional<std::uint16_t> status, bool transport, std::optional<std::string> error,
                      std::optional<std::string> validation, std::optional<dd::Uuid> file) {
    SyncIssueInputs inputs;
    inputs.http_status = status;
    inputs.transport_failed = transport;
    inputs.error_code = std::move(error);
    inputs.validation_code = std::move(validation);
    inputs.logical_document_id = file;
    return inputs;
}

TEST(SyncIssueCodes, TheValidationCodeWinsThenTransportThenErrorCodeThenStatus) {
    struct Case {
        const char* name;
        SyncIssueInputs inputs;
        SyncIssueCode code;
    };
    const std::vector<Case> cases = {
        {"password_protected beats 422", issue(422, false, {}, std::string("password_protected"), {}),
         SyncIssueCode::PasswordRequired},
        {"validation letter case", issue({}, false, {}, std::string("Password_Required"), {}), SyncIssueCode::FileTypeUnrecognized},
        {"validation_error", issue({}, false, {}, std::string("validation_error"), {}), SyncIssueCode::UnknownValidationError},
        {"empty", issue({}, false, {}, std::string("empty_file"), {}), SyncIssueCode::EmptyFile},
        {"checksum", issue({}, false, {}, std::string("checksum_mismatch"), {}), SyncIssueCode::ChecksumMismatch},
        {"other validation", issue({}, true, {}, std::string("odd"), {}), SyncIssueCode::FileTypeUnrecognized},
        {"transport beats error code", issue({}, true, std::string("retry_cap_exceeded"), {}, {}),
         SyncIssueCode::NetworkUnavailable},
        {"mime inside a word", issue(503, false, std::string("bad_mimetype"), {}, {}), SyncIssueCode::FileTypeUnrecognized},
        {"file_type", issue({}, false, std::string("file_type_refused"), {}, {}), SyncIssueCode::FileTypeUnrecognized},
        {"outbox", issue(500, false, std::string("outbox_incomplete"), {}, {}), SyncIssueCode::OutboxIncomplete},
        {"ambiguous", issue({}, false, std::string("ambiguous_response"), {}, {}), SyncIssueCode::AmbiguousResponse},
        {"400", issue(400, false, {}, {}, {}), SyncIssueCode::FileTypeUnrecognized},
        {"401", issue(401, false, std::string("http_401"), {}, {}), SyncIssueCode::AuthenticationRequired},
        {"403", issue(403, false, {}, {}, {}), SyncIssueCode::PermissionDenied},
        {"404", issue(404, false, {}, {}, {}), SyncIssueCode::Unknown},
        {"408", issue(408, false, {}, {}, {}), SyncIssueCode::ServerUnavailable},
        {"429", issue(429, false, {}, {}, {}), SyncIssueCode::ServerUnavailable},
        {"599", issue(599, false, {}, {}, {}), SyncIssueCode::ServerUnavailable},
        {"600", issue(600, false, {}, {}, {}), SyncIssueCode::Unknown},
        {"nothing", issue({}, false, {}, {}, {}), SyncIssueCode::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(sync::sync_issue_code_for(c.inputs), c.code) << c.name;
}

TEST(SyncIssueCodes, RetryOnlyWhereANewAttemptCanCure) {
    using A = lib::document_drop::persistence::SyncIssueAction;
    const std::vector<A> with_retry{A::Retry, A::ViewDetails, A::StopAndRemove};
    const std::vector<A> without{A::ViewDetails, A::StopAndRemove};
    for (int n = 0; n < 16; ++n) {
        const auto code = static_cast<SyncIssueCode>(n);
        const bool retry = code == SyncIssueCode::NetworkUnavailable || code == SyncIssueCode::ServerUnavailable ||
                           code == SyncIssueCode::OutboxIncomplete || code == SyncIssueCode::AmbiguousResponse ||
                           code == SyncIssueCode::PasswordRequired || code == SyncIssueCode::PasswordIncorrect;
        EXPECT_EQ(sync::sync_issue_allowed_actions(code), retry ? with_retry : without) << n;
    }
}

TEST(SyncIssues, RaisingStoresTheIssueAndMovesTheBatchAHandedOffOneKeepsItsState) {
    CommandHost host;
    const auto batch = host.add_batch("syncing", 4);
    const auto first = host.add_file(batch, "staged");
    host.add_file(batch, "staged");
    host.with_db([&](dd::db::Connection& c) {
        execute_sql(c, "INSERT INTO document_acknowledgements (logical_document_id, local_batch_id, account_id, "
                       "business_id, device_id, acknowledged_at, created_at) VALUES ('" + first.to_string() + "', '" +
                           batch.to_string() + "', 'u1', 'b1', '" + kCommandHostDevice + "', '1', '1')");
        ASSERT_TRUE(sync::classify_sync_issue(c, host.tenant, batch,
                                              issue(422, false, {}, std::string("password_incorrect"), first))
                        .has_value());
    });
    const std::string row = "FROM local_batches WHERE local_batch_id = '" + batch.to_string() + "'";
    EXPECT_EQ(host.text("SELECT sync_issue_code " + row), "password_incorrect");
    EXPECT_EQ(host.text("SELECT sync_issue_actions " + row), "retry,view_details,stop_and_remove");
    EXPECT_EQ(host.count("SELECT sync_issue_http_status " + row), 422);
    EXPECT_EQ(host.count("SELECT sync_acknowledged_count " + row), 1);
    EXPECT_EQ(host.count("SELECT sync_total_count " + row), 2);
    EXPECT_EQ(host.text("SELECT sync_issue_logical_document_id " + row), first.to_string());
    EXPECT_EQ(host.lifecycle(batch), "needs_attention");
    EXPECT_EQ(host.revision(batch), 5);
    EXPECT_EQ(host.text("SELECT secure_handoff_failure_reason " + row), "sync_needs_attention");

    host.with_db([&](dd::db::Connection& c) { ASSERT_TRUE(sync::clear_batch_sync_issue(c, host.tenant, batch)); });
    EXPECT_EQ(host.count("SELECT COUNT(*) " + row + " AND sync_issue_code IS NULL AND sync_issue_actions IS NULL "
                         "AND sync_issue_http_status IS NULL AND sync_issue_logical_document_id IS NULL"),
              1);
    EXPECT_EQ(host.count("SELECT sync_total_count " + row), 2) << "the counts stay";
    EXPECT_EQ(host.revision(batch), 5);

    const auto done = host.add_batch("handed_off", 2);
    ASSERT_TRUE(sync::record_existing_client_sync_issue(host.database, host.tenant, done,
                                                        issue({}, true, {}, {}, {})));
    const std::string done_row = "FROM local_batches WHERE local_batch_id = '" + done.to_string() + "'";
    EXPECT_EQ(host.text("SELECT sync_issue_code " + done_row), "network_unavailable");
    EXPECT_EQ(host.lifecycle(done), "handed_off");
    EXPECT_EQ(host.text("SELECT secure_handoff_failure_reason " + done_row), std::nullopt);

    // A batch that cannot move to needs_attention still gets its issue and its reason.
    const auto collecting = host.add_batch("collecting");
    ASSERT_TRUE(sync::record_existing_client_sync_issue(host.database, host.tenant, collecting, issue(503, false, {}, {}, {})));
    EXPECT_EQ(host.lifecycle(collecting), "collecting");
    EXPECT_EQ(host.text("SELECT secure_handoff_failure_reason FROM local_batches WHERE local_batch_id = '" +
                        collecting.to_string() + "'"),
              "sync_needs_attention");
    EXPECT_EQ(sync::record_existing_client_sync_issue(host.database, host.tenant, dd::random_uuid(), issue({}, false, {}, {}, {})).error(),
              "batch not found");
}

}  // namespace sync_issues_test
