// The picker search on a Data Entry menu with three open screens and no picker up, gated by the
// Win32 title test beside the full ungated search; and a 200-row dependents grid read into a snapshot
// with only the identity columns beside every column. Counter "calls" is the simulated desktop's
// cross-process calls (UI Automation + Win32) per search or snapshot; waits cost nothing on the
// manual clock. The ratios of the gated search to the ungated one and of the identity-only snapshot to
// the full one are printed at the end. Run with 2>/dev/null to drop the log lines.
#include <benchmark/benchmark.h>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/record_list/snapshot.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "../ratios.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace drake = lumenook_desktop::automation::drake;

struct Return {
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    drake::DrakeDesktopPtr seams;
    drake::Element menu;
    sim::NodePtr grid;

    Return() {
        clock->set_auto_advance(true);
        seams = std::make_shared<drake::DrakeDesktop>(
            drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
        std::vector<sim::drake_tax::ScreenModel> screens;
        for (const auto* aid : {"btnW2", "btn2", "btn1099"}) {
            sim::drake_tax::ScreenModel screen{.nav_aid = aid, .tabs = {aid}};
            for (int i = 0; i < 40; ++i) screen.controls.push_back({.auto_id = std::string(aid) + "_" + std::to_string(i)});
            screens.push_back(screen);
        }
        menu = drake::Element{seams->uia(), desktop->element_for(drake.open_return("DOE, JANE", {}, screens))};
        sim::NodePtr dependents;
        for (const auto* aid : {"btnW2", "btn1099", "btn2"}) dependents = drake.open_screen(aid);
        sim::drake_tax::GridModel model{.viewport_rows = 201};
        for (int i = 0; i < 200; ++i)
            model.rows.push_back({"First" + std::to_string(i), "Last" + std::to_string(i), "123-45-" + std::to_string(1000 + i),
                                  "Son", "01-01-2010", "12", "X", ""});
        model.rows.emplace_back(8, "");
        grid = drake.add_grid(dependents, model);
    }
    void count(benchmark::State& state, std::uint64_t calls, std::int64_t runs) const {
        state.counters["calls"] = static_cast<double>(calls) / static_cast<double>(std::max<std::int64_t>(runs, 1));
    }
};

void picker_search(benchmark::State& state, bool gated) {
    Return r;
    r.desktop->reset_uia_calls();
    r.desktop->reset_win32_calls();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            drake::surface::find_existing_forms_picker(*r.seams, r.menu, drake::surface::DEFAULT_PICKER_TITLE, false, gated));
    r.count(state, r.desktop->uia_calls() + r.desktop->win32_calls(), state.iterations());
}

void BM_PickerSearchGated(benchmark::State& state) { picker_search(state, true); }
void BM_PickerSearchUngated(benchmark::State& state) { picker_search(state, false); }

void snapshot(benchmark::State& state, bool identity_only) {
    Return r;
    lumenook_desktop::contracts::DesktopRecordListConfig list;
    list.match_col_index = 2;
    list.verify_col_index = 3;
    const drake::Element grid{r.seams->uia(), r.desktop->element_for(r.grid)};
    r.desktop->reset_uia_calls();
    r.desktop->reset_win32_calls();
    for (auto _ : state)
        benchmark::DoNotOptimize(drake::record_list::read_grid_snapshot(*r.seams, grid, identity_only ? &list : nullptr));
    r.count(state, r.desktop->uia_calls() + r.desktop->win32_calls(), state.iterations());
}

void BM_Snapshot200IdentityColumns(benchmark::State& state) { snapshot(state, true); }
void BM_Snapshot200AllColumns(benchmark::State& state) { snapshot(state, false); }

}  // namespace

BENCHMARK(BM_PickerSearchGated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickerSearchUngated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot200IdentityColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot200AllColumns)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return lumenook::bench::run_with_ratios(argc, argv,
                                            {{"calls", "BM_PickerSearchGated", "BM_PickerSearchUngated"},
                                             {"time", "BM_PickerSearchGated", "BM_PickerSearchUngated"},
                                             {"calls", "BM_Snapshot200IdentityColumns", "BM_Snapshot200AllColumns"},
                                             {"time", "BM_Snapshot200IdentityColumns", "BM_Snapshot200AllColumns"}});
}
