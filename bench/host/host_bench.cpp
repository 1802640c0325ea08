// The host core's hot paths: one command through the dispatcher, and log lines into a log file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatch.hpp"
#include "logging/paths.hpp"
#include "logging/pipeline.hpp"
#include "logging/writer.hpp"
#include "platform/headless/headless_desktop.hpp"

namespace {

using namespace lumenook_desktop_lib;
using platform::Json;

std::shared_ptr<commands::CommandTable> bench_table() {
    auto table = std::make_shared<commands::CommandTable>();
    auto body = [](commands::CommandContext&, std::uint16_t tax_year, std::optional<std::string> search,
                   std::string client_id) -> commands::CommandResult {
        return commands::ok(Json{{"taxYear", tax_year}, {"search", search.value_or("")}, {"clientId", client_id}});
    };
    table->add("echo_sync", commands::Execution::Sync, body, commands::required<std::uint16_t>("taxYear"),
               commands::optional<std::string>("search"), commands::required<std::string>("clientId"));
    table->add("echo_async", commands::Execution::Async, body, commands::required<std::uint16_t>("taxYear"),
               commands::optional<std::string>("search"), commands::required<std::string>("clientId"));
    return table;
}

const Json kArgs = {{"taxYear", 2024}, {"search", "Ann"}, {"clientId", "c-1"}, {"extra", true}};

// A responder that only keeps the answer: the dispatcher's own cost, on the calling thread.
class KeepAnswer final : public platform::InvokeResponder {
public:
    Json value;

protected:
    void deliver(bool, Json v) override { value = std::move(v); }
};

void BM_DispatchSyncCommand(benchmark::State& state) {
    platform::headless::HeadlessDesktop desktop;
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {2, 1});
    AppHandle app(desktop, runtime, {});
    commands::Dispatcher dispatcher(app, bench_table());
    for (auto _ : state) {
        auto responder = std::make_shared<KeepAnswer>();
        platform::InvokeRequest request{"echo_sync", kArgs, "main", responder};
        dispatcher.invoke(request);
        benchmark::DoNotOptimize(responder->value);
    }
}
BENCHMARK(BM_DispatchSyncCommand);

// A page's call as the headless desktop carries it: onto the main thread, through the dispatcher
// (and for the asynchronous command onto a worker), and the answer back to the caller.
void round_trip(benchmark::State& state, const char* command) {
    platform::headless::HeadlessDesktop desktop;
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {4, 1});
    AppHandle app(desktop, runtime, {});
    commands::Dispatcher dispatcher(app, bench_table());
    platform::AppConfig config;
    platform::WindowConfig main;
    main.label = "main";
    config.windows = {main};
    platform::AppHooks hooks;
    hooks.invoke = [&](platform::Desktop&, platform::InvokeRequest& r) { return dispatcher.invoke(r); };
    std::thread loop([&] { (void)desktop.run(config, hooks); });
    desktop.wait_until_running();
    for (auto _ : state) {
        auto answer = desktop.invoke("main", command, kArgs).get();
        benchmark::DoNotOptimize(answer);
    }
    desktop.exit(0);
    loop.join();
}
void BM_RoundTripSync(benchmark::State& state) { round_trip(state, "echo_sync"); }
void BM_RoundTripAsync(benchmark::State& state) { round_trip(state, "echo_async"); }
BENCHMARK(BM_RoundTripSync)->UseRealTime();
BENCHMARK(BM_RoundTripAsync)->UseRealTime();

constexpr int kLines = 40'000;  // about 4 MB: below the rotation size

std::filesystem::path bench_dir() {
    auto dir = std::filesystem::temp_directory_path() / ("host-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Events emitted through the pipeline into the host file writer, until the writer has written them all.
void BM_LogLinesThroughWriter(benchmark::State& state) {
    const auto dir = bench_dir();
    for (auto _ : state) {
        std::filesystem::remove_all(dir / "logs");
        {
            logging::PipelineOptions options;
            options.host_file = logging::open_log_writer_in(dir / "logs", logging::kHostLogName);
            logging::LogPipeline pipeline(std::move(options));
            for (int i = 0; i < kLines; ++i) {
                pipeline.emit(logging::Level::Info, "lumenook_desktop_lib::sidecar_lifecycle",
                              fmt::format("ensure_sidecar_ready: health attempt {} on port {}", i, 51234),
                              {{"pid", 4242}, {"healthy", "false"}});
            }
        }  // the writer thread writes out its queue and ends
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogLinesThroughWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same lines, formatted the same way, written with one buffered stdio stream on this thread.
void BM_LogLinesPlainBuffered(benchmark::State& state) {
    const auto dir = bench_dir();
    const auto now = lumenook::common::real_clock();
    for (auto _ : state) {
        const auto path = dir / "plain.log";
        std::FILE* f = std::fopen(path.c_str(), "w");
        for (int i = 0; i < kLines; ++i) {
            const auto line = logging::format_line(now->system_now(), logging::Level::Info,
                                                   "lumenook_desktop_lib::sidecar_lifecycle",
                                                   fmt::format("ensure_sidecar_ready: health attempt {} on port {}", i, 51234),
                                                   {{"pid", 4242}, {"healthy", "false"}});
            std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogLinesPlainBuffered)->Unit(benchmark::kMillisecond)->UseRealTime();

// What an emitting thread pays per line (formatting and enqueueing), the writing left to the writer.
void BM_EmitLineCost(benchmark::State& state) {
    const auto dir = bench_dir();
    logging::PipelineOptions options;
    options.host_file = logging::open_log_writer_in(dir / "logs", logging::kHostLogName);
    logging::LogPipeline pipeline(std::move(options));
    int i = 0;
    for (auto _ : state) {
        pipeline.emit(logging::Level::Info, "lumenook_desktop_lib::sidecar_lifecycle",
                      fmt::format("ensure_sidecar_ready: health attempt {} on port {}", ++i, 51234), {{"pid", 4242}});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitLineCost)->Iterations(100'000);

}  // namespace

BENCHMARK_MAIN();
