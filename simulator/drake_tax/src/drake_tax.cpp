#include "simulator/drake_tax/drake_tax.hpp"

#include <algorithm>

#include "controls.hpp"

namespace lumenook::simulator::drake_tax {

namespace w = platform::win32;
namespace uia = platform::uia;

DrakeTax::DrakeTax(std::shared_ptr<Desktop> desktop, std::uint32_t pid, std::string main_title)
    : desktop_(std::move(desktop)), pid_(pid), main_title_(std::move(main_title)) {}

NodePtr DrakeTax::add(const NodePtr& parent, Node shape) {
    shape.pid = pid_;
    return desktop_->add(parent, std::move(shape));
}

NodePtr DrakeTax::button(const NodePtr& parent, const std::string& auto_id, const std::string& name, bool child_window) {
    return add(parent, {.automation_id = auto_id, .name = name, .class_name = "Button", .control_type = "Button",
                        .is_window = child_window, .on_invoke = [](Node&) {}, .default_action = "Press"});
}

NodePtr DrakeTax::text(const NodePtr& parent, const std::string& auto_id, const std::string& body, const char* type,
                       bool child_window) {
    Node shape{.automation_id = auto_id, .name = body, .control_type = type, .is_window = child_window};
    if (std::string(type) == "Document") shape.value = body;
    return add(parent, std::move(shape));
}

NodePtr DrakeTax::launch() {
    std::lock_guard lock(desktop_->mutex());
    main_ = add(nullptr, {.automation_id = "MainWindow_Window", .name = main_title_, .class_name = "Window",
                          .control_type = "Window", .is_window = true, .rect = {0, 0, 1280, 900}, .window_pattern = true});
    auto toolbar = add(main_, {.automation_id = "MainWindow_ToolBar", .control_type = "ToolBar"});
    auto open_create = button(toolbar, "MainWindow_ButtonFileOpen", "Open/Create");
    open_create_ = open_create;
    button(toolbar, "MainWindow_ButtonToolsDocs", "Documents");
    // The client tree: Drake's FindFirst misses it, a scan of the descendants finds it.
    add(main_, {.automation_id = "FrmTreeView", .name = "Clients", .control_type = "Tree", .missed_by_find_first = true});
    open_create->on_invoke = [this](Node&) {
        // Open/Create is a top-level window owned by the shell; it sits under the shell in the raw
        // tree but no search of the shell's descendants reaches it.
        auto window = desktop_->add_owned_window(
            main_, {.automation_id = "FileOpenCreateWindow_Window", .name = "Open/Create a Return", .class_name = "Window",
                    .control_type = "Window", .pid = pid_, .rect = {300, 200, 900, 600}, .window_pattern = true,
                    .missed_by_find = true});
        button(window, "FileOpenCreateWindow_ButtonOK", "OK");
    };
    add(nullptr, {.class_name = HIDDEN_WINDOW_CLASS, .control_type = "Pane", .is_window = true, .visible = false});
    desktop_->set_foreground(main_->hwnd);
    return main_;
}

NodePtr DrakeTax::launch_signed_out() {
    std::lock_guard lock(desktop_->mutex());
    main_ = add(nullptr, {.automation_id = "LoginWindow_Window", .name = SIGN_IN_TITLE, .class_name = "Window",
                          .control_type = "Window", .is_window = true, .rect = {400, 250, 880, 650}, .window_pattern = true});
    add(main_, {.automation_id = "LoginWindow_TextBoxUser", .control_type = "Edit", .value = ""});
    add(main_, {.automation_id = "LoginWindow_TextBoxPassword", .control_type = "Edit", .value = ""});
    button(main_, "LoginWindow_ButtonLogin", "Login");
    add(nullptr, {.class_name = HIDDEN_WINDOW_CLASS, .control_type = "Pane", .is_window = true, .visible = false});
    desktop_->set_foreground(main_->hwnd);
    return main_;
}

void DrakeTax::set_open_create_enabled(bool enabled) {
    std::lock_guard lock(desktop_->mutex());
    if (open_create_) open_create_->enabled = enabled;
}

NodePtr DrakeTax::open_return(const std::string& client_label, const std::vector<MenuTab>& tabs,
                              const std::vector<ScreenModel>& screens, const std::string& ssn) {
    std::lock_guard lock(desktop_->mutex());
    if (!main_) launch();
    client_text_ = ssn.empty() ? std::string{} : client_label + " " + ssn;
    // The Data Entry window is owned by the main window: a top-level window for Win32, shown under the
    // main window by UI Automation.
    data_entry_ = desktop_->add_owned_window(
        main_, {.name = std::string(DATA_ENTRY_TITLE) + " (" + (ssn.empty() ? client_label : client_text_) + ")",
                .class_name = "Window", .control_type = "Window", .pid = pid_, .rect = {0, 0, 1280, 960},
                .window_pattern = true});
    auto toolbar = add(data_entry_, {.automation_id = "DataEntry_ToolBar", .control_type = "ToolBar"});
    button(toolbar, "mnuIcon_Exit", "Exit");
    add(toolbar, {.automation_id = "mnuIcon_Print", .name = "Print", .control_type = "SplitButton", .on_invoke = [](Node&) {}});
    menu_ = add(data_entry_, {.automation_id = "menuScreenWindow",
                              .name = client_text_.empty() ? std::string("Data Entry Menu") : client_text_,
                              .class_name = "Window", .control_type = "Window", .is_window = true,
                              .rect = {0, 60, 1280, 900}});
    menu_tabs_ = add(menu_, {.automation_id = "menuTabControl", .control_type = "Tab", .selection_container = true});
    const std::vector<MenuTab> all_tabs = tabs.empty() ? std::vector<MenuTab>{{"NEWTAB_PER_0", "General"}} : tabs;
    for (std::size_t i = 0; i < all_tabs.size(); ++i) {
        // The tab headers sit in a row along the top of the menu, where a click lands on them.
        const int left = static_cast<int>(i) * 110;
        auto item = add(menu_tabs_, {.automation_id = all_tabs[i].aid, .name = all_tabs[i].name, .control_type = "TabItem",
                                     .rect = {left, 60, left + 100, 84}, .selection_item = true,
                                     .selected = i == 0, .select_fails = all_tabs[i].select_fails});
        add(item, {.automation_id = all_tabs[i].aid + "_Panel", .control_type = "Pane", .offscreen = i != 0});
        // The shown panel follows the selected tab.
        item->on_select = [this](Node& selected) {
            for (const auto& tab : menu_tabs_->children)
                for (const auto& panel : tab->children) panel->offscreen = tab.get() != &selected;
        };
        item->on_click = [this](Node& clicked) {
            for (const auto& tab : menu_tabs_->children) tab->selected = tab.get() == &clicked;
            clicked.on_select(clicked);
        };
    }
    screens_ = screens;
    for (const auto& screen : screens) {
        auto tab = desktop_->find_by_auto_id(screen.tab_aid + "_Panel", menu_tabs_);
        if (!tab) continue;
        auto nav = button(tab, screen.nav_aid, screen.button_name.empty() ? screen.nav_aid : screen.button_name);
        nav->on_invoke = [this, screen](Node&) { press_screen_button(screen); };
    }
    return menu_;
}

// Screen layout: one control per row, its label on the left.
constexpr int kRowTop = 40;
constexpr int kRowHeight = 30;
constexpr int kInputHeight = 22;
constexpr int kLabelLeft = 20;
constexpr int kInputLeft = 220;
constexpr int kInputWidth = 160;

NodePtr DrakeTax::add_control(const NodePtr& screen, const ScreenModel& model, const ControlModel& c, int row) {
    const int top = screen->rect.top + kRowTop + row * kRowHeight;
    const platform::win32::Rect input_rect{screen->rect.left + kInputLeft, top, screen->rect.left + kInputLeft + kInputWidth,
                                           top + kInputHeight};
    const bool current = !model.current_field.empty() && model.current_field == c.auto_id;
    if (!c.label.empty()) {
        add(screen, {.automation_id = "lbl_" + c.auto_id, .name = c.label, .control_type = "Text",
                     .rect = {screen->rect.left + kLabelLeft, top, screen->rect.left + kLabelLeft + 180, top + kInputHeight},
                     .fill = current ? model.colours.current : model.colours.window});
    }
    Node shape{.automation_id = c.auto_id, .name = c.name, .control_type = c.control_type, .enabled = c.enabled,
               .rect = input_rect};
    shape.fill = current ? model.colours.current : c.required ? model.colours.required : model.colours.input;
    if (c.control_type == "Edit" || c.control_type == "Spinner") {
        shape.class_name = "TextBox";
        const auto stored = drake_format(c.format, c.value).value_or(c.value);
        shape.committed_value = stored;
        shape.value = stored.empty() && c.format == Format::Date ? "__/__/____" : stored;
    } else if (c.control_type == "ComboBox") {
        shape.value = c.value;
        shape.committed_value = c.value;
        shape.expand_state = uia::ExpandCollapseState::Collapsed;
        shape.selection_container = true;
    } else if (c.control_type == "CheckBox") {
        shape.toggle = c.value == "1" ? uia::ToggleState::On : uia::ToggleState::Off;
        shape.default_action = "Check";
    } else if (c.control_type == "RadioButton") {
        shape.selection_item = true;
        shape.selected = c.value == "1";
        shape.default_action = "Select";
    } else if (c.control_type == "Button") {
        shape.class_name = "Button";
        shape.default_action = "Press";
        shape.on_invoke = [this, opens = c.opens, parent = std::weak_ptr<Node>(screen)](Node&) {
            if (auto owner = parent.lock(); owner && !opens.empty()) open_screen(opens, owner);
        };
    }
    auto node = add(screen, std::move(shape));
    if (c.control_type == "ComboBox") {
        // The edit part carries the control's own text; it comes first among the children.
        add(node, {.automation_id = "PART_EditableTextBox", .name = c.value, .control_type = "Edit",
                   .enabled = c.enabled, .value = c.value});
    }
    for (const auto& item : c.items) {
        const auto open = item.find('[');
        const auto comma = item.find(',');
        const bool current_item = !c.value.empty() && open == 0 && comma != std::string::npos
                                      ? item.substr(1, comma - 1) == c.value
                                      : item == c.value;
        add(node, {.name = item, .control_type = "ListItem", .selection_item = true, .selected = current_item,
                   .blocks_under_modal = true});
    }
    return node;
}

NodePtr DrakeTax::open_screen(const std::string& nav_aid, const NodePtr& owner) {
    std::lock_guard lock(desktop_->mutex());
    const auto found = std::find_if(screens_.begin(), screens_.end(), [&](const ScreenModel& s) { return s.nav_aid == nav_aid; });
    if (found == screens_.end() || !menu_) return nullptr;
    // With grid data entry off a grid screen is its detail page.
    ScreenModel shown = *found;
    if (shown.controls_at_open) shown.controls = shown.controls_at_open();
    if (shown.grid && !grid_data_entry_) {
        shown.controls.insert(shown.controls.end(), shown.grid->detail.begin(), shown.grid->detail.end());
        shown.grid.reset();
    }
    const ScreenModel* it = &shown;
    std::string caption = std::string(DATA_ENTRY_TITLE) + " - " + (it->tabs.empty() ? nav_aid : it->tabs.front());
    if (!client_text_.empty()) caption += " (" + client_text_ + ")";
    auto screen = add(menu_, {.automation_id = "TaxScreenWindow_Window", .name = caption, .class_name = "Window",
                              .control_type = "Window", .is_window = true, .owner = owner ? owner->hwnd : 0,
                              .rect = {20, 100, 1200, 880}, .window_pattern = true});
    screen->background = it->colours.window;
    screen_keys_[screen->hwnd] = it->nav_aid;
    auto state = controls::make_screen_state(desktop_, [this](const std::string& message) {
        show_dialog(DialogKind::DataEntryHelp, {.message = message});
    });
    // The required-fields prompt this screen raised, while it is up: its modal loop holds the screen,
    // which then takes neither ESC nor WM_CLOSE.
    auto asking = std::make_shared<w::HWND>(0);
    screen->on_message = [this, state, asking, model = *it](Node& window, w::UINT msg, w::WPARAM wparam,
                                                            w::LPARAM) -> std::int64_t {
        if (*asking != 0 && desktop_->window(*asking)) return 0;
        if (close_fault_struck_.count(window.hwnd)) return 0;
        const bool ignores_escape = model.ignores_escape;
        const bool escape = msg == w::WM_KEYDOWN && wparam == static_cast<w::WPARAM>(w::VK_ESCAPE);
        // An owner takes no input while a screen it owns is still open.
        const auto hwnd = window.hwnd;
        const bool owns_open_screen = desktop_->find([hwnd](const Node& n) { return n.is_window && n.owner == hwnd; }) != nullptr;
        if (msg == w::WM_CLOSE || (escape && !ignores_escape && !owns_open_screen)) {
            if (model.close_fault_at > 0 && ++close_requests_[model.nav_aid] == model.close_fault_at) {
                close_fault_struck_.insert(hwnd);
                if (model.close_hangs) desktop_->block_ui_thread(pid_);
                if (model.close_dialog) show_dialog(*model.close_dialog);
                return 0;
            }
            // Closing takes the focus from the control that holds it, which stores what it shows.
            const auto focused = desktop_->focused();
            for (auto n = focused; n; n = n->parent.lock()) {
                if (n.get() != &window) continue;
                if (focused->on_focus_lost) focused->on_focus_lost(*focused);
                break;
            }
            // ESC on a screen with an empty required field asks first: OK stays on the screen, Cancel
            // leaves it and keeps what was typed. A posted WM_CLOSE tears the screen down unasked.
            if (escape && has_empty_required_field(window, model)) {
                *asking = show_dialog(DialogKind::RequiredFields,
                                      {.on_cancel = [this, hwnd, model] { close_and_save(hwnd, model); }})->hwnd;
                if (preparer_ok_after_) {
                    desktop_->after(*preparer_ok_after_, [desktop = desktop_, prompt = *asking] {
                        std::lock_guard lock(desktop->mutex());
                        if (auto window = desktop->window(prompt)) desktop->remove(window);
                    });
                    preparer_ok_after_.reset();
                }
                return 0;
            }
            close_and_save(hwnd, model);
        }
        return 0;
    };
    auto tabs = add(screen, {.automation_id = "taxTabControl", .control_type = "Tab", .selection_container = true});
    for (std::size_t i = 0; i < it->tabs.size(); ++i) {
        const std::string aid = i < it->tab_aids.size() ? it->tab_aids[i] : std::string{};
        const int left = screen->rect.left + 10 + static_cast<int>(i) * 130;
        auto tab = add(tabs, {.automation_id = aid, .name = it->tabs[i], .control_type = "TabItem",
                              .rect = {left, screen->rect.top + 8, left + 120, screen->rect.top + 32},
                              .selection_item = true, .selected = i == 0,
                              .select_fails = !aid.empty() && aid == it->tab_refusing_select});
        // A real click selects the tab whatever its SelectionItem pattern does.
        tab->on_click = [](Node& clicked) {
            if (auto strip = clicked.parent.lock())
                for (const auto& sibling : strip->children) sibling->selected = false;
            clicked.selected = true;
        };
    }
    for (std::size_t i = 0; i < it->controls.size(); ++i)
        controls::attach(state, add_control(screen, *it, it->controls[i], static_cast<int>(i)), it->controls[i]);
    controls::apply_enable_rules(*state);
    add_list_controls(screen, *it);
    if (it->grid) add_grid(screen, *it->grid);
    return screen;
}

void DrakeTax::answer_next_required_fields_prompt(lumenook::common::Duration after) {
    std::lock_guard lock(desktop_->mutex());
    preparer_ok_after_ = after;
}

NodePtr DrakeTax::show_picker(const std::string& screen_name, bool hidden_from_win32) {
    std::lock_guard lock(desktop_->mutex());
    if (!menu_) return nullptr;
    Node shape{.automation_id = "MultiInstanceSelectionWindow_Window", .name = "Existing Forms List - " + screen_name,
               .class_name = "Window", .control_type = "Window", .pid = pid_, .owner = data_entry_->hwnd,
               .rect = {300, 200, 900, 600}, .window_pattern = true, .modal = true};
    shape.on_message = [this, stuck = pickers_stuck_](Node& window, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
        const bool escape = msg == w::WM_KEYDOWN && wparam == static_cast<w::WPARAM>(w::VK_ESCAPE);
        if (!stuck && (msg == w::WM_CLOSE || escape))
            if (auto self = desktop_->window(window.hwnd)) desktop_->remove(self);
        return 0;
    };
    NodePtr window;
    if (hidden_from_win32) {
        shape.is_window = true;
        shape.owner = 0;
        window = add(menu_, std::move(shape));
    } else {
        window = desktop_->add_owned_window(data_entry_, std::move(shape));
    }
    add(window, {.automation_id = "MultiInstanceDataGrid", .control_type = "DataGrid"});
    button(window, "MultiInstanceSelectionWindow_ButtonOpen", "Open");
    button(window, "MultiInstanceSelectionWindow_ButtonCancel", "Cancel");
    return window;
}

void DrakeTax::set_pickers_stuck(bool stuck) {
    std::lock_guard lock(desktop_->mutex());
    pickers_stuck_ = stuck;
}

bool DrakeTax::pickers_stuck() const {
    std::lock_guard lock(desktop_->mutex());
    return pickers_stuck_;
}

std::optional<std::string> DrakeTax::stored_value(const std::string& auto_id, const NodePtr& screen) const {
    std::lock_guard lock(desktop_->mutex());
    const auto node = desktop_->find(
        [&](const Node& n) { return n.automation_id == auto_id && n.control_type != "Text" && !n.dead; }, screen);
    if (!node) return std::nullopt;
    return controls::stored_text(*node);
}

NodePtr DrakeTax::dialog_window(const std::string& title, const std::string& class_name, const std::string& auto_id,
                                bool top_level) {
    auto owner = data_entry_ ? data_entry_ : main_ ? main_ : launch();
    Node shape{.automation_id = auto_id, .name = title, .class_name = class_name, .control_type = "Window", .pid = pid_,
              .owner = owner->hwnd, .rect = {400, 300, 880, 560}, .window_pattern = true, .modal = true};
    // A modal dialog closes on WM_CLOSE and on its Win32 OK/Cancel commands.
    shape.on_message = [this](Node& window, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
        const bool command = msg == w::WM_COMMAND && (wparam == w::IDOK || wparam == w::IDCANCEL);
        if (msg == w::WM_CLOSE || command)
            if (auto self = desktop_->window(window.hwnd)) desktop_->remove(self);
        return 0;
    };
    if (top_level) {
        shape.is_window = true;
        return desktop_->add(nullptr, std::move(shape));
    }
    return desktop_->add_owned_window(owner, std::move(shape));
}

bool DrakeTax::close_will_fail(const Node& window) const {
    if (close_fault_struck_.count(window.hwnd)) return true;
    const auto key = screen_keys_.find(window.hwnd);
    if (key == screen_keys_.end()) return false;
    const auto model = std::find_if(screens_.begin(), screens_.end(), [&](const ScreenModel& s) { return s.nav_aid == key->second; });
    if (model == screens_.end() || model->close_fault_at == 0) return false;
    const auto asked = close_requests_.find(key->second);
    return (asked == close_requests_.end() ? 0 : asked->second) + 1 == model->close_fault_at;
}

NodePtr DrakeTax::show_dialog(DialogKind kind, const DialogOptions& options) {
    std::lock_guard lock(desktop_->mutex());
    const auto title_or = [&](const char* fallback) { return options.title.empty() ? std::string(fallback) : options.title; };
    const auto message_or = [&](const char* fallback) {
        return options.message.empty() ? std::string(fallback) : options.message;
    };
    NodePtr window;
    int buttons = 0;
    // Buttons sit in a row along the bottom edge, each 80 x 28 px.
    auto placed = [&](const NodePtr& b) {
        const auto& r = window->rect;
        const int left = r.left + 20 + 90 * buttons++;
        b->rect = {left, r.bottom - 40, left + 80, r.bottom - 12};
        return b;
    };
    auto push = [&](const std::string& aid, const std::string& name, bool child_window = false) {
        return placed(button(window, aid, name, child_window));
    };
    auto close_window = [this](w::HWND hwnd) {
        if (auto self = desktop_->window(hwnd)) desktop_->remove(self);
    };
    auto closes = [&](const NodePtr& b) {
        b->on_invoke = [close_window, hwnd = window->hwnd](Node&) { close_window(hwnd); };
    };
    auto message_box = [&](const char* fallback_title, bool send_button) {
        window = dialog_window(title_or(fallback_title), "Window", "CustomMessageBoxWindow_Window", options.top_level);
        text(window, "CustomMessageBoxWindow_TextBlockMessage", message_or("The SSN entered could not be verified."));
        closes(push("CustomMessageBoxWindow_ButtonOK", "OK"));
        if (send_button) push("CustomMessageBoxWindow_ButtonSendException", "Send Error");
    };
    // A Win32 prompt: its static text and buttons are child windows with texts of their own.
    auto win32_prompt = [&](const std::string& prompt_title, const char* fallback_text, bool with_text = true) {
        window = dialog_window(prompt_title, "#32770", "", options.top_level);
        if (with_text) text(window, "65535", message_or(fallback_text), "Text", /*child_window=*/true);
        closes(push("1", "OK", /*child_window=*/true));
        auto cancel = push("2", "Cancel", /*child_window=*/true);
        closes(cancel);
        if (options.on_cancel) {
            const auto cancelled = [close_window, on_cancel = options.on_cancel](w::HWND hwnd) {
                close_window(hwnd);
                on_cancel();
            };
            cancel->on_invoke = [cancelled, hwnd = window->hwnd](Node&) { cancelled(hwnd); };
            window->on_message = [cancelled, close_window](Node& self, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
                if (msg == w::WM_COMMAND && wparam == w::IDCANCEL) cancelled(self.hwnd);
                else if (msg == w::WM_CLOSE || (msg == w::WM_COMMAND && wparam == w::IDOK)) close_window(self.hwnd);
                return 0;
            };
        }
        if (options.ignores_first_cancel) {
            auto swallowed = std::make_shared<bool>(false);
            cancel->on_invoke = [close_window, swallowed, hwnd = window->hwnd](Node&) {
                if (!*swallowed) {
                    *swallowed = true;
                    return;
                }
                close_window(hwnd);
            };
            window->on_message = [close_window, swallowed](Node& self, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
                if (msg == w::WM_COMMAND && wparam == w::IDCANCEL && !*swallowed) {
                    *swallowed = true;
                    return 0;
                }
                if (msg == w::WM_CLOSE || (msg == w::WM_COMMAND && (wparam == w::IDOK || wparam == w::IDCANCEL)))
                    close_window(self.hwnd);
                return 0;
            };
        }
    };
    auto help = [&](bool copy_button) {
        window = dialog_window(title_or("Drake 2025 - Data Entry - Help"), "Window", "", options.top_level);
        auto body = text(window, "richTextBox", message_or("The date entered is not valid. Enter the date as MMDDYYYY."),
                         "Document", /*child_window=*/true);
        body->reads_fail = options.body_reads_fail;
        closes(push("btnOk", "OK", /*child_window=*/true));
        if (copy_button) push("btnCopy", "Copy", /*child_window=*/true);
        push("btnPrint", "Print", /*child_window=*/true);
    };
    auto reminders = [&](const char* body) {
        window = dialog_window(title_or(DATA_ENTRY_TITLE), "Window", "", options.top_level);
        text(window, "richTextBox", message_or(body), "Document");
        closes(push("", "Continue"));
        push("", "Print");
    };
    switch (kind) {
        case DialogKind::SecurityLock:
            window = dialog_window(title_or("Drake 2025 Tax Security"), "Window", "", options.top_level);
            text(window, "lblPrompt", message_or("Enter your password to continue."));
            push("btnLogin", "Login");
            break;
        case DialogKind::SecuritySettingsDecoy:
            window = dialog_window(title_or("Drake 2025 Security Settings"), "Window", "", options.top_level);
            push("btnLogin", "Login");
            break;
        case DialogKind::RequiredFields:
            win32_prompt(title_or(DATA_ENTRY_TITLE),
                         "There are fields on this screen that must contain data before the return can be e-filed. "
                         "Choose OK to stay on the screen, or Cancel to leave it.");
            break;
        case DialogKind::DataEntryQuestionDecoy:
            win32_prompt(title_or(DATA_ENTRY_TITLE), "Do you want to save the changes to this screen?");
            break;
        case DialogKind::DataEntryHelp: help(true); break;
        case DialogKind::HelpWithoutCopyDecoy: help(false); break;
        case DialogKind::ApplicationError: message_box("Drake 2025 - Application Error", true); break;
        case DialogKind::SendButtonWithoutTitleDecoy: message_box("Drake 2025", true); break;
        case DialogKind::ValidationMessage: message_box("Drake 2025", false); break;
        case DialogKind::NewReturnStalled:
            window = dialog_window(title_or("Drake 2025 - New Return"), "Window", "CreateReturnWindow_Window", options.top_level);
            add(window, {.automation_id = "CreateReturnWindow_TextBoxSsnEntry", .control_type = "Edit", .value = ""});
            add(window, {.automation_id = "CreateReturnWindow_TextBoxLastName", .control_type = "Edit", .value = ""});
            push("CreateReturnWindow_ButtonOK", "OK");
            break;
        case DialogKind::Reminders: reminders("Reminders:\nCall the client about the missing 1099-R."); break;
        case DialogKind::RemindersWithoutTextDecoy: reminders("Notes:\nCall the client about the missing 1099-R."); break;
        case DialogKind::UnknownModal: win32_prompt(title_or("Drake 2025"), "The printer is not available."); break;
        case DialogKind::UntitledOkCancelDecoy: win32_prompt(title_or(""), "", /*with_text=*/false); break;
        case DialogKind::TaxScreenShapedDecoy:
            window = dialog_window(title_or(DATA_ENTRY_TITLE), "#32770", "TaxScreenWindow_Window", options.top_level);
            text(window, "65535", message_or("Screen 1"), "Text", /*child_window=*/true);
            push("1", "OK", /*child_window=*/true);
            push("2", "Cancel", /*child_window=*/true);
            break;
        case DialogKind::InstancePickerDecoy:
            window = dialog_window(title_or("Existing Forms List"), "Window", "MultiInstanceSelectionWindow_Window",
                                   options.top_level);
            add(window, {.automation_id = "MultiInstanceDataGrid", .control_type = "DataGrid"});
            push("MultiInstanceSelectionWindow_ButtonOpen", "Open");
            push("", "OK");
            push("", "Cancel");
            break;
        case DialogKind::WindowWithWin32ButtonsDecoy:
            window = dialog_window(title_or("Drake 2025 - Print"), "Window", "", options.top_level);
            push("1", "Yes");
            push("2", "No");
            break;
    }
    return window;
}

}  // namespace lumenook::simulator::drake_tax
