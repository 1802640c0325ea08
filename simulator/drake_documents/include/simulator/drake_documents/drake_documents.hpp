#pragma once
// Drake Documents 2025 on the simulated desktop, as far as the sidecar relies on it: a WinForms
// window launched from Drake Tax's toolbar button "MainWindow_ButtonToolsDocs", the cabinet column
// (the Working Cabinet tree "FrmTreeView", or the search pane "FrmSearchArchive" when that tab was
// left in front, or the Archive Cabinet's folder tree "DdmTree1"), the owner-drawn tab strip beneath
// the column that answers only posted clicks hit-tested by x, the status bar "StatusStrip1", the
// "Cabinet Mismatch" notice, the portal sign-in button "btnLogin", and the Person icon
// "buttonCreatePortals", whose default action opens the modal Client List window "SFPSettings" and
// returns only once that window is closed. A selected client without a portal account shows the
// not-found panel, whose Search button opens the account grid with its filter and Change Client; the
// "Create SFP Client" confirmation it raises attaches the client on Yes. The account grids answer
// Drake's grid keys (Ctrl+Home, Down, Shift+Down, Ctrl+A) with the selection in their rows' State.
//
// What Drake Documents keeps across restarts (`Settings`: the tab in front, the cabinet, the clients)
// lives in this object, so closing and launching again starts from the same state. Selecting a tree
// item leaves a stale copy of the not-found panel behind, as the real window does: copies without a
// clickable point, earlier in document order than the rendered one (`stale_copies_per_selection`
// leaves copies of the portal file grid and of the buttons too).
//
// The Drake Portals panel: the breadcrumb "BreadCrumbs", the portal file grid "DataGridView1" (rows
// known only by their legacy Value and State, moved by keys: Ctrl+Home, Down, Shift+Down, Ctrl+A,
// Space opens a folder row, Alt+Left goes up, Ctrl+C copies the selected file rows and drops folder
// rows) and the Client Files pane "DdmListView1", which lists the selected client's folder as it was
// when the client was selected, its sixth column the full path, and takes Ctrl+V: the copied files
// land in that folder, a name already there renamed "name (n).ext".
//
// Threading: every change takes the desktop's lock; handlers run under it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "simulator/desktop.hpp"

namespace lumenook::simulator::drake_documents {

inline constexpr std::uint32_t DEFAULT_PID = 5151;
inline constexpr const char* WINDOW_TITLE = "Drake Documents 2025 - Drake Software";
inline constexpr const char* MISMATCH_TITLE = "Drake Documents Cabinet Mismatch";
inline constexpr const char* LAUNCH_BUTTON = "MainWindow_ButtonToolsDocs";
inline constexpr const char* CLIENT_LIST_TITLE = "Drake Portals\u2122 Client List";

// A folder of the Archive Cabinet; its children exist for UI Automation only once it is expanded.
struct ArchiveFolder {
    std::string name;
    std::vector<ArchiveFolder> children{};
};

// One entry of a client's portal folder: a file, or a folder with what it holds.
struct PortalEntry {
    std::string name;
    bool folder = false;
    std::vector<PortalEntry> children{};
};

// The clipboard format Drake Documents' copy puts the portal files under (their names, one a line).
inline constexpr platform::win32::UINT PORTAL_FILES_FORMAT = 0xC1A5;

struct Settings {
    std::vector<std::string> clients{};  // the Working Cabinet's items, in tree order
    bool search_tab = false;             // the "Search Working Cabinet" tab is in front
    bool archive = false;                // set to the Archive Cabinet
    std::string archive_root = "C:\\DrakeArchive";
    std::vector<ArchiveFolder> archive_folders{};
    bool mismatch_notice = false;  // the cabinet settings disagree: the notice shows at every launch
    bool signed_in = true;         // Drake Portals
    // The firm's portal accounts, each as its grid row's Value ("name;username;KB;e-mail;accessed;ids").
    std::vector<std::string> portal_accounts{};
    // What the account grids report as their item count beyond their data rows (a header row and
    // two scroll bars make 3).
    int grid_extra_items = 3;
    // Clients (item texts or archive paths) already attached to a portal account; Yes adds one.
    std::vector<std::string> connected_clients{};
    // The "Create SFP Client" confirmation names this account instead of the highlighted row's.
    std::optional<std::string> confirmation_names{};
    // Change Client has a window of its own, so a posted click presses it; without one only its
    // default action does, and that call fails once it timed out behind the confirmation it raised.
    bool change_client_has_window = true;
    // Yes attaches the client (false: Drake takes the Yes and the client still shows no account).
    bool yes_attaches = true;
    // The tab strip's width and where along it the Working Cabinet tab takes a click (fractions).
    int tab_strip_width = 300;
    double working_tab_from = 0.0;
    double working_tab_to = 0.3;
    // Closing takes this long; `close_ignored` keeps the window for good.
    lumenook::common::Duration close_delay{0};
    bool close_ignored = false;
    // The window shows this long after the launch button was pressed; with `launch_raises` the press
    // raises an error after it launched.
    lumenook::common::Duration launch_delay{std::chrono::milliseconds(500)};
    bool launch_raises = false;
    // What each client's "Documents to Preparer" holds, by the client's Working Cabinet item text.
    std::map<std::string, std::vector<PortalEntry>> portal_files{};
    // Each client's Client Files folder (a Windows path on the file-system seam).
    std::map<std::string, std::string> client_folders{};
    // Ctrl+C shows Drake's refusal with this text instead of copying (empty: it copies).
    std::string copy_refusal{};
    // Every client selection leaves this many undrawn copies of the portal file grid and of the
    // window's buttons behind (0: none). Each stays visible and on screen, ahead of the drawn one in
    // document order; neither it nor its rows report a clickable point. A grid copy lists what the
    // grid listed then and answers the selection keys in its own rows, but opens, goes up and copies
    // nothing.
    int stale_copies_per_selection = 0;
};

// A client's portal folder of more than 5 levels, 40 folders and 200 files, one file name in two
// folders: loose files, "2025 W2s" (five levels below it), "2024-2025", "Tax Year 23", "2100 Main",
// "Personal" holding "2025", "98" and "Photos", and earlier years' folders "2000 Returns" to "2024 Returns".
std::vector<PortalEntry> portal_fixture();

class DrakeDocuments {
public:
    DrakeDocuments(std::shared_ptr<Desktop> desktop, Settings settings, std::uint32_t pid = DEFAULT_PID);

    // Wires the launch button under Drake Tax's window to this program.
    void attach_launcher(const NodePtr& drake_tax_window);
    // Shows the window now (and the notice when the settings disagree).
    NodePtr launch();

    NodePtr window() const;  // null while not running
    bool running() const { return window() != nullptr; }
    int launches() const;
    Settings settings() const;
    // The selected client's item text, or the selected archive path relative to the root.
    std::string selected() const;
    // The Client List window, or null while it is not open.
    NodePtr client_list() const;
    // Where pastes land and what the Client Files pane lists.
    void set_file_system(platform::fs::ApiPtr fs);
    // The portal panel's folder below the selected client's root ("Documents to Preparer", ...).
    std::vector<std::string> portal_path() const;
    // The account each client was attached to by a Yes of this session, by username.
    std::map<std::string, std::string> attached_accounts() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lumenook::simulator::drake_documents
