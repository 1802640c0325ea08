#pragma once
// One copy pass at the folder level the portal panel shows: the pending files go into the client's
// Client Files folder by keyboard gestures (one Ctrl+A when every readable row is pending, else one
// per contiguous block), each read back before Ctrl+C, checked for Drake's refusal, pasted with Ctrl+V
// on the pane and proved by the file system. The preparer's clipboard, every format of it, is put
// back after each gesture. Partial progress is always carried: the caller imports what landed.
// Threading: the one Drake operation's worker; waits on the desktop's clock.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/aids.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/to_copy.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/fs.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

inline constexpr double AFTER_COPY_SECONDS = 0.4;
inline constexpr double AFTER_PANE_FOCUS_SECONDS = 0.15;

struct CopyRequest {
    std::set<std::string> snapshot{};     // the pane's paths before the client's walk began
    std::set<std::string> taken_names{};  // folded names this run already took from other folders
    int budget = FILES_PER_CLIENT;
    std::optional<std::vector<SourceRow>> rows{};  // read from the grid when absent
    std::optional<std::string> destination{};
    std::function<std::string()> reselect{};
};

CopyOutcome copy_pending_files(const DrakeDesktop& desktop, platform::fs::Api* fs, const Element& window,
                               const CopyRequest& request);

std::string budget_sentence(int copied, int capped, int budget);

}  // namespace lumenook_desktop::automation::drake::documents::transfer
