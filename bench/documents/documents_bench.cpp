// Fifty pending portal files copied into Client Files by one Ctrl+A gesture, beside a loop that
// selects, copies and pastes one row at a time (the same copy pass with a budget of one file).
// Counter "calls" is the simulated desktop's cross-process calls (UI Automation + Win32) per client,
// "calls_per_file" the same per file copied; the ratios of the gesture's to the loop's are printed;
// waits cost nothing on the manual clock, so the time is the calls' own; counter "clock_s" is the
// seconds the gestures' pauses and arrival checks would take on Drake. Run with 2>/dev/null to drop
// the log lines.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/documents/roster/selection.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/copying.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/navigate.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/paths.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_documents/drake_documents.hpp"
#include "simulator/rooted_fs.hpp"
#include "../ratios.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace dd = lumenook::simulator::drake_documents;
namespace drake = lumenook_desktop::automation::drake;
namespace transfer = lumenook_desktop::automation::drake::documents::transfer;

constexpr const char* kClient = "Smith, John (1234)";
constexpr const char* kFolder = "C:\\Clients\\Smith";
constexpr int kFiles = 50;

// Drake Documents on the client's "Documents to Preparer" with 50 pending files; Client Files
// holds one older file so the pane names the folder.
struct Portal {
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    std::filesystem::path root;
    std::shared_ptr<sim::RootedFileSystem> fs;
    std::unique_ptr<dd::DrakeDocuments> documents;
    drake::DrakeDesktopPtr seams;
    drake::Element window;

    Portal() {
        static std::atomic<int> counter{0};
        root = std::filesystem::temp_directory_path() /
               ("lumenook_documents_bench_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs = std::make_shared<sim::RootedFileSystem>(root);
        fs->write_file(platform::fs::join(kFolder, "Older.pdf"), "x");
        clock->set_auto_advance(true);
        seams = std::make_shared<drake::DrakeDesktop>(
            drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
        dd::Settings settings{.clients = {kClient}};
        for (int i = 0; i < kFiles; ++i) settings.portal_files[kClient].push_back({.name = "Scan " + std::to_string(100 + i) + ".pdf"});
        settings.client_folders[kClient] = kFolder;
        documents = std::make_unique<dd::DrakeDocuments>(desktop, settings);
        documents->set_file_system(fs);
        window = drake::Element{seams->uia(), desktop->element_for(documents->launch())};
        drake::documents::roster::select_client(*seams, window, kClient);
        transfer::open_documents_to_preparer(*seams, window);
    }
    ~Portal() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::uint64_t calls() const { return desktop->uia_calls() + desktop->win32_calls(); }
    void reset_calls() {
        desktop->reset_uia_calls();
        desktop->reset_win32_calls();
    }
};

void copy_by_one_gesture(Portal& p) {
    transfer::copy_pending_files(*p.seams, p.fs.get(), p.window, {.snapshot = transfer::read_all_file_paths(p.window)});
}

// One row a pass: each landed file joins the snapshot, so the next pass takes the next row alone.
void copy_row_by_row(Portal& p) {
    auto snapshot = transfer::read_all_file_paths(p.window);
    for (int i = 0; i < kFiles; ++i) {
        const auto outcome = transfer::copy_pending_files(*p.seams, p.fs.get(), p.window, {.snapshot = snapshot, .budget = 1});
        snapshot.insert(outcome.landed_paths.begin(), outcome.landed_paths.end());
    }
}

template <void (*Copy)(Portal&)>
void copy_fifty(benchmark::State& state) {
    std::uint64_t calls = 0;
    double clock_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Portal p;
        p.reset_calls();
        const auto started = p.clock->now();
        state.ResumeTiming();
        Copy(p);
        state.PauseTiming();
        calls += p.calls();
        clock_seconds += std::chrono::duration<double>(p.clock->now() - started).count();
        if (p.fs->list(kFolder).value_or(std::vector<platform::fs::Entry>{}).size() != kFiles + 1)
            state.SkipWithError("not every file landed");
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["calls"] = static_cast<double>(calls) / runs;
    state.counters["calls_per_file"] = static_cast<double>(calls) / runs / kFiles;
    state.counters["clock_s"] = clock_seconds / runs;
}

BENCHMARK(copy_fifty<copy_by_one_gesture>)->Name("copy_50_files/one_ctrl_a_gesture")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(copy_fifty<copy_row_by_row>)->Name("copy_50_files/per_row_loop")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return lumenook::bench::run_with_ratios(
        argc, argv,
        {{"calls", "copy_50_files/one_ctrl_a_gesture", "copy_50_files/per_row_loop"},
         {"time", "copy_50_files/one_ctrl_a_gesture", "copy_50_files/per_row_loop"}});
}
