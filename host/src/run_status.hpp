#pragma once
// `RunStatus`: where the current QuikPass run stands, in its three forms.
//   - the sidecar's "/status" reply (snake_case), read by `run_status_from_sidecar_reply`, which never
//     fails: whatever part of the reply cannot be read takes its empty value;
//   - the front-end form: one object with all 17 camelCase keys in field order, absent values null;
//   - the cached form in `run_status_cache`: the same object, read back by the strict
//     `read_cached_run_status` (camelCase keys plus six snake_case aliases; a field under both its
//     key and its alias, a missing required field, a wrong type or an out-of-range integer refuses
//     the record).
// Plain data, copied freely; nothing here touches the application state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "uuid.hpp"
#include "window_geometry.hpp"

namespace lumenook_desktop_lib::run_status {

using Json = nlohmann::ordered_json;

// One completed form. Keys "formCode" … also read as "form_code" ….
struct ProgressEventPayload {
    std::optional<std::string> formCode;
    std::optional<std::string> formLabel;
    std::optional<std::uint32_t> fieldsWritten;
    std::optional<std::uint32_t> fieldsSkipped;
    std::optional<std::uint32_t> fieldsFailed;

    friend bool operator==(const ProgressEventPayload&, const ProgressEventPayload&) = default;
};

// Progress inside the current form; all three required.
struct DetailProgressPayload {
    std::string label;
    std::uint32_t done = 0;
    std::uint32_t total = 0;

    friend bool operator==(const DetailProgressPayload&, const DetailProgressPayload&) = default;
};

// The Drake dialog that paused the run; all six required (an empty text is a value).
struct BlockingDialogPayload {
    std::string ruleId;
    std::string label;
    std::string title;
    std::string messagePreview;
    std::string className;
    std::string userAction;

    friend bool operator==(const BlockingDialogPayload&, const BlockingDialogPayload&) = default;
};

struct RunStatus {
    std::optional<Uuid> runId;
    std::string state;
    std::optional<std::string> platform;
    std::optional<std::string> currentForm;
    std::optional<std::string> currentFormLabel;
    std::vector<ProgressEventPayload> progressEvents;
    std::optional<std::uint32_t> totalForms;
    std::optional<std::string> currentTimestepId;
    std::optional<DetailProgressPayload> detailProgress;
    std::optional<state::DrakeWindowStatePayload> drakeWindow;
    std::optional<BlockingDialogPayload> blockingDialog;
    std::vector<std::string> errors;
    std::optional<std::string> failureReason;
    std::optional<std::string> failureKind;
    std::optional<std::string> failedForm;
    std::optional<bool> safeToAdvance;
    bool supportsSkip = false;

    friend bool operator==(const RunStatus&, const RunStatus&) = default;
};

// The host's own states besides the sidecar's.
inline constexpr std::string_view kCancelRequested = "cancel_requested";
inline constexpr std::string_view kSidecarUnreachable = "sidecar_unreachable";

// `state` "idle", no run, everything empty.
RunStatus idle_run_status();
// `state` "sidecar_unreachable" for `run_id`, everything else empty.
RunStatus unreachable_run_status(const Uuid& run_id);

// The sidecar's reply (already parsed) as the status of the local run `run_id`; never fails.
RunStatus run_status_from_sidecar_reply(const Json& reply, const std::optional<Uuid>& run_id);
// The reply's text as above: a text that is not JSON is an error (callers fall back); an object that
// names a key twice counts as unreadable (a nested record is then absent, the whole reply "running").
tl::expected<RunStatus, std::string> run_status_from_sidecar_text(std::string_view body,
                                                                  const std::optional<Uuid>& run_id);

// The front-end form, which is also the cached form.
Json run_status_json(const RunStatus& status);
// The cached form back, or why it is unreadable.
tl::expected<RunStatus, std::string> read_cached_run_status(const Json& value);

}  // namespace lumenook_desktop_lib::run_status
