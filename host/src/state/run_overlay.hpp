#pragma once
// The run overlay's records in the application state: `RunOverlayState` (what the overlay commands
// last applied to the window `run-overlay`, and its mode) and `OverlayReviewTarget` (the client that
// review mode shows), with the target's JSON form. Plain data; the locks around them are AppState's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::state {

// The client that review mode shows. JSON: {"clientId", "taxYear", "clientName"?} in this order, or
// the array [clientId, taxYear, clientName-or-null]; the name is left out when absent.
struct OverlayReviewTarget {
    std::string client_id;
    std::int32_t tax_year = 0;
    std::optional<std::string> client_name;

    // The command layer's reader (object or array form; unknown keys skipped).
    static tl::expected<OverlayReviewTarget, std::string> decode_arg(const nlohmann::ordered_json& value);

    friend bool operator==(const OverlayReviewTarget&, const OverlayReviewTarget&) = default;
};

tl::expected<OverlayReviewTarget, std::string> read_overlay_review_target(const nlohmann::ordered_json& value);
// From JSON text; a key named twice in any object is refused as well.
tl::expected<OverlayReviewTarget, std::string> parse_overlay_review_target(std::string_view text);
nlohmann::ordered_json overlay_review_target_json(const OverlayReviewTarget& target);

// Never stored on disk; every host run starts from these values.
struct RunOverlayState {
    std::optional<platform::LogicalSize> saved_review_size;  // remembered by a collapse
    std::optional<OverlayReviewTarget> review_target;  // the client review mode shows
    double width = 0;   // logical pixels; not greater than 0: unset (readers use 404)
    double height = 0;  // logical pixels; not greater than 0: unset (readers use 320)
    bool review_active = false;
    bool collapsed = false;            // the review panel is folded to its header strip
    bool manually_positioned = false;  // dragged during this run: automatic placement is off

    friend bool operator==(const RunOverlayState&, const RunOverlayState&) = default;
};

}  // namespace lumenook_desktop_lib::state
