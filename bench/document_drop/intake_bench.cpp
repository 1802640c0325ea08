// Run once: ./document_drop_intake_bench [files] [KiB] (1,000 and 10,000 files show the growth).
// Whole-program timings, all in one run:
//   ingest     1,000 files of 100 KiB in a drop subfolder, from the first report (the folder handed to
//              the intake's two passes) to the last row "staged": registration, the open test, the
//              check, the hashing copy, one flush of all copies and the rows, with a zero stability
//              window. The supervisor's fixed waits (quiet period, stability window) come on top of
//              this and are printed apart.
//   cp+sync    cp -r of the same files into a fresh folder, then sync.
//   cp         the same cp alone.
// Goal: cp+sync / ingest >= 0.5. Both ratios are printed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <common/clock.hpp>
#include <common/random.hpp>

#include "document_drop/db.hpp"
#include "document_drop/ingest/engine.hpp"
#include "document_drop/runtime/state.hpp"

namespace fs = std::filesystem;
namespace dd = lumenook_desktop_lib::document_drop;
using Seconds = std::chrono::duration<double>;

namespace {

double time_command(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::size_t kib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 100;
    const fs::path root = fs::temp_directory_path() / ("lumenook-intake-bench-" + lumenook::common::random_hex(6));
    const fs::path sources = root / "sources" / "Invoices";
    fs::create_directories(sources);
    std::string content(kib * 1024, '\0');
    for (int i = 0; i < count; ++i) {
        const std::string stamp = lumenook::common::random_hex(16);
        content.replace(0, stamp.size(), stamp);  // every file different: no duplicate warnings
        std::ofstream(sources / ("scan-" + std::to_string(100000 + i) + ".pdf"), std::ios::binary) << content;
    }
    std::system("sync");

    // The intake's folders and database, and its files already in the drop folder (not timed).
    auto context = std::make_shared<dd::runtime::SupervisorContext>();
    context->layout.managed_folder = root / "Lumenook Drop";
    context->tenant = {"bench-account", "bench-business", dd::random_uuid()};
    context->timing.stability_window = lumenook::common::Duration::zero();
    context->fs = lumenook_desktop_lib::platform::make_posix_file_system();
    context->clock = lumenook::common::real_clock();
    // The host's own database, opened as start-up opens it.
    ::setenv("LOCALAPPDATA", root.c_str(), 1);
    auto opened = dd::db::open_document_drop_database();
    const auto paths = dd::db::resolve_document_drop_paths();
    if (!opened.connection || !paths) return 1;
    context->layout.paths = *paths;
    context->database = opened.connection;
    const std::string quoted_sources = "'" + sources.string() + "'";
    fs::create_directories(context->layout.managed_folder);
    time_command("cp -r " + quoted_sources + " '" + context->layout.managed_folder.string() + "/'");
    std::system("sync");

    const auto start = std::chrono::steady_clock::now();
    dd::ingest::PathIntake intake;
    dd::runtime::Notices notices;
    const fs::path reported = context->layout.managed_folder / "Invoices";
    if (!dd::ingest::expand_and_register_paths(*context, {reported}, intake)) {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }
    const double registration = Seconds(std::chrono::steady_clock::now() - start).count();
    if (!dd::ingest::process_expanded_paths(*context, intake.candidates, intake.removed, notices)) {
        std::fprintf(stderr, "staging failed\n");
        return 1;
    }
    const double ingest = Seconds(std::chrono::steady_clock::now() - start).count();
    std::size_t staged = 0;
    for (const auto& entry : fs::directory_iterator(context->layout.paths.staging_folder)) staged += entry.is_regular_file();

    const double cp = time_command("cp -r " + quoted_sources + " '" + (root / "cp-only").string() + "'");
    const double cp_sync = time_command("cp -r " + quoted_sources + " '" + (root / "cp-sync").string() + "' && sync");

    const dd::runtime::DocumentDropRuntimeState defaults(nullptr, nullptr);
    const dd::runtime::StagingTiming timing;
    std::printf("files %d x %zu KiB, staged %zu\n", count, kib, staged);
    std::printf("ingest (window 0)   %.3f s (first pass, registration: %.3f s)\n", ingest, registration);
    std::printf("cp + sync           %.3f s\n", cp_sync);
    std::printf("cp                  %.3f s\n", cp);
    std::printf("cp+sync / ingest    %.2f (goal >= 0.5)\n", cp_sync / ingest);
    std::printf("cp / ingest         %.2f\n", cp / ingest);
    // Linear growth keeps this figure flat from 1,000 to 10,000 files.
    std::printf("ingest per file     %.3f ms\n", ingest * 1000.0 / count);
    std::printf("fixed waits apart   quiet %.1f s + stability window %.1f s (polled every %.1f s)\n",
                Seconds(defaults.watcher_quiet_period).count(), Seconds(timing.stability_window).count(),
                Seconds(timing.poll_interval).count());
    std::error_code ec;
    fs::remove_all(root, ec);
    return staged == static_cast<std::size_t>(count) ? 0 : 1;
}
