// Drake's list screens on the simulated desktop: screen buttons that take a while to open their
// screen (or the Existing Forms picker of a screen holding records), an open picker that takes the
// next screen button's press, a list screen's Save that closes it some time after the press, the
// record counter of a multi-record screen, and the containers a list screen's grid sits in.
#include <algorithm>
#include <memory>
#include <string>

#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/drake_tax/multi_record.hpp"

namespace lumenook::simulator::drake_tax {

namespace w = platform::win32;

namespace {
// Deeper than any search from the screen walks (20 levels).
constexpr int kHiddenContainerDepth = 21;
}  // namespace

void DrakeTax::press_screen_button(const ScreenModel& screen) {
    if (screen.opens_nothing) return;
    // Drake's picker is modal: while one is up, the next screen button's press goes nowhere.
    if (desktop_->find([](const Node& n) { return n.automation_id == PICKER_AID && !n.dead; })) return;
    auto open = [this, screen] {
        if (screen.existing_records > 0)
            show_picker(screen.button_name.empty() ? screen.nav_aid : screen.button_name, screen.picker_hidden_from_win32);
        else
            open_screen(screen.nav_aid);
    };
    if (screen.opens_after > lumenook::common::Duration{0})
        desktop_->after(screen.opens_after, std::move(open));
    else
        open();
}

void DrakeTax::add_list_controls(const NodePtr& screen, const ScreenModel& model) {
    const auto counter_text = [](int n, int m) { return "Record " + std::to_string(n) + " of " + std::to_string(m); };
    NodePtr counter;
    if (model.record_counter) counter = text(screen, "txtInstance", counter_text(model.record_counter->first, model.record_counter->second));
    if (!model.next_instance_aid.empty()) {
        auto next = button(screen, model.next_instance_aid, "Next");
        next->rect = {screen->rect.left + 20, screen->rect.bottom - 50, screen->rect.left + 120, screen->rect.bottom - 20};
        auto shown = std::make_shared<std::pair<int, int>>(model.record_counter.value_or(std::pair{1, 1}));
        const auto next_record = [this, hwnd = screen->hwnd, model, counter, shown, counter_text](Node&) {
            std::lock_guard lock(desktop_->mutex());
            const auto window = desktop_->window(hwnd);
            if (!window || window->dead) return;
            save_front_tab(*window, model);
            for (const auto& control : model.controls) {
                const auto node = desktop_->find_by_auto_id(control.auto_id, window);
                if (!node || node->control_type == "Text" || !node->committed_value) continue;
                node->committed_value = "";
                node->value = control.format == Format::Date ? "__/__/____" : "";
            }
            shown->first += 1;
            shown->second = std::max(shown->second, shown->first);
            if (counter) counter->name = counter_text(shown->first, shown->second);
        };
        next->on_invoke = next_record;
        next->on_click = next_record;
    }
    if (!model.save_closes_after) return;
    auto save = button(screen, "ButtonSave", "Save");
    save->rect = {screen->rect.right - 120, screen->rect.bottom - 50, screen->rect.right - 20, screen->rect.bottom - 20};
    const auto delay = *model.save_closes_after;
    save->on_invoke = [this, hwnd = screen->hwnd, delay, prompts = model.save_prompts_required_fields](Node&) {
        if (prompts) {
            show_dialog(DialogKind::RequiredFields);
            return;
        }
        // The screen closes as a close request takes it down, which saves it.
        desktop_->after(delay, [this, hwnd] {
            std::lock_guard lock(desktop_->mutex());
            if (auto window = desktop_->window(hwnd); window && !window->dead && window->on_message)
                window->on_message(*window, w::WM_CLOSE, 0, 0);
        });
    };
}

NodePtr DrakeTax::grid_parent(const NodePtr& screen, const GridModel& model) {
    if (model.container_aid.empty()) return screen;
    NodePtr level = screen;
    if (model.missed_by_direct_search)
        for (int i = 0; i < kHiddenContainerDepth; ++i) level = add(level, {.control_type = "Pane"});
    return add(level, {.automation_id = model.container_aid, .control_type = "Pane"});
}

}  // namespace lumenook::simulator::drake_tax
