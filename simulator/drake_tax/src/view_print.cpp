#include "simulator/drake_tax/view_print.hpp"

#include <algorithm>
#include <fstream>

namespace lumenook::simulator::drake_tax {

namespace w = platform::win32;

COLORREF page_pixel(int seed, int x, int y) {
    return w::RGB((x * 7 + seed * 31) & 0xFF, (y * 5 + seed * 17) & 0xFF, ((x + y) / 8 + seed * 53) & 0xFF);
}

namespace {
constexpr w::Rect kWindowRect{40, 40, 1000, 760};
constexpr int kPaneLeft = 300;
constexpr int kPaneTop = 110;
constexpr int kToolbarButton = 24;
constexpr int kMagnifier = 4;  // the page toolbar's fifth button
const PreviewPage kBlankPage{.item = "", .width = 400, .height = 520, .solid = w::RGB(255, 255, 255)};
const std::vector<std::string> kZoomLevels = {"50%", "75%", "100%", "150%", "200%"};
}  // namespace

struct ViewPrint::State : std::enable_shared_from_this<State> {
    std::shared_ptr<Desktop> desktop;
    std::uint32_t pid = 0;
    NodePtr main;
    ViewPrintModel model;
    ViewPrintLog log;
    NodePtr window, pane, page_toolbar;
    std::vector<NodePtr> menus;
    std::string shown_item;
    std::string zoom;           // chosen in the menu
    std::string rendered_zoom;  // what the pane shows
    bool select_all = false;

    const PreviewPage& page() const {
        for (const auto& p : model.pages)
            if (p.item == shown_item) return p;
        return kBlankPage;
    }
    int scale() const { return rendered_zoom == "200%" ? 1 : 2; }
    std::pair<int, int> page_size() const { return {page().width / scale(), page().height / scale()}; }
    std::pair<int, int> client_size() const {
        return {model.pane_width - SCROLL_BAR_SIZE, model.pane_height - SCROLL_BAR_SIZE};
    }

    // A new page or zoom: the bars span the page as shown and go back to the top left.
    void render() {
        if (!pane) return;
        const auto [pw, ph] = page_size();
        const auto [cw, ch] = client_size();
        pane->scroll[w::SB_HORZ] = w::ScrollInfo{.nMin = 0, .nMax = pw - 1, .nPage = static_cast<w::UINT>(cw)};
        pane->scroll[w::SB_VERT] = w::ScrollInfo{.nMin = 0, .nMax = ph - 1, .nPage = static_cast<w::UINT>(ch)};
    }

    COLORREF paint(int x, int y) const {
        const auto [cw, ch] = client_size();
        if (x >= cw || y >= ch) return SCROLL_BAR_COLOUR;
        const int px = x + pane->scroll[w::SB_HORZ]->nPos;
        const int py = y + pane->scroll[w::SB_VERT]->nPos;
        const auto [pw, ph] = page_size();
        if (px >= pw || py >= ph) return PANE_BACKGROUND;
        const auto& p = page();
        if (p.solid) return *p.solid;
        const int sx = px * scale();
        const int sy = py * scale();
        if (!p.pixels.empty()) return p.pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(sx)];
        return page_pixel(p.seed, sx, sy);
    }

    // Only page steps and Home move the pane; jumps to a position are ignored.
    void scroll(int bar, int request) {
        auto& info = *pane->scroll[static_cast<std::size_t>(bar)];
        const int last = std::max(info.nMin, info.nMax - static_cast<int>(info.nPage) + 1);
        if (request == w::SB_TOP) info.nPos = info.nMin;
        if (request == w::SB_PAGEDOWN && model.stuck_bar != bar) info.nPos = std::min(info.nPos + static_cast<int>(info.nPage), last);
    }

    NodePtr add(const NodePtr& parent, Node shape) {
        shape.pid = pid;
        return desktop->add(parent, std::move(shape));
    }
    std::weak_ptr<State> weak() { return weak_from_this(); }
    template <class F>
    auto guarded(F f) {
        return [self = weak(), f](auto&&... args) {
            if (auto s = self.lock()) return f(*s, std::forward<decltype(args)>(args)...);
            return decltype(f(std::declval<State&>(), std::forward<decltype(args)>(args)...))();
        };
    }

    NodePtr open();
    void close();
    void close_menus();
    void open_zoom_menu();
    void open_zoom_submenu();
    void open_print_dialog();
    void confirm_print(const NodePtr& dialog);
    void open_save_dialog();
    void save(const NodePtr& dialog, const NodePtr& box);
    void write_pdf(const std::filesystem::path& path);
};

NodePtr ViewPrint::State::open() {
    std::lock_guard lock(desktop->mutex());
    if (window && !window->dead) return window;
    ++log.opened;
    rendered_zoom = zoom;
    shown_item.clear();
    window = desktop->add_owned_window(main, {.automation_id = "", .name = VIEW_PRINT_TITLE, .class_name = "#32770",
                                              .control_type = "Window", .pid = pid, .rect = kWindowRect,
                                              .window_pattern = true});
    window->on_message = guarded([](State& s, Node&, w::UINT msg, w::WPARAM, w::LPARAM) -> std::int64_t {
        if (msg == w::WM_CANCELMODE) s.close_menus();
        if (msg == w::WM_CLOSE) s.close();
        return 0;
    });
    auto toolbar = add(window, {.automation_id = "ViewPrintToolbar", .control_type = "ToolBar"});
    add(toolbar, {.name = "Print", .class_name = "Button", .control_type = "SplitButton",
                  .on_invoke = guarded([](State& s, Node&) { s.open_print_dialog(); })});
    add(toolbar, {.name = "Exit", .class_name = "Button", .control_type = "Button",
                  .on_invoke = guarded([](State& s, Node&) { s.close(); })});
    auto tree = add(window, {.automation_id = "1003", .class_name = "SysTreeView32", .control_type = "Tree", .is_window = true,
                             .rect = {50, 110, 290, 740}, .selection_container = true});
    for (const auto& item : model.tree_items) {
        const auto select = guarded([](State& s, Node& n) {
            for (const auto& other : n.parent.lock()->children) other->selected = other.get() == &n;
            s.shown_item = n.name;
            s.render();
        });
        add(tree, {.name = item, .control_type = "TreeItem", .on_click = select, .selection_item = true, .on_select = select});
    }
    page_toolbar = add(window, {.automation_id = "1005", .class_name = "ToolbarWindow32", .control_type = "ToolBar",
                                .is_window = true, .rect = {kPaneLeft, 80, kPaneLeft + 6 * kToolbarButton, 80 + kToolbarButton}});
    for (int i = 0; i < 6; ++i) {
        const int left = kPaneLeft + i * kToolbarButton;
        add(page_toolbar, {.name = i == kMagnifier ? "" : "Page " + std::to_string(i), .control_type = "Button",
                           .rect = {left, 80, left + kToolbarButton, 80 + kToolbarButton}});
    }
    // The magnifier answers a button press only; its menu opens on the press.
    page_toolbar->on_message = guarded([](State& s, Node& bar, w::UINT msg, w::WPARAM, w::LPARAM lparam) -> std::int64_t {
        if (msg != w::WM_LBUTTONDOWN) return 0;
        const int x = bar.rect.left + static_cast<std::int16_t>(lparam & 0xFFFF);
        const int y = bar.rect.top + static_cast<std::int16_t>((lparam >> 16) & 0xFFFF);
        const auto& magnifier = bar.children[kMagnifier]->rect;
        if (x >= magnifier.left && x < magnifier.right && y >= magnifier.top && y < magnifier.bottom) s.open_zoom_menu();
        return 0;
    });
    pane = add(window, {.class_name = "VIEWPORT", .control_type = "Pane", .is_window = true,
                        .rect = {kPaneLeft, kPaneTop, kPaneLeft + model.pane_width, kPaneTop + model.pane_height}});
    pane->client = w::Rect{0, 0, model.pane_width - SCROLL_BAR_SIZE, model.pane_height - SCROLL_BAR_SIZE};
    pane->painter = guarded([](State& s, const Node&, int x, int y) { return s.paint(x, y); });
    pane->on_message = guarded([](State& s, Node&, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
        if (msg == w::WM_HSCROLL) s.scroll(w::SB_HORZ, static_cast<int>(wparam & 0xFFFF));
        if (msg == w::WM_VSCROLL) s.scroll(w::SB_VERT, static_cast<int>(wparam & 0xFFFF));
        return 0;
    });
    render();
    desktop->set_foreground(window->hwnd);
    return window;
}

void ViewPrint::State::close() {
    std::lock_guard lock(desktop->mutex());
    close_menus();
    if (!window || window->dead) return;
    ++log.closed;
    desktop->remove(window);
    window.reset();
    pane.reset();
    page_toolbar.reset();
}

void ViewPrint::State::close_menus() {
    std::lock_guard lock(desktop->mutex());
    for (const auto& menu : menus)
        if (!menu->dead) desktop->remove(menu);
    menus.clear();
}

void ViewPrint::State::open_zoom_menu() {
    ++log.zoom_menus_opened;
    auto menu = add(desktop->root(), {.class_name = "#32768", .control_type = "Menu", .is_window = true,
                                      .owner = window->hwnd, .rect = {400, 104, 560, 200}});
    menus.push_back(menu);
    add(menu, {.name = "Fit to Width", .control_type = "MenuItem", .on_invoke = [](Node&) {}});
    add(menu, {.name = "Zoom Percentage (" + zoom + ")", .control_type = "MenuItem",
               .on_invoke = guarded([](State& s, Node&) { s.open_zoom_submenu(); }), .invoke_waits_for_menus = true});
}

void ViewPrint::State::open_zoom_submenu() {
    auto submenu = add(desktop->root(), {.class_name = "#32768", .control_type = "Menu", .is_window = true,
                                         .owner = window ? window->hwnd : 0, .rect = {560, 130, 660, 260}});
    menus.push_back(submenu);
    for (const auto& level : kZoomLevels) {
        add(submenu, {.name = level, .control_type = "MenuItem",
                      .on_invoke = guarded([level](State& s, Node&) {
                          s.close_menus();
                          if (level == s.zoom) return;
                          ++s.log.zoom_changes;
                          s.zoom = level;
                          const auto show = [self = s.weak(), level] {
                              auto st = self.lock();
                              if (!st) return;
                              std::lock_guard lock(st->desktop->mutex());
                              st->rendered_zoom = level;
                              st->render();
                          };
                          if (s.model.zoom_renders_after.count() > 0) s.desktop->after(s.model.zoom_renders_after, show);
                          else show();
                      }),
                      .invoke_waits_for_menus = true});
    }
}

void ViewPrint::State::open_print_dialog() {
    auto dialog = desktop->add_owned_window(main, {.name = PRINT_DIALOG_TITLE, .class_name = "#32770", .control_type = "Window",
                                                   .pid = pid, .rect = {300, 200, 800, 600}, .window_pattern = true});
    // A drop-down list: its Value reads the chosen printer and refuses to be set; a printer is chosen
    // by selecting its item.
    auto printers = add(dialog, {.automation_id = "1007", .name = "Printer", .class_name = "ComboBox",
                                 .control_type = "ComboBox", .is_window = true, .rect = {320, 240, 620, 262},
                                 .value = model.printer, .read_only = true, .selection_container = true});
    std::weak_ptr<Node> weak_printers = printers;
    for (const auto& printer : model.printers) {
        add(printers, {.name = printer, .control_type = "ListItem", .offscreen = true, .selection_item = true,
                       .selected = printer == model.printer, .on_select = [weak_printers](Node& item) {
                           if (auto list = weak_printers.lock()) list->value = item.name;
                       }});
    }
    const auto checkbox = [&](const char* aid, const char* name, bool ticked, int top) {
        add(dialog, {.automation_id = aid, .name = name, .class_name = "Button", .control_type = "CheckBox", .is_window = true,
                     .rect = {320, top, 620, top + 20},
                     .on_click = [](Node& n) {
                         n.toggle = n.toggle == platform::uia::ToggleState::On ? platform::uia::ToggleState::Off
                                                                                 : platform::uia::ToggleState::On;
                     },
                     .toggle = ticked ? platform::uia::ToggleState::On : platform::uia::ToggleState::Off});
    };
    checkbox("2032", "Save to Drake Documents", model.save_to_documents, 300);
    checkbox("2037", "Upload to the client portal", model.upload_to_portal, 330);
    std::weak_ptr<Node> weak_dialog = dialog;
    add(dialog, {.automation_id = "1010", .name = "Print", .class_name = "Button", .control_type = "Button", .is_window = true,
                 .rect = {600, 550, 680, 580}, .on_invoke = guarded([weak_dialog](State& s, Node&) {
                     if (auto d = weak_dialog.lock()) s.confirm_print(d);
                 })});
    desktop->set_foreground(dialog->hwnd);
}

void ViewPrint::State::confirm_print(const NodePtr& dialog) {
    const auto toggled = [&](const char* aid) {
        const auto box = desktop->find_by_auto_id(aid, dialog);
        return box && box->toggle == platform::uia::ToggleState::On;
    };
    ++log.prints;
    const auto printer = desktop->find_by_auto_id("1007", dialog);
    log.printed_with = printer && printer->value ? *printer->value : "";
    log.saved_to_documents = toggled("2032");
    log.uploaded_to_portal = toggled("2037");
    desktop->remove(dialog);
    if (log.printed_with == PDF_PRINTER) open_save_dialog();
}

void ViewPrint::State::open_save_dialog() {
    auto dialog = add(desktop->root(), {.name = SAVE_DIALOG_TITLE, .class_name = "#32770", .control_type = "Window",
                                        .is_window = true, .owner = window ? window->hwnd : 0, .rect = {250, 150, 850, 550},
                                        .window_pattern = true});
    auto box = add(dialog, {.automation_id = "1001", .name = "File name:", .class_name = "Edit", .control_type = "Edit",
                            .is_window = true, .rect = {350, 480, 750, 502}, .value = std::string("Form 1040.pdf")});
    std::weak_ptr<Node> weak_dialog = dialog;
    std::weak_ptr<Node> weak_box = box;
    if (model.save_box == SaveBox::Differs) {
        // The dialog's completion puts its own suggestion back over a pattern-set text.
        box->on_value_set = [](Node& n) { n.value = "Form 1040.pdf"; };
    }
    box->on_key = guarded([](State& s, Node& n, int vk) {
        const bool ctrl = s.desktop->key_held(w::VK_CONTROL);
        if (ctrl && vk == 'A') s.select_all = true;
        else if (vk == w::VK_DELETE && s.select_all) {
            n.value = "";
            s.select_all = false;
        } else if (ctrl && vk == 'V') {
            n.value = n.value.value_or("") + s.desktop->clipboard().value_or("");
        }
    });
    dialog->on_message = guarded([weak_dialog, weak_box](State& s, Node&, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
        auto d = weak_dialog.lock();
        auto b = weak_box.lock();
        if (!d || !b) return 0;
        if (msg == w::WM_COMMAND && (wparam & 0xFFFF) == static_cast<w::WPARAM>(w::IDOK)) s.save(d, b);
        if ((msg == w::WM_COMMAND && (wparam & 0xFFFF) == static_cast<w::WPARAM>(w::IDCANCEL)) || msg == w::WM_CLOSE)
            s.desktop->remove(d);
        return 0;
    });
    desktop->set_foreground(dialog->hwnd);
    desktop->set_focus_to(box, false);
    if (model.foreground_stolen_at_save) {
        auto other = desktop->add(desktop->root(), {.name = "Inbox - Mail", .class_name = "Window", .control_type = "Window",
                                                    .pid = pid + 1000, .is_window = true, .rect = {0, 0, 900, 700}});
        desktop->set_foreground(other->hwnd);
    }
}

void ViewPrint::State::save(const NodePtr& dialog, const NodePtr& box) {
    const std::filesystem::path path = box->value.value_or("");
    log.saved_paths.push_back(path);
    desktop->remove(dialog);
    write_pdf(path);
}

void ViewPrint::State::write_pdf(const std::filesystem::path& path) {
    const auto write = [path](std::string bytes, bool append) {
        std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out << bytes;
    };
    const std::string bytes = model.pdf_bytes;
    switch (model.pdf) {
        case PdfWrite::Whole: desktop->after(model.pdf_after, [write, bytes] { write(bytes, false); }); break;
        case PdfWrite::Empty: desktop->after(model.pdf_after, [write] { write("", false); }); break;
        case PdfWrite::InParts: {
            const auto half = bytes.size() / 2;
            desktop->after(model.pdf_after, [write, head = bytes.substr(0, half)] { write(head, false); });
            desktop->after(model.pdf_after * 3, [write, tail = bytes.substr(half)] { write(tail, true); });
            break;
        }
        case PdfWrite::Never: break;
    }
}

ViewPrint::ViewPrint(DrakeTax& drake, ViewPrintModel model) : drake_(&drake), state_(std::make_shared<State>()) {
    state_->desktop = drake.desktop();
    state_->pid = drake.pid();
    state_->zoom = model.zoom;
    state_->model = std::move(model);
    state_->main = drake.main_window();
}

void ViewPrint::install() {
    std::lock_guard lock(state_->desktop->mutex());
    state_->main = drake_->main_window();
    const auto menu = drake_->menu();
    const auto data_entry = drake_->data_entry_window();
    if (!state_->main || !menu || !data_entry) return;
    const std::weak_ptr<State> self = state_;
    state_->add(menu, {.automation_id = VIEW_ICON_AID, .name = "View", .class_name = "Button", .control_type = "Button",
                       .rect = {900, 62, 930, 84}, .on_invoke = [self](Node&) {
                           auto s = self.lock();
                           if (!s) return;
                           if (s->model.opens_after.count() > 0) s->desktop->after(s->model.opens_after, [self] {
                               if (auto later = self.lock()) later->open();
                           });
                           else s->open();
                       }});
    // Ctrl+V is Drake's View/Print accelerator, not a paste.
    auto previous = data_entry->on_key;
    data_entry->on_key = [self, previous](Node& n, int vk) {
        if (previous) previous(n, vk);
        auto s = self.lock();
        if (s && vk == 'V' && s->desktop->key_held(w::VK_CONTROL)) s->open();
    };
}

NodePtr ViewPrint::open() { return state_->open(); }

NodePtr ViewPrint::window() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->window && !state_->window->dead ? state_->window : nullptr;
}

std::string ViewPrint::zoom() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->rendered_zoom.empty() ? state_->zoom : state_->rendered_zoom;
}

ViewPrintLog ViewPrint::log() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->log;
}

}  // namespace lumenook::simulator::drake_tax
