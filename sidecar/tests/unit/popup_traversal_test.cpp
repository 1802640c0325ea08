#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/popup_traversal.hpp"
#include "simulated_drake.hpp"

namespace popup_traversal_test {

using namespace sidecar_test;
namespace dialogs = drake::dialogs;
namespace traversal = drake::popup_traversal;
namespace w = platform::win32;
using sim::Event;
using sim::drake_tax::ControlModel;
using sim::drake_tax::DialogKind;
using sim::drake_tax::ScreenModel;

const char* kPromptTitle = "Drake 2025 - Data Entry";

// Drake on a clock five times faster than the machine's: the traversals settle and run guarded calls
// on threads of their own, and a scan's 2-second budget stays well above what a loaded machine needs.
struct FastDrake {
    std::shared_ptr<lumenook::common::ScaledClock> clock = std::make_shared<lumenook::common::ScaledClock>(5.0);
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    drake::DrakeDesktopPtr seams = std::make_shared<drake::DrakeDesktop>(
        drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
    drake::Element element(const sim::NodePtr& node) const { return {seams->uia(), desktop->element_for(node)}; }
};

// Drake with a return open, and the run context the traversals reach it through: the menu, a pause
// controller with the run's signal.
struct Traversal {
    FastDrake d;
    std::shared_ptr<dialogs::PauseSignal> signal = std::make_shared<dialogs::PauseSignal>();
    drake::MaybeElement menu;
    drake::FormRunContext context;
    LogCapture logs;

    explicit Traversal(const std::vector<ScreenModel>& screens = {}) {
        menu = d.element(d.drake.open_return("DOE, JANE", {}, screens));
        auto pause = std::make_shared<dialogs::PauseController>(
            d.seams, std::make_shared<drake::PoisonedFieldLog>(),
            [this] { return std::optional<drake::ProcessId>(d.drake.pid()); }, [this] { return menu; });
        pause->set_pause_signal(signal);
        context.desktop = d.seams;
        context.menu = [this] { return menu; };
        context.pause = pause;
    }
    bool exists(const sim::NodePtr& window) const { return d.desktop->win32()->IsWindow(window->hwnd); }
    // Cancel commands posted, by window.
    std::vector<w::HWND> posted_cancels() const {
        std::vector<w::HWND> out;
        for (const auto& e : d.desktop->recorder().events())
            if (e.kind == Event::Kind::PostMessage && e.msg == w::WM_COMMAND && e.wparam == w::IDCANCEL) out.push_back(e.hwnd);
        return out;
    }
};

dialogs::BlockingDialog required_fields(const std::string& preview = "") {
    auto dialog = dialogs::canned_required_fields_dialog(kPromptTitle, "#32770", dialogs::REQUIRED_FIELDS_TEXT);
    dialog.message_preview = preview;
    return dialog;
}

// A prompt that no press of Cancel takes down.
void make_stubborn(Traversal& t, const sim::NodePtr& prompt) {
    std::lock_guard lock(t.d.desktop->mutex());
    t.d.desktop->find_by_auto_id("2", prompt)->on_invoke = [](sim::Node&) {};
    prompt->on_message = [](sim::Node&, w::UINT, w::WPARAM, w::LPARAM) -> std::int64_t { return 0; };
}

TEST(PopupTraversal, TheFieldsAreReadBackFromThePreviewSentences) {
    using Names = std::vector<std::string>;
    const struct {
        std::optional<std::string> preview;
        Names names;
        int unnamed;
    } cases[] = {
        {"There are fields on this screen that must contain data.\n\nDrake highlighted: Spouse SSN, and 2 more", {"Spouse SSN"}, 2},
        {"Drake highlighted: W2 employer ZIP, Spouse SSN", {"W2 employer ZIP", "Spouse SSN"}, 0},
        {"Drake highlighted: Spouse SSN, and 4 more\r\nChoose OK to stay.", {"Spouse SSN"}, 4},
        {"Drake highlighted: A, , B ,", {"A", "B"}, 0},
        {"Prompt text.\nDrake highlighted 3 empty fields on this screen.", {}, 3},
        {"Drake highlighted nothing we can read", {}, 0},
        {"Drake highlighted 99999999999999999999 empty fields", {}, 0},
        {std::nullopt, {}, 0},
    };
    for (const auto& c : cases) {
        const auto [names, unnamed] = traversal::highlighted_from_preview(c.preview);
        EXPECT_EQ(names, c.names) << c.preview.value_or("<none>");
        EXPECT_EQ(unnamed, c.unnamed) << c.preview.value_or("<none>");
    }
}

// Cancel leaves the screen: the fields come from the preview, nothing is saved (no grid), the surface
// is proven. Last year's prompt stays where it is.
TEST(PopupTraversal, TheRequiredFieldsPromptIsCancelledAndTheSurfaceProven) {
    Traversal t;
    sim::drake_tax::DrakeTax last_year(t.d.desktop, 777, "Drake 2024 Tax Software");
    const auto theirs = last_year.show_dialog(DialogKind::RequiredFields);
    const auto prompt = t.d.drake.show_dialog(DialogKind::RequiredFields);

    const auto outcome = traversal::traverse(t.context, required_fields("x\n\nDrake highlighted: Spouse SSN, and 2 more"), {}, {});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok) << outcome->failed_step;
    EXPECT_FALSE(outcome->continues_form);
    EXPECT_EQ(outcome->fields, std::vector<std::string>{"Spouse SSN"});
    EXPECT_EQ(outcome->unnamed, 2);
    EXPECT_FALSE(t.exists(prompt));
    EXPECT_TRUE(t.exists(theirs));
    for (const auto hwnd : t.posted_cancels()) EXPECT_EQ(hwnd, prompt->hwnd);
    const auto log = t.logs.take();
    EXPECT_EQ(count_of(log, "closing: required-fields popup gone after press 1"), 1) << log;
    EXPECT_EQ(count_of(log, "surface_proof: proven"), 1);
}

TEST(PopupTraversal, APromptThatSurvivesThreeCancelsFailsTheTraversal) {
    Traversal t;
    const auto question = t.d.drake.show_dialog(DialogKind::DataEntryQuestionDecoy);
    const auto prompt = t.d.drake.show_dialog(DialogKind::RequiredFields);
    make_stubborn(t, prompt);
    const auto outcome = traversal::traverse_required_fields(t.context, required_fields("Drake highlighted 1 empty field."), {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failed_step, "Drake's required-fields message stayed up after Cancel was pressed three times.");
    EXPECT_EQ(count_of(t.logs.take(), "closing: required-fields popup survived press"), 3);
    // One posted Cancel per press, each to the prompt, none to the other Data Entry question.
    EXPECT_EQ(t.posted_cancels(), std::vector<w::HWND>(3, prompt->hwnd));
    EXPECT_TRUE(t.exists(question));
}

TEST(PopupTraversal, AGridThatCannotBeSavedAfterCancelFailsTheTraversal) {
    ScreenModel list{.nav_aid = "btnDependents", .tabs = {"2 - Dependents"}};
    list.save_closes_after = std::chrono::milliseconds(100);
    list.save_prompts_required_fields = true;  // Save raises the prompt again and the screen stays
    Traversal t({list});
    t.d.drake.open_screen("btnDependents");
    t.d.drake.show_dialog(DialogKind::RequiredFields);
    const auto outcome = traversal::traverse_required_fields(t.context, required_fields("Drake highlighted 2 empty fields."), {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failed_step, "Drake's grid could not be saved after leaving the screen.");
    EXPECT_EQ(count_of(t.logs.take(), "WARNING required_fields: grid Save after Cancel failed: "), 1);
}

TEST(PopupTraversal, WithoutAnAnswerFromTheDialogCheckNothingIsProven) {
    Traversal t;
    t.d.drake.show_dialog(DialogKind::RequiredFields);
    t.context.pause = nullptr;  // no look can be made
    EXPECT_EQ(traversal::prove_known_surface(t.context), "Drake did not answer the dialog check; try again shortly.");
    EXPECT_FALSE(traversal::cancel_required_fields(t.context, required_fields()));
    EXPECT_EQ(traversal::traverse_required_fields(t.context, required_fields("Drake highlighted 1 empty field."), {}).failed_step,
              "Drake did not answer the dialog check; try again shortly.");
}

// The Help window shuts by its title bar; the refused box (known under two AutomationIds on two
// screens, the first of them on the screen in front) is emptied; last year's Help window stays.
TEST(PopupTraversal, TheHelpWindowIsClosedAndTheRefusedBoxEmptied) {
    ScreenModel screen{.nav_aid = "btnScreen2", .tabs = {"2 - Dependents"}};
    screen.controls = {ControlModel{.auto_id = "DEP_SSN", .value = "12345"}, ControlModel{.auto_id = "DEP_NAME", .value = "KID"}};
    Traversal t({screen});
    t.d.drake.open_screen("btnScreen2");
    sim::drake_tax::DrakeTax last_year(t.d.desktop, 777, "Drake 2024 Tax Software");
    const auto theirs = last_year.show_dialog(DialogKind::DataEntryHelp, {.top_level = true});
    const auto help = t.d.drake.show_dialog(DialogKind::DataEntryHelp, {.message = "The SSN is not valid.", .top_level = true});
    const dialogs::FieldMaps maps = {{"2 - Dependents", {{"DEP_SSN", "dependent.ssn"}, {"DEP_NAME", "dependent.name"}}},
                                     {"Other screen", {{"OTHER_SSN", "dependent.ssn"}}}};

    const auto outcome = traversal::traverse(t.context, dialogs::canned_help_dialog("", " The SSN is not valid. "), maps,
                                             std::string("dependent.ssn"));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok) << outcome->failed_step;
    EXPECT_TRUE(outcome->continues_form);
    EXPECT_EQ(outcome->drake_message, "The SSN is not valid.");
    EXPECT_FALSE(t.exists(help));
    EXPECT_TRUE(t.exists(theirs));
    EXPECT_EQ(t.d.desktop->find_by_auto_id("DEP_SSN")->value, "");
    EXPECT_EQ(t.d.desktop->find_by_auto_id("DEP_NAME")->value, "KID");
    const auto log = t.logs.take();
    EXPECT_EQ(count_of(log, "closing: closed rule=data_entry_help by hwnd from its title bar"), 1) << log;
    EXPECT_EQ(count_of(log, "data_entry_help: cleared the box for dependent.ssn"), 1) << log;
}

TEST(PopupTraversal, AHelpWindowThatWillNotCloseOrAMessageLeftBehindFailsTheTraversal) {
    {
        Traversal t;
        const auto help = t.d.drake.show_dialog(DialogKind::DataEntryHelp, {.top_level = true});
        help->window_pattern = false;
        const auto outcome = traversal::traverse_data_entry_help(t.context, dialogs::canned_help_dialog(), std::nullopt, {});
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.failed_step, "Drake's Help window would not close from its title bar.");
        EXPECT_TRUE(t.exists(help));
    }
    {
        Traversal t;
        t.d.drake.show_dialog(DialogKind::ValidationMessage);
        t.d.drake.show_dialog(DialogKind::DataEntryHelp, {.top_level = true});
        const auto outcome = traversal::traverse_data_entry_help(t.context, dialogs::canned_help_dialog(), std::string("x"), {});
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.failed_step, "Drake still shows 'Drake validation message' (custom_message_box_validation).");
        EXPECT_EQ(count_of(t.logs.take(), "data_entry_help: no control known for x; box left as Drake has it"), 1);
    }
}

TEST(PopupTraversal, SkipIsRefusedWhileAWindowStaysAndGoesOnOnceDrakeIsClear) {
    {
        Traversal t;
        const auto reminders = t.d.drake.show_dialog(DialogKind::Reminders);
        reminders->window_pattern = false;
        EXPECT_EQ(traversal::clear_for_skip(t.context),
                  "Drake's 'Return reminders' window could not be closed. Close it in Drake, then press Resume.");
    }
    {
        Traversal t({ScreenModel{.nav_aid = "btnScreen1", .tabs = {"1 - Name"}}});
        t.d.drake.open_screen("btnScreen1");
        EXPECT_EQ(traversal::clear_for_skip(t.context), std::nullopt);
        EXPECT_TRUE(drake::connection::list_tax_windows(t.menu).empty());
    }
    {
        Traversal t;
        t.menu.reset();
        EXPECT_EQ(traversal::prove_known_surface(t.context), "Drake's Data Entry menu could not be found.");
    }
}

TEST(PopupTraversal, OtherWindowsAreNotTraversed) {
    Traversal t;
    t.d.drake.show_dialog(DialogKind::UnknownModal);
    const auto dialog = dialogs::UNKNOWN_MODAL_RULE.build_blocking_dialog(dialogs::snapshot_from_values({.title = "Drake 2025"}));
    EXPECT_EQ(traversal::traverse(t.context, dialog, {}, {}), std::nullopt);
    EXPECT_TRUE(t.posted_cancels().empty());
}

// Closing a freshly created return's first screen raises the prompt: the close answers it with Cancel,
// releases the watcher's latch and closes again.
TEST(PopupTraversal, ClosingScreensGetsPastTheRequiredFieldsPrompt) {
    Traversal t({ScreenModel{.nav_aid = "btnScreen1", .tabs = {"1 - Name"}}});
    const auto screen = t.d.drake.open_screen("btnScreen1");
    {
        std::lock_guard lock(t.d.desktop->mutex());
        auto closes = screen->on_message;
        auto prompt = std::make_shared<sim::NodePtr>();
        // The first close raises the prompt (as the watcher latches it); while it is up the screen takes
        // no input; once it is gone the screen closes as before.
        screen->on_message = [&t, closes, prompt](sim::Node& self, w::UINT msg, w::WPARAM wparam, w::LPARAM lparam) -> std::int64_t {
            const bool closing = msg == w::WM_CLOSE || (msg == w::WM_KEYDOWN && wparam == static_cast<w::WPARAM>(w::VK_ESCAPE));
            if (!closing) return closes(self, msg, wparam, lparam);
            if (!*prompt) {
                *prompt = t.d.drake.show_dialog(DialogKind::RequiredFields);
                t.signal->request(required_fields());
                return 0;
            }
            if (!(*prompt)->dead) return 0;
            return closes(self, msg, wparam, lparam);
        };
    }
    const auto closed = traversal::close_forms_past_required_fields(t.context);
    EXPECT_TRUE(closed.closed);
    EXPECT_EQ(closed.remaining, 0);
    EXPECT_FALSE(t.signal->is_set());
    EXPECT_TRUE(drake::connection::list_tax_windows(t.menu).empty());
    EXPECT_EQ(count_of(t.logs.take(), "closing: required-fields popup gone after press"), 1);
}

}  // namespace popup_traversal_test
