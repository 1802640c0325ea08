// A grid_detail screen re-plans its rows before every record: 10 records placed against a 40-row grid,
// the plan asked through the pass's reusable snapshot (read once while Drake reports the same row
// count) beside a fresh read of the grid for every record. The resolve-rows callback answers at once,
// so the figures are the grid reads alone. Counter "calls" is the simulated desktop's cross-process
// calls (UI Automation + Win32) per pass; waits cost nothing on the manual clock. Run with 2>/dev/null
// to drop the log lines.
#include <benchmark/benchmark.h>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/placement/planned_list.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace drake = lumenook_desktop::automation::drake;
namespace contracts = lumenook_desktop::contracts;

constexpr int kRecords = 10;
constexpr int kRows = 40;

struct GridScreen {
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    drake::DrakeDesktopPtr seams;
    drake::FormRunContext context;
    contracts::DesktopFormResponse response;
    contracts::DesktopRecordListConfig list;
    std::vector<contracts::DesktopResolveGroup> groups;
    drake::MaybeElement grid;

    GridScreen() {
        clock->set_auto_advance(true);
        seams = std::make_shared<drake::DrakeDesktop>(
            drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
        drake.open_return("DOE, JANE", {}, {sim::drake_tax::ScreenModel{.nav_aid = "btn4562", .tabs = {"4562"}}});
        const auto screen = drake.open_screen("btn4562");
        sim::drake_tax::GridModel model{.viewport_rows = 20};
        for (int i = 0; i < kRows - 1; ++i)
            model.rows.push_back({"Asset " + std::to_string(i), "01-01-2020", std::to_string(1000 + i), "MACRS", "5", "HY"});
        model.rows.emplace_back(6, "");
        grid = drake::Element{seams->uia(), desktop->element_for(drake.add_grid(screen, model))};
        list.mode = "grid_detail";
        list.grid = {.value = "grdMain"};
        list.match_col_index = 1;
        list.match_field = "asset.description";
        list.verify_col_index = 3;
        list.verify_field = "asset.cost";
        for (int i = 0; i < kRecords; ++i) {
            contracts::DesktopResolveGroup g;
            g.data_id = std::to_string(i);
            g.match_value = "Asset " + std::to_string(i * 3);
            groups.push_back(g);
        }
        response.form_code = "4562";
        context.desktop = seams;
        context.resolve_rows = [] {
            return std::optional<drake::ResolveRowsCallback>(
                [](const std::string&, const auto& asked, const auto&, const contracts::DesktopDetailCheck*) {
                    contracts::DesktopResolveRowsResponse answer;
                    for (std::size_t i = 0; i < asked.size(); ++i)
                        answer.assignments.push_back({asked[i].data_id, "open_existing",
                                                      static_cast<std::int64_t>(i * 3), std::nullopt});
                    return answer;
                });
        };
    }
};

void plan_pass(benchmark::State& state, bool reuse) {
    GridScreen g;
    g.desktop->reset_uia_calls();
    g.desktop->reset_win32_calls();
    for (auto _ : state) {
        drake::record_list::ReusableGridSnapshot snapshot;
        for (int record = 0; record < kRecords; ++record)
            benchmark::DoNotOptimize(
                drake::placement::resolve_row_plan(g.context, g.response, g.groups, *g.grid, &g.list, reuse ? &snapshot : nullptr));
    }
    state.counters["calls"] = static_cast<double>(g.desktop->uia_calls() + g.desktop->win32_calls()) /
                              static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

void BM_GridDetailPlans10Of40Reused(benchmark::State& state) { plan_pass(state, true); }
void BM_GridDetailPlans10Of40Fresh(benchmark::State& state) { plan_pass(state, false); }

}  // namespace

BENCHMARK(BM_GridDetailPlans10Of40Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridDetailPlans10Of40Fresh)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
