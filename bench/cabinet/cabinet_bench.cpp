// Run once: ./cabinet_bench. Figures to compare, all measured in one run:
//   BM_ScanCabinet / BM_FindCabinet              the scan of 20,000 numbered client folders (3 files
//                                                each, 20,000 roster records) beside find(1); goal <= 2
//   BM_ScanCabinetOneThread / BM_FindCabinet     the same scan on one thread, as find(1) walks
//   BM_OffsetPlain / BM_OffsetBounded            5,000 folders x 5,000 records, one offset for all
//                                                folders; time and peak_bytes
//   BM_OffsetPlainRandom / BM_OffsetBoundedRandom  the same sizes without a common offset (the merge)
//   BM_DocumentAnswer / BM_PlainRead             a 30 MiB document as the page's answer text beside
//                                                reading its bytes; BM_AnswerSizedText is the cost
//                                                of merely writing new memory of the answer's size
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <common/clock.hpp>
#include <testing/drake_cabinet.hpp>
#include <testing/plain_offset.hpp>

#include "commands/drake_documents.hpp"
#include "drake_documents/documents.hpp"
#include "drake_documents/folder_numbers.hpp"
#include "drake_documents/parallel.hpp"
#include "drake_documents/scan.hpp"
#include "platform/desktop.hpp"
#include "platform/file_system.hpp"

// ---- peak memory: every allocation of the process is counted ------------------------------------

namespace {
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void* counted(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const auto now = live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
    for (auto peak = peak_bytes.load(); now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
    }
    return p;
}
void uncounted(void* p) {
    if (!p) return;
    live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
// Peak bytes allocated above what was live when the section began.
struct PeakScope {
    std::int64_t base = live_bytes.load();
    PeakScope() { peak_bytes.store(base); }
    double extra() const { return static_cast<double>(peak_bytes.load() - base); }
};
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

namespace cabinet = lumenook::testing::drake_cabinet;
namespace dd = lumenook_desktop_lib::drake_documents;
namespace fs = std::filesystem;
using namespace lumenook_desktop_lib;

constexpr std::uint32_t kClients = 20'000;
constexpr std::uint32_t kOffset = 123'456;

// The 20,000-client office, built once for the whole run.
struct Office {
    cabinet::CabinetFixture fixture;
    fs::path base = fixture.substitute_drives();
    Office() {
        cabinet::WorkingCabinet drake(fixture.drive("drive-c") / "DRAKE25");
        std::mt19937 random(7);
        std::vector<cabinet::RosterRecordSpec> records;
        std::vector<std::uint32_t> numbers;
        while (numbers.size() < kClients) {
            const std::uint32_t n = 100'000'000 + random() % 800'000'000;
            if (std::find(numbers.end() - std::min<std::size_t>(numbers.size(), 16), numbers.end(), n) != numbers.end()) continue;
            numbers.push_back(n);
            records.push_back({"CLIENT " + std::to_string(numbers.size()) + ", TEST", n, ""});
        }
        drake.write_roster(records);
        for (const auto n : numbers) drake.add_client(n, kOffset, {"W2.pdf", "1099.pdf", "1040.pdf"}, /*documents_folder=*/false);
    }
};

Office& office() {
    static Office built;
    return built;
}

// The scan with `workers` threads; find(1) walks with one, so the one-thread figure is the fair pair.
void scan_cabinet(benchmark::State& state, std::size_t workers) {
    auto& o = office();
    auto files = platform::make_posix_file_system();
    auto clock = lumenook::common::real_clock();
    const dd::scan::ScanContext context{{*files, o.base}, *clock, workers};
    std::size_t clients = 0;
    for (auto _ : state) {
        auto outcome = dd::scan::scan_drake_clients_task(context, 2025, {});
        clients = outcome ? outcome->scan.clients.size() : 0;
        benchmark::DoNotOptimize(clients);
    }
    state.counters["clients"] = static_cast<double>(clients);
    state.counters["workers"] = static_cast<double>(workers);
}

void BM_ScanCabinet(benchmark::State& state) { scan_cabinet(state, dd::parallel::scan_worker_count()); }
BENCHMARK(BM_ScanCabinet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void BM_ScanCabinetOneThread(benchmark::State& state) { scan_cabinet(state, 1); }
BENCHMARK(BM_ScanCabinetOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FindCabinet(benchmark::State& state) {
    const std::string command = "find '" + office().base.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    }
}
BENCHMARK(BM_FindCabinet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

struct OffsetInput {
    std::vector<std::uint32_t> folders;
    std::vector<std::uint32_t> numbers;
    dd::DrakeRoster roster;
};

// 5,000 x 5,000: every folder on one offset, or folder numbers unrelated to the roster.
OffsetInput offset_input(bool common_offset) {
    OffsetInput in;
    std::mt19937 random(common_offset ? 11 : 12);
    while (in.roster.size() < 5'000) in.roster[100'000'000 + random() % 800'000'000] = dd::DrakeRosterEntry{"X", {}, {}};
    for (const auto& [n, _] : in.roster) in.numbers.push_back(n);
    for (const auto n : in.numbers) in.folders.push_back(common_offset ? n + kOffset : 100'000'000 + random() % 900'000'000);
    return in;
}

void plain(benchmark::State& state, bool common_offset) {
    const auto in = offset_input(common_offset);
    double peak = 0;
    for (auto _ : state) {
        PeakScope scope;
        benchmark::DoNotOptimize(cabinet::plain_offset_count(in.folders, in.numbers));
        peak = scope.extra();
    }
    state.counters["peak_bytes"] = peak;
}

void bounded(benchmark::State& state, bool common_offset) {
    const auto in = offset_input(common_offset);
    double peak = 0;
    for (auto _ : state) {
        PeakScope scope;
        benchmark::DoNotOptimize(dd::derive_folder_offset(in.folders, in.roster));
        peak = scope.extra();
    }
    state.counters["peak_bytes"] = peak;
}

void BM_OffsetPlain(benchmark::State& state) { plain(state, true); }
void BM_OffsetBounded(benchmark::State& state) { bounded(state, true); }
void BM_OffsetPlainRandom(benchmark::State& state) { plain(state, false); }
void BM_OffsetBoundedRandom(benchmark::State& state) { bounded(state, false); }
BENCHMARK(BM_OffsetPlain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OffsetBounded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetPlainRandom)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OffsetBoundedRandom)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Document {
    cabinet::CabinetFixture fixture;
    fs::path file = fixture.root() / "CLIENTS" / "Doe, Jane (1234)" / "scan.pdf";
    Document() {
        std::string bytes(dd::kMaxDocumentBytes, '\0');
        std::mt19937 random(3);
        for (auto& b : bytes) b = static_cast<char>(random());
        cabinet::write_file(file, bytes);
    }
};

Document& document() {
    static Document built;
    return built;
}

void BM_DocumentAnswer(benchmark::State& state) {
    auto& d = document();
    auto files = platform::make_posix_file_system();
    const std::vector<fs::path> roots{d.fixture.root() / "CLIENTS"};
    std::size_t text_size = 0;
    for (auto _ : state) {
        auto content = dd::read_drake_document(*files, d.file, "Doe, Jane (1234)/scan.pdf", roots);
        const std::string text = platform::json_wire_text(commands::drake_documents::content_json(std::move(*content)));
        text_size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(text_size);
}
BENCHMARK(BM_DocumentAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRead(benchmark::State& state) {
    auto& d = document();
    for (auto _ : state) {
        std::ifstream in(d.file, std::ios::binary);
        std::vector<char> bytes(dd::kMaxDocumentBytes);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under any answer of that size: new memory for 112 MB of text, written once.
void BM_AnswerSizedText(benchmark::State& state) {
    for (auto _ : state) {
        std::string text(112'309'000, '0');
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_AnswerSizedText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
