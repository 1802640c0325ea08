#include "lumenook_desktop/automation/drake/field_writer.hpp"

#include <future>

#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watcher.hpp"
#include "lumenook_desktop/automation/drake/fields/combobox_items.hpp"
#include "lumenook_desktop/automation/drake/fields/combobox_write.hpp"
#include "lumenook_desktop/automation/drake/popup_traversal.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace dt = sim::drake_tax;
using lumenook_desktop::contracts::ExecutableField;
using drake::FieldWriter;
using drake::FormResult;

constexpr auto kWriterPid = dt::DEFAULT_PID;

dt::ScreenModel writer_screen() {
    return {.nav_aid = "btnScreen1",
            .tabs = {"1 - Name and Address"},
            .controls = {{.auto_id = "txtFirst"},
                         {.auto_id = "txtDob", .format = dt::Format::Date},
                         {.auto_id = "cboWho", .control_type = "ComboBox", .items = {"[T, Taxpayer]", "[S, Spouse]"}},
                         {.auto_id = "cboCountry", .control_type = "ComboBox", .items = {"[SZ  Switzerland, SZ  Switzerland]"}},
                         {.auto_id = "chkBlind", .control_type = "CheckBox"},
                         {.auto_id = "rdoYes", .control_type = "RadioButton"},
                         {.auto_id = "txtStatus", .value = "1"},
                         {.auto_id = "txtSpouseFirst", .enabled_by = "txtStatus", .enabled_when = {"2", "3", "4", "5"}},
                         {.auto_id = "txtSpouseSsn", .enabled_by = "txtStatus", .enabled_when = {"2", "3", "4", "5"}}}};
}

ExecutableField to_write(const std::string& mapping_id, const std::string& auto_id, const std::string& type,
                      const std::string& value) {
    return {.mapping_id = mapping_id, .auto_id = auto_id, .control_type = type, .value = value};
}

// A writer over the run's pause controller and poisoned-field log, on the form "1040".
template <class Fixture>
struct Writer {
    std::shared_ptr<drake::PoisonedFieldLog> poisoned = std::make_shared<drake::PoisonedFieldLog>();
    std::shared_ptr<drake::dialogs::PauseController> pause;
    std::unique_ptr<FieldWriter> writer;
    explicit Writer(Fixture& f) {
        poisoned->set_active_form("1040");
        pause = std::make_shared<drake::dialogs::PauseController>(
            f.seams, poisoned, [] { return std::optional<drake::ProcessId>(kWriterPid); }, [] { return drake::MaybeElement{}; });
        writer = std::make_unique<FieldWriter>(f.seams, pause, poisoned);
    }
};

// The whole screen on a stepped clock: the writes run on their own threads under their budgets, as in
// a run.
TEST(FieldWriter, FillsAScreenFocusFreeAndPausesOnSpouseFieldsDrakeSwitchedOff) {
    SteppedDrake s;
    drake::fields::reset_combobox_item_cache();
    drake::fields::forget_combobox_strategies();
    s.drake.open_return("DOE, JANE", {}, {writer_screen()});
    auto screen = s.drake.open_screen("btnScreen1");
    Writer w(s);
    const auto foreground = s.desktop->foreground();
    const auto since = s.desktop->recorder().size();

    FormResult result;
    const bool paused = w.writer->fill_fields(s.element(screen),
                                              {to_write("taxpayer.first_name", "txtFirst", "Edit", "JANE"),
                                               to_write("taxpayer.dob", "txtDob", "Edit", "08112017"),
                                               to_write("taxpayer.who", "cboWho", "ComboBox", "T"),
                                               to_write("taxpayer.country", "cboCountry", "ComboBox", "XX"),
                                               to_write("taxpayer.blind", "chkBlind", "CheckBox", "1"),
                                               to_write("taxpayer.presidential", "rdoYes", "RadioButton", "1")},
                                              {}, result);
    EXPECT_FALSE(paused);
    EXPECT_EQ(result.fields_written, 5);
    EXPECT_EQ(result.fields_skipped, 1);
    EXPECT_EQ(result.fields_failed, 0) << ::testing::PrintToString(result.errors);
    EXPECT_EQ(result.details["txtFirst"], "written");
    EXPECT_EQ(result.details["cboCountry"], "not in Drake's list");
    EXPECT_EQ(result.list_misses, (std::vector<drake::ListMiss>{{"taxpayer.country", "XX"}}));
    EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(),
                        "taxpayer.country: the value is not in Drake's list"),
              result.warnings.end());
    EXPECT_TRUE(w.poisoned->for_form("1040").contains("taxpayer.country"));
    EXPECT_EQ(s.drake.stored_value("txtFirst", screen), "JANE");
    EXPECT_EQ(s.drake.stored_value("txtDob", screen), "08-11-2017");
    EXPECT_EQ(s.drake.stored_value("cboWho", screen), "T");
    EXPECT_EQ(s.drake.stored_value("chkBlind", screen), "1");
    EXPECT_EQ(s.drake.stored_value("rdoYes", screen), "1");
    EXPECT_EQ(result.last_written_mapping_id, "taxpayer.presidential");

    FormResult spouse;
    EXPECT_TRUE(w.writer->fill_fields(s.element(screen),
                                      {to_write("taxpayer.filing_status", "txtStatus", "Edit", "2"),
                                       to_write("spouse.first_name", "txtSpouseFirst", "Edit", "JOHN"),
                                       to_write("spouse.ssn", "txtSpouseSsn", "Edit", "123456789")},
                                      {}, spouse));
    EXPECT_TRUE(spouse.user_pause_required);
    EXPECT_EQ(spouse.pause_phase, "post_field_write");
    ASSERT_TRUE(spouse.pause_dialog);
    EXPECT_NE(spouse.pause_dialog->message_preview.find("filing status is 1 (Single), so Drake has the spouse fields "
                                                        "switched off. Lumenook expected 2 (Married Filing Jointly)"),
              std::string::npos)
        << spouse.pause_dialog->message_preview;
    EXPECT_EQ(spouse.fields_failed, 2);
    EXPECT_FALSE(w.poisoned->for_form("1040").contains("spouse.first_name"));
    EXPECT_EQ(s.drake.stored_value("txtStatus", screen), "1");

    EXPECT_TRUE(sim::stayed_focus_free(*s.desktop, since, foreground));
}

TEST(FieldWriter, ACancelledBatchAndAFullyPoisonedOneWriteNothing) {
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE", {}, {writer_screen()});
    auto screen = s.drake.open_screen("btnScreen1");
    Writer w(s);
    const auto batch = std::vector<ExecutableField>{to_write("taxpayer.first_name", "txtFirst", "Edit", "JANE")};
    std::stop_source cancelled;
    cancelled.request_stop();
    FormResult nothing;
    const auto since = s.desktop->recorder().size();
    EXPECT_FALSE(w.writer->fill_fields(s.element(screen), batch, cancelled.get_token(), nothing));
    EXPECT_EQ(nothing.details.size(), 0u);

    w.poisoned->poison("taxpayer.first_name");
    FormResult skipped;
    EXPECT_FALSE(w.writer->fill_fields(s.element(screen), batch, {}, skipped));
    EXPECT_EQ(skipped.fields_skipped, 1);
    EXPECT_EQ(skipped.warnings, (std::vector<std::string>{"Skipped taxpayer.first_name: value kept failing Drake validation"}));
    EXPECT_TRUE(sim::only_read(*s.desktop, since));
}

// A text box whose write is held behind Drake's hung UI thread: the run pauses at the 3.0 s budget
// with the synthesized Help dialog, and /resume stays refused until the dead write has returned.
struct HeldWrite {
    SimulatedDrake s{/*auto_advance=*/false};
    sim::NodePtr screen;
    Writer<SimulatedDrake> w{s};
    FormResult result;
    std::future<bool> paused;

    HeldWrite() {
        s.drake.open_return("DOE, JANE", {}, {writer_screen()});
        screen = s.drake.open_screen("btnScreen1");
        paused = std::async(std::launch::async, [this] {
            return w.writer->fill_fields(s.element(screen), {to_write("taxpayer.first_name", "txtFirst", "Edit", "JANE")},
                                         {}, result);
        });
        // The write thread settles after taking focus, the automation thread waits on its budget.
        EXPECT_TRUE(s.clock->wait_for_sleepers(2));
        s.desktop->block_ui_thread(kWriterPid);
        s.clock->advance(drake::timed_call::seconds(0.2));
        EXPECT_TRUE(s.desktop->wait_for_blocked_callers(1));
        s.clock->advance(drake::timed_call::seconds(2.8));
        // The stall handler's capped re-read is held as well.
        EXPECT_TRUE(s.desktop->wait_for_blocked_callers(2));
    }
    // Lets the held write end and waits until no abandoned call is left.
    void finish() {
        s.desktop->release_ui_thread(kWriterPid);
        EXPECT_TRUE(s.clock->wait_for_sleepers(1));
        s.clock->advance(drake::timed_call::seconds(0.2));
        EXPECT_TRUE(s.wait_for_abandoned_calls());
    }
    ~HeldWrite() {
        s.desktop->release_ui_thread(kWriterPid);
        s.clock->advance(drake::timed_call::seconds(10.0));
        s.wait_for_abandoned_calls();
    }
};

TEST(FieldWriter, AStalledWritePausesWithTheHelpDialogAndStaysPendingUntilItReturns) {
    HeldWrite h;
    EXPECT_TRUE(h.s.clock->wait_for_sleepers(1));
    h.s.clock->advance(drake::timed_call::seconds(1.0));
    ASSERT_EQ(h.paused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(h.paused.get());
    EXPECT_TRUE(h.result.user_pause_required);
    EXPECT_EQ(h.result.pause_phase, "post_field_write");
    ASSERT_TRUE(h.result.pause_dialog);
    EXPECT_EQ(h.result.pause_dialog->rule_id, drake::dialogs::DATA_ENTRY_HELP_RULE.id);
    EXPECT_EQ(h.result.rejected_mapping_id, "taxpayer.first_name");
    EXPECT_EQ(h.w.poisoned->for_form("1040"),
              (std::set<std::string>{"taxpayer.first_name", "taxpayer.verify_first_name"}));
    EXPECT_TRUE(h.w.writer->has_pending());

    // While the abandoned write still runs, the next one starts no thread: it is a stall at once, on
    // the running write's event.
    bool ran = false;
    const auto refused = drake::fields::_call_with_stall_timeout<bool>(
        *h.s.seams, h.s.seams->write_guard(), [&](const drake::fields::AbortCheck&) { return ran = true; }, 3.0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().stalled());
    EXPECT_FALSE(drake::fields::is_set(refused.error().event));
    EXPECT_FALSE(ran);

    h.finish();
    EXPECT_FALSE(h.w.writer->has_pending());
}

TEST(FieldWriter, ASlowWriteThatLandedCountsWrittenWithoutAPause) {
    HeldWrite h;
    // The value is in the box by the time the re-read is answered, whichever of the two Drake answers first.
    {
        std::lock_guard lock(h.s.desktop->mutex());
        h.s.desktop->find_by_auto_id("txtFirst", h.screen)->value = "JANE";
    }
    h.s.desktop->release_ui_thread(kWriterPid);
    ASSERT_EQ(h.paused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(h.paused.get());
    EXPECT_FALSE(h.result.user_pause_required);
    EXPECT_EQ(h.result.fields_written, 1);
    EXPECT_EQ(h.result.warnings,
              (std::vector<std::string>{"taxpayer.first_name was written but took longer than its write budget"}));
    EXPECT_TRUE(h.w.poisoned->for_form("1040").empty());
    h.finish();
}

TEST(FieldWriter, TheRefusedFieldIsTheOneCommittedLastBeforeTheHelpWindowWasSeen) {
    using lumenook::common::SteadyTime;
    const auto at = [](int ms) { return SteadyTime{std::chrono::milliseconds(ms)}; };
    const std::vector<drake::fields::FieldCommit> commits = {{"first", at(100)}, {"dob", at(500)}, {"last", at(900)}};
    const struct {
        const char* name;
        std::optional<SteadyTime> seen;
        std::optional<std::string> blamed;
    } cases[] = {
        {"seen between two commits", at(700), "dob"},
        {"seen at the very moment of a commit", at(500), "dob"},
        {"seen after every commit", at(2000), "last"},
        {"seen before any commit of the pass", at(50), std::nullopt},
        // Without a time the record cannot tell: no field is guessed at.
        {"no time known", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(drake::fields::refused_field(commits, c.seen), c.blamed) << c.name;
    EXPECT_EQ(drake::fields::refused_field({}, at(700)), std::nullopt);
}

// Each commit is followed by a look before the next one, with no watcher to rely on: a box refused as
// the date after it takes focus is blamed, not the date (which is not typed); the box written last is
// committed by the writer itself, so that its refusal pauses this batch and an accepted value is stored.
TEST(FieldWriter, EachCommitIsLookedAtBeforeTheNextSoTheRefusalNamesTheRefusedField) {
    const struct {
        const char* name;
        std::optional<std::string> refusing;  // the box that refuses its value
        bool pauses;
        std::optional<std::string> blamed;
        std::map<std::string, std::string> stored;
    } cases[] = {
        {"nothing refused", std::nullopt, false, std::nullopt,
         {{"txtFirst", "PETER"}, {"txtLast", "QUILL"}, {"txtDob", "08-11-2017"}, {"txtOccupation", "PILOT"}}},
        {"the box before a date", "txtLast", true, "taxpayer.last_name",
         {{"txtFirst", "PETER"}, {"txtLast", ""}, {"txtDob", ""}, {"txtOccupation", ""}}},
        {"the box written last", "txtOccupation", true, "taxpayer.occupation",
         {{"txtFirst", "PETER"}, {"txtLast", "QUILL"}, {"txtDob", "08-11-2017"}, {"txtOccupation", ""}}},
    };
    for (const auto& c : cases) {
        SteppedDrake s;
        const std::map<std::string, std::string> values = {
            {"txtFirst", "PETER"}, {"txtLast", "QUILL"}, {"txtDob", "08112017"}, {"txtOccupation", "PILOT"}};
        dt::ScreenModel model{.nav_aid = "btnScreen1", .tabs = {"1 - Name and Address"}};
        for (const char* aid : {"txtFirst", "txtLast", "txtDob", "txtOccupation"}) {
            dt::ControlModel control{.auto_id = aid, .format = std::string(aid) == "txtDob" ? dt::Format::Date : dt::Format::None};
            if (c.refusing == aid) control.refuses = {values.at(aid)};
            model.controls.push_back(control);
        }
        s.drake.open_return("QUILL, PETER", {}, {model});
        auto screen = s.drake.open_screen("btnScreen1");
        Writer w(s);
        FormResult result;
        EXPECT_EQ(w.writer->fill_fields(s.element(screen),
                                        {to_write("taxpayer.first_name", "txtFirst", "Edit", "PETER"),
                                         to_write("taxpayer.last_name", "txtLast", "Edit", "QUILL"),
                                         to_write("taxpayer.dob", "txtDob", "Edit", "08112017"),
                                         to_write("taxpayer.occupation", "txtOccupation", "Edit", "PILOT")},
                                        {}, result),
                  c.pauses)
            << c.name;
        EXPECT_EQ(result.user_pause_required, c.pauses) << c.name;
        EXPECT_EQ(result.rejected_mapping_id, c.blamed) << c.name;
        if (c.pauses) {
            ASSERT_TRUE(result.pause_dialog) << c.name;
            EXPECT_EQ(result.pause_dialog->rule_id, drake::dialogs::DATA_ENTRY_HELP_RULE_ID) << c.name;
        }
        for (const auto& [aid, value] : c.stored) EXPECT_EQ(s.drake.stored_value(aid, screen).value_or(""), value) << c.name << " " << aid;
    }
}

// Drake refuses a text box's value when the box loses focus, which happens as the next field's write
// takes focus; the watcher sees the Help window then. The refused field is blamed, poisoned and its box
// emptied by the traversal; the good value written after it is left alone.
TEST(FieldWriter, AValueRefusedAsTheNextFieldIsWrittenBlamesTheRefusedField) {
    SteppedDrake s;
    const dt::ScreenModel screen_model{
        .nav_aid = "btnScreen1",
        .tabs = {"1 - Name and Address"},
        .controls = {{.auto_id = "txtFirst", .refuses = {"PETER"}}, {.auto_id = "txtLast"}, {.auto_id = "txtOccupation"}}};
    const auto menu = s.element(s.drake.open_return("QUILL, PETER", {}, {screen_model}));
    auto screen = s.drake.open_screen("btnScreen1");
    Writer w(s);
    auto signal = std::make_shared<drake::dialogs::PauseSignal>();
    w.pause->set_pause_signal(signal);
    drake::dialogs::DialogWatcher watcher(signal, s.seams, {.drake_pid = kWriterPid});
    {
        // The watcher looks the moment the first-name box loses focus, as its thread would soon after.
        std::lock_guard lock(s.desktop->mutex());
        auto box = s.desktop->find_by_auto_id("txtFirst", screen);
        box->on_focus_lost = [commit = box->on_focus_lost, &watcher](sim::Node& node) {
            commit(node);
            watcher.poll_once();
        };
    }

    FormResult result;
    EXPECT_TRUE(w.writer->fill_fields(s.element(screen),
                                      {to_write("taxpayer.first_name", "txtFirst", "Edit", "PETER"),
                                       to_write("taxpayer.last_name", "txtLast", "Edit", "QUILL")},
                                      {}, result));
    ASSERT_TRUE(result.pause_dialog);
    EXPECT_EQ(result.pause_dialog->rule_id, drake::dialogs::DATA_ENTRY_HELP_RULE_ID);
    EXPECT_EQ(result.rejected_mapping_id, "taxpayer.first_name");
    EXPECT_TRUE(w.poisoned->for_form("1040").contains("taxpayer.first_name"));
    EXPECT_FALSE(w.poisoned->for_form("1040").contains("taxpayer.last_name"));

    drake::FormRunContext context;
    context.desktop = s.seams;
    context.menu = [&] { return drake::MaybeElement(menu); };
    context.pause = w.pause;
    const drake::dialogs::FieldMaps maps = {
        {"1 - name and address", {{"txtFirst", "taxpayer.first_name"}, {"txtLast", "taxpayer.last_name"}}}};
    const auto outcome =
        drake::popup_traversal::traverse(context, *result.pause_dialog, maps, result.rejected_mapping_id);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok) << outcome->failed_step;
    EXPECT_TRUE(outcome->continues_form);
    {
        std::lock_guard lock(s.desktop->mutex());
        EXPECT_EQ(s.desktop->find_by_auto_id("txtFirst", screen)->value.value_or(""), "");
        EXPECT_EQ(s.desktop->find_by_auto_id("txtLast", screen)->value.value_or(""), "QUILL");
    }

    // The form goes on as the run worker runs it again: the refused field is left out, the rest stored.
    w.pause->clear_signal();
    FormResult again;
    EXPECT_FALSE(w.writer->fill_fields(s.element(screen),
                                       {to_write("taxpayer.first_name", "txtFirst", "Edit", "PETER"),
                                        to_write("taxpayer.last_name", "txtLast", "Edit", "QUILL"),
                                        to_write("taxpayer.occupation", "txtOccupation", "Edit", "PILOT")},
                                       {}, again));
    EXPECT_FALSE(again.user_pause_required);
    EXPECT_EQ(again.details["txtFirst"], "skipped");
    EXPECT_EQ(s.drake.stored_value("txtFirst", screen).value_or(""), "");
    EXPECT_EQ(s.drake.stored_value("txtLast", screen), "QUILL");
}

}  // namespace
