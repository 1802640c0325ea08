#include "simulator/drake_tax/returns.hpp"

#include <algorithm>
#include <cctype>

#include "simulator/ascii_text.hpp"

namespace lumenook::simulator::drake_tax {

namespace w = platform::win32;
namespace uia = platform::uia;

void DrakeTax::close_return() {
    std::lock_guard lock(desktop_->mutex());
    if (!data_entry_) return;
    auto window = data_entry_;
    data_entry_ = nullptr;
    menu_ = nullptr;
    menu_tabs_ = nullptr;
    client_text_.clear();
    screens_.clear();
    screen_keys_.clear();
    desktop_->remove(window);
    if (open_create_) open_create_->enabled = true;
}

namespace {

void remove_window(Desktop& desktop, w::HWND hwnd) {
    if (auto self = desktop.window(hwnd)) desktop.remove(self);
}

}  // namespace

struct ReturnBook::State {
    DrakeTax& drake;
    std::shared_ptr<ReturnBookOptions> options;
    std::shared_ptr<int> presses;
    std::map<std::string, std::string> returns;  // SSN digits -> "LAST, FIRST"
    std::optional<std::string> loaded;
    bool ein_answered = false;
    std::map<std::string, std::shared_ptr<ReturnNotes>> notes{};  // SSN digits -> what the return keeps

    std::shared_ptr<ReturnNotes>& notes_of(const std::string& ssn) {
        auto& held = notes[ssn];
        if (!held) held = std::make_shared<ReturnNotes>();
        return held;
    }

    Desktop& desktop() { return *drake.desktop(); }
    std::uint32_t pid() const { return drake.pid(); }

    NodePtr add(const NodePtr& parent, Node shape) {
        shape.pid = pid();
        return desktop().add(parent, std::move(shape));
    }
    NodePtr owned(const NodePtr& owner, Node shape) {
        shape.pid = pid();
        shape.owner = owner->hwnd;
        return desktop().add_owned_window(owner, std::move(shape));
    }
    NodePtr button(const NodePtr& parent, const std::string& aid, const std::string& name, std::function<void(Node&)> press,
                   bool child_window = false) {
        return add(parent, {.automation_id = aid, .name = name, .class_name = "Button", .control_type = "Button",
                            .is_window = child_window, .on_invoke = std::move(press), .default_action = "Press"});
    }
    // A Win32 prompt of this Drake answered by WM_COMMAND with one of `answers`.
    NodePtr win32_prompt(const std::string& title, const std::map<int, std::function<void()>>& answers) {
        Node shape{.name = title, .class_name = "#32770", .control_type = "Window", .pid = pid(), .is_window = true,
                   .rect = {400, 300, 880, 560}, .window_pattern = true, .modal = true};
        shape.on_message = [this, answers](Node& self, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
            if (msg != w::WM_COMMAND) return 0;
            const auto it = answers.find(static_cast<int>(wparam));
            if (it == answers.end()) return 0;
            remove_window(desktop(), self.hwnd);
            it->second();
            return 0;
        };
        return desktop().add(nullptr, std::move(shape));
    }

    void press_open_create() {
        if (options->open_create_hung) return;
        if (options->ein_name_prompt && !ein_answered) {
            win32_prompt(EIN_NAME_PROMPT_TITLE, {{2, [this] {
                                                      ein_answered = true;
                                                      show_open_create();
                                                  }}});
            return;
        }
        show_open_create();
    }

    void show_open_create() {
        auto main = drake.main_window();
        auto window = owned(main, {.automation_id = "FileOpenCreateWindow_Window", .name = "Drake 2025 - Open/Create",
                                   .class_name = "Window", .control_type = "Window", .rect = {300, 200, 900, 600},
                                   .window_pattern = true, .modal = true});
        auto box = add(window, {.automation_id = "ClearableWatermarkTextbox_TextBoxInput", .control_type = "Edit",
                                .is_window = true, .rect = {320, 260, 600, 284}, .value = ""});
        box->committed_value = "";
        // The masked box keeps the digits of what it is given.
        box->on_value_set = [raises = options->ssn_write_raises](Node& self) {
            self.value = digits_of(self.value.value_or(""));
            if (raises) throw uia::ComError(uia::E_FAIL, "the masked box raised after taking the text");
        };
        box->on_char = [](Node& self, std::uint32_t cp) {
            if (cp == 0x08) {
                self.value = "";
            } else if (cp >= '0' && cp <= '9') {
                self.value = self.value.value_or("") + static_cast<char>(cp);
            }
        };
        button(window, "FileOpenCreateWindow_ButtonOK", "OK", [this, hwnd = window->hwnd, box](Node&) {
            ++*presses;
            const auto ssn = digits_of(box->value.value_or(""));
            remove_window(desktop(), hwnd);
            after_ok(ssn);
        });
    }

    void after_ok(const std::string& ssn) {
        const bool known = returns.contains(ssn);
        const auto outcome = options->outcome.value_or(known ? OpenOutcome::DataEntry : OpenOutcome::MissingReturnPrompt);
        switch (outcome) {
            case OpenOutcome::DataEntry:
                if (known) open(ssn, /*is_new=*/false);
                else missing_prompt(ssn);
                break;
            case OpenOutcome::DataEntryLate:
                desktop().after(options->late, [this, ssn] {
                    std::lock_guard lock(desktop().mutex());
                    open(ssn, false);
                });
                break;
            case OpenOutcome::Hang:
                desktop().after(std::chrono::seconds(40), [this, ssn] {
                    std::lock_guard lock(desktop().mutex());
                    open(ssn, false);
                });
                break;
            case OpenOutcome::UpdateOptionsFirst:
                win32_prompt(UPDATE_OPTIONS_PROMPT_TITLE, {{1045, [this, ssn] { open(ssn, false); }}});
                break;
            case OpenOutcome::MissingReturnPrompt: missing_prompt(ssn); break;
            case OpenOutcome::NewReturnDirect: new_return(ssn); break;
            case OpenOutcome::BlockingDialog: drake.show_dialog(options->dialog); break;
            case OpenOutcome::WindowGone: break;
        }
    }

    void missing_prompt(const std::string& ssn) {
        auto window = owned(drake.main_window(),
                            {.automation_id = "CustomMessageBoxWindow_Window", .name = "Drake 2025", .class_name = "Window",
                             .control_type = "Window", .rect = {400, 300, 880, 560}, .window_pattern = true, .modal = true});
        add(window, {.automation_id = "CustomMessageBoxWindow_TextBlockMessage",
                     .name = "A return for this SSN does not exist. Do you want to create a new return?",
                     .control_type = "Text"});
        button(window, "CustomMessageBoxWindow_ButtonYes", "Yes", [this, ssn, hwnd = window->hwnd](Node&) {
            remove_window(desktop(), hwnd);
            new_return(ssn);
        });
        button(window, "CustomMessageBoxWindow_ButtonNo", "No",
               [this, hwnd = window->hwnd](Node&) { remove_window(desktop(), hwnd); });
    }

    void new_return(const std::string& ssn) {
        const auto& modal = options->new_return;
        auto window = owned(drake.main_window(),
                            {.automation_id = "CreateReturnWindow_Window", .name = NEW_RETURN_WINDOW_TITLE, .class_name = "Window",
                             .control_type = "Window", .rect = {350, 250, 850, 650}, .window_pattern = true, .modal = true});
        auto edit = [&](const std::string& aid, bool enabled = true) {
            return add(window, {.automation_id = aid, .control_type = "Edit", .enabled = enabled, .value = ""});
        };
        auto first = edit("CreateReturnWindow_TextBoxFirstName");
        if (modal.middle_initial_box) edit("CreateReturnWindow_TextBoxMiddleInitial");
        auto last = edit("CreateReturnWindow_TextBoxLastName");
        NodePtr verification;
        if (modal.verification_box) verification = edit("CreateReturnWindow_TextBoxSsnEntry", modal.verification_enabled);
        auto ok = button(window, "UCButtonsControl_ButtonOk", "OK", {});
        ok->enabled = false;
        const auto filled = [](const NodePtr& n) { return n && !n->value.value_or("").empty(); };
        auto refresh = [=, never = modal.ok_never_enables](Node&) {
            const bool verified = !verification || !verification->enabled || digits_of(verification->value.value_or("")) == ssn;
            ok->enabled = !never && filled(first) && filled(last) && verified;
        };
        first->on_value_set = refresh;
        last->on_value_set = refresh;
        if (verification) verification->on_value_set = refresh;
        ok->on_invoke = [this, ssn, first, last, hwnd = window->hwnd](Node&) {
            returns[ssn] = last->value.value_or("") + ", " + first->value.value_or("");
            remove_window(desktop(), hwnd);
            open(ssn, /*is_new=*/true);
        };
    }

    NodePtr open(const std::string& ssn, bool is_new) {
        std::vector<ScreenModel> screens = {{.nav_aid = FIRST_SCREEN_NAV, .tabs = {"Name and Address"}}};
        const auto& kept = notes_of(ssn);
        for (auto& screen : review_screens(kept)) screens.push_back(std::move(screen));
        auto menu = drake.open_return(returns[ssn], {}, screens, ssn.substr(0, 3) + "-" + ssn.substr(3, 2) + "-" + ssn.substr(5));
        loaded = ssn;
        wire_leaving();
        if (is_new) first_screen();
        else if (needs_reminders(*kept)) reminders();
        return menu;
    }

    // Drake's Reminders over the loaded return: the menu cannot be found and Open/Create is disabled
    // until Continue.
    NodePtr reminders() {
        auto menu = drake.menu();
        if (menu) menu->missed_by_find = true;
        drake.set_open_create_enabled(false);
        auto window = drake.show_dialog(DialogKind::Reminders);
        auto continue_button = desktop().find([](const Node& n) { return n.name == "Continue"; }, window);
        const auto closes = continue_button->on_invoke;
        continue_button->on_invoke = [closes, menu, &drake = drake](Node& self) {
            closes(self);
            if (menu) menu->missed_by_find = false;
            drake.set_open_create_enabled(true);
        };
        return window;
    }

    NodePtr first_screen() {
        auto screen = drake.open_screen(FIRST_SCREEN_NAV);
        if (!screen) return screen;
        auto cancels_left = std::make_shared<int>(options->required_prompt_cancels);
        auto prompt_up = std::make_shared<bool>(false);
        auto original = screen->on_message;
        screen->on_message = [this, original, cancels_left, prompt_up](Node& self, w::UINT msg, w::WPARAM wparam,
                                                                        w::LPARAM lparam) -> std::int64_t {
            const bool leaving = msg == w::WM_CLOSE || (msg == w::WM_KEYDOWN && wparam == static_cast<w::WPARAM>(w::VK_ESCAPE));
            if (!leaving || *cancels_left <= 0) return original(self, msg, wparam, lparam);
            if (*prompt_up) return 0;
            *prompt_up = true;
            auto prompt = drake.show_dialog(DialogKind::RequiredFields);
            const auto screen_hwnd = self.hwnd;
            auto cancelled = [this, cancels_left, prompt_up, original, screen_hwnd, hwnd = prompt->hwnd] {
                remove_window(desktop(), hwnd);
                *prompt_up = false;
                if (--*cancels_left > 0) return;
                // Cancel leaves the screen without entering anything.
                if (auto screen = desktop().window(screen_hwnd)) original(*screen, w::WM_CLOSE, 0, 0);
            };
            if (auto cancel = desktop().find_by_auto_id("2", prompt)) cancel->on_invoke = [cancelled](Node&) { cancelled(); };
            prompt->on_message = [this, cancelled](Node& p, w::UINT m, w::WPARAM wp, w::LPARAM) -> std::int64_t {
                if (m == w::WM_COMMAND && wp == w::IDCANCEL) cancelled();
                else if (m == w::WM_CLOSE || (m == w::WM_COMMAND && wp == w::IDOK)) remove_window(desktop(), p.hwnd);
                return 0;
            };
            return 0;
        };
        return screen;
    }

    void wire_leaving() {
        auto window = drake.data_entry_window();
        auto exit = desktop().find_by_auto_id("mnuIcon_Exit", window);
        if (exit && options->exit_missing) desktop().remove(exit);
        else if (exit) exit->on_invoke = [this](Node&) { leave(); };
        window->on_message = [this](Node&, w::UINT msg, w::WPARAM, w::LPARAM) -> std::int64_t {
            if (msg == w::WM_CLOSE) leave();
            return 0;
        };
    }

    void leave() {
        if (options->exit_ignored) return;
        if (options->calculation_results == CalculationResults::None) return finish_leaving();
        NodePtr dialog;
        if (options->calculation_results == CalculationResults::TopLevel) {
            dialog = owned(drake.main_window(), {.name = "DRAKE 2025 - CALCULATION RESULTS", .class_name = "#32770",
                                                 .control_type = "Window", .rect = {400, 300, 880, 560}, .window_pattern = true});
        } else {
            dialog = add(drake.main_window(), {.name = "Calculation Results", .class_name = "#32770", .control_type = "Window",
                                               .is_window = true, .rect = {400, 300, 880, 560}, .window_pattern = true});
        }
        button(dialog, "1001", "Continue", [this, hwnd = dialog->hwnd](Node&) {
            remove_window(desktop(), hwnd);
            finish_leaving();
        }, /*child_window=*/true);
    }

    void finish_leaving() {
        loaded.reset();
        drake.close_return();
    }
};

ReturnBook::ReturnBook(DrakeTax& drake, ReturnBookOptions options)
    : options_(std::make_shared<ReturnBookOptions>(std::move(options))), presses_(std::make_shared<int>(0)) {
    state_ = std::make_shared<State>(State{drake, options_, presses_, {}, std::nullopt, false, {}});
    std::lock_guard lock(drake.desktop()->mutex());
    if (!drake.main_window()) drake.launch();
    auto state = state_;
    auto button = drake.open_create_button();
    button->on_invoke = [state, raises = options_->open_create_invoke_raises](Node&) {
        state->press_open_create();
        if (raises) throw uia::ComError(uia::E_FAIL, "Invoke raised after pressing");
    };
}

void ReturnBook::add_return(const std::string& ssn_digits, const std::string& client_label) {
    std::lock_guard lock(state_->desktop().mutex());
    state_->returns[ssn_digits] = client_label;
}

bool ReturnBook::has_return(const std::string& ssn_digits) const {
    std::lock_guard lock(state_->desktop().mutex());
    return state_->returns.contains(ssn_digits);
}

std::optional<std::string> ReturnBook::loaded_ssn() const {
    std::lock_guard lock(state_->desktop().mutex());
    return state_->drake.data_entry_window() ? state_->loaded : std::nullopt;
}

NodePtr ReturnBook::open_by_hand(const std::string& ssn_digits) {
    std::lock_guard lock(state_->desktop().mutex());
    return state_->open(ssn_digits, /*is_new=*/false);
}

NodePtr ReturnBook::open_first_screen() {
    std::lock_guard lock(state_->desktop().mutex());
    return state_->first_screen();
}

NodePtr ReturnBook::show_reminders() {
    std::lock_guard lock(state_->desktop().mutex());
    return state_->reminders();
}

void ReturnBook::seed_notes(const std::string& ssn_digits, ReturnNotes notes) {
    std::lock_guard lock(state_->desktop().mutex());
    *state_->notes_of(ssn_digits) = std::move(notes);
}

ReturnNotes ReturnBook::notes(const std::string& ssn_digits) const {
    std::lock_guard lock(state_->desktop().mutex());
    return *state_->notes_of(ssn_digits);
}

NodePtr show_ein_name_prompt(DrakeTax& drake) {
    auto desktop = drake.desktop();
    std::lock_guard lock(desktop->mutex());
    Node shape{.name = EIN_NAME_PROMPT_TITLE, .class_name = "#32770", .control_type = "Window", .pid = drake.pid(),
               .is_window = true, .rect = {400, 300, 880, 560}, .window_pattern = true, .modal = true};
    shape.on_message = [desktop](Node& self, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
        if (msg == w::WM_COMMAND && (wparam == 2 || wparam == 6)) remove_window(*desktop, self.hwnd);
        return 0;
    };
    return desktop->add(nullptr, std::move(shape));
}

}  // namespace lumenook::simulator::drake_tax
