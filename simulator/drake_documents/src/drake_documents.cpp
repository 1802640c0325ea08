#include "simulator/drake_documents/drake_documents.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>

#include "account_grid.hpp"
#include "portal_attach.hpp"

namespace lumenook::simulator::drake_documents {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
constexpr w::Rect kWindow{100, 100, 1100, 800};
constexpr w::Rect kColumn{100, 150, 400, 700};
constexpr int kStripHeight = 20;
constexpr w::Rect kPortalGrid{420, 200, 1080, 450};
constexpr w::Rect kPane{420, 480, 1080, 760};
constexpr w::Rect kLoginButton{700, 160, 780, 184};
constexpr w::Rect kPersonIcon{800, 160, 824, 184};
constexpr int kVkAlt = 0x12;
constexpr const char* kDocumentsToPreparer = "Documents to Preparer";

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// "W-2.pdf" taken: "W-2 (1).pdf", then "W-2 (2).pdf".
std::string renamed(const std::string& name, int n) {
    const auto dot = name.find_last_of('.');
    const auto stem = dot == std::string::npos ? name : name.substr(0, dot);
    const auto ext = dot == std::string::npos ? std::string() : name.substr(dot);
    return stem + " (" + std::to_string(n) + ")" + ext;
}
}  // namespace

std::vector<PortalEntry> portal_fixture() {
    const auto file = [](std::string name) { return PortalEntry{.name = std::move(name)}; };
    const auto folder = [](std::string name, std::vector<PortalEntry> children = {}) {
        return PortalEntry{.name = std::move(name), .folder = true, .children = std::move(children)};
    };
    // Five levels below "2025 W2s", one file at each; the sixth level lies past the walk's depth.
    PortalEntry deepest = folder("Level6", {file("Level6 Scan.pdf")});
    for (int level = 5; level >= 2; --level)
        deepest = folder("Level" + std::to_string(level), {file("Level" + std::to_string(level) + " Scan.pdf"), deepest});
    std::vector<PortalEntry> root{file("W-2.pdf"), file("1099-INT.pdf"), file("Engagement Letter.pdf")};
    root.push_back(folder("2025 W2s", {file("W-2 Employer A.pdf"), file("W-2.pdf"), deepest}));
    root.push_back(folder("2024-2025", {folder("Misc", {file("Receipt.pdf")})}));
    root.push_back(folder("Tax Year 23", {file("2023 Return.pdf"), folder("Old", {file("Old Notice.pdf")})}));
    root.push_back(folder("2100 Main", {file("Lease.pdf")}));
    root.push_back(folder("Personal", {folder("2025", {file("1098 Mortgage.pdf"), file("Daycare.pdf")}),
                                       folder("98", {file("Old Card.pdf")}), folder("Photos", {file("ID.pdf")})}));
    // Earlier years fill the portal up to 40 folders and 200 files.
    constexpr int kFiles = 200 - 3 - 2 - 5 - 1 - 2 - 1 - 2 - 1 - 1;  // the files placed above
    for (int year = 2000; year <= 2024; ++year) {
        PortalEntry returns = folder(std::to_string(year) + " Returns");
        const int index = year - 2000;
        const int count = kFiles / 25 + (index < kFiles % 25 ? 1 : 0);
        for (int i = 0; i < count; ++i) returns.children.push_back(file("Doc " + std::to_string(year) + "-" + std::to_string(i) + ".pdf"));
        root.push_back(std::move(returns));
    }
    return root;
}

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
    platform::fs::ApiPtr fs;
    NodePtr breadcrumb;
    NodePtr portal_grid;
    NodePtr pane;
    NodePtr refusal;
    NodePtr login_button;
    NodePtr person_icon;
    std::vector<std::string> portal_path;  // below the client's root
    std::vector<PortalEntry> shown;        // the grid's rows
    std::shared_ptr<detail::PortalAttach> attach;

    NodePtr add(const NodePtr& parent, Node shape) {
        shape.pid = pid;
        return desktop->add(parent, std::move(shape));
    }

    void select(const std::string& item) {
        leave_stale_copies();
        selected = item;
        if (status_path) status_path->name = item;
        attach->client_selected(item);
        // A new selection reloads the Client Files pane and takes the portal panel to the client's root.
        portal_path.clear();
        build_portal();
        build_pane();
    }

    // The entries at the portal panel's folder: "Documents to Preparer" at the client's root.
    std::vector<PortalEntry> entries_here() const {
        const auto found = settings.portal_files.find(selected);
        if (found == settings.portal_files.end()) return {};
        std::vector<PortalEntry> level{PortalEntry{.name = kDocumentsToPreparer, .folder = true, .children = found->second}};
        for (const auto& segment : portal_path) {
            const auto it = std::find_if(level.begin(), level.end(),
                                         [&](const PortalEntry& e) { return e.folder && e.name == segment; });
            if (it == level.end()) return {};
            auto next = it->children;
            level = std::move(next);
        }
        return level;
    }

    void build_portal() {
        if (!window) return;
        if (breadcrumb) desktop->remove(breadcrumb);
        if (portal_grid) desktop->remove(portal_grid);
        std::string crumbs;
        if (settings.portal_files.contains(selected)) {
            crumbs = selected + "\\";
            for (const auto& segment : portal_path) crumbs += segment + "\\";
        }
        breadcrumb = add(window, {.automation_id = "BreadCrumbs", .name = crumbs, .control_type = "Text",
                                  .rect = {kPortalGrid.left, kPortalGrid.top - 24, kPortalGrid.right, kPortalGrid.top - 4}});
        shown = entries_here();
        portal_grid = add_portal_grid(shown, /*drawn=*/true);
    }

    // The portal file grid listing `entries`. A copy left behind undrawn keeps its rows and answers the
    // selection keys in them, but neither it nor its rows report a clickable point, and it opens,
    // goes up and copies nothing.
    NodePtr add_portal_grid(const std::vector<PortalEntry>& entries, bool drawn) {
        std::weak_ptr<State> weak = weak_from_this();
        auto grid = add(window, {.automation_id = "DataGridView1", .name = "DataGridView", .control_type = "DataGrid",
                                 .rect = kPortalGrid, .no_clickable_point = !drawn});
        add(grid, {.name = "Top Row", .control_type = "Custom", .no_clickable_point = !drawn});
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            const int top = kPortalGrid.top + 20 + 18 * static_cast<int>(i);
            auto row = add(grid, {.name = "Row " + std::to_string(i), .control_type = "Custom",
                                  .rect = {kPortalGrid.left, top, kPortalGrid.right, top + 18},
                                  .value = entry.name + ";" + (entry.folder ? "Folder" : "PDF File") + ";12 KB;12/01/2025",
                                  .selected = i == 0, .no_clickable_point = !drawn});
            auto cell = add(row, {.name = "Name Row " + std::to_string(i), .control_type = "Custom",
                                  .rect = {kPortalGrid.left, top, kPortalGrid.left + 300, top + 18},
                                  .on_invoke = [weak, i, drawn](Node&) {
                                      if (auto s = weak.lock(); s && drawn) s->open_row(i);
                                  },
                                  .no_clickable_point = !drawn});
            cell->selected = i == 0;  // the row and its Name cell carry the same bit
        }
        detail::answer_grid_keys(desktop, grid);
        if (drawn)
            grid->on_key = [weak, selection_keys = grid->on_key](Node& node, int vk) {
                selection_keys(node, vk);
                if (auto s = weak.lock()) s->portal_key(vk);
            };
        return grid;
    }

    void open_row(std::size_t i) {
        if (i >= shown.size() || !shown[i].folder) return;  // a file row neither opens nor downloads
        portal_path.push_back(shown[i].name);
        build_portal();
    }

    // Beyond the selection keys every grid answers: Space opens the highlighted folder row, Alt+Left
    // goes up, Ctrl+C copies.
    void portal_key(int vk) {
        if (vk == w::VK_SPACE) {
            const auto selected_now = detail::selected_rows(portal_grid);
            if (!selected_now.empty()) open_row(static_cast<std::size_t>(selected_now.back()));
        } else if (vk == w::VK_LEFT && desktop->key_held(kVkAlt)) {
            if (portal_path.empty()) return;  // the client's root: nothing above it
            portal_path.pop_back();
            build_portal();
        } else if (vk == 'C' && desktop->key_held(w::VK_CONTROL)) {
            copy_selection();
        }
    }

    // Folder rows are dropped without a word, as Drake does.
    void copy_selection() {
        if (!settings.copy_refusal.empty()) return show_refusal();
        std::string names;
        for (const int i : detail::selected_rows(portal_grid))
            if (static_cast<std::size_t>(i) < shown.size() && !shown[static_cast<std::size_t>(i)].folder)
                names += shown[static_cast<std::size_t>(i)].name + "\n";
        desktop->set_clipboard_formats({{PORTAL_FILES_FORMAT, bytes_of(names)}});
    }

    void show_refusal() {
        if (refusal) return;
        std::weak_ptr<State> weak = weak_from_this();
        refusal = add(window, {.name = "Drake Documents", .class_name = "#32770", .control_type = "Window",
                               .is_window = true, .rect = {500, 300, 800, 420}, .window_pattern = true});
        add(refusal, {.name = settings.copy_refusal, .control_type = "Text"});
        add(refusal, {.automation_id = "2", .name = "OK", .class_name = "Button", .control_type = "Button",
                      .rect = {620, 380, 700, 404}, .on_invoke = [weak](Node&) {
                          auto s = weak.lock();
                          if (!s || !s->refusal) return;
                          s->desktop->remove(s->refusal);
                          s->refusal = nullptr;
                      }});
    }

    std::string client_folder() const {
        const auto found = settings.client_folders.find(selected);
        return found == settings.client_folders.end() ? std::string() : found->second;
    }

    // The pane lists the client's folder as it stood at the selection; a paste does not refresh it.
    void build_pane() {
        if (!window) return;
        if (pane) desktop->remove(pane);
        std::weak_ptr<State> weak = weak_from_this();
        pane = add(window, {.automation_id = "DdmListView1", .name = "Client Files", .control_type = "List", .rect = kPane,
                            .on_key = [weak](Node&, int vk) {
                                if (auto s = weak.lock(); s && vk == 'V' && s->desktop->key_held(w::VK_CONTROL)) s->paste();
                            }});
        const auto folder = client_folder();
        if (!fs || folder.empty()) return;
        const auto listed = fs->list(folder);
        if (!listed) return;
        for (const auto& entry : *listed) {
            if (entry.directory) continue;
            auto item = add(pane, {.name = entry.name, .control_type = "ListItem"});
            for (const auto& column : {entry.name, std::string("PDF File"), std::string("12 KB"), std::string("12/01/2025"),
                                       std::string(""), platform::fs::join(folder, entry.name)})
                add(item, {.name = column, .control_type = "Text"});
        }
    }

    void paste() {
        const auto folder = client_folder();
        std::vector<std::string> names;
        for (const auto& [format, data] : desktop->clipboard_formats()) {
            if (format != PORTAL_FILES_FORMAT) continue;
            std::string text(data.begin(), data.end());
            for (std::size_t at = 0; at < text.size();) {
                const auto end = text.find('\n', at);
                names.push_back(text.substr(at, end - at));
                at = end == std::string::npos ? text.size() : end + 1;
            }
        }
        if (!fs || folder.empty() || names.empty()) return;
        for (const auto& name : names) {
            std::string target = name;
            for (int n = 1; fs->exists(platform::fs::join(folder, target)); ++n) target = renamed(name, n);
            fs->write_file(platform::fs::join(folder, target), name);
        }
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
        build_portal();
        build_pane();
        add_buttons();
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

    // The sign-in button and the Person icon, drawn.
    void add_buttons() {
        std::weak_ptr<State> weak = weak_from_this();
        login_button = add(window, {.automation_id = "btnLogin", .name = settings.signed_in ? "Logout" : "Login",
                                    .class_name = "Button", .control_type = "Button", .rect = kLoginButton,
                                    .on_invoke = [](Node&) {}});
        person_icon = add(window, {.automation_id = "buttonCreatePortals", .name = "", .class_name = "Button",
                                   .control_type = "Button", .rect = kPersonIcon, .on_default_action = [weak](Node&) {
                                       if (auto s = weak.lock()) s->open_client_list();
                                   },
                                   .default_action_waits_for_modal = true});
    }

    // A client selection leaves undrawn copies of the portal file grid (as it listed) and of the
    // buttons (as they read) behind, ahead of the drawn ones in document order.
    void leave_stale_copies() {
        if (!window || settings.stale_copies_per_selection <= 0) return;
        for (int copy = 0; copy < settings.stale_copies_per_selection; ++copy) {
            add_portal_grid(shown, /*drawn=*/false);
            for (const auto& button : {login_button, person_icon})
                if (button)
                    add(window, {.automation_id = button->automation_id, .name = button->name, .class_name = "Button",
                                 .control_type = "Button", .rect = button->rect, .on_invoke = [](Node&) {},
                                 .no_clickable_point = true, .on_default_action = [](Node&) {}});
        }
        for (const auto& button : {login_button, person_icon})
            if (button) desktop->remove(button);
        add_buttons();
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
            s->window = s->column = s->status_path = s->breadcrumb = s->portal_grid = s->pane = s->refusal = nullptr;
            s->login_button = s->person_icon = nullptr;
            s->selected.clear();
            s->portal_path.clear();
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

void DrakeDocuments::set_file_system(platform::fs::ApiPtr fs) {
    std::lock_guard lock(state_->desktop->mutex());
    state_->fs = std::move(fs);
}

std::vector<std::string> DrakeDocuments::portal_path() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->portal_path;
}

std::map<std::string, std::string> DrakeDocuments::attached_accounts() const {
    std::lock_guard lock(state_->desktop->mutex());
    return state_->attach->attached();
}

}  // namespace lumenook::simulator::drake_documents
