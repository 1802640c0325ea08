// An open-by-SSN return setup whose Data Entry loads 5 s after Open/Create's OK, on an aged Drake
// window where every cross-process call costs 25 ms of virtual time (an absent lookup with its walk
// about 1 s). "savings on": the expensive checks at most every 1.5 s and the desktop sweep behind its
// Win32 gate; "savings off": every check on every pass, deep, and the sweep always. Counters: "calls"
// (UI Automation + Win32 per setup) and "virtual_s" (the simulated clock's seconds per setup). Run
// pinned (taskset -c 2-7) with 2>/dev/null.
#include <benchmark/benchmark.h>

#include <stop_token>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/return_setup/entry.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/drake_tax/returns.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace drake = lumenook_desktop::automation::drake;

void open_by_ssn(benchmark::State& state, bool savings) {
    double calls = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Real threads on a clock twenty times faster than the machine's: the dialog scans run on guard
        // threads, which a self-advancing clock would abandon at their budget.
        auto clock = std::make_shared<lumenook::common::ScaledClock>(20.0);
        auto desktop = sim::Desktop::create(clock);
        sim::drake_tax::DrakeTax drake(desktop);
        drake.launch();
        sim::drake_tax::ReturnBook book(drake, {.outcome = sim::drake_tax::OpenOutcome::DataEntryLate});
        book.add_return("123456789", "ROE, JANE");
        auto seams = std::make_shared<drake::DrakeDesktop>(
            drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
        auto faults = desktop->faults();
        faults.call_delay = std::chrono::milliseconds(25);
        desktop->set_faults(faults);
        desktop->reset_uia_calls();
        desktop->reset_win32_calls();
        const double start = drake::monotonic_seconds(*clock);
        state.ResumeTiming();
        const auto result = drake::return_setup::ensure_return_open(
            seams, {.ssn = "123456789", .last_name = "Roe"},
            lumenook_desktop::contracts::DesktopCreateReturn{
                .ssn = "123456789", .first_name = "Jane", .middle_initial = {}, .last_name = "Roe", .tax_year = 2025},
            std::stop_token{}, {.check_cadence = savings, .sweep_gate = savings});
        state.PauseTiming();
        if (!result.success) state.SkipWithError(result.error_message.c_str());
        calls += static_cast<double>(desktop->uia_calls() + desktop->win32_calls());
        seconds += drake::monotonic_seconds(*clock) - start;
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["calls"] = calls / runs;
    state.counters["virtual_s"] = seconds / runs;
}

void BM_OpenBySsnSavingsOn(benchmark::State& state) { open_by_ssn(state, true); }
void BM_OpenBySsnSavingsOff(benchmark::State& state) { open_by_ssn(state, false); }
BENCHMARK(BM_OpenBySsnSavingsOn)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBySsnSavingsOff)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
