// find_by_auto_id_or_walk on a 2,000-element tree: a hit in the first tier (one FindFirst), a hit that
// only the walk finds, and a genuine miss that pays all three tiers. The counter "calls_per_lookup" is
// the simulator's count of cross-process calls; run with 2>/dev/null to drop the fallback warnings.
#include <benchmark/benchmark.h>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "simulator/desktop.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace drake = lumenook_desktop::automation::drake;

constexpr int kElements = 2000;

struct Tree {
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    drake::Element root;
    sim::NodePtr last;

    Tree() {
        auto window = desktop->add(nullptr, {.automation_id = "MainWindow_Window", .control_type = "Window", .pid = 1,
                                             .is_window = true});
        // Ten children per element, breadth first, until the tree holds kElements below the window.
        std::vector<sim::NodePtr> frontier{window};
        int made = 0;
        for (std::size_t i = 0; made < kElements; ++i) {
            for (int k = 0; k < 10 && made < kElements; ++k, ++made)
                frontier.push_back(desktop->add(frontier[i], {.automation_id = "node" + std::to_string(made),
                                                              .control_type = "Pane", .pid = 1}));
        }
        // The target is the last element in document order, so every tier pays its full search.
        last = window;
        while (!last->children.empty()) last = last->children.back();
        auto client = std::make_shared<drake::UiaClient>(drake::UiaClient{desktop->automation(), clock});
        root = drake::Element{client, desktop->element_for(window)};
    }
};

void run(benchmark::State& state, Tree& tree, const std::string& auto_id, bool expect_hit) {
    tree.desktop->reset_uia_calls();
    std::int64_t lookups = 0;
    for (auto _ : state) {
        auto hit = drake::uia_find::find_by_auto_id_or_walk(tree.root, auto_id);
        if (hit.has_value() != expect_hit) state.SkipWithError("unexpected lookup answer");
        benchmark::DoNotOptimize(hit);
        ++lookups;
    }
    state.counters["calls_per_lookup"] =
        static_cast<double>(tree.desktop->uia_calls()) / static_cast<double>(std::max<std::int64_t>(lookups, 1));
}

void BM_HitInFirstTier(benchmark::State& state) {
    Tree tree;
    run(state, tree, tree.last->automation_id, true);
}

void BM_HitOnlyByWalk(benchmark::State& state) {
    Tree tree;
    tree.last->missed_by_find = true;
    run(state, tree, tree.last->automation_id, true);
}

void BM_Miss(benchmark::State& state) {
    Tree tree;
    run(state, tree, "not_there", false);
}

}  // namespace

BENCHMARK(BM_HitInFirstTier);
BENCHMARK(BM_HitOnlyByWalk);
BENCHMARK(BM_Miss);
BENCHMARK_MAIN();
