#include "lumenook_desktop/automation/drake/documents/transfer/settle.hpp"

#include <algorithm>

#include "lumenook_desktop/automation/drake/documents/transfer/naming.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/paths.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace {
const logging::Logger settle_log{"lumenook_desktop.automation.drake.documents.transfer.settle"};

// Claims an unclaimed candidate for each pasted name still waiting: its own name first, then
// Drake's rename of it.
void match(const std::vector<std::string>& pasted, const std::vector<std::string>& candidates,
           std::vector<std::string>& landed, std::set<std::string>& claimed) {
    for (const bool exact : {true, false}) {
        for (std::size_t i = 0; i < pasted.size(); ++i) {
            if (!landed[i].empty()) continue;
            for (const auto& path : candidates) {
                if (claimed.contains(path)) continue;
                const auto name = base_name(path);
                const bool hit = exact ? fold_name(name) == fold_name(pasted[i]) : is_drake_rename_of(name, pasted[i]);
                if (!hit) continue;
                landed[i] = path;
                claimed.insert(path);
                break;
            }
        }
    }
}
}  // namespace

double arrival_deadline_seconds(std::size_t files) {
    return std::min(ARRIVAL_BASE_SECONDS + ARRIVAL_PER_FILE_SECONDS * static_cast<double>(files), ARRIVAL_MOST_SECONDS);
}

std::vector<std::string> await_arrivals(const DrakeDesktop& desktop, platform::fs::Api* fs, const Element& window,
                                        const std::vector<std::string>& pasted, Settling& settling) {
    auto& clock = *desktop.clock();
    std::vector<std::string> landed(pasted.size());
    std::set<std::string> claimed;
    bool reselected = false;
    clock.sleep_for(timed_call::seconds(FIRST_ARRIVAL_CHECK_SECONDS));
    const auto deadline = clock.now() + timed_call::seconds(arrival_deadline_seconds(pasted.size()));
    for (;;) {
        std::vector<std::string> candidates;
        if (!settling.destination) {
            const auto listed = read_pane_paths(window);
            settling.destination = destination_folder(listed);
            for (const auto& path : listed)
                if (!settling.before.contains(path)) candidates.push_back(path);
            if (!settling.destination && settling.reselect && !reselected) {
                // The pane reloads only when the selection changes.
                reselected = true;
                if (const auto failure = settling.reselect(); !failure.empty())
                    settle_log.warning("await_arrivals: reloading the Client Files pane failed \u2014 {}", failure);
                continue;
            }
        } else if (fs) {
            if (const auto entries = fs->list(*settling.destination)) {
                for (const auto& entry : *entries) {
                    if (entry.directory) continue;
                    auto path = platform::fs::join(*settling.destination, entry.name);
                    if (!settling.before.contains(path)) candidates.push_back(std::move(path));
                }
            } else {
                settle_log.warning("await_arrivals: the destination folder could not be listed; asking the pane again");
                settling.destination.reset();
            }
        }
        match(pasted, candidates, landed, claimed);
        if (std::none_of(landed.begin(), landed.end(), [](const std::string& p) { return p.empty(); })) return landed;
        if (clock.now() >= deadline) return landed;
        clock.sleep_for(timed_call::seconds(ARRIVAL_POLL_SECONDS));
    }
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer
