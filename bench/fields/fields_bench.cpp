// fill_fields on a simulated screen of about 300 elements holding 40 empty text boxes, side by side
// with a naive writer that finds each field by one FindFirst on its AutomationId, sets the value and
// reads it back (four calls a field, checking nothing else).
// Counters: "calls_per_field" (UI Automation + Win32 calls of the simulated desktop per field written),
// "fields_per_second" on the wall clock (our own overhead: the clock's settles cost nothing, the timed
// calls still run on their threads). The ratios of both to the naive writer's are printed at the end.
// Run with 2>/dev/null to drop the writer's log lines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/field_writer.hpp"
#include "simulator/desktop.hpp"
#include "../ratios.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace drake = lumenook_desktop::automation::drake;
namespace uia = platform::uia;
using lumenook::common::Duration;

// Real time, except that sleeps (the writers' settles) return at once.
class FreeSettleClock final : public lumenook::common::Clock {
public:
    lumenook::common::SteadyTime now() const override { return std::chrono::steady_clock::now(); }
    lumenook::common::SystemTime system_now() const override { return std::chrono::system_clock::now(); }
    bool sleep_for(Duration, std::stop_token stop) override { return !stop.stop_requested(); }

protected:
    void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
                    std::stop_token) override {
        cv.wait_for(lock, remaining);
    }
};

constexpr int kElements = 300;
constexpr int kFields = 40;
constexpr std::uint32_t kPid = 4242;

struct Screen {
    std::shared_ptr<FreeSettleClock> clock = std::make_shared<FreeSettleClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    drake::DrakeDesktopPtr seams = std::make_shared<drake::DrakeDesktop>(
        drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
    drake::Element window;
    std::vector<sim::NodePtr> edits;
    std::vector<lumenook_desktop::contracts::ExecutableField> fields;

    Screen() {
        auto top = desktop->add(nullptr, {.automation_id = "TaxScreenWindow_Window", .control_type = "Window", .pid = kPid,
                                          .is_window = true, .rect = {0, 0, 1200, 900}});
        // Groups of labels and panes, an empty text box in every seventh group slot.
        sim::NodePtr group;
        for (int i = 0, made = 0; made < kElements - 1; ++i) {
            if (i % 8 == 0) {
                group = desktop->add(top, {.automation_id = "grp" + std::to_string(i), .control_type = "Pane", .pid = kPid});
                ++made;
                continue;
            }
            if (static_cast<int>(edits.size()) < kFields && i % 4 == 3) {
                const auto aid = "txt" + std::to_string(edits.size());
                edits.push_back(desktop->add(group, {.automation_id = aid, .control_type = "Edit", .pid = kPid, .value = ""}));
                fields.push_back({.mapping_id = "bench." + aid, .auto_id = aid, .control_type = "Edit", .value = "VALUE"});
            } else {
                desktop->add(group, {.automation_id = "lbl" + std::to_string(i), .name = "Label", .control_type = "Text",
                                     .pid = kPid});
            }
            ++made;
        }
        window = seams->element(desktop->element_for(top));
    }
    void clear() {
        std::lock_guard lock(desktop->mutex());
        for (auto& e : edits) e->value = "";
    }
    std::uint64_t calls() const { return desktop->uia_calls() + desktop->win32_calls(); }
    void reset_calls() {
        desktop->reset_uia_calls();
        desktop->reset_win32_calls();
    }
};

// A stopwatch on the wall clock around the writing alone (the screen's reset between rounds is not).
struct Stopwatch {
    std::chrono::steady_clock::duration total{};
    template <class F>
    void time(F&& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        total += std::chrono::steady_clock::now() - start;
    }
};

void report(benchmark::State& state, std::uint64_t calls, std::int64_t written, const Stopwatch& watch) {
    state.counters["calls_per_field"] =
        static_cast<double>(calls) / static_cast<double>(std::max<std::int64_t>(written, 1));
    const double seconds = std::chrono::duration<double>(watch.total).count();
    state.counters["fields_per_second"] = seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
}

void BM_FillFields(benchmark::State& state) {
    Screen screen;
    auto poisoned = std::make_shared<drake::PoisonedFieldLog>();
    auto pause = std::make_shared<drake::dialogs::PauseController>(
        screen.seams, poisoned, [] { return std::optional<drake::ProcessId>(kPid); }, [] { return drake::MaybeElement{}; });
    drake::FieldWriter writer(screen.seams, pause, poisoned);
    std::int64_t written = 0;
    std::uint64_t calls = 0;
    Stopwatch watch;
    for (auto _ : state) {
        screen.reset_calls();
        drake::FormResult result;
        watch.time([&] { writer.fill_fields(screen.window, screen.fields, {}, result); });
        calls += screen.calls();
        if (result.fields_written != kFields) {
            state.SkipWithError(("not every field was written: " + std::to_string(result.fields_written) + " " +
                                 (result.errors.empty() ? std::string() : result.errors.front()))
                                    .c_str());
            break;
        }
        written += result.fields_written;
        state.PauseTiming();
        screen.clear();
        state.ResumeTiming();
    }
    report(state, calls, written, watch);
}

void BM_NaiveWalker(benchmark::State& state) {
    Screen screen;
    auto automation = screen.desktop->automation();
    std::int64_t written = 0;
    std::uint64_t calls = 0;
    Stopwatch watch;
    for (auto _ : state) {
        screen.reset_calls();
        watch.time([&] {
            for (const auto& f : screen.fields) {
                auto control = screen.window.raw->FindFirst(
                    uia::TreeScope::Descendants,
                    automation->CreatePropertyCondition(uia::UIA_AutomationIdPropertyId, f.auto_id));
                if (!control) continue;
                uia::pattern_as<uia::ValuePattern>(*control)->SetValue(f.value);
                if (std::get<std::string>(control->GetCurrentPropertyValue(uia::UIA_ValueValuePropertyId)) == f.value)
                    ++written;
            }
        });
        calls += screen.calls();
        state.PauseTiming();
        screen.clear();
        state.ResumeTiming();
    }
    report(state, calls, written, watch);
}

}  // namespace

BENCHMARK(BM_FillFields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NaiveWalker)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return lumenook::bench::run_with_ratios(argc, argv,
                                            {{"calls_per_field", "BM_FillFields", "BM_NaiveWalker"},
                                             {"fields_per_second", "BM_FillFields", "BM_NaiveWalker"}});
}
