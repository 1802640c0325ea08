#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_name.hpp"
#include "lumenook_desktop/automation/drake/uia_find/describe.hpp"
#include "lumenook_desktop/automation/drake/uia_find/health.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace find = drake::uia_find;
using find::HEALTH;
using find::Outcome;
namespace uia = platform::uia;

sim::Node pane(const std::string& aid, const std::string& name = {}) {
    return {.automation_id = aid, .name = name, .control_type = "Pane", .pid = sim::drake_tax::DEFAULT_PID};
}

struct LookupCase {
    const char* what;
    std::function<drake::MaybeElement(const drake::MaybeElement&)> search;
};

TEST(UiaFind, DuplicatesAnswerTheFirstInDocumentOrder) {
    SimulatedDrake s;
    auto window = s.drake.launch();
    // The first "dup" sits deeper than the second: document order, not breadth, decides.
    auto inner = s.desktop->add(window, pane("inner"));
    auto first = s.desktop->add(inner, pane("dup", "first"));
    auto second = s.desktop->add(window, pane("dup", "second"));
    const drake::MaybeElement root = s.element(window);

    const std::vector<LookupCase> cases = {
        {"find_by_auto_id", [](const auto& r) { return find::find_by_auto_id(r, "dup"); }},
        {"scan_by_auto_id", [](const auto& r) { return find::scan_by_auto_id(r, "dup"); }},
        {"find_by_auto_id_or_walk", [](const auto& r) { return find::find_by_auto_id_or_walk(r, "dup"); }},
        {"walk_for_auto_id", [](const auto& r) { return find::walk_for_auto_id(r, "dup", 10, "dup"); }},
        {"index_descendants_by_auto_id", [](const auto& r) -> drake::MaybeElement {
             auto index = find::index_descendants_by_auto_id(r);
             return index ? drake::MaybeElement(index->at("dup")) : std::nullopt;
         }},
    };
    for (const auto& c : cases) EXPECT_EQ(s.node(c.search(root)), first) << c.what;

    // Only the walk sees them: it too takes the first.
    first->missed_by_find = true;
    second->missed_by_find = true;
    EXPECT_EQ(s.node(find::find_by_auto_id_or_walk(root, "dup")), first);
}

TEST(UiaFind, DeadReferenceAnswersUnreachableAndLiveEmptyAnswersAbsent) {
    struct Case {
        std::chrono::milliseconds call_delay;
        bool dead;
        Outcome outcome;
        find::UiaTally tally;
    };
    const std::vector<Case> cases = {
        {std::chrono::milliseconds(0), true, Outcome::unreachable, {0, 0, 1, 1}},
        // Two calls of 30 ms (the enumeration and the liveness probe): unreachable, but not instant.
        {std::chrono::milliseconds(30), true, Outcome::unreachable, {0, 0, 1, 0}},
        {std::chrono::milliseconds(0), false, Outcome::absent, {0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SimulatedDrake s;
        s.drake.open_return("DOE, JANE");
        auto menu = s.drake.menu();
        auto leaf = s.desktop->add(menu, pane("leaf"));
        const auto target = s.element(c.dead ? menu : leaf);
        if (c.dead) s.desktop->remove(menu);
        s.desktop->set_faults({.call_delay = c.call_delay});

        LogCapture capture;
        const auto answer = find::children(target, "menuScreenWindow");
        const auto log = capture.take();
        EXPECT_EQ(answer.outcome, c.outcome);
        EXPECT_TRUE(answer.items.empty());
        EXPECT_EQ(answer.unreachable(), c.outcome == Outcome::unreachable);
        EXPECT_EQ(HEALTH.take_form(), c.tally) << c.call_delay.count() << " dead=" << c.dead;
        EXPECT_EQ(find::element_alive(target), !c.dead);
        if (c.dead) {
            EXPECT_NE(log.find("WARNING uia_health: UNREACHABLE at children for menuScreenWindow in "), std::string::npos)
                << log;
            EXPECT_NE(log.find("s: DeadReferenceError: empty enumeration from a dead reference"), std::string::npos) << log;
        }
    }
}

TEST(UiaFind, ElementsFindFirstMissesAreFoundByTheScanOrTheWalk) {
    SimulatedDrake s;
    auto window = s.drake.launch();
    s.desktop->find_by_auto_id("MainWindow_ButtonFileOpen")->on_invoke(*window);  // raises Open/Create
    const drake::MaybeElement root = s.element(window);

    struct Case {
        const char* auto_id;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"FrmTreeView", "WARNING find_by_auto_id_or_walk: found auto_id=FrmTreeView only by scanning descendants \u2014 "
                        "FindFirst's property condition missed it"},
        {"FileOpenCreateWindow_Window", "WARNING find_by_auto_id_or_walk: found auto_id=FileOpenCreateWindow_Window only "
                                        "by walking the tree \u2014 FindFirst missed it"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        const auto hit = find::find_by_auto_id_or_walk(root, c.auto_id);
        const auto log = capture.take();
        EXPECT_EQ(s.node(hit), s.desktop->find_by_auto_id(c.auto_id)) << c.auto_id;
        EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        EXPECT_FALSE(find::find_by_auto_id(root, c.auto_id).has_value()) << c.auto_id;
    }

    // Without the fallbacks a miss is one FindFirst and nothing more.
    s.desktop->reset_uia_calls();
    EXPECT_FALSE(find::find_by_auto_id_or_walk(root, "FrmTreeView", 10, /*fallback_walk=*/false).has_value());
    EXPECT_EQ(s.desktop->uia_calls(), 1u);
}

TEST(UiaFind, WalkDepthLimitsCompareDownToMaxDepthPlusOneLevels) {
    struct Case {
        int max_depth;
        int level;  // levels below the root where the element sits
        bool found;
    };
    const std::vector<Case> cases = {{6, 7, true}, {6, 8, false}, {0, 1, true}, {0, 2, false}, {10, 11, true}};
    for (const auto& c : cases) {
        SimulatedDrake s;
        auto window = s.drake.launch();
        auto parent = window;
        for (int level = 1; level < c.level; ++level) parent = s.desktop->add(parent, pane("level" + std::to_string(level)));
        auto target = s.desktop->add(parent, pane("deep"));
        target->missed_by_find = true;  // so find_by_auto_id_or_walk reaches its walk
        const drake::MaybeElement root = s.element(window);

        EXPECT_EQ(find::walk_for_auto_id(root, "deep", c.max_depth, "deep").has_value(), c.found)
            << c.max_depth << "/" << c.level;
        EXPECT_EQ(find::find_by_auto_id_or_walk(root, "deep", c.max_depth).has_value(), c.found)
            << c.max_depth << "/" << c.level;
    }
}

TEST(UiaFind, EleventhUnreachableOfAFormIsLoggedQuietly) {
    SimulatedDrake s;
    auto window = s.drake.launch();
    auto gone = s.desktop->add(window, pane("gone"));
    const auto dead = s.element(gone);
    s.desktop->remove(gone);

    LogCapture capture;
    for (int i = 0; i < 11; ++i) find::children(dead, "gone");
    auto log = capture.take();
    EXPECT_EQ(count_of(log, "WARNING uia_health: UNREACHABLE"), 10);
    EXPECT_EQ(HEALTH.take_form().unreachable, 11);

    LogCapture next_form;
    find::children(dead, "gone");
    log = next_form.take();
    EXPECT_EQ(count_of(log, "WARNING uia_health: UNREACHABLE"), 1);
    EXPECT_EQ(HEALTH.run_total().unreachable, 12);
}

TEST(UiaFind, FailedReadsGiveTheDefaultAndCountUnderTheirLabel) {
    SimulatedDrake s;
    auto window = s.drake.launch();
    auto flaky = s.desktop->add(window, pane("flaky"));
    flaky->reads_fail = true;
    flaky->call_delay = std::chrono::milliseconds(80);
    const auto element = s.element(flaky);

    LogCapture capture;
    EXPECT_EQ(find::automation_id(element), "");
    EXPECT_EQ(find::control_type(element), "");
    EXPECT_EQ(find::read<int>(element, [](uia::Element& e) { return e.CurrentControlType(); }, -1, "flaky type"), -1);
    const auto log = capture.take();
    for (const char* label : {"automation_id", "control_type", "flaky type"})
        EXPECT_NE(log.find(std::string("WARNING uia_health: UNREACHABLE at read for ") + label + " in 0.08s: ComError: "),
                  std::string::npos)
            << log;
    // Slow failures are unreachable, not instant; the element itself still answers.
    EXPECT_EQ(HEALTH.take_form(), (find::UiaTally{0, 0, 3, 0}));
    EXPECT_TRUE(find::element_alive(element));
    EXPECT_EQ(find::read<int>(std::nullopt, [](uia::Element&) { return 1; }, 7, "none"), 7);
    EXPECT_EQ(HEALTH.take_form(), find::UiaTally{});
}

TEST(UiaFind, UnwrapFailureAndMissingAutomationAnswerNothing) {
    SimulatedDrake s;
    s.drake.launch();
    EXPECT_FALSE(find::find_by_auto_id(drake::Element{s.client, nullptr}, "MainWindow_Window").has_value());
    EXPECT_EQ(HEALTH.take_form(), (find::UiaTally{0, 0, 1, 1}));

    const auto no_automation = std::make_shared<drake::UiaClient>(drake::UiaClient{nullptr, s.clock});
    const drake::Element orphan{no_automation, s.desktop->element_for(s.drake.main_window())};
    EXPECT_FALSE(find::find_by_auto_id(orphan, "FrmTreeView").has_value());
    EXPECT_FALSE(find::index_descendants_by_auto_id(orphan).has_value());
    EXPECT_FALSE(find::find_all_by_control_type(orphan, "Button").has_value());
    EXPECT_FALSE(find::find_by_auto_id(std::nullopt, "FrmTreeView").has_value());
    EXPECT_EQ(HEALTH.take_form(), find::UiaTally{});
}

TEST(UiaFind, UnavailableEnumerationsAnswerNothingSoCallersFallBack) {
    struct Case {
        sim::Faults faults;
        find::UiaTally tally;
    };
    const std::vector<Case> cases = {
        {{.find_all_unavailable = true}, {0, 0, 4, 4}},  // each FindAll counted unreachable
        {{.find_all_bad_length = true}, {0, 0, 0, 0}},   // a Length that is no count: uncounted
    };
    for (const auto& c : cases) {
        SimulatedDrake s;
        const drake::MaybeElement root = s.element(s.drake.launch());
        s.desktop->set_faults(c.faults);
        EXPECT_FALSE(find::scan_by_auto_id(root, "FrmTreeView").has_value());
        EXPECT_FALSE(find::index_descendants_by_auto_id(root).has_value());
        EXPECT_FALSE(find::find_all_by_control_type(root, "Button").has_value());
        EXPECT_FALSE(find::describe_all_descendants(root).has_value());
        EXPECT_EQ(HEALTH.take_form(), c.tally);
        // The slow enumeration still answers.
        EXPECT_EQ(find::iter_descendants_by_control_type(root, "Button").size(), 2u);
    }
}

TEST(UiaFind, EnumerationsByTypeAndDescription) {
    SimulatedDrake s;
    const drake::MaybeElement root = s.element(s.drake.launch());
    const auto buttons = find::find_all_by_control_type(root, "Button");
    ASSERT_TRUE(buttons.has_value());
    ASSERT_EQ(buttons->size(), 2u);
    EXPECT_EQ(find::automation_id((*buttons)[0]), "MainWindow_ButtonFileOpen");
    EXPECT_EQ(find::control_type((*buttons)[1]), "Button");
    const auto none = find::find_all_by_control_type(root, "Calendar");
    ASSERT_TRUE(none.has_value());  // asked and answered: none there
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(find::find_all_by_control_type(root, "NoSuchType").has_value());

    const auto rows = find::describe_all_descendants(root);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->front(), (find::DescribedElement{"MainWindow_ToolBar", "ToolBar", ""}));
    EXPECT_EQ(rows->size(), 4u);  // the client tree is missed by FindFirst only
}

TEST(UiaFind, FindByNamePrefersTheGivenControlTypes) {
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE");
    auto window = s.drake.data_entry_window();
    auto print_button = s.desktop->add(window, {.automation_id = "btnPrint", .name = "Print", .control_type = "Button",
                                                .pid = sim::drake_tax::DEFAULT_PID});
    const drake::MaybeElement root = s.element(window);

    EXPECT_EQ(s.node(find::find_by_name(root, "Print", {"SplitButton", "Button"})), s.desktop->find_by_auto_id("mnuIcon_Print"));
    EXPECT_EQ(s.node(find::find_by_name(root, "Print", {"NoSuchType", "Button"})), print_button);
    EXPECT_EQ(s.node(find::find_by_name(root, "Print")), s.desktop->find_by_auto_id("mnuIcon_Print"));
    HEALTH.take_form();
    EXPECT_FALSE(find::find_by_name(root, "Print", {"NoSuchType"}).has_value());
    EXPECT_EQ(HEALTH.take_form(), find::UiaTally{});  // nothing was asked
}

// Substring support is one switch for the whole process, which another test turns off for good. The
// search runs in a process of its own (the test program started afresh for it), so whatever ran
// before, in whatever order, it finds the switch untouched and is never skipped.
TEST(UiaFind, SubstringSearchFindsWindowsByTitle) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto fail = [](const char* what) {
                std::fprintf(stderr, "%s\n", what);
                std::fflush(stderr);
                std::_Exit(1);
            };
            if (!find::substring_matching_available()) fail("substring support is off in a fresh process");
            SimulatedDrake s;
            s.drake.launch();
            s.drake.show_dialog(sim::drake_tax::DialogKind::DataEntryHelp);
            const drake::MaybeElement root = s.element(s.desktop->root());
            const auto hit = find::find_by_name_substring(root, "Data Entry - Help", {"Window"});
            if (!hit || s.node(hit)->name != "Drake 2025 - Data Entry - Help") fail("the window is not found by its title");
            if (find::automation_id(hit) != "") fail("the window found has an automation id");
            if (find::find_by_name_substring(root, "data entry - help", {"Window"})) fail("the match is not case-sensitive");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(UiaFind, SubstringSupportIsSwitchedOffForTheProcessAfterOneFailure) {
    SimulatedDrake s;
    s.drake.launch();
    const drake::MaybeElement root = s.element(s.desktop->root());
    s.desktop->set_faults({.substring_unsupported = true});
    LogCapture capture;
    EXPECT_FALSE(find::find_by_name_substring(root, "Drake 2025", {"Window"}).has_value());
    EXPECT_NE(capture.take().find("WARNING uia_find: native substring matching unavailable ("), std::string::npos);
    EXPECT_FALSE(find::substring_matching_available());

    // The platform is not asked again, even once it would answer.
    s.desktop->set_faults({});
    s.desktop->reset_uia_calls();
    EXPECT_FALSE(find::find_by_name_substring(root, "Drake 2025", {"Window"}).has_value());
    EXPECT_EQ(s.desktop->uia_calls(), 0u);
}

// What each search costs in cross-process calls over a grid of 4 rows of 5 cells (25 elements with the
// grid): the properties a search compares come back with the elements it fetched, so an enumeration is
// one call whatever it holds, and a walk one call for each element whose children it lists.
TEST(UiaFind, SearchesFetchWhatTheyCompareWithTheElementsInsteadOfAskingEachOne) {
    SimulatedDrake s;
    auto window = s.drake.launch();
    auto grid = s.desktop->add(window, pane("grid"));
    for (int r = 0; r < 4; ++r) {
        auto row = s.desktop->add(grid, pane("row-" + std::to_string(r)));
        for (int c = 0; c < 5; ++c) {
            auto cell = pane("cell-" + std::to_string(r) + "-" + std::to_string(c), "value");
            cell.control_type = "Edit";
            s.desktop->add(row, cell);
        }
    }
    const drake::MaybeElement root = s.element(grid);
    const auto last = s.desktop->find_by_auto_id("cell-3-4");
    struct Case {
        const char* what;
        std::function<bool()> search;  // whether it answered what it should
        std::uint64_t calls;
    };
    const std::vector<Case> cases = {
        {"scan_by_auto_id", [&] { return s.node(find::scan_by_auto_id(root, "cell-3-4")) == last; }, 1},
        {"describe_all_descendants",
         [&] {
             const auto rows = find::describe_all_descendants(root);
             return rows && rows->size() == 24 &&
                    rows->back() == (find::DescribedElement{"cell-3-4", "Edit", "value"});
         },
         1},
        // Every element before the hit has its children listed: the grid, the rows, 19 cells.
        {"walk_for_auto_id",
         [&] { return s.node(find::walk_for_auto_id(root, "cell-3-4", 10, "cell")) == last; }, 24},
        {"children_of_type", [&] { return find::children_of_type(root, "Pane", "rows").items.size() == 4; },
         1},
        {"descendants of a type",
         [&] { return find::descendants(root, "cells", true, "Edit").items.size() == 20; }, 25},
        {"iter_descendants_by_control_type",
         [&] { return find::iter_descendants_by_control_type(root, "Edit").size() == 20; }, 25},
        {"documents find_all_by_aid",
         [&] { return drake::documents::find_all_by_aid(root, "cell-3-4").size() == 1; }, 24},
    };
    for (const auto& c : cases) {
        s.desktop->reset_uia_calls();
        EXPECT_TRUE(c.search()) << c.what;
        EXPECT_EQ(s.desktop->uia_calls(), c.calls) << c.what;
    }

    // Only the walk sees the cell: FindFirst, the scan's one enumeration, then the walk.
    last->missed_by_find = true;
    s.desktop->reset_uia_calls();
    EXPECT_EQ(s.node(find::find_by_auto_id_or_walk(root, "cell-3-4")), last);
    EXPECT_EQ(s.desktop->uia_calls(), 1u + 1u + 24u);
}

TEST(UiaFind, TakeFormStartsTheNextFormFromZero) {
    find::HEALTH.reset_run();
    HEALTH.found();
    HEALTH.absent();
    HEALTH.unreachable("read", "x", {"ComError", "gone"}, 0.5);
    const auto first = HEALTH.take_form();
    EXPECT_EQ(first, (find::UiaTally{1, 1, 1, 0}));
    EXPECT_EQ(first.for_wire(), (nlohmann::json{{"found", 1}, {"absent", 1}, {"unreachable", 1}, {"instantFailures", 0}}));
    EXPECT_EQ(HEALTH.take_form(), find::UiaTally{});
    EXPECT_EQ(HEALTH.run_total(), first);
    HEALTH.reset_run();
    EXPECT_EQ(HEALTH.run_total(), find::UiaTally{});
}

}  // namespace
