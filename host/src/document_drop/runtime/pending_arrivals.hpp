#pragma once
// What the drop-folder supervisor and the presence watcher share between a watcher's reports and their
// handling: the reported paths held until the folder has been quiet for a while or the first of them
// has waited long enough, and the fair choice among the events that are ready at once.
//
// Threading: owned by the one task that drains the watch queue.
#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <common/clock.hpp>

#include "document_drop/runtime/state.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

struct PendingArrivals {
    std::map<std::string, std::filesystem::path> paths;  // by normalized text: a path reported again is held once
    std::optional<lumenook::common::SteadyTime> quiet_deadline;
    std::optional<lumenook::common::SteadyTime> burst_deadline;

    // Holds the reported paths; the quiet period starts again, the longest delay runs from the first.
    void add(std::vector<std::filesystem::path>& reported, lumenook::common::SteadyTime now,
             lumenook::common::Duration quiet_period, lumenook::common::Duration max_delay) {
        for (auto& path : reported) paths.insert_or_assign(normalize_path_separators(path), std::move(path));
        quiet_deadline = now + quiet_period;
        if (!burst_deadline) burst_deadline = now + max_delay;
    }
    // The held paths in their normalized order; nothing is held afterwards.
    std::vector<std::filesystem::path> take() {
        std::vector<std::filesystem::path> out;
        out.reserve(paths.size());
        for (auto& [_, path] : paths) out.push_back(std::move(path));
        clear();
        return out;
    }
    void clear() {
        paths.clear();
        quiet_deadline.reset();
        burst_deadline.reset();
    }
    // The earlier of `tick` and the held deadlines.
    lumenook::common::SteadyTime next_deadline(lumenook::common::SteadyTime tick) const {
        if (quiet_deadline && *quiet_deadline < tick) tick = *quiet_deadline;
        if (burst_deadline && *burst_deadline < tick) tick = *burst_deadline;
        return tick;
    }
};

// One of the ready events, looking from a random one on, so that a busy event cannot starve the others.
// At least one must be ready.
template <std::size_t N>
std::size_t choose_ready_event(const std::array<bool, N>& ready, std::minstd_rand& random) {
    std::size_t chosen = std::uniform_int_distribution<std::size_t>(0, N - 1)(random);
    while (!ready[chosen]) chosen = (chosen + 1) % N;
    return chosen;
}

}  // namespace lumenook_desktop_lib::document_drop::runtime
