#include <thread>

#include "lumenook_desktop/automation/drake/dialogs/enrichment.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_signal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watcher.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace dialogs = drake::dialogs;
using dialogs::WindowInfo;
using sim::drake_tax::DialogKind;

TEST(PauseSignal, TheLatchOutlivesTheDetectionUntilCleared) {
    dialogs::PauseSignal signal;
    EXPECT_FALSE(signal.is_active());
    signal.request(dialogs::canned_help_dialog("first"));
    EXPECT_TRUE(signal.is_set());
    EXPECT_TRUE(signal.is_active());
    signal.clear_detection();
    EXPECT_FALSE(signal.is_set());
    EXPECT_TRUE(signal.is_active());
    EXPECT_EQ(signal.detected_dialog()->message_preview, "first");
    signal.request(dialogs::canned_help_dialog("second"));
    EXPECT_EQ(signal.detected_dialog()->message_preview, "second");
    signal.clear();
    EXPECT_FALSE(signal.is_active());
    EXPECT_FALSE(signal.detected_dialog().has_value());

    // The time the owed pause was first seen survives a richer request for the same window.
    const lumenook::common::SteadyTime seen{std::chrono::seconds(5)};
    signal.request(dialogs::canned_help_dialog("third"), seen);
    signal.request(dialogs::canned_help_dialog("richer"), seen + std::chrono::seconds(1));
    EXPECT_EQ(signal.detected_at(), seen);
    signal.clear();
    EXPECT_FALSE(signal.detected_at().has_value());
    signal.request(dialogs::canned_help_dialog("fourth"), seen + std::chrono::seconds(2));
    EXPECT_EQ(signal.detected_at(), seen + std::chrono::seconds(2));
}

TEST(DrakeWindows, FindingDrakesProcess) {
    struct Case {
        const char* name;
        std::vector<WindowInfo> windows;
        std::optional<drake::ProcessId> pid;
    };
    const std::vector<Case> cases = {
        {"main window first", {{1, "Drake 2025 - Data Entry (DOE)", "Window", 30}, {2, "Drake 2025 Tax Software", "Window", 40}}, 40},
        {"main window with pid 0 passed over", {{1, "Drake 2025 Tax Software", "Window", 0}, {2, "x Drake 2025", "Window", 55}}, 55},
        {"several Drakes, the lowest", {{1, "Drake 2025 - Help", "Window", 90}, {2, "Drake 2025 - Print", "Window", 70}}, 70},
        {"no Drake", {{1, "Notepad", "Notepad", 12}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dialogs::find_drake_process_id(c.windows), c.pid) << c.name;

    const std::vector<WindowInfo> blocked = {{1, " Drake 2025 Tax Software ", "Window", 40, false}};
    EXPECT_TRUE(dialogs::drake_main_window_blocked(blocked));
    EXPECT_FALSE(dialogs::drake_main_window_blocked({{1, "Drake 2025 Tax Software", "Window", 40, true}}));
    EXPECT_TRUE(dialogs::data_entry_window_visible({{1, "Drake 2025 - Data Entry (DOE)", "Window", 40}}));
    EXPECT_FALSE(dialogs::data_entry_window_visible(blocked));
}

TEST(DrakeWindows, EnumerationSkipsHiddenAndNamelessWindowsAndReadsAtMostFortyChildTexts) {
    SimulatedDrake s;
    s.drake.launch();
    const auto windows = dialogs::enumerate_top_level_windows(s.desktop->win32().get());
    ASSERT_EQ(windows.size(), 1u);  // Drake's hidden helper window is not visible
    EXPECT_EQ(windows[0].title, "Drake 2025 Tax Software");
    EXPECT_EQ(windows[0].pid, sim::drake_tax::DEFAULT_PID);
    EXPECT_TRUE(dialogs::enumerate_top_level_windows(nullptr).empty());

    auto box = s.desktop->add(nullptr, {.name = "Many", .class_name = "#32770", .is_window = true});
    for (int i = 0; i < 60; ++i) s.desktop->add(box, {.name = " label " + std::to_string(i) + " ", .is_window = true});
    s.desktop->add(box, {.name = "   ", .is_window = true});
    const auto texts = dialogs::read_child_texts(s.desktop->win32().get(), box->hwnd);
    ASSERT_EQ(texts.size(), 40u);
    EXPECT_EQ(texts.front(), "label 0");
}

// The watcher over the simulated desktop, polled by hand.
struct WatchFixture {
    SimulatedDrake s{/*auto_advance=*/false};
    std::shared_ptr<dialogs::PauseSignal> signal = std::make_shared<dialogs::PauseSignal>();
    LogCapture logs;

    WatchFixture() { s.drake.open_return("DOE, JANE"); }
    dialogs::DialogWatcher watcher(dialogs::WatcherOptions options = {}) {
        return dialogs::DialogWatcher(signal, s.seams, std::move(options));
    }
    dialogs::Enricher enricher() {
        return [seams = s.seams](const std::string& rule, const WindowInfo& window) {
            return dialogs::enrich_watched_dialog(seams, rule, window, {});
        };
    }
};

TEST(DialogWatcher, HelpIsRaisedOnceWithDrakesTextAndTheLatchOutlivesTheWindow) {
    WatchFixture f;
    auto watcher = f.watcher({.drake_pid = sim::drake_tax::DEFAULT_PID, .enricher = f.enricher()});
    watcher.poll_once();
    EXPECT_FALSE(f.signal->is_active());

    auto help = f.s.drake.show_dialog(DialogKind::DataEntryHelp, {.message = "The ZIP code is not valid for the state."});
    for (int i = 0; i < 10; ++i) watcher.poll_once();
    ASSERT_TRUE(f.signal->is_set());
    EXPECT_EQ(f.signal->detected_dialog()->rule_id, "data_entry_help");
    EXPECT_EQ(f.signal->detected_dialog()->message_preview, "The ZIP code is not valid for the state.");
    auto lines = f.logs.take();
    EXPECT_EQ(count_of(lines, "DialogWatcher: detected rule=data_entry_help"), 1) << lines;

    f.s.desktop->remove(help);
    watcher.poll_once();
    EXPECT_FALSE(f.signal->is_set());
    EXPECT_TRUE(f.signal->is_active());
    EXPECT_EQ(f.signal->detected_dialog()->rule_id, "data_entry_help");
    lines = f.logs.take();
    EXPECT_EQ(count_of(lines, "DialogWatcher: watched dialog closed"), 1) << lines;

    // Absent for a poll, then back: raised again.
    f.signal->clear();
    watcher.poll_once();
    f.s.drake.show_dialog(DialogKind::DataEntryHelp);
    watcher.poll_once();
    EXPECT_TRUE(f.signal->is_set());
    EXPECT_EQ(count_of(f.logs.take(), "DialogWatcher: detected rule=data_entry_help"), 2);  // both appearances
}

TEST(DialogWatcher, OnlyTheRequiredFieldsPromptOfTheBoundDrakeIsSignalled) {
    struct Case {
        const char* name;
        DialogKind kind;
        std::optional<drake::ProcessId> watched_pid;
        drake::ProcessId raised_by;
        bool signalled;
    };
    const std::vector<Case> cases = {
        {"bound Drake", DialogKind::RequiredFields, sim::drake_tax::DEFAULT_PID, sim::drake_tax::DEFAULT_PID, true},
        {"another process", DialogKind::RequiredFields, sim::drake_tax::DEFAULT_PID, 777, false},
        {"no pid given", DialogKind::RequiredFields, std::nullopt, 777, true},
        {"a save question under the same title", DialogKind::DataEntryQuestionDecoy, std::nullopt,
         sim::drake_tax::DEFAULT_PID, false},
    };
    for (const auto& c : cases) {
        WatchFixture f;
        sim::drake_tax::DrakeTax other(f.s.desktop, 777);
        auto& raiser = c.raised_by == 777 ? other : f.s.drake;
        raiser.show_dialog(c.kind);
        auto watcher = f.watcher({.drake_pid = c.watched_pid});
        watcher.poll_once();
        EXPECT_EQ(f.signal->is_set(), c.signalled) << c.name;
        if (c.signalled) {
            EXPECT_EQ(f.signal->detected_dialog()->rule_id, "required_fields_efile") << c.name;
            EXPECT_EQ(f.signal->detected_dialog()->message_preview, dialogs::REQUIRED_FIELDS_TEXT) << c.name;
        }
    }
}

TEST(DialogWatcher, BothWatchedDialogsAreRequestedInSpecOrder) {
    WatchFixture f;
    f.s.drake.show_dialog(DialogKind::DataEntryHelp);
    f.s.drake.show_dialog(DialogKind::RequiredFields);
    auto watcher = f.watcher();
    watcher.poll_once();
    const auto lines = f.logs.take();
    EXPECT_LT(lines.find("detected rule=data_entry_help"), lines.find("detected rule=required_fields_efile")) << lines;
    EXPECT_EQ(f.signal->detected_dialog()->rule_id, "required_fields_efile");
}

TEST(DialogWatcher, AProbeDialogIsRequestedOnceAndItsEndClearsDetection) {
    WatchFixture f;
    bool answering = true;
    const auto box = dialogs::CUSTOM_MESSAGE_BOX_VALIDATION_RULE.build_blocking_dialog(
        dialogs::snapshot_from_values({.title = "Drake 2025", .class_name = "Window"}));
    auto watcher = f.watcher({.enumerator = [] { return std::vector<WindowInfo>{}; },
                              .probe = [&]() -> std::optional<dialogs::BlockingDialog> {
                                  if (answering) return box;
                                  return std::nullopt;
                              }});
    for (int i = 0; i < 3; ++i) watcher.poll_once();
    auto lines = f.logs.take();
    EXPECT_EQ(count_of(lines, "detected rule=custom_message_box_validation title='Drake 2025' (uia_fast_scan)"), 1) << lines;
    answering = false;
    watcher.poll_once();
    EXPECT_FALSE(f.signal->is_set());
    EXPECT_TRUE(f.signal->is_active());
}

TEST(DialogWatcher, ADwellTimeAndSuppressionHoldTheRequestBack) {
    WatchFixture f;
    f.s.drake.show_dialog(DialogKind::DataEntryHelp);
    auto specs = dialogs::window_watch_specs();
    specs[0].min_present_seconds = 0.5;
    bool suppress = true;
    auto watcher = f.watcher({.specs = specs, .suppressed = [&] {
                                  return suppress ? std::set<std::string>{"data_entry_help"} : std::set<std::string>{};
                              }});
    watcher.poll_once();
    EXPECT_FALSE(f.signal->is_active());
    suppress = false;
    watcher.poll_once();  // first sight
    f.s.clock->advance(drake::timed_call::seconds(0.3));
    watcher.poll_once();
    EXPECT_FALSE(f.signal->is_active());
    f.s.clock->advance(drake::timed_call::seconds(0.3));
    watcher.poll_once();
    EXPECT_TRUE(f.signal->is_set());
}

TEST(DialogWatcher, ItsThreadLatchesHelpWithinOnePollAndStops) {
    WatchFixture f;
    auto watcher = f.watcher({.drake_pid = sim::drake_tax::DEFAULT_PID});
    watcher.stop();  // never started
    EXPECT_EQ(count_of(f.logs.take(), "INFO DialogWatcher: stopped\n"), 1);

    watcher.start();
    watcher.start();  // already running: nothing
    ASSERT_TRUE(f.s.clock->wait_for_sleepers(1));  // the first poll is done; the thread waits 0.1 s
    f.s.drake.show_dialog(DialogKind::DataEntryHelp);
    f.s.clock->advance(drake::timed_call::seconds(dialogs::WATCH_POLL_SECONDS));
    for (int i = 0; i < 5000 && !f.signal->is_set(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(f.signal->is_set());
    watcher.stop();
    EXPECT_FALSE(watcher.running());
    const auto lines = f.logs.take();
    EXPECT_EQ(count_of(lines, "DialogWatcher: started poll_s=0.1 drake_pid=4242 specs=2"), 1) << lines;
    EXPECT_EQ(count_of(lines, "INFO DialogWatcher: stopped\n"), 2) << lines;  // the capture keeps every line
}

}  // namespace
