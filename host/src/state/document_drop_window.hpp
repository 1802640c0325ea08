#pragma once
// The Document Drop companion window's record in the application state, as far as the run overlay
// uses it: whether the companion is on screen, whether the overlay is up, and the automatic show that
// waited for the overlay to go.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumenook_desktop_lib::state {

// Explicit: the user asked for the companion; automatic: the host decided to show it (only these wait
// while the run overlay is up).
enum class DocumentDropWindowPresentation { Automatic, Explicit };

// "automatic", "explicit".
std::string_view presentation_word(DocumentDropWindowPresentation presentation);

// What the companion is asked to show and how. The target is kept in its JSON form
// ({"kind": ..., fields}); the companion window reads it.
struct DocumentDropWindowNavigation {
    nlohmann::ordered_json target;
    DocumentDropWindowPresentation presentation = DocumentDropWindowPresentation::Automatic;

    friend bool operator==(const DocumentDropWindowNavigation&, const DocumentDropWindowNavigation&) = default;
};

// {"target", "presentation"}.
nlohmann::ordered_json navigation_json(const DocumentDropWindowNavigation& navigation);

struct DocumentDropWindowState {
    bool companion_visible = false;  // the window `document-drop` is shown
    bool overlay_active = false;     // the run overlay is up: automatic shows wait
    std::optional<DocumentDropWindowNavigation> deferred_show;  // the last automatic show that waited
};

}  // namespace lumenook_desktop_lib::state
