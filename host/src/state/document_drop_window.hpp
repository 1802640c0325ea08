#pragma once
// The Document Drop companion window's record in the application state (`document_drop_window_state`):
// what the companion was last pointed at and how, whether it is on screen or collapsed, the automatic
// show that waits for the run overlay to go, the tray snapshot, and the arrivals the signed-out sign-in
// prompt counts. Plain values; AppState keeps the record behind its reader-writer lock, which no
// caller holds across a window request, an event or database work.
//
// JSON forms (toward the companion page):
//     target      {"kind": "inbox" | "login_prompt" | "batch" | "receipt" | "settings" | "enable", fields}
//                 fields in this order: "pendingArrivalCount" (login_prompt), "localBatchId" (batch,
//                 receipt), "logicalDocumentId" (receipt)
//     navigation  {"target": target, "presentation": "automatic" | "explicit"}
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "state/document_drop_tray.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::state {

// What the companion is asked to show. Only the fields of `kind` mean anything.
struct DocumentDropWindowTarget {
    enum class Kind : std::uint8_t { Inbox, LoginPrompt, Batch, Receipt, Settings, Enable };
    Kind kind = Kind::Inbox;
    std::uint32_t pending_arrival_count = 0;  // LoginPrompt
    Uuid local_batch_id;                      // Batch, Receipt
    Uuid logical_document_id;                 // Receipt

    static DocumentDropWindowTarget inbox() { return {}; }
    static DocumentDropWindowTarget login_prompt(std::uint32_t count) { return {Kind::LoginPrompt, count, {}, {}}; }
    static DocumentDropWindowTarget batch(const Uuid& id) { return {Kind::Batch, 0, id, {}}; }
    static DocumentDropWindowTarget receipt(const Uuid& batch, const Uuid& document) {
        return {Kind::Receipt, 0, batch, document};
    }
    static DocumentDropWindowTarget settings() { return {Kind::Settings, 0, {}, {}}; }
    static DocumentDropWindowTarget enable() { return {Kind::Enable, 0, {}, {}}; }

    friend bool operator==(const DocumentDropWindowTarget&, const DocumentDropWindowTarget&) = default;
};

// Explicit: the user asked for the companion (it takes the focus and expands); automatic: the host
// decided to show it (no focus, and it waits while the run overlay is up).
enum class DocumentDropWindowPresentation : std::uint8_t { Automatic, Explicit };

struct DocumentDropWindowNavigation {
    DocumentDropWindowTarget target;
    DocumentDropWindowPresentation presentation = DocumentDropWindowPresentation::Automatic;

    friend bool operator==(const DocumentDropWindowNavigation&, const DocumentDropWindowNavigation&) = default;
};

// "inbox", "login_prompt", "batch", "receipt", "settings", "enable".
std::string_view target_kind_word(DocumentDropWindowTarget::Kind kind);
// "automatic", "explicit".
std::string_view presentation_word(DocumentDropWindowPresentation presentation);

nlohmann::ordered_json target_json(const DocumentDropWindowTarget& target);
nlohmann::ordered_json navigation_json(const DocumentDropWindowNavigation& navigation);

// Reads a target from its object form ("kind" selects the variant; its fields are required, other keys
// ignored) or its array form ([kind, fields in order]). Errors are the reader's texts ("missing field
// `localBatchId`", "unknown variant `x`, expected one of ...").
tl::expected<DocumentDropWindowTarget, std::string> read_window_target(const nlohmann::ordered_json& value);
// "automatic" or "explicit"; anything else is refused.
tl::expected<DocumentDropWindowPresentation, std::string> read_presentation(const nlohmann::ordered_json& value);

struct DocumentDropWindowState {
    bool companion_visible = false;  // the companion is on screen
    bool collapsed = false;          // it shows its header only
    bool overlay_active = false;     // the run overlay is up: automatic shows wait
    std::optional<DocumentDropWindowNavigation> deferred_show;       // the last automatic show that waited
    std::optional<DocumentDropWindowNavigation> current_navigation;  // the last show that set the target
    TraySnapshot tray_snapshot;      // always present; replaced whole by each tray refresh
    // Keys of the files that arrived while nobody was signed in (their number is the sign-in prompt's
    // count), and the ones whose prompt the user dismissed.
    std::set<std::string> signed_out_arrivals;
    std::set<std::string> dismissed_arrivals;
};

}  // namespace lumenook_desktop_lib::state
