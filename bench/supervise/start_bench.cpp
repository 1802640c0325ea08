// start_sidecar to healthy: each iteration starts the sidecar from Stopped (launch, health wait,
// handshake) and is timed; the stop afterwards is not. Run with --benchmark_repetitions for a median.
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include <common/clock.hpp>
#include <common/random.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "commands/sidecar.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "sidecar_lifecycle.hpp"
#include "state.hpp"

namespace {

using namespace lumenook_desktop_lib;

void StartSidecarToHealthy(benchmark::State& bench) {
    const auto logs = std::filesystem::temp_directory_path() / ("lumenook-bench-" + lumenook::common::random_hex(6));
    ::setenv("SIDECAR_LOG_FILE", (logs / "lumenook-sidecar-bench.log").c_str(), 1);
    ::setenv("SIDECAR_LOG_LEVEL", "INFO", 1);
    platform::headless::HeadlessDesktop desktop;
    auto runtime = std::make_unique<lumenook::common::TaskRuntime>(lumenook::common::real_clock());
    auto app = std::make_unique<AppHandle>(desktop, *runtime, std::vector<std::string>{"supervise_bench"});
    auto state = std::make_shared<AppState>();
    app->manage(state);
    for (auto _ : bench) {
        auto ready = commands::sidecar::ensure_sidecar_ready(*app, *state);
        bench.PauseTiming();
        if (!ready) {
            bench.SkipWithError(ready.error().display().c_str());
            break;
        }
        sidecar_lifecycle::stop_sidecar_process(*app, *state);
        bench.ResumeTiming();
    }
    sidecar_lifecycle::stop_sidecar_process(*app, *state);
    runtime.reset();  // the exit watchers end before the handle goes
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(logs, ec);
}
BENCHMARK(StartSidecarToHealthy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
