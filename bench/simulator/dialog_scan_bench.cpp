// The three costs of looking for Drake's blocking dialogs on one desktop (Drake with a return open, a
// tax screen of 40 labelled boxes and no dialog up): one dialog-watcher poll (Win32 list, watch specs,
// the message-box probe), a scan that the shell gate ends (Drake shows only its chrome) and a deep scan
// forced by a disabled main window. "uia_calls" is the simulator's count of cross-process UI
// Automation calls per operation. Run with 2>/dev/null to drop the scan's log lines.
#include <benchmark/benchmark.h>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watcher.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace drake = lumenook_desktop::automation::drake;
namespace dialogs = drake::dialogs;

struct OneDesktop {
    std::shared_ptr<lumenook::common::Clock> clock = lumenook::common::real_clock();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    drake::DrakeDesktopPtr seams;

    OneDesktop() {
        std::vector<sim::drake_tax::ControlModel> boxes;
        for (int i = 0; i < 40; ++i)
            boxes.push_back({.auto_id = "txt" + std::to_string(i), .value = "x", .label = "Box " + std::to_string(i)});
        drake.open_return("DOE, JANE", {}, {{.nav_aid = "btnScreen1", .tabs = {"Screen 1"}, .controls = boxes}});
        drake.open_screen("btnScreen1");
        seams = std::make_shared<drake::DrakeDesktop>(
            drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
    }
};

template <class Op>
void measure(benchmark::State& state, OneDesktop& d, Op op) {
    d.desktop->reset_uia_calls();
    std::int64_t runs = 0;
    for (auto _ : state) {
        op();
        ++runs;
    }
    state.counters["uia_calls"] =
        static_cast<double>(d.desktop->uia_calls()) / static_cast<double>(std::max<std::int64_t>(runs, 1));
}

void BM_WatcherPoll(benchmark::State& state) {
    OneDesktop d;
    dialogs::DialogWatcher watcher(std::make_shared<dialogs::PauseSignal>(), d.seams,
                                   {.drake_pid = sim::drake_tax::DEFAULT_PID,
                                    .probe = [seams = d.seams] { return dialogs::fast_scan_uia_pause_dialogs(seams); }});
    measure(state, d, [&] { watcher.poll_once(); });
}

void BM_GatedNoDialogScan(benchmark::State& state) {
    OneDesktop d;
    measure(state, d, [&] {
        if (dialogs::scan_for_blocking_dialog(d.seams) != dialogs::DialogScan::none()) state.SkipWithError("found");
    });
}

void BM_ForcedDeepScan(benchmark::State& state) {
    OneDesktop d;
    d.drake.main_window()->enabled = false;
    const auto menu = drake::Element{d.seams->uia(), d.desktop->element_for(d.drake.menu())};
    measure(state, d, [&] {
        if (dialogs::scan_for_blocking_dialog(d.seams, menu) != dialogs::DialogScan::none()) state.SkipWithError("found");
    });
}

}  // namespace

BENCHMARK(BM_WatcherPoll);
BENCHMARK(BM_GatedNoDialogScan);
BENCHMARK(BM_ForcedDeepScan);
