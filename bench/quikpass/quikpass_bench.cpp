// A whole QuikPass run beside a naive walker, on the same payload in one process: the full demo
// scenario (form 1, two W-2s with their Box 12 tab, one pulled forward from last year, two dependents
// on an inline grid) and its sample run.
//   - Run: the Drake adapter as the run worker drives it: connect and verify the return, every form
//     through per-form sequencing and its fill passes, the post-run cleanup. Rows are matched by the
//     stand-in back end's row matcher, called in process.
//   - Naive: per record, press the screen's menu button (and Drake's "Create New Record" or "Item
//     Detail" when it offers them), FindFirst from the desktop root and SetValue per field, ESC until
//     the screen is gone. It checks nothing and stores little of it right (Drake takes typed text at
//     a focus loss): a floor for the cost, not a way to fill a return.
// Counters per field of the payload: "calls" (the simulated desktop's UI Automation + Win32 calls),
// "wait_ms" (virtual time: both run on a stepped clock, which moves only while every thread waits on
// it, so it is the time the code spent waiting), and "fields/s" on the wall clock; per run, "wall_s"
// and "cpu_s" (the process's CPU time, every thread's): on a loaded machine the first should follow
// the second. The scenario is loaded outside the timing. The run's ratios to the naive walker's are
// printed at the end, then each benchmark's calls per field by the seam method that was asked (the
// simulator's tally). Run pinned (taskset -c 2-7) with 2>/dev/null to drop the log lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>

#include <common/stepped_clock.hpp>

#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/uia_find/health.hpp"
#include "lumenook_desktop/server/contracts.hpp"
#include "simulator/scenario.hpp"
#include "testing/row_matcher.hpp"
#include "../ratios.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace drake = lumenook_desktop::automation::drake;
namespace contracts = lumenook_desktop::contracts;
namespace wire = lumenook_desktop::server::contracts;
namespace uia = platform::uia;
namespace w = platform::win32;
using nlohmann::json;

const std::string kRoot = LUMENOOK_SOURCE_DIR;

json read_json(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in);
}

struct Payload {
    json run = read_json(kRoot + "/testing/fake_backend/samples/quikpass_full_run.json");
    std::vector<json> form_json = run.at("forms").get<std::vector<json>>();
    std::vector<contracts::DesktopFormResponse> forms;
    contracts::DesktopClientRef client{.ssn = "123456789", .last_name = "Quill"};
    int fields = 0;

    Payload() {
        for (auto f : form_json) {
            f["platform"] = "drake_desktop";  // as the stand-in back end serves it
            auto form = wire::parse<contracts::DesktopFormResponse>(f);
            if (!form) throw std::runtime_error("the sample run's form does not parse: " + form.error().message());
            fields += static_cast<int>(form->fields.size());
            for (const auto& row : form->rows) {
                fields += static_cast<int>(row.fields.size());
                for (const auto& [code, values] : row.sub_screens) fields += static_cast<int>(values.size());
            }
            forms.push_back(std::move(*form));
        }
    }
};

const Payload& payload() {
    static const Payload p;
    return p;
}

// The scenario on a stepped clock, the benchmark's thread holding the clock's claim.
struct Desk {
    std::shared_ptr<lumenook::common::SteppedClock> clock = std::make_shared<lumenook::common::SteppedClock>();
    lumenook::common::ClockClaim driver = clock->claim_this_thread();
    sim::Scenario scenario;
    drake::DrakeDesktopPtr seams;

    Desk() {
        auto loaded = sim::load_scenario(read_json(kRoot + "/simulator/scenarios/quikpass_full.json"), clock);
        if (!loaded) throw std::runtime_error(loaded.error().message);
        scenario = std::move(*loaded);
        seams = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{
            .automation = scenario.desktop->automation(), .win32 = scenario.desktop->win32(), .clock = clock});
        drake::uia_find::HEALTH.reset_run();
        scenario.desktop->reset_uia_calls();
        scenario.desktop->reset_win32_calls();
    }
    std::uint64_t calls() const { return scenario.desktop->uia_calls() + scenario.desktop->win32_calls(); }
};

// Calls by seam method, summed over a benchmark's runs, with the number of fields they filled.
struct Breakdown {
    std::map<std::string, std::uint64_t> calls;
    double fields = 0;
};
std::map<std::string, Breakdown>& breakdowns() {
    static std::map<std::string, Breakdown> b;
    return b;
}

void print_breakdowns() {
    for (const auto& [name, b] : breakdowns()) {
        if (b.fields <= 0) continue;
        std::vector<std::pair<std::string, std::uint64_t>> rows(b.calls.begin(), b.calls.end());
        std::sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
        std::uint64_t total = 0;
        for (const auto& row : rows) total += row.second;
        std::printf("calls per field by kind, %s (%.2f in all):\n", name.c_str(), static_cast<double>(total) / b.fields);
        for (const auto& [kind, n] : rows)
            std::printf("  %8.3f  %5.1f %%  %s\n", static_cast<double>(n) / b.fields,
                        100.0 * static_cast<double>(n) / static_cast<double>(std::max<std::uint64_t>(total, 1)),
                        kind.c_str());
    }
    std::fflush(stdout);
}

// The stand-in back end's answer, without the wire in between.
drake::ResolveRowsCallback matcher() {
    return [](const std::string& form_code, const std::vector<contracts::DesktopResolveGroup>& groups,
              const std::vector<contracts::DesktopGridRow>& rows, const contracts::DesktopDetailCheck* check) {
        wire::DesktopResolveRowsRequest request;
        request.form_code = form_code;
        request.groups = groups;
        request.grid_rows = rows;
        if (check) request.detail_check = *check;
        const auto body = wire::to_json(request);
        const auto content =
            lumenook::testing::match_rows(body, lumenook::testing::record_list_for(payload().form_json, {}, form_code));
        auto answer = wire::parse<contracts::DesktopResolveRowsResponse>(content);
        if (!answer) throw std::runtime_error(answer.error().message());
        return *answer;
    };
}

// Whether the run filled every form without an error.
bool whole_run(Desk& d) {
    drake::DrakeDesktopAdapter adapter(d.seams);
    if (!adapter.connect_and_verify(payload().client, true).ok) return false;
    adapter.set_resolve_rows_callback(matcher());
    bool clean = true;
    for (const auto& form : payload().forms) {
        const auto result = adapter.execute_form(form, {}, {});
        clean = clean && result.errors.empty() && !result.user_pause_required;
    }
    adapter.cleanup_after_run({});
    return clean;
}

struct NaiveWalker {
    const Desk& d;
    uia::AutomationPtr automation = d.scenario.desktop->automation();
    std::shared_ptr<w::Api> win32 = d.scenario.desktop->win32();
    uia::ElementPtr root = automation->GetRootElement();

    uia::ElementPtr find(uia::PropertyId property, const std::string& value) const {
        return root->FindFirst(uia::TreeScope::Descendants, automation->CreatePropertyCondition(property, value));
    }
    void press(const uia::ElementPtr& element) const {
        if (!element) return;
        if (const auto invoke = uia::pattern_as<uia::InvokePattern>(*element)) invoke->Invoke();
    }
    void record(const std::string& nav_aid, const std::vector<contracts::ExecutableField>& fields) const {
        press(find(uia::UIA_AutomationIdPropertyId, nav_aid));
        if (const auto create = find(uia::UIA_NamePropertyId, "Create New Record")) {
            if (const auto item = uia::pattern_as<uia::SelectionItemPattern>(*create)) item->Select();
            press(find(uia::UIA_AutomationIdPropertyId, "MultiInstanceSelectionWindow_ButtonOpen"));
        }
        press(find(uia::UIA_AutomationIdPropertyId, "ButtonItemDetail"));
        for (const auto& f : fields)
            if (const auto control = find(uia::UIA_AutomationIdPropertyId, f.auto_id))
                if (const auto value = uia::pattern_as<uia::ValuePattern>(*control)) value->SetValue(f.value);
        for (int i = 0; i < 3; ++i) {
            const auto screen = find(uia::UIA_AutomationIdPropertyId, "TaxScreenWindow_Window");
            if (!screen) break;
            win32->PostMessageW(static_cast<w::HWND>(screen->CurrentNativeWindowHandle()), w::WM_KEYDOWN,
                                static_cast<w::WPARAM>(w::VK_ESCAPE), 0);
        }
    }
    void walk() const {
        for (const auto& form : payload().forms) {
            const auto& nav = form.screen.nav_target.value;
            if (!form.fields.empty()) record(nav, contracts::resolve_executable_fields(form.screen, form.fields));
            for (const auto& row : form.rows) {
                auto fields = contracts::resolve_executable_fields(form.screen, row.fields);
                for (const auto& [code, values] : row.sub_screens)
                    if (const auto* sub = form.screen.sub_screens.find(code)) {
                        const auto more = contracts::resolve_executable_fields(*sub, values);
                        fields.insert(fields.end(), more.begin(), more.end());
                    }
                record(nav, fields);
            }
        }
    }
};

void measure(benchmark::State& state, bool naive) {
    std::uint64_t calls = 0;
    lumenook::common::Duration waited{0};
    std::chrono::duration<double> worked{0};  // real time, a stopwatch (the runs' waits are virtual)
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto d = std::make_unique<Desk>();
        const auto start = d->clock->now();
        const auto real_start = std::chrono::steady_clock::now();
        const auto cpu_start = std::clock();
        state.ResumeTiming();
        if (naive) {
            NaiveWalker{*d}.walk();
        } else if (!whole_run(*d)) {
            state.SkipWithError("the run did not fill every form cleanly");
            break;
        }
        state.PauseTiming();
        worked += std::chrono::steady_clock::now() - real_start;
        cpu += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        calls += d->calls();
        auto& breakdown = breakdowns()[naive ? "BM_NaiveWalker" : "BM_WholeRun"];
        for (const auto& [kind, n] : d->scenario.desktop->calls_by_kind()) breakdown.calls[kind] += n;
        breakdown.fields += static_cast<double>(payload().fields);
        waited += d->clock->now() - start;
        d.reset();
        state.ResumeTiming();
    }
    const double fields = static_cast<double>(payload().fields) * static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["calls"] = static_cast<double>(calls) / fields;
    state.counters["wait_ms"] = std::chrono::duration<double, std::milli>(waited).count() / fields;
    state.counters["fields/s"] = worked.count() > 0 ? fields / worked.count() : 0.0;
    const double runs = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["wall_s"] = worked.count() / runs;
    state.counters["cpu_s"] = cpu / runs;
}

void BM_WholeRun(benchmark::State& state) { measure(state, false); }
void BM_NaiveWalker(benchmark::State& state) { measure(state, true); }

}  // namespace

BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NaiveWalker)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    const int status = lumenook::bench::run_with_ratios(argc, argv,
                                                        {{"calls", "BM_WholeRun", "BM_NaiveWalker"},
                                                         {"fields/s", "BM_WholeRun", "BM_NaiveWalker"},
                                                         {"wall_s", "BM_WholeRun", "BM_NaiveWalker"},
                                                         {"wall_s", "BM_WholeRun", "BM_WholeRun", "cpu_s"}});
    print_breakdowns();
    return status;
}
