#pragma once
// Waiting for pasted files to land. The file system is the proof, not the pane, which keeps listing
// what it held before the paste. Each pasted file is matched to one new entry of the destination
// folder, under its own name or Drake's rename of it ("W-2 (1).pdf"); an entry is claimed once, so
// two pasted files of one name need two new entries.
// Threading: the one Drake operation's worker; waits on the desktop's clock.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/fs.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

inline constexpr double FIRST_ARRIVAL_CHECK_SECONDS = 0.1;
inline constexpr double ARRIVAL_POLL_SECONDS = 0.1;
inline constexpr double ARRIVAL_BASE_SECONDS = 5.0;
inline constexpr double ARRIVAL_PER_FILE_SECONDS = 1.0;
inline constexpr double ARRIVAL_MOST_SECONDS = 60.0;

double arrival_deadline_seconds(std::size_t files);

struct Settling {
    // Where the files land; learned from the pane (reloaded once through `reselect`) when unknown.
    std::optional<std::string> destination{};
    // The destination's entries (absolute paths) before the paste; they are never arrivals.
    std::set<std::string> before{};
    std::function<std::string()> reselect{};
};

// For each pasted name (as shown), the path it landed at, or empty when it never arrived.
std::vector<std::string> await_arrivals(const DrakeDesktop& desktop, platform::fs::Api* fs, const Element& window,
                                        const std::vector<std::string>& pasted, Settling& settling);

}  // namespace lumenook_desktop::automation::drake::documents::transfer
