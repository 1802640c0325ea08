#pragma once
// The tray's summary of Document Drop (`TraySnapshot`): how many batches wait for review, whether a
// file needs attention, whether monitoring is on and watching or paused, and the active tenant. One
// snapshot is kept in the companion's window record; every window hears it as
// "document-drop://tray-state" and the tray menu is drawn from it.
//
// It also says what keeps files from being taken in (`condition`) and which files the intake left out
// and why (`skipped_files`).
//
// JSON form (camelCase keys, in field order): {"pendingReviewCount", "needsAttention", "monitoring",
// "enabled", "pendingUnclaimedArrivalCount", "activeTenant", "condition", "skippedFiles",
// "skippedFileCount"}; "activeTenant" and "condition" are left out when there is none, never written
// as null, "skippedFiles" (each {"path", "reason"}) and "skippedFileCount" when nothing was left out. The tenant record: {"accountId", "businessId", "businessName",
// "userEmail", "signedOut", "parked", "pendingReviewCount", "pendingQueuedCount"}.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib::state {

enum class TrayMonitoringState : std::uint8_t { Disabled, Watching, Paused };

// "disabled", "watching", "paused".
std::string_view tray_monitoring_word(TrayMonitoringState state);
tl::expected<TrayMonitoringState, std::string> read_tray_monitoring_state(const nlohmann::ordered_json& value);

// What keeps Document Drop from taking files in, most pressing first when several hold.
enum class TrayCondition : std::uint8_t { DatabaseDamaged, FolderUnavailable, DiskFull };
// "database_damaged", "folder_unavailable", "disk_full".
std::string_view tray_condition_word(TrayCondition condition);

// A file (or a folder with all in it) the intake left out: its path below the drop folder and why
// ("invalid_name", "too_deep", "hidden_name").
struct TraySkippedFile {
    std::string path;
    std::string reason;
    friend bool operator==(const TraySkippedFile&, const TraySkippedFile&) = default;
};

struct DocumentDropActiveTenantContext {
    std::string account_id;
    std::string business_id;
    std::string business_name;
    std::string user_email;
    bool signed_out = false;
    bool parked = false;  // the monitoring-paused flag when the record was built
    std::uint32_t pending_review_count = 0;
    std::uint32_t pending_queued_count = 0;

    friend bool operator==(const DocumentDropActiveTenantContext&, const DocumentDropActiveTenantContext&) = default;
};

struct TraySnapshot {
    std::uint32_t pending_review_count = 0;
    bool needs_attention = false;
    TrayMonitoringState monitoring = TrayMonitoringState::Disabled;
    bool enabled = false;
    std::uint32_t pending_unclaimed_arrival_count = 0;
    std::optional<DocumentDropActiveTenantContext> active_tenant;
    std::optional<TrayCondition> condition{};
    std::vector<TraySkippedFile> skipped_files{};  // the first ones, at most 50
    std::uint32_t skipped_file_count = 0;        // all that were left out

    friend bool operator==(const TraySnapshot&, const TraySnapshot&) = default;
};

nlohmann::ordered_json tray_snapshot_json(const TraySnapshot& snapshot);
nlohmann::ordered_json active_tenant_json(const DocumentDropActiveTenantContext& tenant);
// All eight keys required; other keys ignored.
tl::expected<DocumentDropActiveTenantContext, std::string> read_active_tenant(const nlohmann::ordered_json& value);

}  // namespace lumenook_desktop_lib::state
