#include "portal_attach.hpp"

#include <algorithm>
#include <vector>

#include <common/text.hpp>

#include "account_grid.hpp"

namespace lumenook::simulator::drake_documents::detail {

namespace w = platform::win32;

namespace {
constexpr w::Rect kNotFoundPanel{420, 200, 1080, 400};
constexpr w::Rect kGridPanel{420, 200, 1080, 700};

std::vector<std::string> fields_of(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto end = row.find(';', start);
        fields.push_back(row.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}
}  // namespace

PortalAttach::PortalAttach(std::shared_ptr<Desktop> desktop, Settings& settings, std::uint32_t pid)
    : desktop_(std::move(desktop)), settings_(settings), pid_(pid) {}

NodePtr PortalAttach::add(const NodePtr& parent, Node shape) {
    shape.pid = pid_;
    return desktop_->add(parent, std::move(shape));
}

void PortalAttach::launched(const NodePtr& window) {
    window_ = window;
    client_.clear();
    search_button_ = grid_panel_ = grid_ = confirmation_ = nullptr;
}

void PortalAttach::client_selected(const std::string& client) {
    std::lock_guard lock(desktop_->mutex());
    if (!window_ || window_->dead) return;
    client_ = client;
    // A new selection resets the panel; what it showed before stays behind undrawn.
    if (grid_panel_) desktop_->remove(grid_panel_);
    grid_panel_ = grid_ = nullptr;
    if (search_button_) search_button_->no_clickable_point = true;
    search_button_ = nullptr;
    const auto& connected = settings_.connected_clients;
    if (std::find(connected.begin(), connected.end(), client) != connected.end()) return;
    auto panel = add(window_, {.automation_id = "pnlNotFound", .control_type = "Pane", .rect = kNotFoundPanel});
    add(panel, {.name = "This client has no Drake Portals account.", .control_type = "Text"});
    search_button_ = add(panel, {.automation_id = "btnSelectClient", .name = "Search", .class_name = "Button",
                                 .control_type = "Button", .rect = {700, 300, 780, 324},
                                 .on_default_action = [weak = weak_from_this()](Node&) {
                                     if (auto s = weak.lock()) s->open_grid();
                                 }});
}

void PortalAttach::open_grid() {
    if (grid_panel_ || !window_) return;
    std::weak_ptr<PortalAttach> weak = weak_from_this();
    grid_panel_ = add(window_, {.automation_id = "panelClientList", .control_type = "Pane", .rect = kGridPanel});
    add(grid_panel_, {.automation_id = "textBox1", .control_type = "Edit", .rect = {430, 210, 700, 230}, .value = "",
                      .on_value_set = [weak](Node& box) {
                          if (auto s = weak.lock()) s->refilter(box.value.value_or(""));
                      }});
    grid_ = add(grid_panel_, {.automation_id = "dgvClientList", .control_type = "DataGrid", .rect = {430, 240, 1070, 640}});
    fill_grid_rows(*desktop_, grid_, settings_.portal_accounts, settings_.grid_extra_items);
    answer_grid_keys(desktop_, grid_);
    Node change{.automation_id = "SelectBTN", .name = "Change Client", .class_name = "Button", .control_type = "Button",
                .is_window = settings_.change_client_has_window, .rect = {960, 650, 1060, 674},
                .on_click = [weak](Node&) {
                    if (auto s = weak.lock()) s->change_client();
                },
                .on_default_action = [weak](Node&) {
                    if (auto s = weak.lock()) s->change_client();
                },
                // The action's call into Drake waits behind the modal it raised until it times out.
                .default_action_fails_after_firing = true};
    add(grid_panel_, std::move(change));
}

void PortalAttach::refilter(const std::string& term) {
    if (!grid_) return;
    const auto wanted = lumenook::common::case_fold(term);
    std::vector<std::string> kept;
    for (const auto& row : settings_.portal_accounts) {
        const auto fields = fields_of(row);
        if (std::any_of(fields.begin(), fields.end(), [&wanted](const std::string& field) {
                return lumenook::common::case_fold(field).find(wanted) != std::string::npos;
            }))
            kept.push_back(row);
    }
    fill_grid_rows(*desktop_, grid_, kept, settings_.grid_extra_items);
}

void PortalAttach::change_client() {
    if (confirmation_ || !grid_ || !window_) return;
    // Drake offers the highlighted row (the anchor of a run).
    const auto selected = selected_rows(grid_);
    std::vector<NodePtr> rows;
    for (const auto& child : grid_->children)
        if (child->name.starts_with("Row ")) rows.push_back(child);
    const std::size_t at = selected.empty() ? 0 : static_cast<std::size_t>(selected.front());
    if (at >= rows.size()) return;
    const auto fields = fields_of(rows[at]->value.value_or(""));
    if (fields.size() < 2) return;
    offered_username_ = fields[1];
    const std::string offered_name = settings_.confirmation_names.value_or(fields[0]);
    std::weak_ptr<PortalAttach> weak = weak_from_this();
    confirmation_ = desktop_->add_owned_window(window_, {.name = "Create SFP Client", .class_name = "#32770",
                                                         .control_type = "Window", .pid = pid_, .rect = {500, 300, 900, 450},
                                                         .window_pattern = true, .modal = true});
    add(confirmation_, {.name = "Link this client to the SecureFilePro account " + offered_name + "?", .control_type = "Text"});
    add(confirmation_, {.automation_id = "6", .name = "Yes", .class_name = "Button", .control_type = "Button",
                        .rect = {620, 410, 700, 434}, .on_invoke = [weak](Node&) {
                            if (auto s = weak.lock()) s->answer(true);
                        }});
    add(confirmation_, {.automation_id = "7", .name = "No", .class_name = "Button", .control_type = "Button",
                        .rect = {710, 410, 790, 434}, .on_invoke = [weak](Node&) {
                            if (auto s = weak.lock()) s->answer(false);
                        }});
    desktop_->set_foreground(confirmation_->hwnd);
}

void PortalAttach::answer(bool yes) {
    close_confirmation();
    if (!yes || !settings_.yes_attaches) return;
    attached_[client_] = offered_username_;
    settings_.connected_clients.push_back(client_);
    // The client's files view comes back over the not-found panel.
    if (grid_panel_) desktop_->remove(grid_panel_);
    grid_panel_ = grid_ = nullptr;
    if (search_button_) search_button_->no_clickable_point = true;
}

void PortalAttach::close_confirmation() {
    if (!confirmation_) return;
    desktop_->remove(confirmation_);
    confirmation_ = nullptr;
    if (window_ && !window_->dead) desktop_->set_foreground(window_->hwnd);
}

}  // namespace lumenook::simulator::drake_documents::detail
