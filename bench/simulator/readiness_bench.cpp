// The cost of one readiness check, beside a check that classifies Drake's window a second time after
// the connect has already classified it, on Drake with a return loaded and on Drake's main window.
// Every cross-process UI Automation call costs Drake-side time (`kCallCost`, searches `kFindCost` more)
// on a virtual clock that advances by itself, so "drake_s" is the Drake time one check would spend and
// "uia_calls" the simulator's count of calls; wall time is the sidecar's own work. Run with 2>/dev/null
// to drop the check's log lines.
#include <benchmark/benchmark.h>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/finding.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace drake = lumenook_desktop::automation::drake;
namespace connection = drake::connection;

constexpr auto kCallCost = std::chrono::milliseconds(5);
constexpr auto kFindCost = std::chrono::milliseconds(20);

struct DrakeOn {
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    drake::DrakeDesktopPtr seams;

    explicit DrakeOn(bool return_open) {
        clock->set_auto_advance(true);
        if (return_open)
            drake.open_return("DOE, JANE", {}, {{.nav_aid = "btnScreen1", .tabs = {"Screen 1"}}});
        else
            drake.launch();
        desktop->set_faults({.call_delay = kCallCost, .find_delay = kFindCost});
        seams = std::make_shared<drake::DrakeDesktop>(
            drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
    }
};

// What a check costs when it takes only the window from the connect and classifies it once more.
bool check_classifying_twice(const drake::DrakeDesktopPtr& desktop) {
    const bool running =
        drake::dialogs::find_drake_process_id(drake::dialogs::enumerate_top_level_windows(desktop->win32())).has_value();
    const auto connected = connection::connect_to_drake(*desktop, connection::PREFLIGHT_CONNECT_TIMEOUT);
    if (!connected.ok || !connected.window) return false;
    const auto classified = connection::classify_drake_window(*desktop, *connected.window);
    return running && classified.state != connection::DrakeState::unrecognized;
}

template <class Op>
void measure(benchmark::State& state, Op op) {
    DrakeOn d(state.range(0) != 0);
    d.desktop->reset_uia_calls();
    const auto started = d.clock->now();
    std::int64_t runs = 0;
    for (auto _ : state) {
        if (!op(d.seams)) state.SkipWithError("Drake not ready");
        ++runs;
    }
    const double per_run = static_cast<double>(std::max<std::int64_t>(runs, 1));
    state.counters["uia_calls"] = static_cast<double>(d.desktop->uia_calls()) / per_run;
    state.counters["drake_s"] = d.clock->seconds_since(started) / per_run;
    state.SetLabel(state.range(0) ? "return open" : "main window");
}

void BM_ReadinessCheck(benchmark::State& state) {
    measure(state, [](const drake::DrakeDesktopPtr& desktop) { return drake::check_drake_ready(desktop).ready; });
}

void BM_ReadinessClassifyingTwice(benchmark::State& state) { measure(state, check_classifying_twice); }

}  // namespace

BENCHMARK(BM_ReadinessCheck)->Arg(1)->Arg(0);
BENCHMARK(BM_ReadinessClassifyingTwice)->Arg(1)->Arg(0);
