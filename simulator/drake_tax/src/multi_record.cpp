#include "simulator/drake_tax/multi_record.hpp"

#include <algorithm>
#include <functional>

namespace lumenook::simulator::drake_tax {

namespace w = platform::win32;

namespace {

constexpr const char* kCounterAid = "txtInstance";

void for_each_descendant(const Node& node, const std::function<void(const NodePtr&)>& visit) {
    for (const auto& child : node.children) {
        visit(child);
        for_each_descendant(*child, visit);
    }
}

NodePtr descendant(const Node& node, const std::string& aid) {
    NodePtr found;
    for_each_descendant(node, [&](const NodePtr& n) {
        if (!found && n->automation_id == aid) found = n;
    });
    return found;
}

}  // namespace

struct MultiRecordScreens::Screen {
    MultiRecordModel model;
    std::map<HWND, int> shown;  // an open page's record by its window
    bool wrong_row_spent = false;
    // A screen reached through a K-1's link: its records per owning K-1 ("<K-1 screen>:<record>"),
    // the owner whose records `model.records` holds now, and that owner's page.
    std::map<std::string, std::vector<RecordValues>> owned{};
    std::string owner{};
    std::weak_ptr<Screen> owner_screen{};
    HWND owner_page = 0;
};

MultiRecordScreens::MultiRecordScreens(DrakeTax& drake) : drake_(drake) {}

std::shared_ptr<MultiRecordScreens::Screen> MultiRecordScreens::find(const std::string& nav_aid) const {
    for (const auto& s : screens_)
        if (s->model.nav_aid == nav_aid) return s;
    return nullptr;
}

void MultiRecordScreens::add(MultiRecordModel model) {
    const auto& desktop = drake_.desktop();
    std::lock_guard lock(desktop->mutex());
    auto screen = std::make_shared<Screen>();
    screen->model = std::move(model);
    screens_.push_back(screen);
    const auto button = desktop->find_by_auto_id(screen->model.nav_aid, drake_.menu());
    if (!button) return;
    const auto press = [this, screen](Node&) {
        std::lock_guard inner(drake_.desktop()->mutex());
        // Drake's picker is modal: while one is up, a screen button's press goes nowhere.
        if (drake_.desktop()->find([](const Node& n) { return n.automation_id == PICKER_AID && !n.dead; })) return;
        if (!screen->model.records.empty()) {
            if (screen->model.button_opens_first_record)
                open_record(screen, 0);
            else
                show_picker(screen->model.nav_aid);
            return;
        }
        screen->model.records.emplace_back();
        open_record(screen, 0);
    };
    button->on_invoke = press;
    button->on_click = press;
}

std::vector<RecordValues> MultiRecordScreens::records(const std::string& nav_aid) const {
    std::lock_guard lock(drake_.desktop()->mutex());
    const auto screen = find(nav_aid);
    return screen ? screen->model.records : std::vector<RecordValues>{};
}

std::vector<RecordValues> MultiRecordScreens::owned_records(const std::string& nav_aid, const std::string& owner) const {
    std::lock_guard lock(drake_.desktop()->mutex());
    const auto screen = find(nav_aid);
    if (!screen) return {};
    if (screen->owner == owner) return screen->model.records;
    const auto it = screen->owned.find(owner);
    return it == screen->owned.end() ? std::vector<RecordValues>{} : it->second;
}

NodePtr MultiRecordScreens::show_picker(const std::string& nav_aid, std::optional<int> preselect) {
    const auto& desktop = drake_.desktop();
    std::lock_guard lock(desktop->mutex());
    const auto screen = find(nav_aid);
    const auto owner = drake_.data_entry_window();
    if (!screen || !owner) return nullptr;
    Node shape{.automation_id = PICKER_AID, .name = "Existing Forms List - " + screen->model.picker_name,
               .class_name = "Window", .control_type = "Window", .pid = drake_.pid(), .owner = owner->hwnd,
               .rect = {300, 200, 900, 600}, .window_pattern = true, .modal = true};
    shape.on_message = [desktop, stuck = drake_.pickers_stuck()](Node& window, w::UINT msg, w::WPARAM wparam,
                                                                 w::LPARAM) -> std::int64_t {
        const bool escape = msg == w::WM_KEYDOWN && wparam == static_cast<w::WPARAM>(w::VK_ESCAPE);
        if (!stuck && (msg == w::WM_CLOSE || escape))
            if (auto self = desktop->window(window.hwnd)) desktop->remove(self);
        return 0;
    };
    const auto window = desktop->add_owned_window(owner, std::move(shape));
    const auto grid = desktop->add(window, {.automation_id = "MultiInstanceDataGrid", .control_type = "DataGrid",
                                            .pid = drake_.pid(), .selection_container = true});
    const auto& records = screen->model.records;
    std::vector<std::pair<NodePtr, std::string>> blank_cells;  // a cell and the text it shows later
    const auto add_row = [&](const std::vector<std::string>& cells, const std::string& name, bool selected) {
        auto row = desktop->add(grid, {.name = name, .control_type = "DataItem", .pid = drake_.pid(),
                                       .selection_item = true, .selected = selected});
        row->on_select = [](Node& chosen) {
            if (auto parent = chosen.parent.lock())
                for (const auto& sibling : parent->children) sibling->selected = sibling.get() == &chosen;
        };
        desktop->add(row, {.control_type = "Custom", .pid = drake_.pid()});  // the picker's gutter has no number
        for (const auto& text : cells) {
            const bool hide = screen->model.picker_rows_blank_for > lumenook::common::Duration{0} && name.empty();
            auto cell = desktop->add(row, {.name = hide ? std::string{} : text, .control_type = "Custom", .pid = drake_.pid()});
            if (hide) blank_cells.emplace_back(cell, text);
        }
    };
    for (std::size_t r = 0; r < records.size(); ++r) {
        std::vector<std::string> cells;
        for (const auto& aid : screen->model.columns) {
            const auto it = records[r].find(aid);
            cells.push_back(it == records[r].end() ? std::string{} : it->second);
        }
        add_row(cells, "", preselect == static_cast<int>(r));
    }
    add_row({CREATE_NEW_RECORD}, CREATE_NEW_RECORD, preselect == static_cast<int>(records.size()));
    if (!blank_cells.empty()) {
        desktop->after(screen->model.picker_rows_blank_for, [desktop, blank_cells] {
            std::lock_guard inner(desktop->mutex());
            for (const auto& [cell, text] : blank_cells) cell->name = text;
        });
    }

    auto open = desktop->add(window, {.automation_id = "MultiInstanceSelectionWindow_ButtonOpen", .name = "Open",
                                      .class_name = "Button", .control_type = "Button", .pid = drake_.pid(),
                                      .default_action = "Press"});
    open->on_invoke = [this, screen, grid, window](Node&) {
        const auto& d = drake_.desktop();
        std::lock_guard inner(d->mutex());
        int chosen = -1;
        for (std::size_t i = 0; i < grid->children.size(); ++i)
            if (grid->children[i]->selected) chosen = static_cast<int>(i);
        if (chosen < 0) return;
        d->remove(window);
        if (screen->model.opens_wrong_row && !screen->wrong_row_spent && screen->model.opens_wrong_row->first == chosen) {
            screen->wrong_row_spent = true;
            chosen = screen->model.opens_wrong_row->second;
        }
        auto& records = screen->model.records;
        if (chosen >= static_cast<int>(records.size())) {
            records.emplace_back();
            chosen = static_cast<int>(records.size()) - 1;
        }
        open_record(screen, chosen);
    };
    auto cancel = desktop->add(window, {.automation_id = "MultiInstanceSelectionWindow_ButtonCancel", .name = "Cancel",
                                        .class_name = "Button", .control_type = "Button", .pid = drake_.pid(),
                                        .default_action = "Press"});
    cancel->on_invoke = [desktop, window](Node&) {
        std::lock_guard inner(desktop->mutex());
        desktop->remove(window);
    };
    return window;
}

NodePtr MultiRecordScreens::open_record(const std::string& nav_aid, int index) {
    std::lock_guard lock(drake_.desktop()->mutex());
    const auto screen = find(nav_aid);
    if (!screen || index < 0 || index >= static_cast<int>(screen->model.records.size())) return nullptr;
    return open_record(screen, index);
}

NodePtr MultiRecordScreens::open_record(const std::shared_ptr<Screen>& screen, int index) {
    const auto& desktop = drake_.desktop();
    std::lock_guard lock(desktop->mutex());
    const auto page = drake_.open_screen(screen->model.nav_aid);
    if (!page) return nullptr;
    if (!descendant(*page, kCounterAid))
        desktop->add(page, {.automation_id = kCounterAid, .control_type = "Text", .pid = drake_.pid()});
    if (!screen->model.next_instance_aid.empty()) {
        const platform::win32::Rect next_rect{page->rect.right - 120, page->rect.top + 40, page->rect.right - 20,
                                              page->rect.top + 64};
        auto next = desktop->add(page, {.automation_id = screen->model.next_instance_aid, .name = "Next",
                                        .class_name = "Button", .control_type = "Button", .pid = drake_.pid(),
                                        .rect = next_rect, .default_action = "Press"});
        const std::weak_ptr<Node> weak_page = page;
        next->on_invoke = [this, screen, weak_page](Node&) {
            if (auto p = weak_page.lock()) next_instance(screen, p);
        };
    }
    if (!screen->model.link_aid.empty()) {
        auto link = desktop->add(page, {.automation_id = screen->model.link_aid, .name = "K199", .class_name = "Button",
                                        .control_type = "Button", .pid = drake_.pid(), .default_action = "Press"});
        const std::weak_ptr<Node> weak_page = page;
        link->on_invoke = [this, screen, weak_page](Node&) {
            const auto& d = drake_.desktop();
            std::lock_guard inner(d->mutex());
            const auto p = weak_page.lock();
            const auto linked = find(screen->model.link_opens);
            if (!p || !linked) return;
            const auto shown = screen->shown.find(p->hwnd);
            if (shown == screen->shown.end()) return;
            const auto owner = screen->model.nav_aid + ":" + std::to_string(shown->second);
            if (!linked->owner.empty()) linked->owned[linked->owner] = linked->model.records;
            linked->owner = owner;
            linked->model.records = linked->owned[owner];
            linked->owner_screen = screen;
            linked->owner_page = p->hwnd;
            show_picker(linked->model.nav_aid);
        };
    }
    auto original = page->on_message;
    // A posted click on the next-instance control reaches it through the desktop's hit-testing.
    page->on_message = [this, screen, original](Node& window, w::UINT msg, w::WPARAM wparam,
                                                w::LPARAM lparam) -> std::int64_t {
        const auto& d = drake_.desktop();
        std::lock_guard inner(d->mutex());
        const bool escape = msg == w::WM_KEYDOWN && wparam == static_cast<w::WPARAM>(w::VK_ESCAPE);
        if ((msg == w::WM_CLOSE || escape) && drake_.close_will_fail(window)) {
            // Drake fails on this close (a fault of the scenario): nothing of the page is saved.
        } else if (msg == w::WM_CLOSE || escape) {
            store(screen, window);
            screen->shown.erase(window.hwnd);
            if (!screen->owner.empty()) screen->owned[screen->owner] = screen->model.records;
            reopen_owner(screen);
        } else if (msg == w::WM_KEYDOWN && wparam == static_cast<w::WPARAM>(w::VK_NEXT)) {
            if (screen->model.page_down_creates) {
                store(screen, window);
                screen->model.records.emplace_back();
                if (auto self = d->window(window.hwnd)) load(screen, self, static_cast<int>(screen->model.records.size()) - 1);
            }
            return 0;
        }
        return original ? original(window, msg, wparam, lparam) : 0;
    };
    load(screen, page, index);
    if (!screen->model.late_controls.empty()) {
        for (const auto& aid : screen->model.late_controls) {
            const auto control = descendant(*page, aid);
            if (!control) continue;
            Node copy{.automation_id = control->automation_id, .name = control->name, .class_name = control->class_name,
                      .control_type = control->control_type, .pid = control->pid, .rect = control->rect,
                      .value = control->value, .committed_value = control->committed_value};
            desktop->remove(control);
            const std::weak_ptr<Node> weak_page = page;
            desktop->after(screen->model.late_by, [desktop, weak_page, copy] {
                std::lock_guard inner(desktop->mutex());
                if (auto p = weak_page.lock(); p && !p->dead) desktop->add(p, copy);
            });
        }
    }
    return page;
}

void MultiRecordScreens::reopen_owner(const std::shared_ptr<Screen>& screen) {
    const auto owner = screen->owner_screen.lock();
    if (!owner || screen->owner_page == 0) return;
    const auto& desktop = drake_.desktop();
    const auto page = desktop->window(screen->owner_page);
    const auto shown = owner->shown.find(screen->owner_page);
    if (!page || shown == owner->shown.end()) return;
    // Closing the linked record makes Drake build the K-1's page again, under a new handle.
    const int index = shown->second;
    store(owner, *page);
    owner->shown.erase(shown);
    desktop->remove(page);
    const auto again = open_record(owner, index);
    screen->owner_page = again ? again->hwnd : 0;
}

void MultiRecordScreens::load(const std::shared_ptr<Screen>& screen, const NodePtr& page, int index) {
    screen->shown[page->hwnd] = index;
    const auto& record = screen->model.records[static_cast<std::size_t>(index)];
    for_each_descendant(*page, [&](const NodePtr& n) {
        if (n->automation_id.empty() || !n->value || n->automation_id == kCounterAid) return;
        const auto it = record.find(n->automation_id);
        n->value = it == record.end() ? std::string{} : it->second;
        n->committed_value = n->value;
    });
    if (auto counter = descendant(*page, kCounterAid))
        counter->name = "Record " + std::to_string(index + 1) + " of " + std::to_string(screen->model.records.size());
}

void MultiRecordScreens::store(const std::shared_ptr<Screen>& screen, const Node& page) {
    const auto shown = screen->shown.find(page.hwnd);
    if (shown == screen->shown.end()) return;
    // Leaving the page takes the focus from the control that holds it, which stores what it shows;
    // the record then holds what Drake stored (formatted), not the text on show.
    const auto focused = drake_.desktop()->focused();
    for (auto n = focused; n; n = n->parent.lock()) {
        if (n.get() != &page) continue;
        if (focused->on_focus_lost) focused->on_focus_lost(*focused);
        break;
    }
    // Only the in-form tab in front is saved; the record keeps what its other tabs held.
    auto& values = screen->model.records[static_cast<std::size_t>(shown->second)];
    for_each_descendant(page, [&](const NodePtr& n) {
        if (n->automation_id.empty() || !n->value || n->automation_id == kCounterAid) return;
        if (!drake_.on_front_tab(page, n->automation_id)) return;
        const auto& stored = n->committed_value ? *n->committed_value : *n->value;
        if (stored.empty()) values.erase(n->automation_id);
        else values[n->automation_id] = stored;
    });
    drake_.record_saved();
}

void MultiRecordScreens::next_instance(const std::shared_ptr<Screen>& screen, const NodePtr& page) {
    const auto& desktop = drake_.desktop();
    std::lock_guard lock(desktop->mutex());
    const auto shown = screen->shown.find(page->hwnd);
    if (shown == screen->shown.end()) return;
    store(screen, *page);
    const int index = shown->second;
    if (index + 1 < static_cast<int>(screen->model.records.size())) {
        load(screen, page, index + 1);
        return;
    }
    switch (screen->model.after_last) {
        case AfterLastRecord::Nothing: return;
        case AfterLastRecord::Reshow: load(screen, page, index); return;
        case AfterLastRecord::RaisePicker: {
            screen->shown.erase(page->hwnd);
            desktop->remove(page);
            const auto nav_aid = screen->model.nav_aid;
            const int create = static_cast<int>(screen->model.records.size());
            desktop->after(screen->model.picker_after_last, [this, nav_aid, create] { show_picker(nav_aid, create); });
            return;
        }
    }
}

}  // namespace lumenook::simulator::drake_tax
