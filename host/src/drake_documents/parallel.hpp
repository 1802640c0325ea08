#pragma once
// The parallel runner of the cabinet scan: a routine over many client folders on up to 16 plain
// threads, results in the order of the items whatever the timing. Workers share an atomic next-index
// counter, the item slots and the result list (each behind its own lock); the routine must touch no
// other shared state.
//
// A worker that cannot be started, or a routine that fails abnormally (throws), fails the whole run:
// the caller gets the failure's text instead of results, after every started worker has ended.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::drake_documents::parallel {

// Threads for one run on a machine with `processors` processors: 4 below 3 processors, else twice
// the processors, never more than 16.
inline std::size_t scan_worker_count(std::size_t processors) {
    processors = std::max<std::size_t>(processors, 1);
    if (processors < 3) return 4;
    return std::min<std::size_t>(processors * 2, 16);
}

// The same for this machine.
inline std::size_t scan_worker_count() { return scan_worker_count(std::thread::hardware_concurrency()); }

// The routine's result for every item, in item order. One item runs on the calling thread; more run
// on min(items, workers) threads.
template <class Item, class Routine>
auto parallel_map_ordered(std::vector<Item> items, Routine routine, std::size_t workers = scan_worker_count())
    -> tl::expected<std::vector<decltype(routine(std::declval<Item>()))>, std::string> {
    using Result = decltype(routine(std::declval<Item>()));
    const auto failure_text = [](std::exception_ptr failure) -> std::string {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unknown failure";
        }
    };
    std::vector<Result> out;
    if (items.empty()) return out;
    if (items.size() == 1) {
        try {
            out.push_back(routine(std::move(items.front())));
        } catch (...) {
            return tl::unexpected(failure_text(std::current_exception()));
        }
        return out;
    }

    struct Slot {
        std::mutex mu;
        std::optional<Item> item;
    };
    std::vector<Slot> slots(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) slots[i].item.emplace(std::move(items[i]));
    std::atomic<std::size_t> next_index{0};
    std::mutex results_mu;
    std::vector<std::pair<std::size_t, Result>> results;
    results.reserve(items.size());
    std::exception_ptr failure;

    const auto work = [&] {
        for (;;) {
            const std::size_t index = next_index.fetch_add(1);
            if (index >= slots.size()) return;
            std::optional<Item> item;
            {
                std::lock_guard lock(slots[index].mu);
                item = std::move(slots[index].item);
            }
            try {
                Result result = routine(std::move(*item));
                std::lock_guard lock(results_mu);
                results.emplace_back(index, std::move(result));
            } catch (...) {
                std::lock_guard lock(results_mu);
                if (!failure) failure = std::current_exception();
                next_index.store(slots.size());  // the run has failed: the others stop taking items
                return;
            }
        }
    };

    std::vector<std::thread> threads;
    const std::size_t count = std::min(items.size(), std::max<std::size_t>(workers, 1));
    threads.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i) threads.emplace_back(work);
    } catch (const std::system_error& e) {
        next_index.store(slots.size());
        for (auto& t : threads) t.join();
        return tl::unexpected(std::string("a scan worker could not be started: ") + e.what());
    }
    for (auto& t : threads) t.join();
    if (failure) return tl::unexpected(failure_text(failure));

    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.reserve(results.size());
    for (auto& [_, result] : results) out.push_back(std::move(result));
    return out;
}

}  // namespace lumenook_desktop_lib::drake_documents::parallel
