#include "simulator/drake_documents/drake_documents.hpp"

#include <functional>
#include <mutex>

#include "account_grid.hpp"
#include "portal_attach.hpp"

namespace lumenook::simulator::drake_documents {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
constexpr w::Rect kWindow{100, 100, 1100, 800};
constexpr w::Rect kColumn{100, 150, 400, 700};
constexpr int kStripHeight = 20;
}  // namespace

struct DrakeDocuments::State : std::enable_shared_from_this<State> {
    std::shared_ptr<Desktop> desktop;
    Settings settings;
    std::uint32_t pid = DEFAULT_PID;
    NodePtr window;
    NodePtr column;
    NodePtr status_path;
    NodePtr notice;
    NodePtr client_list;
    bool launching = false;
    int launches = 0;
    std::string selected;
    std::shared_ptr<detail::PortalAttach> attach;

    NodePtr add(const NodePtr& parent, Node shape) {
        shape.pid = pid;
        return desktop->add(parent, std::move(shape));
    }

    void select(const std::string& shown) {
        selected = shown;
        if (status_path) status_path->name = shown;
        attach->client_selected(shown);
    }

    void fill_archive(const NodePtr& parent, const std::vector<ArchiveFolder>& folders, const std::string& above) {
        int row = 0;
        for (const auto& folder : folders) {
            const std::string path = above.empty() ? folder.name : above + "\\" + folder.name;
            const int top = kColumn.top + 30 + 18 * row++;
            Node shape{.automation_id = "", .name = folder.name, .control_type = "TreeItem",
                       .rect = {kColumn.left + 10, top, kColumn.right - 10, top + 18}, .selection_item = true};
            if (!folder.children.empty()) shape.expand_state = uia::ExpandCollapseState::Collapsed;
            std::weak_ptr<State> weak = weak_from_this();
            shape.on_select = [weak, path](Node&) {
                if (auto s = weak.lock()) s->select(path);
            };
            // A collapsed folder's children do not exist until it is expanded.
            shape.on_expand = [weak, children = folder.children, path](Node& node) {
                auto s = weak.lock();
                if (!s || !node.children.empty()) return;
                const auto parent = node.parent.lock();
                if (!parent) return;
                for (const auto& sibling : parent->children)
                    if (sibling.get() == &node) return s->fill_archive(sibling, children, path);
            };
            add(parent, std::move(shape));
        }
    }

    void build_column() {
        if (column) desktop->remove(column);
        column = nullptr;
        if (settings.search_tab) {
            column = add(window, {.automation_id = "FrmSearchArchive", .name = "Search Working Cabinet",
                                  .control_type = "Pane", .rect = kColumn});
            return;
        }
        column = add(window, {.automation_id = "FrmTreeView",
                              .name = settings.archive ? "Archive Cabinet" : "Working Cabinet",
                              .control_type = "Pane", .rect = kColumn});
        if (settings.archive) {
            auto tree = add(column, {.automation_id = "DdmTree1", .control_type = "Tree", .rect = kColumn,
                                     .selection_container = true});
            fill_archive(tree, settings.archive_folders, "");
            return;
        }
        auto tree = add(column, {.automation_id = "tvCabinet", .control_type = "Tree", .rect = kColumn,
                                 .selection_container = true});
        int row = 0;
        for (const auto& client : settings.clients) {
            const int top = kColumn.top + 30 + 18 * row++;
            std::weak_ptr<State> weak = weak_from_this();
            add(tree, {.name = client, .control_type = "TreeItem",
                       .rect = {kColumn.left + 10, top, kColumn.right - 10, top + 18}, .selection_item = true,
                       .on_select = [weak, client](Node&) {
                           if (auto s = weak.lock()) s->select(client);
                       }});
        }
    }

    // The owner-drawn strip: no UI Automation children, a click posted to its window picks the tab
    // under x. Its AutomationId is its handle, different at every launch.
    void build_tab_strip() {
        const w::Rect rect{kColumn.left, kColumn.bottom, kColumn.left + settings.tab_strip_width,
                           kColumn.bottom + kStripHeight};
        std::weak_ptr<State> weak = weak_from_this();
        auto strip = add(window, {.control_type = "Pane", .is_window = true, .rect = rect,
                                  .on_message = [weak](Node&, w::UINT msg, w::WPARAM, w::LPARAM lparam) -> std::int64_t {
                                      auto s = weak.lock();
                                      if (!s || msg != w::WM_LBUTTONUP || s->notice) return 0;
                                      const int x = static_cast<int>(lparam & 0xFFFF);
                                      const int width = s->settings.tab_strip_width;
                                      if (x >= s->settings.working_tab_from * width && x < s->settings.working_tab_to * width &&
                                          s->settings.search_tab) {
                                          s->settings.search_tab = false;
                                          s->build_column();
                                      }
                                      return 0;
                                  }});
        strip->automation_id = std::to_string(strip->hwnd);
    }

    NodePtr launch() {
        std::lock_guard lock(desktop->mutex());
        launching = false;
        if (window) return window;
        ++launches;
        std::weak_ptr<State> weak = weak_from_this();
        window = add(nullptr, {.automation_id = "FrmMain", .name = WINDOW_TITLE, .class_name = "WindowsForms10.Window.8.app",
                               .control_type = "Window", .is_window = true, .rect = kWindow, .window_pattern = true,
                               .on_message = [weak](Node&, w::UINT msg, w::WPARAM, w::LPARAM) -> std::int64_t {
                                   if (auto s = weak.lock(); s && msg == w::WM_CLOSE) s->close();
                                   return 0;
                               }});
        // A pane as short as the tab strip, but above the column.
        add(window, {.automation_id = "pnlToolStrip", .control_type = "Pane",
                     .rect = {kColumn.left, kColumn.top - 22, kColumn.right, kColumn.top - 2}});
        attach->launched(window);
        build_column();
        build_tab_strip();
        auto status = add(window, {.automation_id = "StatusStrip1", .control_type = "StatusBar",
                                   .rect = {kWindow.left, kWindow.bottom - 22, kWindow.right, kWindow.bottom}});
        add(status, {.name = settings.archive ? settings.archive_root : "", .control_type = "Text", .is_window = true});
        status_path = add(status, {.name = "", .control_type = "Text", .is_window = true});
        add(window, {.automation_id = "btnLogin", .name = settings.signed_in ? "Logout" : "Login", .class_name = "Button",
                     .control_type = "Button", .rect = {700, 160, 780, 184}, .on_invoke = [](Node&) {}});
        add(window, {.automation_id = "buttonCreatePortals", .name = "", .class_name = "Button", .control_type = "Button",
                     .rect = {800, 160, 824, 184}, .on_default_action = [weak](Node&) {
                         if (auto s = weak.lock()) s->open_client_list();
                     },
                     .default_action_waits_for_modal = true});
        if (settings.mismatch_notice) {
            notice = add(nullptr, {.name = MISMATCH_TITLE, .class_name = "#32770", .control_type = "Window",
                                   .is_window = true, .rect = {400, 300, 800, 450}, .window_pattern = true, .modal = true});
            add(notice, {.automation_id = "2", .name = "OK", .class_name = "Button", .control_type = "Button",
                         .rect = {560, 410, 640, 434}, .on_invoke = [weak](Node&) {
                             if (auto s = weak.lock()) s->dismiss_notice();
                         }});
        }
        desktop->set_foreground(notice ? notice->hwnd : window->hwnd);
        return window;
    }

    void fill_account_grid(const NodePtr& grid) {
        detail::fill_grid_rows(*desktop, grid, settings.portal_accounts, settings.grid_extra_items);
        detail::answer_grid_keys(desktop, grid);
    }

    void open_client_list() {
        if (client_list || !window) return;
        std::weak_ptr<State> weak = weak_from_this();
        client_list = add(nullptr, {.automation_id = "SFPSettings", .name = CLIENT_LIST_TITLE, .class_name = "WindowsForms10.Window.8.app",
                                    .control_type = "Window", .is_window = true, .rect = {300, 200, 900, 700},
                                    .window_pattern = true, .modal = true,
                                    .on_message = [weak](Node&, w::UINT msg, w::WPARAM, w::LPARAM) -> std::int64_t {
                                        if (auto s = weak.lock(); s && msg == w::WM_CLOSE) s->close_client_list();
                                        return 0;
                                    }});
        fill_account_grid(add(client_list, {.automation_id = "dgvClientList", .control_type = "DataGrid",
                                             .rect = {310, 240, 890, 640}}));
        add(client_list, {.automation_id = "1001", .name = "Exit", .class_name = "Button", .control_type = "Button",
                          .rect = {800, 650, 880, 674}, .on_invoke = [weak](Node&) {
                              if (auto s = weak.lock()) s->close_client_list();
                          }});
        desktop->set_foreground(client_list->hwnd);
    }

    void close_client_list() {
        if (!client_list) return;
        desktop->remove(client_list);
        client_list = nullptr;
    }

    void dismiss_notice() {
        if (!notice) return;
        desktop->remove(notice);
        notice = nullptr;
    }

    void close() {
        if (settings.close_ignored || !window) return;
        auto gone = [weak = weak_from_this()] {
            auto s = weak.lock();
            if (!s) return;
            std::lock_guard lock(s->desktop->mutex());
            s->dismiss_notice();
            s->close_client_list();
            if (s->window) s->desktop->remove(s->window);
            s->window = s->column = s->status_path = nullptr;
            s->selected.clear();
        };
        if (settings.close_delay.count() == 0) {
            gone();
        } else {
            desktop->after(settings.close_delay, gone);
        }
    }

    void press_launch() {
        if (window || launching) return;  // already there, or on its way
        launching = true;
        desktop->after(settings.launch_delay, [weak = weak_from_this()] {
            if (auto s = weak.lock()) s->launch();
        });
        if (settings.launch_raises) throw uia::ComError(uia::E_FAIL, "Invoke failed after launching");
    }
};

DrakeDocuments::DrakeDocuments(std::shared_ptr<Desktop> desktop, Settings settings, std::uint32_t pid)
    : state_(std::make_shared<State>()) {
    state_->desktop = std::move(desktop);
    state_->settings = std::move(settings);
    state_->pid = pid;
    state_->attach = std::make_shared<detail::PortalAttach>(state_->desktop, state_->settings, pid);
}

void DrakeDocuments::attach_launcher(const NodePtr& drake_tax_window) {
    std::lock_guard lock(state_->desktop->mutex());
    auto button = state_->desktop->find_by_auto_id(LAUNCH_BUTTON, drake_tax_window);
    if (!button) return;
    button->on_invoke = [weak = std::weak_ptr<State>(state_)](Node&) {
        if (auto s = weak.lock()) s->press_launch();
    };
}

NodePtr DrakeDocuments::launch() { return state_->launch(); }

NodePtr DrakeDocuments::window() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->window;
}

int DrakeDocuments::launches() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->launches;
}

Settings DrakeDocuments::settings() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->settings;
}

std::string DrakeDocuments::selected() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->selected;
}

NodePtr DrakeDocuments::client_list() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->client_list;
}

std::map<std::string, std::string> DrakeDocuments::attached_accounts() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->attach->attached();
}

}  // namespace lumenook::simulator::drake_documents
