// What Drake saves when a screen closes, and the records tests read back.
#include "simulator/drake_tax/drake_tax.hpp"

#include <algorithm>

#include "controls.hpp"

namespace lumenook::simulator::drake_tax {

namespace {
// The name of the selected in-form tab of a screen, empty when it has none.
std::string front_tab_of(const Node& window) {
    for (const auto& child : window.children) {
        if (child->automation_id != "taxTabControl") continue;
        for (const auto& tab : child->children)
            if (tab->selected) return tab->name;
    }
    return {};
}
}  // namespace

void DrakeTax::save_front_tab(const Node& window, const ScreenModel& model) {
    if (model.controls.empty()) return;
    const std::string front = front_tab_of(window);
    const std::string first = model.tabs.empty() ? std::string{} : model.tabs.front();
    SavedRecord record{.tab = front, .values = {}};
    const auto self = desktop_->window(window.hwnd);
    for (const auto& control : model.controls) {
        const std::string& tab = control.tab.empty() ? first : control.tab;
        if (tab != front || control.control_type == "Button") continue;
        const auto node = desktop_->find(
            [&](const Node& n) { return n.automation_id == control.auto_id && n.control_type != "Text"; }, self);
        if (node) record.values[control.auto_id] = controls::stored_text(*node);
    }
    if (model.on_saved) model.on_saved(record);
    records_[model.nav_aid].push_back(std::move(record));
    record_saved();
}

bool DrakeTax::on_front_tab(const Node& window, const std::string& auto_id) const {
    const auto key = screen_keys_.find(window.hwnd);
    if (key == screen_keys_.end()) return true;
    const auto model = std::find_if(screens_.begin(), screens_.end(),
                                    [&](const ScreenModel& m) { return m.nav_aid == key->second; });
    if (model == screens_.end() || model->tabs.size() < 2) return true;
    const auto control = std::find_if(model->controls.begin(), model->controls.end(),
                                      [&](const ControlModel& c) { return c.auto_id == auto_id; });
    if (control == model->controls.end()) return true;
    return (control->tab.empty() ? model->tabs.front() : control->tab) == front_tab_of(window);
}

bool DrakeTax::has_empty_required_field(const Node& window, const ScreenModel& model) const {
    const auto self = desktop_->window(window.hwnd);
    for (const auto& control : model.controls) {
        if (!control.required) continue;
        const auto node = desktop_->find(
            [&](const Node& n) { return n.automation_id == control.auto_id && n.control_type != "Text"; }, self);
        if (node && controls::stored_text(*node).empty()) return true;
    }
    return false;
}

void DrakeTax::close_and_save(platform::win32::HWND hwnd, const ScreenModel& model) {
    const auto self = desktop_->window(hwnd);
    if (!self) return;
    save_front_tab(*self, model);
    desktop_->remove(self);
}

void DrakeTax::set_record_observer(std::function<void()> observer) {
    std::lock_guard lock(desktop_->mutex());
    record_observer_ = std::move(observer);
}

void DrakeTax::record_saved() {
    if (record_observer_) record_observer_();
    // Not under the saving screen's feet: the close runs once this save has finished.
    if (records_until_close_ > 0 && --records_until_close_ == 0)
        desktop_->after(lumenook::common::Duration{0}, [this] { close_return(); });
}

void DrakeTax::close_return_after_records(int records) {
    std::lock_guard lock(desktop_->mutex());
    records_until_close_ = std::max(records, 0);
}

std::vector<std::string> DrakeTax::screen_keys() const {
    std::lock_guard lock(desktop_->mutex());
    std::vector<std::string> keys;
    for (const auto& screen : screens_) keys.push_back(screen.nav_aid);
    return keys;
}

std::vector<SavedRecord> DrakeTax::records(const std::string& nav_aid) const {
    std::lock_guard lock(desktop_->mutex());
    const auto it = records_.find(nav_aid);
    return it == records_.end() ? std::vector<SavedRecord>{} : it->second;
}

}  // namespace lumenook::simulator::drake_tax
