#include "state/document_drop_window.hpp"

#include <array>
#include <span>

#include <common/json.hpp>
#include <common/json_record.hpp>
#include <fmt/format.h>

namespace lumenook_desktop_lib::state {
namespace {

namespace common = lumenook::common;
using Json = nlohmann::ordered_json;
using Kind = DocumentDropWindowTarget::Kind;

constexpr std::array<std::string_view, 6> kKindWords{"inbox", "login_prompt", "batch", "receipt", "settings", "enable"};
constexpr std::string_view kKindList = "`inbox`, `login_prompt`, `batch`, `receipt`, `settings`, `enable`";

tl::expected<Uuid, std::string> read_uuid(const Json& value) {
    constexpr std::string_view expecting = "a formatted UUID string";
    if (!value.is_string()) return tl::unexpected(common::json_invalid_type(value, expecting));
    auto id = Uuid::parse(value.get_ref<const std::string&>());
    if (!id) return tl::unexpected(fmt::format("invalid value: {}, expected {}", common::describe_json_value(value), expecting));
    return *id;
}

tl::expected<Kind, std::string> read_kind(const Json& value) {
    if (!value.is_string()) return tl::unexpected(common::json_invalid_type(value, "variant identifier"));
    const auto& word = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < kKindWords.size(); ++i) {
        if (word == kKindWords[i]) return static_cast<Kind>(i);
    }
    return tl::unexpected(fmt::format("unknown variant `{}`, expected one of {}", word, kKindList));
}

// The variant's fields, from the object itself or from the array's elements after the kind.
tl::expected<DocumentDropWindowTarget, std::string> read_fields(Kind kind, const Json& fields) {
    static constexpr std::array<common::RecordField, 1> kBatch{{{"localBatchId"}}};
    static constexpr std::array<common::RecordField, 2> kReceipt{{{"localBatchId"}, {"logicalDocumentId"}}};
    static constexpr std::array<common::RecordField, 1> kLogin{{{"pendingArrivalCount"}}};
    const auto forms = common::RecordForms::ObjectOrArray;
    switch (kind) {
        case Kind::Batch: {
            auto found = common::locate_record_fields(fields, "struct variant DocumentDropWindowTarget::Batch",
                                                      std::span(kBatch), forms);
            if (!found) return tl::unexpected(found.error());
            auto id = common::read_required_field((*found)[0], "localBatchId", read_uuid);
            if (!id) return tl::unexpected(id.error());
            return DocumentDropWindowTarget::batch(*id);
        }
        case Kind::Receipt: {
            auto found = common::locate_record_fields(fields, "struct variant DocumentDropWindowTarget::Receipt",
                                                      std::span(kReceipt), forms);
            if (!found) return tl::unexpected(found.error());
            auto batch = common::read_required_field((*found)[0], "localBatchId", read_uuid);
            if (!batch) return tl::unexpected(batch.error());
            auto document = common::read_required_field((*found)[1], "logicalDocumentId", read_uuid);
            if (!document) return tl::unexpected(document.error());
            return DocumentDropWindowTarget::receipt(*batch, *document);
        }
        case Kind::LoginPrompt: {
            auto found = common::locate_record_fields(fields, "struct variant DocumentDropWindowTarget::LoginPrompt",
                                                      std::span(kLogin), forms);
            if (!found) return tl::unexpected(found.error());
            auto count = common::read_required_field((*found)[0], "pendingArrivalCount",
                                                     [](const Json& v) { return common::read_json_integer<std::uint32_t>(v); });
            if (!count) return tl::unexpected(count.error());
            return DocumentDropWindowTarget::login_prompt(*count);
        }
        case Kind::Inbox: return DocumentDropWindowTarget::inbox();
        case Kind::Settings: return DocumentDropWindowTarget::settings();
        case Kind::Enable: return DocumentDropWindowTarget::enable();
    }
    return tl::unexpected(std::string("unknown variant"));
}

}  // namespace

std::string_view target_kind_word(Kind kind) { return kKindWords[static_cast<std::size_t>(kind)]; }

std::string_view presentation_word(DocumentDropWindowPresentation presentation) {
    return presentation == DocumentDropWindowPresentation::Automatic ? "automatic" : "explicit";
}

Json target_json(const DocumentDropWindowTarget& target) {
    Json out = Json::object();
    out["kind"] = target_kind_word(target.kind);
    switch (target.kind) {
        case Kind::LoginPrompt: out["pendingArrivalCount"] = target.pending_arrival_count; break;
        case Kind::Batch: out["localBatchId"] = target.local_batch_id.to_string(); break;
        case Kind::Receipt:
            out["localBatchId"] = target.local_batch_id.to_string();
            out["logicalDocumentId"] = target.logical_document_id.to_string();
            break;
        default: break;
    }
    return out;
}

Json navigation_json(const DocumentDropWindowNavigation& navigation) {
    return {{"target", target_json(navigation.target)}, {"presentation", presentation_word(navigation.presentation)}};
}

tl::expected<DocumentDropWindowTarget, std::string> read_window_target(const Json& value) {
    if (value.is_array()) {
        if (value.empty()) return tl::unexpected(std::string("invalid length 0, expected internally tagged enum DocumentDropWindowTarget"));
        auto kind = read_kind(value[0]);
        if (!kind) return tl::unexpected(kind.error());
        return read_fields(*kind, Json(value.begin() + 1, value.end()));
    }
    if (!value.is_object()) return tl::unexpected(common::json_invalid_type(value, "internally tagged enum DocumentDropWindowTarget"));
    const auto tag = value.find("kind");
    if (tag == value.end()) return tl::unexpected(common::missing_field("kind"));
    auto kind = read_kind(*tag);
    if (!kind) return tl::unexpected(kind.error());
    return read_fields(*kind, value);
}

tl::expected<DocumentDropWindowPresentation, std::string> read_presentation(const Json& value) {
    if (!value.is_string()) return tl::unexpected(common::json_invalid_type(value, "variant identifier"));
    const auto& word = value.get_ref<const std::string&>();
    if (word == "automatic") return DocumentDropWindowPresentation::Automatic;
    if (word == "explicit") return DocumentDropWindowPresentation::Explicit;
    return tl::unexpected(fmt::format("unknown variant `{}`, expected `automatic` or `explicit`", word));
}

// ---- tray snapshot -----------------------------------------------------------------------------------

std::string_view tray_monitoring_word(TrayMonitoringState state) {
    switch (state) {
        case TrayMonitoringState::Disabled: return "disabled";
        case TrayMonitoringState::Watching: return "watching";
        case TrayMonitoringState::Paused: return "paused";
    }
    return "disabled";
}

tl::expected<TrayMonitoringState, std::string> read_tray_monitoring_state(const Json& value) {
    if (!value.is_string()) return tl::unexpected(common::json_invalid_type(value, "variant identifier"));
    const auto& word = value.get_ref<const std::string&>();
    for (auto state : {TrayMonitoringState::Disabled, TrayMonitoringState::Watching, TrayMonitoringState::Paused}) {
        if (word == tray_monitoring_word(state)) return state;
    }
    return tl::unexpected(fmt::format("unknown variant `{}`, expected one of `disabled`, `watching`, `paused`", word));
}

std::string_view tray_condition_word(TrayCondition condition) {
    switch (condition) {
        case TrayCondition::DatabaseDamaged: return "database_damaged";
        case TrayCondition::FolderUnavailable: return "folder_unavailable";
        case TrayCondition::DiskFull: break;
    }
    return "disk_full";
}

Json active_tenant_json(const DocumentDropActiveTenantContext& tenant) {
    return {{"accountId", tenant.account_id},
            {"businessId", tenant.business_id},
            {"businessName", tenant.business_name},
            {"userEmail", tenant.user_email},
            {"signedOut", tenant.signed_out},
            {"parked", tenant.parked},
            {"pendingReviewCount", tenant.pending_review_count},
            {"pendingQueuedCount", tenant.pending_queued_count}};
}

Json tray_snapshot_json(const TraySnapshot& snapshot) {
    Json out = {{"pendingReviewCount", snapshot.pending_review_count},
                {"needsAttention", snapshot.needs_attention},
                {"monitoring", tray_monitoring_word(snapshot.monitoring)},
                {"enabled", snapshot.enabled},
                {"pendingUnclaimedArrivalCount", snapshot.pending_unclaimed_arrival_count}};
    if (snapshot.active_tenant) out["activeTenant"] = active_tenant_json(*snapshot.active_tenant);
    if (snapshot.condition) out["condition"] = tray_condition_word(*snapshot.condition);
    if (snapshot.skipped_file_count > 0) {
        Json files = Json::array();
        for (const auto& file : snapshot.skipped_files) files.push_back({{"path", file.path}, {"reason", file.reason}});
        out["skippedFiles"] = std::move(files);
        out["skippedFileCount"] = snapshot.skipped_file_count;
    }
    return out;
}

tl::expected<DocumentDropActiveTenantContext, std::string> read_active_tenant(const Json& value) {
    static constexpr std::array<common::RecordField, 8> kFields{{{"accountId"}, {"businessId"}, {"businessName"},
                                                                 {"userEmail"}, {"signedOut"}, {"parked"},
                                                                 {"pendingReviewCount"}, {"pendingQueuedCount"}}};
    auto found = common::locate_record_fields(value, "struct DocumentDropActiveTenantContext", std::span(kFields));
    if (!found) return tl::unexpected(found.error());
    const auto& f = *found;
    const auto text = [](const Json& v) { return common::read_json_text(v); };
    const auto flag = [](const Json& v) { return common::read_json_flag(v); };
    const auto count = [](const Json& v) { return common::read_json_integer<std::uint32_t>(v); };
    DocumentDropActiveTenantContext out;
    std::string failure;
    const auto take = [&](auto& into, const Json* field, std::string_view name, auto read) {
        if (!failure.empty()) return;
        auto v = common::read_required_field(field, name, read);
        if (v) into = std::move(*v);
        else failure = v.error();
    };
    take(out.account_id, f[0], "accountId", text);
    take(out.business_id, f[1], "businessId", text);
    take(out.business_name, f[2], "businessName", text);
    take(out.user_email, f[3], "userEmail", text);
    take(out.signed_out, f[4], "signedOut", flag);
    take(out.parked, f[5], "parked", flag);
    take(out.pending_review_count, f[6], "pendingReviewCount", count);
    take(out.pending_queued_count, f[7], "pendingQueuedCount", count);
    if (!failure.empty()) return tl::unexpected(failure);
    return out;
}

}  // namespace lumenook_desktop_lib::state
