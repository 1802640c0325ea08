#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/focus_free.hpp"
#include "simulator/scenario.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace uia = platform::uia;
namespace w = platform::win32;
using lumenook::common::ManualClock;

struct Fixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    uia::AutomationPtr automation = desktop->automation();
    std::shared_ptr<w::Api> win32 = desktop->win32();
    Fixture() { clock->set_auto_advance(true); }
    uia::ElementPtr by_aid(const std::string& aid) {
        return desktop->element_for(desktop->find_by_auto_id(aid));
    }
};

sim::drake_tax::ScreenModel screen_one() {
    return {.nav_aid = "btnScreen1",
            .tabs = {"1 - Name and Address"},
            .controls = {{.auto_id = "txtFirstName"},
                         {.auto_id = "chkBlind", .control_type = "CheckBox"},
                         {.auto_id = "txtLocked", .enabled = false},
                         {.auto_id = "rdoYes", .control_type = "RadioButton"}}};
}

TEST(SimulatedDesktop, DeadReferenceFailsItsProcessIdButEnumeratesEmpty) {
    Fixture f;
    f.drake.open_return("DOE, JANE");
    const auto menu = f.desktop->element_for(f.drake.menu());
    f.desktop->remove(f.drake.menu());
    try {
        menu->CurrentProcessId();
        FAIL() << "a dead element answered its process id";
    } catch (const uia::ComError& e) {
        EXPECT_EQ(e.hresult(), uia::UIA_E_ELEMENTNOTAVAILABLE);
    }
    EXPECT_EQ(f.automation->RawViewWalker()->GetFirstChildElement(menu), nullptr);
    EXPECT_EQ(menu->FindAll(uia::TreeScope::Descendants, f.automation->CreateTrueCondition())->Length(), 0);
}

TEST(SimulatedDesktop, BlockedUiThreadStallsAutomationWhileWin32Answers) {
    Fixture f;
    const auto main = f.drake.launch();
    const auto element = f.desktop->element_for(main);
    f.desktop->block_ui_thread(f.drake.pid());
    auto name = std::async(std::launch::async, [&] { return element->CurrentName(); });
    ASSERT_TRUE(f.desktop->wait_for_blocked_callers(1));
    // Win32 still answers while the automation read waits.
    EXPECT_EQ(f.win32->GetWindowTextW(main->hwnd), "Drake 2025 Tax Software");
    EXPECT_EQ(f.win32->GetWindowThreadProcessId(main->hwnd), f.drake.pid());
    EXPECT_EQ(name.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    f.desktop->release_ui_thread(f.drake.pid());
    EXPECT_EQ(name.get(), "Drake 2025 Tax Software");
}

TEST(SimulatedDesktop, FaultSwitches) {
    Fixture f;
    const auto main = f.desktop->element_for(f.drake.launch());
    const auto aid_condition = f.automation->CreatePropertyCondition(uia::UIA_AutomationIdPropertyId, std::string("FrmTreeView"));
    // FindFirst misses what FindAll finds.
    EXPECT_EQ(main->FindFirst(uia::TreeScope::Descendants, aid_condition), nullptr);
    EXPECT_EQ(main->FindAll(uia::TreeScope::Descendants, aid_condition)->Length(), 1);

    f.desktop->set_faults({.find_all_unavailable = true});
    EXPECT_THROW(main->FindAll(uia::TreeScope::Descendants, aid_condition), uia::ComError);

    f.desktop->set_faults({.substring_unsupported = true});
    EXPECT_THROW(f.automation->CreatePropertyConditionEx(uia::UIA_NamePropertyId, std::string("Drake"),
                                                         uia::PropertyConditionFlags_MatchSubstring),
                 uia::ComError);

    // Slow calls advance the clock by their cost.
    f.desktop->set_faults({.call_delay = std::chrono::milliseconds(200), .find_delay = std::chrono::seconds(5)});
    const auto before = f.clock->now();
    main->FindFirst(uia::TreeScope::Descendants, aid_condition);
    main->CurrentName();
    EXPECT_EQ(f.clock->now() - before, std::chrono::milliseconds(5400));
}

TEST(SimulatedDesktop, PatternsDisabledControlsAndDefaultActionFailingAfterItFired) {
    Fixture f;
    f.drake.open_return("DOE, JANE", {}, {screen_one()});
    f.drake.open_screen("btnScreen1");

    const auto edit = f.by_aid("txtFirstName");
    uia::pattern_as<uia::ValuePattern>(*edit)->SetValue("JANE");
    EXPECT_EQ(edit->GetCurrentPropertyValue(uia::UIA_ValueValuePropertyId), uia::Variant(std::string("JANE")));

    const auto locked = f.by_aid("txtLocked");
    try {
        uia::pattern_as<uia::ValuePattern>(*locked)->SetValue("x");
        FAIL() << "a disabled control took a value";
    } catch (const uia::ComError& e) {
        EXPECT_EQ(e.hresult(), uia::UIA_E_ELEMENTNOTENABLED);
    }

    const auto check = f.by_aid("chkBlind");
    auto node = f.desktop->find_by_auto_id("chkBlind");
    node->default_action_fails_after_firing = true;
    try {
        uia::pattern_as<uia::LegacyIAccessiblePattern>(*check)->DoDefaultAction();
        FAIL() << "the default action answered";
    } catch (const uia::ComError& e) {
        EXPECT_EQ(e.hresult(), -2147220991);
    }
    node->on_default_action = [](sim::Node& n) { n.toggle = uia::ToggleState::On; };
    EXPECT_THROW(uia::pattern_as<uia::LegacyIAccessiblePattern>(*check)->DoDefaultAction(), uia::ComError);
    EXPECT_EQ(uia::pattern_as<uia::TogglePattern>(*check)->CurrentToggleState(), uia::ToggleState::On);  // it fired

    EXPECT_EQ(uia::pattern_as<uia::InvokePattern>(*edit), nullptr);  // unsupported patterns answer null
    uia::pattern_as<uia::SelectionItemPattern>(*f.by_aid("rdoYes"))->Select();
    EXPECT_TRUE(f.desktop->find_by_auto_id("rdoYes")->selected);
}

TEST(SimulatedDesktop, MessagesCloseScreensAndDialogs) {
    Fixture f;
    f.drake.open_return("DOE, JANE", {}, {screen_one()});
    const auto screen = f.drake.open_screen("btnScreen1");
    const auto prompt = f.drake.show_dialog(sim::drake_tax::DialogKind::RequiredFields);
    EXPECT_EQ(f.win32->FindWindowW(std::string("#32770"), std::string("Drake 2025 - Data Entry")), prompt->hwnd);
    EXPECT_EQ(f.win32->GetOwner(prompt->hwnd), f.drake.data_entry_window()->hwnd);
    EXPECT_TRUE(f.win32->PostMessageW(prompt->hwnd, w::WM_COMMAND, w::IDCANCEL, 0));
    EXPECT_FALSE(f.win32->IsWindow(prompt->hwnd));

    const auto children = f.win32->EnumChildWindows(f.drake.data_entry_window()->hwnd);
    EXPECT_NE(std::find(children.begin(), children.end(), screen->hwnd), children.end());
    f.win32->PostMessageW(screen->hwnd, w::WM_KEYDOWN, w::VK_ESCAPE, 0);
    EXPECT_FALSE(f.win32->IsWindow(screen->hwnd));
    EXPECT_FALSE(f.win32->PostMessageW(screen->hwnd, w::WM_CLOSE, 0, 0));
}

TEST(SimulatedDesktop, PostedTabCommitsTheValueOfTheFocusedControlOnly) {
    Fixture f;
    f.drake.open_return("DOE, JANE", {}, {screen_one()});
    const auto screen = f.drake.open_screen("btnScreen1");
    const auto edit = f.by_aid("txtFirstName");
    const auto node = f.desktop->find_by_auto_id("txtFirstName");
    uia::pattern_as<uia::ValuePattern>(*edit)->SetValue("JANE");
    f.win32->PostMessageW(screen->hwnd, w::WM_KEYDOWN, w::VK_TAB, 0);
    EXPECT_EQ(node->committed_value, "");  // a pattern write alone is not taken, nor a TAB while unfocused

    uia::pattern_as<uia::LegacyIAccessiblePattern>(*edit)->Select(uia::SELFLAG_TAKEFOCUS);
    f.win32->PostMessageW(screen->hwnd, w::WM_KEYDOWN, w::VK_TAB, 0);
    EXPECT_EQ(node->committed_value, "JANE");
}

TEST(SimulatedDesktop, PaintingAndClipboard) {
    Fixture f;
    const auto main = f.drake.launch();
    main->paint.push_back({{10, 10, 20, 20}, w::RGB(255, 255, 0)});
    const auto bitmap = f.win32->PrintWindow(main->hwnd, w::PW_RENDERFULLCONTENT);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), 1280);
    EXPECT_EQ(bitmap->GetPixel(15, 15), w::RGB(255, 255, 0));
    EXPECT_EQ(bitmap->GetPixel(25, 15), w::RGB(255, 255, 255));
    EXPECT_EQ(bitmap->GetPixel(5000, 15), w::CLR_INVALID);
    EXPECT_FALSE(f.win32->GetClipboardText().has_value());
    f.win32->SetClipboardText("123-45-6789");
    EXPECT_EQ(f.win32->GetClipboardText(), "123-45-6789");
}

TEST(SimulatedDesktop, FocusFreeCheckSeesForegroundChangesAndRealInput) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> act;
        bool focus_free;
    };
    const std::vector<Case> cases = {
        {"posted keys, patterns and focus inside Drake",
         [](Fixture& f) {
             uia::pattern_as<uia::LegacyIAccessiblePattern>(*f.by_aid("txtFirstName"))->Select(uia::SELFLAG_TAKEFOCUS);
             uia::pattern_as<uia::ValuePattern>(*f.by_aid("txtFirstName"))->SetValue("JANE");
             f.win32->PostMessageW(f.desktop->find_by_auto_id("TaxScreenWindow_Window")->hwnd, w::WM_KEYDOWN, w::VK_TAB, 0);
             uia::pattern_as<uia::InvokePattern>(*f.by_aid("btnScreen1"))->Invoke();
         },
         true},
        {"SetFocus", [](Fixture& f) { f.by_aid("txtFirstName")->SetFocus(); }, false},
        {"real keystroke", [](Fixture& f) { f.win32->SendInput({{.kind = w::Input::Kind::KeyDown, .vk = w::VK_TAB}}); }, false},
        {"pointer move", [](Fixture& f) { f.win32->SetCursorPos(10, 10); }, false},
        {"SetForegroundWindow",
         [](Fixture& f) { f.win32->SetForegroundWindow(f.drake.menu()->hwnd); }, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.drake.open_return("DOE, JANE", {}, {screen_one()});
        f.drake.open_screen("btnScreen1");
        const auto notepad = f.desktop->add(nullptr, {.name = "Notes", .class_name = "Notepad", .pid = 7, .is_window = true});
        f.desktop->set_foreground(notepad->hwnd);  // the preparer works elsewhere
        const auto mark = f.desktop->recorder().size();
        c.act(f);
        EXPECT_EQ(static_cast<bool>(sim::stayed_focus_free(*f.desktop, mark, notepad->hwnd)), c.focus_free) << c.what;
    }
}

TEST(Scenarios, EveryShippedScenarioLoads) {
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LUMENOOK_SCENARIO_DIR)) {
        const auto scenario = sim::load_scenario_file(entry.path(), std::make_shared<ManualClock>());
        ASSERT_TRUE(scenario.has_value()) << entry.path() << ": " << scenario.error().message;
        // Only the scenario of a Drake that is not running has none.
        const bool running = entry.path().filename().string().find("not_running") == std::string::npos;
        EXPECT_EQ(scenario->drake != nullptr, running) << entry.path();
        if (scenario->drake) scenario->desktop->release_ui_thread(scenario->drake->pid());
        ++loaded;
    }
    EXPECT_GE(loaded, 3);

    const auto open = sim::load_scenario_file(std::filesystem::path(LUMENOOK_SCENARIO_DIR) / "return_open.json",
                                              std::make_shared<ManualClock>());
    ASSERT_TRUE(open.has_value());
    EXPECT_NE(open->desktop->find_by_auto_id("TaxScreenWindow_Window"), nullptr);
    EXPECT_NE(open->desktop->find_by_auto_id("btnScreenW2"), nullptr);
    EXPECT_TRUE(open->desktop->find_by_auto_id("chkBlind")->default_action_fails_after_firing);
    EXPECT_EQ(open->drake->data_entry_window()->name, "Drake 2025 - Data Entry (DOE, JANE)");
    EXPECT_EQ(open->drake->main_window()->name, "Drake 2025 Tax Software");
}

TEST(Scenarios, TheFaultSwitchesOfReturnsNotesPickersAndSubScreensAreRead) {
    const auto scenario = sim::load_scenario(nlohmann::json::parse(R"json({
        "drake": {
            "return_book": {"outcome": "new_return_direct", "new_return": {"ok_never_enables": true, "verification_box": true},
                            "returns": [{"ssn": "123456789", "client": "ROE, JANE"}]},
            "return": {"pickers_stuck": true, "open_pickers": ["btnW2"],
                       "multi_record": [{"nav_aid": "btnW2"}],
                       "review_notes": {"screen_form_max_length": 4},
                       "screens": [{"nav_aid": "btnParent", "tabs": ["Parent"],
                                    "controls": [{"auto_id": "btnOpenSub", "type": "Button", "opens": "btnSub"}]},
                                   {"nav_aid": "btnSub", "tab_aid": "NONE", "tabs": ["Sub"],
                                    "controls": [{"auto_id": "txtSub"}]}],
                       "open_screens": ["btnParent", "LINK_0_Col0_Sel21"]}
        }
    })json"),
                                             std::make_shared<ManualClock>());
    ASSERT_TRUE(scenario.has_value()) << scenario.error().message;
    const auto& book = scenario->return_book->options();
    EXPECT_EQ(book.outcome, sim::drake_tax::OpenOutcome::NewReturnDirect);
    EXPECT_TRUE(book.new_return.ok_never_enables);
    EXPECT_TRUE(book.new_return.verification_box);
    EXPECT_TRUE(scenario->return_book->has_return("123456789"));

    auto& desktop = *scenario->desktop;
    std::lock_guard lock(desktop.mutex());
    // The stuck picker takes neither ESC nor WM_CLOSE.
    const auto picker = desktop.find_by_auto_id("MultiInstanceSelectionWindow_Window");
    ASSERT_NE(picker, nullptr);
    for (const auto msg : {w::WM_CLOSE, w::WM_KEYDOWN}) picker->on_message(*picker, msg, w::VK_ESCAPE, 0);
    EXPECT_FALSE(picker->dead);
    // The Screen/Form box keeps four characters of what it is given.
    const auto screen_form = desktop.find_by_auto_id("Textbox_2");
    ASSERT_NE(screen_form, nullptr);
    screen_form->value = "W2 ACME";
    screen_form->on_value_set(*screen_form);
    EXPECT_EQ(screen_form->value, "W2 A");
    // The parent form's button opens the sub-screen, owned by the form.
    const auto parent = desktop.find([](const sim::Node& n) { return n.name.find(" - Parent") != std::string::npos; });
    ASSERT_NE(parent, nullptr);
    desktop.find_by_auto_id("btnOpenSub", parent)->on_invoke(*desktop.find_by_auto_id("btnOpenSub", parent));
    const auto sub = desktop.find([](const sim::Node& n) { return n.name.find(" - Sub") != std::string::npos; });
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->owner, parent->hwnd);
    EXPECT_NE(desktop.find_by_auto_id("txtSub", sub), nullptr);
}

TEST(Scenarios, TheFaultSwitchesOfStaleDocumentsCopiesAndAReturnClosedMeanwhileAreRead) {
    const auto scenario = sim::load_scenario(nlohmann::json::parse(R"json({
        "drake": {"return": {"closes_after_records": 2}},
        "drake_documents": {"clients": ["Smith, John (1234)", "Doe, Jane (9876)"], "stale_copies_per_selection": 2}
    })json"),
                                             std::make_shared<ManualClock>());
    ASSERT_TRUE(scenario.has_value()) << scenario.error().message;
    auto& desktop = *scenario->desktop;

    // Each selection leaves two undrawn copies of the file grid and the buttons ahead of the drawn one.
    const auto window = scenario->documents->launch();
    const auto copies = [&](const std::string& auto_id) {
        std::lock_guard lock(desktop.mutex());
        std::vector<bool> drawn;
        for (const auto& child : window->children)
            if (child->automation_id == auto_id) drawn.push_back(!child->no_clickable_point);
        return drawn;
    };
    const auto select = [&](const std::string& client) {
        std::lock_guard lock(desktop.mutex());
        const auto item = desktop.find([&](const sim::Node& n) { return n.name == client && n.control_type == "TreeItem"; });
        ASSERT_NE(item, nullptr);
        item->on_select(*item);
    };
    EXPECT_EQ(copies("DataGridView1"), (std::vector<bool>{true}));
    select("Smith, John (1234)");
    select("Doe, Jane (9876)");
    for (const char* auto_id : {"DataGridView1", "btnLogin", "buttonCreatePortals"})
        EXPECT_EQ(copies(auto_id), (std::vector<bool>{false, false, false, false, true})) << auto_id;

    // The second saved record closes the return at the next seam call: the main window is left.
    auto& drake = *scenario->drake;
    ASSERT_NE(drake.menu(), nullptr);
    drake.record_saved();
    desktop.run_due_timers();
    EXPECT_NE(drake.menu(), nullptr);
    drake.record_saved();
    desktop.run_due_timers();
    EXPECT_EQ(drake.menu(), nullptr);
    EXPECT_EQ(drake.data_entry_window(), nullptr);
    EXPECT_TRUE(drake.open_create_button()->enabled);
}

TEST(Scenarios, BadScenariosAreRefusedWithAReason) {
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {{{"drake", {{"dialogs", {{{"kind", "nonsense"}}}}}}}, "unknown dialog kind 'nonsense'"},
        {{{"drake", {{"return", {{"open_screens", {"btnMissing"}}}}}}}, "no screen opens from btnMissing"},
        {{{"drake", {{"return", {{"screens", {{{"tabs", {"x"}}}}}}}}}}, "invalid scenario: "},
        {{{"faults", {{"elements", {{{"auto_id", "nowhere"}}}}}}}, "no element 'nowhere' to give a fault"},
        {{{"drake",
           {{"return",
             {{"screens", {{{"nav_aid", "b"}, {"controls", {{{"auto_id", "t"}, {"format", "roman"}}}}}}}}}}}},
         "invalid scenario: unknown control format 'roman'"},
        {{{"drake", {{"running", false}}}, {"drake_documents", nlohmann::json::object()}},
         "drake_documents needs Drake running and signed in"},
        {nlohmann::json::parse(R"json({"drake_documents": {"portal_files": {"Smith, John (1234)": "everything"}}})json"),
         "invalid scenario: unknown portal folder 'everything'"},
        {nlohmann::json::parse(R"json({"drake": {"return_book": {"outcome": "maybe"}}})json"),
         "invalid scenario: unknown Open/Create outcome 'maybe'"},
    };
    for (const auto& [document, message] : cases) {
        const auto scenario = sim::load_scenario(document, std::make_shared<ManualClock>());
        ASSERT_FALSE(scenario.has_value()) << document.dump();
        EXPECT_TRUE(scenario.error().message.starts_with(message)) << scenario.error().message;
    }
    EXPECT_FALSE(sim::load_scenario_file("/nonexistent/scenario.json", std::make_shared<ManualClock>()).has_value());
}

}  // namespace

namespace {

// What the Drake layer reads of Drake's dialogs through Win32 alone: child-window texts, hit tests,
// real clicks, and each control's own colour in a printed window.
TEST(SimulatedDesktop, DialogsAnswerWin32AndTheScreenPaintsEachControl) {
    Fixture f;
    f.drake.open_return("DOE, JANE", {},
                        {{.nav_aid = "btnScreen1", .tabs = {"Screen 1"},
                          .controls = {{.auto_id = "txtA", .label = "First"}, {.auto_id = "txtB", .required = true}},
                          .current_field = "txtA"}});
    EXPECT_EQ(f.automation->ElementFromHandle(f.drake.data_entry_window()->hwnd)->CurrentName(),
              "Drake 2025 - Data Entry (DOE, JANE)");
    EXPECT_EQ(f.win32->GetOwner(f.drake.data_entry_window()->hwnd), f.drake.main_window()->hwnd);
    const auto screen = f.drake.open_screen("btnScreen1");
    const auto bitmap = f.win32->PrintWindow(screen->hwnd, w::PW_RENDERFULLCONTENT);
    const sim::drake_tax::ScreenColours colours;
    const auto pixel_of = [&](const char* aid) {
        const auto& r = f.desktop->find_by_auto_id(aid)->rect;
        return bitmap->GetPixel(r.left + 4 - screen->rect.left, r.top + 4 - screen->rect.top);
    };
    EXPECT_EQ(pixel_of("txtA"), colours.current);
    EXPECT_EQ(pixel_of("lbl_txtA"), colours.current);
    EXPECT_EQ(pixel_of("txtB"), colours.required);
    EXPECT_EQ(bitmap->GetPixel(2, 2), colours.window);

    const auto prompt = f.drake.show_dialog(sim::drake_tax::DialogKind::RequiredFields, {.ignores_first_cancel = true});
    const auto children = f.win32->EnumChildWindows(prompt->hwnd);
    ASSERT_EQ(children.size(), 3u);  // the text and both buttons
    EXPECT_TRUE(f.win32->SendMessageGetText(children[0], 200)->starts_with("There are fields on this screen"));
    EXPECT_EQ(f.win32->SendMessageW(children[1], w::WM_GETTEXTLENGTH, 0, 0), 2);  // "OK"

    const auto cancel = f.desktop->find_by_auto_id("2", prompt);
    const int x = (cancel->rect.left + cancel->rect.right) / 2;
    const int y = (cancel->rect.top + cancel->rect.bottom) / 2;
    EXPECT_EQ(f.win32->WindowFromPoint(x, y), cancel->hwnd);
    EXPECT_EQ(f.win32->WindowFromPoint(prompt->rect.left + 2, prompt->rect.top + 2), prompt->hwnd);
    EXPECT_EQ(f.win32->WindowFromPoint(5000, 5000), 0);
    const std::vector<w::Input> click = {{.kind = w::Input::Kind::MouseMove, .x = x, .y = y},
                                         {.kind = w::Input::Kind::MouseLeftDown},
                                         {.kind = w::Input::Kind::MouseLeftUp}};
    f.win32->SendInput(click);
    EXPECT_TRUE(f.win32->IsWindow(prompt->hwnd));  // the first Cancel is ignored
    f.win32->SendInput(click);
    EXPECT_FALSE(f.win32->IsWindow(prompt->hwnd));

    // A dialog of its own on the desktop is a child of the desktop in UI Automation.
    const auto crash = f.drake.show_dialog(sim::drake_tax::DialogKind::ApplicationError, {.top_level = true});
    EXPECT_EQ(crash->parent.lock(), f.desktop->root());
    EXPECT_EQ(f.win32->GetOwner(crash->hwnd), f.drake.data_entry_window()->hwnd);
}

}  // namespace

namespace {

// A program's delayed doing happens while its driver sleeps on the driver clock, without any seam
// call; a sleep on the desktop's own clock leaves it for the next seam call. Waits on a condition go
// through to the desktop's clock unchanged.
TEST(SimulatedDesktop, TheDriverClockRunsDueTimersWhenItsSleepsEnd) {
    Fixture f;
    const auto driver = f.desktop->driver_clock();
    int ran = 0;
    f.desktop->after(std::chrono::seconds(1), [&] { ++ran; });
    f.clock->sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(ran, 0) << "a sleep on the desktop's own clock ran a timer";
    f.desktop->after(std::chrono::seconds(1), [&] { ran += 10; });
    driver->sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ran, 1) << "only the timer already due runs";
    driver->sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ran, 11);

    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    const auto start = driver->now();
    EXPECT_FALSE(driver->wait_for(lock, cv, std::chrono::seconds(3), [] { return false; }));
    EXPECT_EQ(driver->now() - start, std::chrono::seconds(3));
    EXPECT_EQ(f.clock->now(), driver->now());
}

}  // namespace

namespace {

// A dialog the scenario raises a while into the run appears only once its time has come, and goes
// again when the preparer closes it after its own while.
TEST(Scenarios, ADialogShownLaterAppearsWhenItsTimeComesAndIsClosedAfterItsOwnWhile) {
    const auto clock = std::make_shared<ManualClock>();
    const nlohmann::json document = {
        {"drake", {{"dialogs", {{{"kind", "unknown_modal"}, {"shown_after_ms", 1000}, {"closed_after_ms", 500}}}}}}};
    const auto scenario = sim::load_scenario(document, clock);
    ASSERT_TRUE(scenario.has_value()) << scenario.error().message;
    const auto top_level_count = [&] {
        std::lock_guard lock(scenario->desktop->mutex());
        return scenario->desktop->top_level_windows().size();
    };
    const auto before = top_level_count();
    clock->advance(std::chrono::milliseconds(999));
    scenario->desktop->run_due_timers();
    EXPECT_EQ(top_level_count(), before);
    clock->advance(std::chrono::milliseconds(1));
    scenario->desktop->run_due_timers();
    EXPECT_EQ(top_level_count(), before + 1);
    clock->advance(std::chrono::milliseconds(500));
    scenario->desktop->run_due_timers();
    EXPECT_EQ(top_level_count(), before);
}

}  // namespace
