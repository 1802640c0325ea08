// Drake's record grids: the virtualised rows and their cursor, and each row's detail page.
#include <algorithm>

#include "controls.hpp"
#include "simulator/drake_tax/drake_tax.hpp"

namespace lumenook::simulator::drake_tax {

namespace w = platform::win32;

namespace {
// Grid layout inside its screen: a header line, then one line per realized row.
constexpr int kGridTop = 40;
constexpr int kLineHeight = 20;
constexpr int kGutterWidth = 40;
constexpr int kCellWidth = 100;
constexpr int kTabWidth = 120;

// More than blanks and the characters of an empty input mask.
bool holds_data(const std::string& text) { return text.find_first_not_of(" _/-.") != std::string::npos; }

bool inside(const NodePtr& node, const NodePtr& container) {
    for (auto n = node; n; n = n->parent.lock())
        if (n == container) return true;
    return false;
}
}  // namespace

struct DrakeTax::GridState {
    GridModel model;
    std::string nav_aid;
    int cursor = 0;
    NodePtr screen;
    NodePtr parent;       // what the grid sits in: the screen or one of its containers
    NodePtr grid;         // null while an inline detail page covers it
    NodePtr item_detail;  // likewise
    NodePtr indicator;
    struct Page {
        int row = 0;
        NodePtr host{};     // the tax window that takes its keys
        NodePtr pane{};     // the page inside it (the window itself for a page of its own)
        NodePtr strip{};    // "detailTabControl", when the page has tabs
        NodePtr content{};  // the front tab's controls
        std::size_t front = 0;
        std::map<std::string, std::string> values{};  // the record being entered
        std::shared_ptr<controls::ScreenState> controls{};
        bool ctrl_down = false;
    };
    std::optional<Page> page;

    const std::vector<ControlModel>& tab_controls(std::size_t tab) const {
        return tab == 0 ? model.detail : model.detail_tabs[tab - 1].controls;
    }
};

NodePtr DrakeTax::add_grid(const NodePtr& screen, const GridModel& model) {
    std::lock_guard lock(desktop_->mutex());
    auto state = std::make_shared<GridState>();
    state->model = model;
    state->screen = screen;
    if (const auto key = screen_keys_.find(screen->hwnd); key != screen_keys_.end()) state->nav_aid = key->second;
    state->parent = grid_parent(screen, model);
    state->indicator = add(state->parent, {.automation_id = "txtInstance", .control_type = "Text"});
    // An inline detail page takes the grid window's keys while it is open.
    const std::weak_ptr<GridState> weak = state;
    screen->on_message = [this, weak, previous = screen->on_message](Node& window, w::UINT msg, w::WPARAM wparam,
                                                                   w::LPARAM lparam) -> std::int64_t {
        auto st = weak.lock();
        if (st && st->page && st->page->host.get() == &window) {
            on_detail_message(st, msg, wparam);
            return 0;
        }
        return previous ? previous(window, msg, wparam, lparam) : 0;
    };
    grids_.push_back(state);
    show_grid(state);
    return state->grid;
}

void DrakeTax::set_grid_data_entry(bool on) {
    std::lock_guard lock(desktop_->mutex());
    grid_data_entry_ = on;
}

void DrakeTax::show_grid(const std::shared_ptr<GridState>& st) {
    const auto& r = st->screen->rect;
    const int height = kLineHeight * (st->model.viewport_rows + 1);
    st->grid = add(st->parent, {.automation_id = st->model.auto_id, .control_type = "DataGrid",
                                .rect = {r.left + 10, r.top + kGridTop, r.right - 10, r.top + kGridTop + height},
                                .missed_by_find = st->model.missed_by_direct_search});
    if (st->model.item_detail_button) {
        st->item_detail = add(st->screen, {.automation_id = "ButtonItemDetail", .name = "Item Detail", .class_name = "Button",
                                           .control_type = "Button", .rect = {r.left + 10, r.bottom - 40, r.left + 130, r.bottom - 12},
                                           .ignores_posted_clicks = st->model.item_detail_ignores_posted,
                                           .default_action = "Press"});
        const std::weak_ptr<GridState> weak = st;
        st->item_detail->on_click = [this, weak](Node&) {
            if (auto s = weak.lock()) open_row_detail(s, s->cursor);
        };
    }
    render_grid(st);
}

void DrakeTax::render_grid(const std::shared_ptr<GridState>& st) {
    const int count = static_cast<int>(st->model.rows.size());
    st->indicator->name = "Row: " + std::to_string(st->cursor + 1) + " of " +
                          std::to_string(st->model.reported_total.value_or(count));
    if (!st->grid) return;
    const int limit = std::min(count, st->model.realizable.value_or(count));
    for (const auto& row : std::vector<NodePtr>(st->grid->children)) desktop_->remove(row);
    const auto& g = st->grid->rect;
    const int last = std::min(limit, st->model.viewport_first + st->model.viewport_rows);
    const std::weak_ptr<GridState> weak = st;
    for (int r = st->model.viewport_first; r < last; ++r) {
        const int top = g.top + kLineHeight * (1 + r - st->model.viewport_first);
        const bool blank_row = r == count - 1;
        auto row = add(st->grid, {.name = blank_row ? st->model.new_row_label : std::string{}, .control_type = "DataItem",
                                  .rect = {g.left, top, g.right, top + kLineHeight}});
        add(row, {.name = std::to_string(r + 1), .control_type = "Custom",
                  .rect = {g.left, top, g.left + kGutterWidth, top + kLineHeight}});
        const auto& cells = st->model.rows[static_cast<std::size_t>(r)];
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const int left = g.left + kGutterWidth + kCellWidth * static_cast<int>(c);
            Node shape{.name = cells[c], .control_type = "Custom", .rect = {left, top, left + kCellWidth, top + kLineHeight}};
            if (cells[c].empty()) {
                if (st->model.wrapper_labels)
                    shape.name = "Item: System.Object[], Column Display Index: " + std::to_string(c + 1);
                shape.call_delay = st->model.empty_cell_delay;
            }
            auto node = add(row, std::move(shape));
            node->on_legacy_select = [this, weak, r](Node&, int) {
                auto s = weak.lock();
                if (!s || s->model.cursor_stuck) return;
                s->cursor = r;
                auto& first = s->model.viewport_first;
                if (r == first && first > 0) --first;
                if (r == first + s->model.viewport_rows - 1) ++first;
                render_grid(s);
            };
            // A double click opens the row it lands on, moving the cursor there (a stuck cursor
            // stays, and its row opens).
            node->on_double_click = [this, weak, r](Node&) {
                auto s = weak.lock();
                if (!s) return;
                if (!s->model.cursor_stuck) s->cursor = r;
                open_row_detail(s, s->cursor);
            };
        }
    }
}

void DrakeTax::open_row_detail(const std::shared_ptr<GridState>& st, int row) {
    if (st->page || row < 0 || row >= static_cast<int>(st->model.rows.size())) return;
    GridState::Page page;
    page.row = row;
    const auto& cells = st->model.rows[static_cast<std::size_t>(row)];
    for (std::size_t c = 0; c < st->model.columns.size() && c < cells.size(); ++c)
        if (!cells[c].empty()) page.values[st->model.columns[c]] = cells[c];
    if (const auto saved = records_.find(st->nav_aid);
        saved != records_.end() && static_cast<int>(saved->second.size()) > row)
        for (const auto& [aid, value] : saved->second[static_cast<std::size_t>(row)].values) page.values[aid] = value;
    const auto& r = st->screen->rect;
    if (st->model.detail_mode == DetailMode::Inline) {
        desktop_->remove(st->grid);
        st->grid = nullptr;
        if (st->item_detail) desktop_->remove(st->item_detail);
        st->item_detail = nullptr;
        page.host = st->screen;
        page.pane = add(st->screen, {.automation_id = "DetailPage", .control_type = "Pane",
                                     .rect = {r.left, r.top + kGridTop, r.right, r.bottom}});
    } else {
        page.host = add(menu_, {.automation_id = "TaxScreenWindow_Window", .name = st->screen->name, .class_name = "Window",
                                .control_type = "Window", .is_window = true, .rect = {r.left + 20, r.top + 20, r.right, r.bottom},
                                .window_pattern = true});
        page.pane = page.host;
        const std::weak_ptr<GridState> weak = st;
        page.host->on_message = [this, weak](Node&, w::UINT msg, w::WPARAM wparam, w::LPARAM) -> std::int64_t {
            if (auto s = weak.lock(); s && s->page) on_detail_message(s, msg, wparam);
            return 0;
        };
    }
    page.controls = controls::make_screen_state(desktop_, [this](const std::string& message) {
        show_dialog(DialogKind::DataEntryHelp, {.message = message});
    });
    if (!st->model.detail_tabs.empty()) {
        const auto& p = page.pane->rect;
        page.strip = add(page.pane, {.automation_id = "detailTabControl", .control_type = "Tab", .selection_container = true});
        std::vector<DetailTab> tabs{{.name = "Main", .aid = st->model.main_tab_aid}};
        tabs.insert(tabs.end(), st->model.detail_tabs.begin(), st->model.detail_tabs.end());
        const std::weak_ptr<GridState> weak = st;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const int left = p.left + 10 + static_cast<int>(i) * (kTabWidth + 10);
            auto item = add(page.strip, {.automation_id = tabs[i].aid, .name = tabs[i].name, .control_type = "TabItem",
                                         .rect = {left, p.top, left + kTabWidth, p.top + 24}, .selection_item = true,
                                         .selected = i == 0});
            // The page shows the tab a select or click brings to the front, unless it ignores them.
            auto bring_front = [this, weak, i](Node&) {
                if (auto s = weak.lock(); s && s->page) show_detail_tab(*s, i);
            };
            if (!tabs[i].select_ignored) item->on_select = bring_front;
            else item->on_select = [weak, i](Node& n) {
                n.selected = false;  // WPF answers the call and leaves the tab where it was
                if (auto s = weak.lock(); s && s->page && s->page->front == i) n.selected = true;
            };
            if (!tabs[i].click_ignored) item->on_click = [bring_front](Node& n) { bring_front(n); };
            else item->on_click = [](Node&) {};
        }
    }
    st->page = std::move(page);
    show_detail_tab(*st, 0);
    render_grid(st);
}

void DrakeTax::harvest_detail(GridState& st) {
    auto& page = *st.page;
    if (!page.content) return;
    const auto focused = desktop_->focused();
    if (focused && !focused->dead && inside(focused, page.content) && focused->on_focus_lost)
        focused->on_focus_lost(*focused);
    for (const auto& control : st.tab_controls(page.front)) {
        const auto node = desktop_->find(
            [&](const Node& n) { return n.automation_id == control.auto_id && n.control_type != "Text"; }, page.content);
        if (node) page.values[control.auto_id] = controls::stored_text(*node);
    }
}

void DrakeTax::show_detail_tab(GridState& st, std::size_t tab) {
    auto& page = *st.page;
    harvest_detail(st);
    if (page.content) desktop_->remove(page.content);
    page.front = tab;
    if (page.strip)
        for (std::size_t i = 0; i < page.strip->children.size(); ++i) page.strip->children[i]->selected = i == tab;
    const auto& p = page.pane->rect;
    page.content = add(page.pane, {.automation_id = "DetailTabContent", .control_type = "Pane",
                                   .rect = {p.left, p.top + 30, p.right, p.bottom}});  // below the tab strip
    const ScreenModel layout{};
    const auto& list = st.tab_controls(tab);
    for (std::size_t i = 0; i < list.size(); ++i) {
        ControlModel control = list[i];
        if (const auto v = page.values.find(control.auto_id); v != page.values.end()) control.value = v->second;
        controls::attach(page.controls, add_control(page.content, layout, control, static_cast<int>(i)), control);
    }
    controls::apply_enable_rules(*page.controls);
}

void DrakeTax::on_detail_message(const std::shared_ptr<GridState>& st, w::UINT msg, std::uint64_t wparam) {
    auto& page = *st->page;
    const int vk = static_cast<int>(wparam);
    if ((msg == w::WM_KEYDOWN || msg == w::WM_KEYUP) && vk == w::VK_CONTROL) {
        page.ctrl_down = msg == w::WM_KEYDOWN;
    } else if (msg == w::WM_KEYDOWN && vk == w::VK_TAB && page.ctrl_down) {
        show_detail_tab(*st, (page.front + 1) % (st->model.detail_tabs.size() + 1));
    } else if (msg == w::WM_CLOSE || (msg == w::WM_KEYDOWN && vk == w::VK_ESCAPE)) {
        save_row_detail(st);
    }
}

void DrakeTax::save_row_detail(const std::shared_ptr<GridState>& st) {
    harvest_detail(*st);
    auto& page = *st->page;
    for (const auto& aid : st->model.required) {
        if (holds_data(page.values[aid])) continue;
        // Drake keeps the page open and asks; OK stays, Cancel leaves the prompt.
        show_dialog(DialogKind::RequiredFields);
        return;
    }
    auto& saved = records_[st->nav_aid];
    const auto row = static_cast<std::size_t>(page.row);
    if (saved.size() <= row) saved.resize(row + 1);
    saved[row] = SavedRecord{.tab = "", .values = page.values};
    auto& rows = st->model.rows;
    auto& cells = rows[row];
    cells.resize(std::max(cells.size(), st->model.columns.size()));
    for (std::size_t c = 0; c < st->model.columns.size(); ++c) {
        const auto v = page.values.find(st->model.columns[c]);
        cells[c] = v == page.values.end() ? std::string{} : v->second;
    }
    if (row + 1 == rows.size()) rows.push_back(std::vector<std::string>(cells.size()));
    // The rows belong to the return, not to this showing of the screen: it shows them when it reopens.
    for (auto& screen : screens_)
        if (screen.nav_aid == st->nav_aid && screen.grid && screen.grid->auto_id == st->model.auto_id) screen.grid->rows = rows;
    record_saved();
    const auto host = page.host;
    const auto pane = page.pane;
    st->page.reset();
    if (st->model.detail_mode == DetailMode::Inline) {
        desktop_->remove(pane);
        show_grid(st);
    } else {
        desktop_->remove(host);
        render_grid(st);
    }
}

}  // namespace lumenook::simulator::drake_tax
