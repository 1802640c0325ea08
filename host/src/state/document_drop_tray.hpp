#pragma once
// The tray's summary of Document Drop (`TraySnapshot`): how many batches wait for review, whether a
// file needs attention, whether monitoring is on and watching or paused, and the active tenant. One
// snapshot is kept in the companion's window record; every window hears it as
// "document-drop://tray-state" and the tray menu is drawn from it.
//
// JSON form (camelCase keys, in field order): {"pendingReviewCount", "needsAttention", "monitoring",
// "enabled", "pendingUnclaimedArrivalCount", "activeTenant"}; "activeTenant" is left out when there is
// none, never written as null. The tenant record: {"accountId", "businessId", "businessName",
// "userEmail", "signedOut", "parked", "pendingReviewCount", "pendingQueuedCount"}.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib::state {

enum class TrayMonitoringState : std::uint8_t { Disabled, Watching, Paused };

// "disabled", "watching", "paused".
std::string_view tray_monitoring_word(TrayMonitoringState state);
tl::expected<TrayMonitoringState, std::string> read_tray_monitoring_state(const nlohmann::ordered_json& value);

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

    friend bool operator==(const TraySnapshot&, const TraySnapshot&) = default;
};

nlohmann::ordered_json tray_snapshot_json(const TraySnapshot& snapshot);
nlohmann::ordered_json active_tenant_json(const DocumentDropActiveTenantContext& tenant);
// All eight keys required; other keys ignored.
tl::expected<DocumentDropActiveTenantContext, std::string> read_active_tenant(const nlohmann::ordered_json& value);

}  // namespace lumenook_desktop_lib::state
