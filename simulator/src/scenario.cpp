#include "simulator/scenario.hpp"

#include <fstream>
#include <map>
#include <stdexcept>

#include "scenario_system.hpp"
#include "simulator/drake_tax/review_notes.hpp"
#include "simulator/rooted_fs.hpp"

namespace lumenook::simulator {

namespace dt = drake_tax;
using nlohmann::json;

namespace {

const std::map<std::string, dt::DialogKind>& dialog_kinds() {
    static const std::map<std::string, dt::DialogKind> kinds = {
        {"security_lock", dt::DialogKind::SecurityLock},
        {"required_fields", dt::DialogKind::RequiredFields},
        {"data_entry_help", dt::DialogKind::DataEntryHelp},
        {"application_error", dt::DialogKind::ApplicationError},
        {"validation_message", dt::DialogKind::ValidationMessage},
        {"new_return_stalled", dt::DialogKind::NewReturnStalled},
        {"reminders", dt::DialogKind::Reminders},
        {"unknown_modal", dt::DialogKind::UnknownModal},
        {"security_settings_decoy", dt::DialogKind::SecuritySettingsDecoy},
        {"data_entry_question_decoy", dt::DialogKind::DataEntryQuestionDecoy},
        {"help_without_copy_decoy", dt::DialogKind::HelpWithoutCopyDecoy},
        {"send_button_without_title_decoy", dt::DialogKind::SendButtonWithoutTitleDecoy},
        {"reminders_without_text_decoy", dt::DialogKind::RemindersWithoutTextDecoy},
        {"untitled_ok_cancel_decoy", dt::DialogKind::UntitledOkCancelDecoy},
        {"tax_screen_shaped_decoy", dt::DialogKind::TaxScreenShapedDecoy},
        {"instance_picker_decoy", dt::DialogKind::InstancePickerDecoy},
        {"window_with_win32_buttons_decoy", dt::DialogKind::WindowWithWin32ButtonsDecoy},
    };
    return kinds;
}

dt::ScreenModel screen_from(const json& j);

// A screen's record grid: its rows (data cells from column 1, the last Drake's blank row), the columns
// the cells show and the controls of its detail page (read as a screen's controls are).
dt::GridModel grid_from(const json& j) {
    dt::GridModel grid;
    grid.auto_id = j.value("auto_id", grid.auto_id);
    grid.rows = j.value("rows", std::vector<std::vector<std::string>>{});
    grid.viewport_rows = j.value("viewport_rows", grid.viewport_rows);
    grid.columns = j.value("columns", std::vector<std::string>{});
    grid.detail = screen_from({{"nav_aid", ""}, {"controls", j.value("detail", json::array())}}).controls;
    grid.required = j.value("required", std::vector<std::string>{});
    grid.item_detail_button = j.value("item_detail_button", false);
    grid.new_row_label = j.value("new_row_label", "");
    const auto mode = j.value("detail_mode", "inline");
    if (mode == "new_window") grid.detail_mode = dt::DetailMode::NewWindow;
    else if (mode != "inline") throw std::invalid_argument("unknown grid detail mode '" + mode + "'");
    if (grid.rows.empty()) grid.rows.emplace_back(grid.columns.size(), "");
    return grid;
}

dt::ScreenModel screen_from(const json& j) {
    dt::ScreenModel screen{.nav_aid = j.at("nav_aid").get<std::string>()};
    screen.tab_aid = j.value("tab_aid", screen.tab_aid);
    screen.button_name = j.value("button_name", "");
    screen.tabs = j.value("tabs", std::vector<std::string>{});
    screen.tab_aids = j.value("tab_aids", std::vector<std::string>{});
    screen.tab_refusing_select = j.value("tab_refusing_select", "");
    screen.ignores_escape = j.value("ignores_escape", false);
    // "close_fault": {"at": N (default 1), "hang": true | "dialog": kind}: Drake fails at the Nth close
    // of the screen.
    if (j.contains("close_fault")) {
        const json& fault = j.at("close_fault");
        screen.close_fault_at = fault.value("at", 1);
        screen.close_hangs = fault.value("hang", false);
        if (fault.contains("dialog")) {
            const auto kind = fault.at("dialog").get<std::string>();
            const auto found = dialog_kinds().find(kind);
            if (found == dialog_kinds().end()) throw std::invalid_argument("unknown dialog kind '" + kind + "'");
            screen.close_dialog = found->second;
        }
    }
    if (j.contains("grid")) screen.grid = grid_from(j.at("grid"));
    for (const auto& c : j.value("controls", json::array())) {
        dt::ControlModel control{.auto_id = c.at("auto_id").get<std::string>()};
        control.control_type = c.value("type", control.control_type);
        control.name = c.value("name", "");
        control.value = c.value("value", "");
        control.items = c.value("items", std::vector<std::string>{});
        control.enabled = c.value("enabled", true);
        const auto format = c.value("format", "");
        if (format == "date") control.format = dt::Format::Date;
        else if (format == "ein") control.format = dt::Format::Ein;
        else if (format == "whole_dollars") control.format = dt::Format::WholeDollars;
        else if (!format.empty()) throw std::invalid_argument("unknown control format '" + format + "'");
        control.typed_only = c.value("typed_only", false);
        control.clears_unformatted_date = c.value("clears_unformatted_date", false);
        control.required = c.value("required", false);
        control.tab = c.value("tab", "");
        control.refuses = c.value("refuses", std::vector<std::string>{});
        control.enabled_by = c.value("enabled_by", "");
        control.enabled_when = c.value("enabled_when", std::vector<std::string>{});
        control.toggle_ignored = c.value("toggle_ignored", false);
        control.opens = c.value("opens", "");
        for (const auto& d : c.value("fills", json::array()))
            control.fills.push_back({.when = d.at("when").get<std::string>(), .auto_id = d.at("auto_id").get<std::string>(),
                                     .value = d.at("value").get<std::string>()});
        screen.controls.push_back(std::move(control));
    }
    return screen;
}

// What Drake does after Open/Create's OK ("outcome") and how its New Return modal behaves
// ("new_return"); an absent outcome opens a known SSN and asks about an unknown one.
dt::ReturnBookOptions return_book_options_from(const json& j) {
    static const std::map<std::string, dt::OpenOutcome> outcomes = {
        {"data_entry", dt::OpenOutcome::DataEntry},
        {"data_entry_late", dt::OpenOutcome::DataEntryLate},
        {"update_options_first", dt::OpenOutcome::UpdateOptionsFirst},
        {"missing_return_prompt", dt::OpenOutcome::MissingReturnPrompt},
        {"new_return_direct", dt::OpenOutcome::NewReturnDirect},
        {"window_gone", dt::OpenOutcome::WindowGone},
        {"hang", dt::OpenOutcome::Hang},
    };
    dt::ReturnBookOptions options;
    if (j.contains("outcome")) {
        const auto name = j.at("outcome").get<std::string>();
        const auto it = outcomes.find(name);
        if (it == outcomes.end()) throw std::invalid_argument("unknown Open/Create outcome '" + name + "'");
        options.outcome = it->second;
    }
    const json modal = j.value("new_return", json::object());
    options.new_return.verification_box = modal.value("verification_box", options.new_return.verification_box);
    options.new_return.ok_never_enables = modal.value("ok_never_enables", options.new_return.ok_never_enables);
    return options;
}

// A portal folder's entries: a name alone is a file; {"name", "folder": true, "children": [...]} a
// folder; the text "fixture" the deep folder of portal_fixture().
std::vector<drake_documents::PortalEntry> portal_entries_from(const json& j) {
    if (j.is_string()) {
        if (j.get<std::string>() != "fixture") throw std::invalid_argument("unknown portal folder '" + j.get<std::string>() + "'");
        return drake_documents::portal_fixture();
    }
    std::vector<drake_documents::PortalEntry> out;
    for (const auto& e : j) {
        if (e.is_string()) {
            out.push_back({.name = e.get<std::string>()});
            continue;
        }
        out.push_back({.name = e.at("name").get<std::string>(),
                       .folder = e.value("folder", false),
                       .children = portal_entries_from(e.value("children", json::array()))});
    }
    return out;
}

// "drake_documents": Drake Documents on the desktop beside Drake Tax, its launch button wired into
// Drake's window. "disk_root" is the folder the Windows drives live under ("C:\a" at <root>/C/a).
tl::expected<void, ScenarioError> attach_documents(Scenario& scenario, const json& j) {
    if (!scenario.drake || !scenario.drake->main_window())
        return tl::unexpected(ScenarioError{"drake_documents needs Drake running and signed in"});
    drake_documents::Settings settings;
    settings.clients = j.value("clients", settings.clients);
    settings.search_tab = j.value("search_tab", settings.search_tab);
    settings.archive = j.value("archive", settings.archive);
    settings.mismatch_notice = j.value("mismatch_notice", settings.mismatch_notice);
    settings.signed_in = j.value("signed_in", settings.signed_in);
    settings.portal_accounts = j.value("portal_accounts", settings.portal_accounts);
    settings.connected_clients = j.value("connected_clients", settings.connected_clients);
    if (j.contains("confirmation_names")) settings.confirmation_names = j.at("confirmation_names").get<std::string>();
    settings.client_folders = j.value("client_folders", settings.client_folders);
    settings.copy_refusal = j.value("copy_refusal", settings.copy_refusal);
    settings.stale_copies_per_selection = j.value("stale_copies_per_selection", settings.stale_copies_per_selection);
    if (j.contains("launch_delay_ms")) settings.launch_delay = std::chrono::milliseconds(j.at("launch_delay_ms").get<int>());
    const json portal_files = j.value("portal_files", json::object());
    for (const auto& [client, entries] : portal_files.items())
        settings.portal_files[client] = portal_entries_from(entries);
    scenario.documents = std::make_shared<drake_documents::DrakeDocuments>(scenario.desktop, std::move(settings));
    if (j.contains("disk_root")) {
        auto disk = std::make_shared<RootedFileSystem>(j.at("disk_root").get<std::string>());
        scenario.documents->set_file_system(disk);
        scenario.files = std::move(disk);
    }
    scenario.documents->attach_launcher(scenario.drake->main_window());
    return {};
}

}  // namespace

tl::expected<Scenario, ScenarioError> load_scenario(const json& document, std::shared_ptr<lumenook::common::Clock> clock) {
    try {
        Scenario scenario{.desktop = Desktop::create(std::move(clock)), .drake = nullptr};
        const json drake = document.value("drake", json::object());
        if (drake.value("running", true)) {
            scenario.drake = std::make_shared<dt::DrakeTax>(scenario.desktop, drake.value("pid", dt::DEFAULT_PID));
            if (!drake.value("signed_in", true)) {
                scenario.drake->launch_signed_out();
            } else {
                scenario.drake->launch();
                scenario.drake->set_open_create_enabled(drake.value("open_create_enabled", true));
                // "return_book": the returns Drake holds ({"ssn", "client"}); Open/Create opens them by
                // SSN and creates a return for any other SSN through the missing-return prompt.
                if (drake.contains("return_book")) {
                    const json& book = drake.at("return_book");
                    scenario.return_book = std::make_shared<dt::ReturnBook>(*scenario.drake, return_book_options_from(book));
                    for (const auto& r : book.value("returns", json::array()))
                        scenario.return_book->add_return(r.at("ssn").get<std::string>(), r.value("client", "DOE, JANE"));
                }
            }
            if (drake.contains("return")) {
                const json& ret = drake.at("return");
                std::vector<dt::MenuTab> tabs;
                for (const auto& t : ret.value("menu_tabs", json::array()))
                    tabs.push_back({t.at("aid").get<std::string>(), t.value("name", "")});
                std::vector<dt::ScreenModel> screens;
                for (const auto& s : ret.value("screens", json::array())) screens.push_back(screen_from(s));
                // "review_notes": the return's NOTE records and Preparer Notepad, with both screens.
                if (ret.contains("review_notes")) {
                    const json& seeded = ret.at("review_notes");
                    auto notes = std::make_shared<dt::ReturnNotes>();
                    const auto records = seeded.value("records", json::array());
                    for (std::size_t k = 0; k < records.size() && k < notes->records.size(); ++k) {
                        const json& r = records[k];
                        notes->records[k] = {.date = r.value("date", ""), .screen_form = r.value("screen_form", ""),
                                             .taken_by = r.value("taken_by", ""), .date_completed = r.value("date_completed", ""),
                                             .completed_by = r.value("completed_by", ""), .hold_ef = r.value("hold_ef", false),
                                             .body = r.value("body", "")};
                    }
                    notes->pad = seeded.value("pad", "");
                    notes->screen_form_max_length = seeded.value("screen_form_max_length", std::size_t{0});
                    for (auto& screen : dt::review_screens(notes)) screens.push_back(std::move(screen));
                }
                scenario.drake->open_return(ret.value("client", "DOE, JANE"), tabs, screens, ret.value("ssn", ""));
                scenario.drake->set_pickers_stuck(ret.value("pickers_stuck", false));
                scenario.drake->close_return_after_records(ret.value("closes_after_records", 0));
                scenario.multi_records = std::make_shared<dt::MultiRecordScreens>(*scenario.drake);
                for (const auto& m : ret.value("multi_record", json::array())) {
                    dt::MultiRecordModel model{.nav_aid = m.at("nav_aid").get<std::string>()};
                    model.picker_name = m.value("picker_name", model.nav_aid);
                    model.columns = m.value("columns", std::vector<std::string>{});
                    model.records = m.value("records", std::vector<dt::RecordValues>{});
                    model.next_instance_aid = m.value("next_instance_aid", "");
                    scenario.multi_records->add(std::move(model));
                }
                for (const auto& aid : ret.value("open_screens", std::vector<std::string>{}))
                    if (!scenario.drake->open_screen(aid)) return tl::unexpected(ScenarioError{"no screen opens from " + aid});
                // "open_pickers": Existing Forms Lists left up (by a run that ended without closing them).
                for (const auto& aid : ret.value("open_pickers", std::vector<std::string>{}))
                    if (!scenario.multi_records->show_picker(aid)) return tl::unexpected(ScenarioError{"no picker of " + aid});
            }
            for (const auto& d : drake.value("dialogs", json::array())) {
                const auto kind = d.at("kind").get<std::string>();
                const auto it = dialog_kinds().find(kind);
                if (it == dialog_kinds().end()) return tl::unexpected(ScenarioError{"unknown dialog kind '" + kind + "'"});
                const dt::DialogOptions options{.message = d.value("message", ""), .title = d.value("title", ""),
                                                .top_level = d.value("top_level", false)};
                // Drake raises the dialog a while into the scenario, whatever the run is doing then, and
                // the preparer closes it "closed_after_ms" after that.
                if (d.contains("shown_after_ms")) {
                    const auto closed_after = d.contains("closed_after_ms")
                                                  ? std::optional<int>(d.at("closed_after_ms").get<int>())
                                                  : std::nullopt;
                    scenario.desktop->after(
                        std::chrono::milliseconds(d.at("shown_after_ms").get<int>()),
                        [desktop = std::weak_ptr<Desktop>(scenario.desktop),
                         drake = std::weak_ptr<dt::DrakeTax>(scenario.drake), kind = it->second, options, closed_after] {
                            const auto d = desktop.lock();
                            const auto program = drake.lock();
                            if (!d || !program) return;
                            const auto shown = program->show_dialog(kind, options);
                            if (!shown || !closed_after) return;
                            d->after(std::chrono::milliseconds(*closed_after), [desktop, hwnd = shown->hwnd] {
                                const auto d = desktop.lock();
                                if (!d) return;
                                std::lock_guard lock(d->mutex());
                                if (auto window = d->window(hwnd)) d->remove(window);
                            });
                        });
                    continue;
                }
                const auto shown =
                    scenario.drake->show_dialog(it->second, options);
                // The preparer closes the dialog a while into the scenario.
                if (d.contains("closed_after_ms") && shown)
                    scenario.desktop->after(std::chrono::milliseconds(d.at("closed_after_ms").get<int>()),
                                            [desktop = std::weak_ptr<Desktop>(scenario.desktop), hwnd = shown->hwnd] {
                                                const auto d = desktop.lock();
                                                if (!d) return;
                                                std::lock_guard lock(d->mutex());
                                                if (auto window = d->window(hwnd)) d->remove(window);
                                            });
            }
            // The preparer at Drake, answering what Drake asks while the run waits.
            const json preparer = document.value("preparer", json::object());
            if (preparer.contains("required_fields_ok_after_ms"))
                scenario.drake->answer_next_required_fields_prompt(
                    std::chrono::milliseconds(preparer.at("required_fields_ok_after_ms").get<int>()));
            // Drake disables its main window while something it owns takes it over.
            if (scenario.drake->main_window())
                scenario.drake->main_window()->enabled = drake.value("main_window_enabled", true);
        }
        // Other programs' windows, frontmost (listed before Drake's): another program of Drake's family,
        // a window that belongs to no process, the Explorer shell.
        for (const auto& o : document.value("other_windows", json::array())) {
            // A dialog of another Drake (last year's, open side by side): that program's main window,
            // titled `program`, and the dialog of the kind it raises, under the other program's pid.
            if (o.contains("dialog")) {
                const auto kind = o.at("dialog").get<std::string>();
                const auto it = dialog_kinds().find(kind);
                if (it == dialog_kinds().end()) return tl::unexpected(ScenarioError{"unknown dialog kind '" + kind + "'"});
                const auto foreground = scenario.desktop->foreground();
                auto other = std::make_shared<dt::DrakeTax>(scenario.desktop, o.at("pid").get<std::uint32_t>(),
                                                            o.at("program").get<std::string>());
                other->launch();
                other->show_dialog(it->second, {.message = o.value("message", ""), .title = o.value("title", "")});
                // The preparer works in this year's Drake.
                if (foreground) scenario.desktop->set_foreground(foreground);
                scenario.other_drakes.push_back(std::move(other));
                continue;
            }
            scenario.desktop->add(nullptr, Node{.name = o.value("title", ""), .class_name = o.value("class", "Window"),
                                                .control_type = "Window", .pid = o.value("pid", 0u), .is_window = true,
                                                .visible = o.value("visible", true), .rect = {0, 0, 800, 600}});
        }
        const json f = document.value("faults", json::object());
        Faults faults;
        faults.find_all_unavailable = f.value("find_all_unavailable", false);
        faults.find_all_bad_length = f.value("find_all_bad_length", false);
        faults.substring_unsupported = f.value("substring_unsupported", false);
        faults.call_delay = std::chrono::milliseconds(f.value("call_delay_ms", 0));
        faults.find_delay = std::chrono::milliseconds(f.value("find_delay_ms", 0));
        scenario.desktop->set_faults(faults);
        // Faults of single elements, by AutomationId (the first in document order).
        for (const auto& e : f.value("elements", json::array())) {
            const auto aid = e.at("auto_id").get<std::string>();
            const auto node = scenario.desktop->find_by_auto_id(aid);
            if (!node) return tl::unexpected(ScenarioError{"no element '" + aid + "' to give a fault"});
            node->missed_by_find_first = e.value("missed_by_find_first", node->missed_by_find_first);
            node->missed_by_find = e.value("missed_by_find", node->missed_by_find);
            node->default_action_fails_after_firing =
                e.value("default_action_fails_after_firing", node->default_action_fails_after_firing);
            node->enabled = e.value("enabled", node->enabled);
            node->reads_fail = e.value("reads_fail", node->reads_fail);
            node->call_delay = std::chrono::milliseconds(e.value("call_delay_ms", 0));
        }
        if (f.value("ui_thread_blocked", false) && scenario.drake) scenario.desktop->block_ui_thread(scenario.drake->pid());
        // Drake's UI thread hangs a while into the scenario (in the middle of a run) and never answers again.
        if (f.contains("ui_thread_blocked_after_ms") && scenario.drake)
            scenario.desktop->after(std::chrono::milliseconds(f.at("ui_thread_blocked_after_ms").get<int>()),
                                    [desktop = std::weak_ptr<Desktop>(scenario.desktop), pid = scenario.drake->pid()] {
                                        if (auto d = desktop.lock()) d->block_ui_thread(pid);
                                    });
        if (document.contains("drake_documents"))
            if (auto attached = attach_documents(scenario, document.at("drake_documents")); !attached)
                return tl::unexpected(attached.error());
        attach_system(scenario, document.value("system", json::object()));
        return scenario;
    } catch (const json::exception& e) {
        return tl::unexpected(ScenarioError{std::string("invalid scenario: ") + e.what()});
    } catch (const std::invalid_argument& e) {
        return tl::unexpected(ScenarioError{std::string("invalid scenario: ") + e.what()});
    }
}

namespace {
const char* event_kind_name(Event::Kind kind) {
    switch (kind) {
        case Event::Kind::PostMessage: return "PostMessage";
        case Event::Kind::SendMessage: return "SendMessage";
        case Event::Kind::RealInput: return "RealInput";
        case Event::Kind::CursorMove: return "CursorMove";
        case Event::Kind::ForegroundChange: return "ForegroundChange";
        case Event::Kind::FocusChange: return "FocusChange";
        case Event::Kind::Invoke: return "Invoke";
        case Event::Kind::SetValue: return "SetValue";
        case Event::Kind::Toggle: return "Toggle";
        case Event::Kind::Select: return "Select";
        case Event::Kind::Expand: return "Expand";
        case Event::Kind::Collapse: return "Collapse";
        case Event::Kind::LegacySelect: return "LegacySelect";
        case Event::Kind::DefaultAction: return "DefaultAction";
        case Event::Kind::WindowClose: return "WindowClose";
        case Event::Kind::ClipboardWrite: return "ClipboardWrite";
        case Event::Kind::ShowWindow: return "ShowWindow";
        case Event::Kind::AttachThreadInput: return "AttachThreadInput";
    }
    return "Unknown";
}
}  // namespace

json scenario_report(const Scenario& scenario) {
    json records = json::object();
    if (scenario.drake) {
        std::lock_guard lock(scenario.desktop->mutex());
        for (const auto& key : scenario.drake->screen_keys()) {
            json list = json::array();
            const auto held = scenario.multi_records ? scenario.multi_records->records(key) : std::vector<dt::RecordValues>{};
            if (!held.empty()) {
                for (const auto& values : held) list.push_back({{"tab", ""}, {"values", values}});
            } else {
                for (const auto& saved : scenario.drake->records(key))
                    list.push_back({{"tab", saved.tab}, {"values", saved.values}});
            }
            if (!list.empty()) records[key] = std::move(list);
        }
    }
    json events = json::array();
    for (const auto& e : scenario.desktop->recorder().events())
        events.push_back({{"kind", event_kind_name(e.kind)}, {"hwnd", e.hwnd}, {"target", e.target}, {"msg", e.msg},
                          {"wparam", e.wparam}, {"text", e.text}});
    // The top-level windows still open, frontmost first.
    json windows = json::array();
    {
        std::lock_guard lock(scenario.desktop->mutex());
        for (const auto& w : scenario.desktop->top_level_windows())
            windows.push_back({{"hwnd", w->hwnd}, {"pid", w->pid}, {"title", w->name}, {"class", w->class_name}});
    }
    return {{"records", std::move(records)}, {"events", std::move(events)}, {"windows", std::move(windows)}};
}

tl::expected<Scenario, ScenarioError> load_scenario_file(const std::filesystem::path& path,
                                                         std::shared_ptr<lumenook::common::Clock> clock) {
    std::ifstream in(path);
    if (!in) return tl::unexpected(ScenarioError{"cannot read scenario " + path.string()});
    const json document = json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return tl::unexpected(ScenarioError{"scenario " + path.string() + " is not JSON"});
    return load_scenario(document, std::move(clock));
}

}  // namespace lumenook::simulator
