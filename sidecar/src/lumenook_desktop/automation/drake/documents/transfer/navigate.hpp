#pragma once
// Moving through a client's portal folders on the Drake Portals panel: into "Documents to Preparer",
// down into a folder row (Space on the selected row), up one level (Alt+Left) and back to a known
// level. The breadcrumb above the file grid is the only confirmation of a move: an empty folder
// opens and shows no rows. Moves answer the file grid looked up afresh (Drake rebuilds the panel)
// and a failure phrase, empty on success.
// Threading: the one Drake operation's worker; waits on the desktop's clock.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

inline constexpr const char* BREADCRUMB_AID = "BreadCrumbs";
inline constexpr const char* DOCUMENTS_TO_PREPARER = "Documents to Preparer";
inline constexpr double BREADCRUMB_WAIT_SECONDS = 5.0;
inline constexpr double BREADCRUMB_POLL_SECONDS = 0.3;
inline constexpr int RETURN_PRESSES = 7;

using Segments = std::vector<std::string>;

struct Move {
    MaybeElement grid{};
    std::string failure{};
};

// The breadcrumb split at every backslash, each part trimmed, empty parts dropped; nothing when the
// breadcrumb is absent or unreadable (an empty list is a readable breadcrumb).
std::optional<Segments> read_breadcrumb_segments(const Element& window);
std::string open_documents_to_preparer(const DrakeDesktop& desktop, const Element& window);
Move descend_into_row(const DrakeDesktop& desktop, const Element& window, const Element& grid, int position,
                      const std::string& label);
Move ascend(const DrakeDesktop& desktop, const Element& window, const Element& grid);
// Up to 7 presses of Alt+Left until the breadcrumb equals `target`: the presses, not a depth kept by
// the caller, bound the loop.
Move return_to(const DrakeDesktop& desktop, const Element& window, const Segments& target, const Element& grid);

}  // namespace lumenook_desktop::automation::drake::documents::transfer
