// The bulk-progress relay's strict reader (duplicate keys refused while parsing, then every field
// checked) beside a plain parse of the same text: a 200-client queue as the main window sends it.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "state/bulk_progress.hpp"

namespace {

std::string bulk_payload_text(int clients) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (int i = 0; i < clients; ++i) {
        nlohmann::ordered_json item = {{"clientId", "9c1f7a52-0d3e-4b7a-9e61-" + std::to_string(100000000000 + i)},
                                       {"clientName", "Client Number " + std::to_string(i)},
                                       {"taxYear", 2025},
                                       {"status", i < 120 ? "done" : i == 120 ? "running" : "pending"}};
        if (i % 17 == 0) item["detail"] = "Drake reported a blocking dialog on screen 1040";
        items.push_back(std::move(item));
    }
    return nlohmann::ordered_json{{"items", std::move(items)},
                                  {"currentClientName", "Client Number 120"},
                                  {"nextClientName", "Client Number 121"},
                                  {"completedCount", 120},
                                  {"failedCount", 0},
                                  {"skippedCount", 0},
                                  {"totalCount", clients},
                                  {"isComplete", false}}
        .dump();
}

const std::string& payload_200() {
    static const std::string text = bulk_payload_text(200);
    return text;
}

void BM_BulkProgressStrictReader(benchmark::State& state) {
    const auto& text = payload_200();
    for (auto _ : state) {
        auto payload = lumenook_desktop_lib::state::parse_bulk_run_progress(text);
        if (!payload) state.SkipWithError("refused");
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BulkProgressStrictReader);

void BM_BulkProgressPlainParse(benchmark::State& state) {
    const auto& text = payload_200();
    for (auto _ : state) {
        auto parsed = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BulkProgressPlainParse);

}  // namespace

BENCHMARK_MAIN();
