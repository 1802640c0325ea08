#pragma once
// Drake Tax 2025 on the simulated desktop, as far as the sidecar relies on it: the main window (the
// Personal Client Manager), the Data Entry menu with its menu tabs and screen buttons, tax screens with
// their tab control and controls, the Open/Create window, and the blocking dialogs the run pauses on,
// with look-alikes that must not be taken for them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simulator/desktop.hpp"

namespace lumenook::simulator::drake_tax {

inline constexpr std::uint32_t DEFAULT_PID = 4242;
inline constexpr const char* MAIN_TITLE = "Drake 2025 Tax Software";
inline constexpr const char* DATA_ENTRY_TITLE = "Drake 2025 - Data Entry";
inline constexpr const char* HIDDEN_WINDOW_CLASS = "Internet Explorer_Hidden";
// Drake's window while nobody is signed in: titled like the program, without either anchor.
inline constexpr const char* SIGN_IN_TITLE = "Drake 2025";

// How Drake formats what a text box commits.
enum class Format {
    None,
    Date,          // eight digits as "MM-DD-YYYY"; an empty box shows the mask "__/__/____"; an impossible date is refused
    Ein,           // nine digits as "NN-NNNNNNN"
    WholeDollars,  // an amount rounded to whole dollars, halves away from zero ("2068.50" -> "2069"); text is refused
};

// What Drake stores for `raw` typed into a box of that format, or nothing when it refuses the value.
std::optional<std::string> drake_format(Format format, const std::string& raw);

// A control Drake fills when another one commits a value (a household member fills a row's names).
struct Dependent {
    std::string when;     // the committed value that triggers it
    std::string auto_id;  // the control filled
    std::string value;    // what it is filled with
};

// How the controls behave (the Drake facts the writers are built on):
// - Text boxes commit on keys and on focus loss, never on a pattern call: SetValue changes the text,
//   which Drake takes (and formats) when the box loses focus (another control takes focus, a posted
//   TAB or ENTER, the screen closing). Date boxes and `typed_only` boxes (Drake's PIN) drop a
//   pattern-set text at that point; only typed characters stick.
// - Keys and characters posted to the screen window reach the focused control: WM_CHAR code points
//   (0x08 backspace, 0x01 select all), WM_KEYDOWN VK_BACK, VK_DELETE, VK_TAB, VK_RETURN, and 'A' while
//   VK_CONTROL is down (between its posted WM_KEYDOWN and WM_KEYUP). TAB moves focus to the next
//   enabled control, except after a refused value.
// - A refused value raises Drake's Help window; the text stays in the box, nothing is stored.
// - A drop-down's children are its edit part ("PART_EditableTextBox", the control's own text, first)
//   and its items, named "[<value>, <display>]". Selecting an item (SelectionItem) shows its value
//   column and collapses the list; Drake stores it at the focus loss. Typed text followed by ENTER
//   (or a focus loss) selects the item whose value column (or its leading code) is the text and
//   stores it; an unknown text stays in the box with no item selected and nothing stored. Reads of
//   the items wait while a modal window of Drake is open.
// - Dependent fills and enable rules run when a control stores a value.
struct ControlModel {
    std::string auto_id;
    std::string control_type = "Edit";  // Edit, ComboBox, CheckBox, RadioButton, Spinner or Button
    std::string name{};
    std::string value{};                // Edit/Spinner/ComboBox text; "1" checks a CheckBox or RadioButton
    std::vector<std::string> items{};   // ComboBox list items, "[value, display]"
    bool enabled = true;
    std::string label{};                // a Text label painted left of the control, when not empty
    bool required = false;              // painted in the screen's required-field colour
    Format format = Format::None;
    bool typed_only = false;            // a pattern-set text is dropped at commit (date boxes always are)
    // A date box that, when focus leaves it holding a text other than eight digits (08/11/2017,
    // 2017-08-11, 8112017), redraws what it stored instead of refusing: no Help, nothing stored.
    bool clears_unformatted_date = false;
    std::vector<std::string> refuses{};  // texts Drake refuses at commit with its Help window
    std::vector<Dependent> fills{};
    // Switched on only while the control `enabled_by` stores one of `enabled_when` (spouse fields
    // follow the filing status); otherwise disabled, and pattern calls raise ElementNotEnabled.
    std::string enabled_by{};
    std::vector<std::string> enabled_when{};
    bool toggle_ignored = false;        // a CheckBox whose Toggle does not take (a real click does)
    // The in-form tab (by name) the control belongs to; empty: the screen's first tab.
    std::string tab{};
    // A multi-line box: a typed line break (WM_CHAR CR or LF) goes into the text instead of committing.
    bool multiline = false;
    // A text box that takes at most this many characters, set or typed (its maximum length); 0: any.
    std::size_t max_length = 0;
    // A Button: the menu button (nav_aid) of the screen a press opens over this one, owned by it (a
    // sub-screen launched from its parent form). A button stores nothing when its screen is saved.
    std::string opens{};
};

// What Drake saved of one record: closing a screen saves the tab in front (each in-form tab is a form
// of its own), saving a grid row's detail page saves the whole record with all its tabs.
struct SavedRecord {
    std::string tab{};                          // the tab saved; empty for a grid row
    std::map<std::string, std::string> values;  // AutomationId -> what Drake stored
    friend bool operator==(const SavedRecord&, const SavedRecord&) = default;
};

// Drake paints inputs in the preparer's data-entry colours: normal inputs, inputs that must hold data
// for e-file, and the current field (its input and its label).
struct ScreenColours {
    COLORREF window = platform::win32::RGB(240, 240, 240);  // the screen and its labels
    COLORREF input = platform::win32::RGB(255, 255, 255);
    COLORREF required = platform::win32::RGB(190, 210, 255);
    COLORREF current = platform::win32::RGB(255, 255, 150);
};

// How a grid row's detail page opens: inline, where the grid vanishes and the page shows in the same
// tax window, or as a tax window of its own (Drake's grid_detail lists).
enum class DetailMode { Inline, NewWindow };

// A further in-form tab of a grid row's detail page, with the controls it shows while in front (WPF
// realizes a tab's content only then).
struct DetailTab {
    std::string name;
    std::string aid;
    std::vector<ControlModel> controls{};
    bool select_ignored = false;  // SelectionItem Select answers without selecting it
    bool click_ignored = false;   // a click does not select it either; Ctrl+Tab still walks onto it
};

// A record grid on a screen, as Drake's virtualising DataGrid shows it: only the rows in the viewport
// exist for UI Automation (DataItem rows, cell 0 the row-number gutter), the grid offers no
// SelectionItem, and the row cursor moves only by a LegacyIAccessible Select on a row's cell 1,
// which scrolls that row fully into view (realizing the row above or below it at the edge); a click on
// a row or cell does not move it. The screen's "txtInstance" reads "Row: N of M".
//
// Each row is a record entered on its detail page, opened for the cursor's row by the grid window's
// "ButtonItemDetail" (a click, real or posted over it) or for a row by a double click posted over one
// of its cells. ESC (or WM_CLOSE) on the page saves the whole record, all its tabs: the row's cells
// show what Drake stored, and saving the trailing blank row adds a new one. A record missing a
// required field is not saved: ESC raises Drake's required-fields prompt and the page stays open.
// The page's tabs sit in "detailTabControl"; Ctrl+Tab posted to the page moves to the next tab.
struct GridModel {
    std::string auto_id = "grdMain";
    std::vector<std::vector<std::string>> rows{};  // data cells from column 1; the last is Drake's blank row
    int viewport_first = 0;
    int viewport_rows = 30;
    // What the indicator reports as M; the number of rows when not set.
    std::optional<int> reported_total{};
    // Only this many rows can ever be realized (a grid that stops short of its own count).
    std::optional<int> realizable{};
    bool cursor_stuck = false;  // the cursor stays where it is whatever is selected
    // A list screen's grid sits in one of Drake's containers ("WindowTaxGrid", "ucTaxGrid1",
    // "ucTaxForm"); with `missed_by_direct_search` a search from the screen does not reach it (FindFirst
    // and FindAll pass over it and it lies deeper than a walk goes), a search from the container does.
    std::string container_aid{};
    bool missed_by_direct_search = false;
    // The detail page: data column c + 1 shows the stored value of `columns[c]`; `detail` holds the
    // controls of its first tab ("Main", `main_tab_aid`), `detail_tabs` the others.
    std::vector<std::string> columns{};
    std::vector<ControlModel> detail{};
    std::string main_tab_aid = "TAB_DETAIL_MAIN";
    std::vector<DetailTab> detail_tabs{};
    DetailMode detail_mode = DetailMode::Inline;
    std::vector<std::string> required{};      // AutomationIds a saved record must hold data in
    bool item_detail_button = false;          // the grid window has its "ButtonItemDetail"
    bool item_detail_ignores_posted = false;  // the button answers a real click only
    std::string new_row_label{};              // the trailing blank row's text ("New Record")
    // Empty cells carry the automation wrapper's label as their name, and each call on one takes
    // `empty_cell_delay` longer (Drake answers empty cells slowest).
    bool wrapper_labels = false;
    lumenook::common::Duration empty_cell_delay{0};
};

// The kinds of window show_dialog raises; each look-alike must classify differently from its model.
enum class DialogKind {
    SecurityLock,
    RequiredFields,
    DataEntryHelp,
    ApplicationError,
    ValidationMessage,
    NewReturnStalled,
    Reminders,
    UnknownModal,
    // Look-alikes.
    SecuritySettingsDecoy,        // a security window without "Tax Security" in its title
    DataEntryQuestionDecoy,       // the Data Entry "#32770" prompt without the required-fields sentence
    HelpWithoutCopyDecoy,         // a Help-shaped window lacking the Copy button
    SendButtonWithoutTitleDecoy,  // a crash-report box whose title lacks "Application Error"
    RemindersWithoutTextDecoy,    // the Reminders shape without "Reminders:" in its body
    UntitledOkCancelDecoy,        // OK/Cancel with no title and no text
    TaxScreenShapedDecoy,         // a "#32770" carrying a tax screen's AutomationId
    InstancePickerDecoy,          // the multi-instance picker
    WindowWithWin32ButtonsDecoy,  // class "Window" with AutomationIds "1" and "2"
};

struct ScreenModel {
    std::string nav_aid;                       // the menu button that opens it
    std::string tab_aid = "NEWTAB_PER_0";      // the menu tab holding the button
    std::string button_name{};
    std::vector<std::string> tabs{};           // in-form tabs of "taxTabControl"; the first is selected
    // AutomationIds of the in-form tabs by position ("TAB_322_1"); selecting one changes the screen's
    // signal (the selected tab's name). The tab named by `tab_refusing_select` raises on SelectionItem
    // Select; a real click selects it.
    std::vector<std::string> tab_aids{};
    std::string tab_refusing_select{};
    std::vector<ControlModel> controls{};      // laid out one per row, each 22 px high
    ScreenColours colours{};
    std::string current_field{};               // AutomationId of the control Drake marks as current
    bool ignores_escape = false;               // only WM_CLOSE takes it down
    // Drake fails at the `close_fault_at`-th time it is told to close this screen, whichever of its
    // windows (ESC or WM_CLOSE; 0: never): with `close_hangs` its UI thread hangs for good, else it raises `close_dialog` (its
    // crash window, say). Either way the screen stays up and nothing of it is saved, then or later.
    int close_fault_at = 0;
    bool close_hangs = false;
    std::optional<DialogKind> close_dialog{};
    // With records the button raises the Existing Forms List instead of the screen; without any
    // the screen opens as a plain detail form.
    int existing_records = 0;
    // The picker shows only under the menu, not as a Win32 top-level window.
    bool picker_hidden_from_win32 = false;
    bool opens_nothing = false;                // the button does nothing visible
    // The button opens the screen (or the picker) this long after it is pressed.
    lumenook::common::Duration opens_after{0};
    // A list screen's Save ("ButtonSave"): pressing it closes the screen (which saves it) this long
    // later. Without a value the screen has no Save button.
    std::optional<lumenook::common::Duration> save_closes_after{};
    // Save raises the required-fields prompt instead, and the screen stays open.
    bool save_prompts_required_fields = false;
    // The record counter of a multi-record screen ("txtInstance" reading "Record N of M"), when set.
    std::optional<std::pair<int, int>> record_counter{};
    // A multi-record screen's next-instance button: a click (or Invoke) saves the record shown, as a
    // close would, and shows a blank next record in the same window, the counter one further.
    std::string next_instance_aid{};
    // The screen's record grid. With Drake's grid data entry switched off the screen opens as the
    // grid's detail page instead (its controls on the screen, saved when it closes).
    std::optional<GridModel> grid{};
    // A screen whose content the return keeps (NOTE, PAD): its controls as they stand at each open,
    // and each record a close saved (called under the desktop's lock).
    std::function<std::vector<ControlModel>()> controls_at_open{};
    std::function<void(const SavedRecord&)> on_saved{};
};

struct MenuTab {
    std::string aid;
    std::string name;
    bool select_fails = false;  // SelectionItem Select raises; a click on the tab still selects it
};

struct DialogOptions {
    std::string message{};  // the dialog's message text, when the kind has one
    std::string title{};    // overrides the kind's title, when not empty
    // A window of its own on the desktop rather than one UI Automation shows under its owner.
    bool top_level = false;
    // UI Automation reads of the Help window's body fail (Win32 still answers).
    bool body_reads_fail = false;
    // The first press of Cancel (Invoke, a click or IDCANCEL) is swallowed; the second closes.
    bool ignores_first_cancel = false;
    // A Win32 prompt's Cancel (Invoke, a click or IDCANCEL) closes it and then runs this.
    std::function<void()> on_cancel{};
};

class DrakeTax {
public:
    // `main_title` names the main window; another year's Drake runs under its own title.
    explicit DrakeTax(std::shared_ptr<Desktop> desktop, std::uint32_t pid = DEFAULT_PID,
                      std::string main_title = MAIN_TITLE);

    const std::shared_ptr<Desktop>& desktop() const { return desktop_; }
    std::uint32_t pid() const { return pid_; }

    // The main window with its Open/Create button (and Drake's hidden helper window); answers it.
    NodePtr launch();
    // Drake running but signed out: its sign-in window, titled SIGN_IN_TITLE, with neither the Data
    // Entry menu nor Open/Create.
    NodePtr launch_signed_out();
    NodePtr main_window() const { return main_; }
    NodePtr open_create_button() const { return open_create_; }
    // A stuck Drake (or one with a modal over it) shows Open/Create disabled.
    void set_open_create_enabled(bool enabled);

    // Loads a return: a Data Entry window titled "Drake 2025 - Data Entry (<client>)" holding the menu.
    // With an SSN, Drake shows the client's name and SSN in the Data Entry title, the menu's text and
    // every tax screen's text ("<client> <ssn>").
    NodePtr data_entry_window() const { return data_entry_; }
    NodePtr open_return(const std::string& client_label, const std::vector<MenuTab>& tabs = {},
                        const std::vector<ScreenModel>& screens = {}, const std::string& ssn = "");
    NodePtr menu() const { return menu_; }
    // Leaves the loaded return for the main window (its Data Entry window and screens go, Open/Create
    // is enabled again); nothing without a return (returns.cpp).
    void close_return();
    // After `records` more saved records (0: never) Drake leaves the return for the main window at the
    // next seam call, as when the preparer closes it meanwhile: the held menu dies, and a reconnect
    // finds the main window with Open/Create and no Data Entry menu.
    void close_return_after_records(int records);
    // Opens the screen whose menu button is `nav_aid` (as pressing the button does). With `owner` the
    // screen is owned by that screen, which then ignores ESC while it is open (an owner takes no
    // input while its modal child is up) but still obeys WM_CLOSE.
    NodePtr open_screen(const std::string& nav_aid, const NodePtr& owner = nullptr);
    // What Drake has stored from the first control with the AutomationId (under `screen`, else
    // anywhere): a text box's or drop-down's committed text, "1" or "0" for a check box or radio
    // button; nothing when there is no such control.
    // Raises the Existing Forms List of a screen ("Existing Forms List - <screen>"): a modal Drake window
    // with the record grid and Open/Cancel, closed by ESC or WM_CLOSE (nothing selected). With
    // `hidden_from_win32` it is a child window of the menu that Win32's top-level list does not show.
    NodePtr show_picker(const std::string& screen_name, bool hidden_from_win32 = false);
    // Existing Forms Lists shown from now on (MultiRecordScreens' too) ignore ESC and WM_CLOSE, as behind
    // a Drake that stopped answering them: nothing the sidecar sends takes them down.
    void set_pickers_stuck(bool stuck);
    bool pickers_stuck() const;
    // Adds the grid to a screen; answers the grid element.
    NodePtr add_grid(const NodePtr& screen, const GridModel& model);
    // Drake's "grid data entry" setting (on by default) for the screens opened from now on.
    void set_grid_data_entry(bool on);
    std::optional<std::string> stored_value(const std::string& auto_id, const NodePtr& screen = nullptr) const;
    // The records saved on the screen whose menu button is `nav_aid`: one per close of a plain screen
    // (in order), one per row of a grid screen (by row, a row never saved answering an empty record).
    std::vector<SavedRecord> records(const std::string& nav_aid) const;
    // The menu buttons of the return's screens, in the order the return was loaded with.
    std::vector<std::string> screen_keys() const;
    // Whether the control `auto_id` of the open screen `window` sits on the in-form tab in front, the
    // only one a close saves; true for a control the screen's model does not place on a tab. Under
    // the desktop's lock.
    bool on_front_tab(const Node& window, const std::string& auto_id) const;
    // Called (under the desktop's lock, on the thread that saved) after every record Drake saves: a
    // closed screen, a grid row's detail page, a multi-record page. One observer; null removes it.
    void set_record_observer(std::function<void()> observer);
    // Tells the observer; for the record-keeping screens of this Drake (MultiRecordScreens).
    void record_saved();

    // Raises a dialog owned by the Data Entry window (the main window when no return is loaded),
    // frontmost; answers its window. Buttons sit in a row along its bottom edge. Win32 prompts
    // ("#32770") and the Help window carry their texts and buttons as child windows too.
    NodePtr show_dialog(DialogKind kind, const DialogOptions& options = {});

    // Whether Drake fails as the tax screen `window` is next told to close: its screen's close fault is
    // due, or struck it already. Under the desktop's lock.
    bool close_will_fail(const Node& window) const;

    // The preparer at Drake: the next required-fields prompt a closing screen raises is answered with
    // OK (stay on the screen, nothing else changed) `after` it shows. Once.
    void answer_next_required_fields_prompt(lumenook::common::Duration after);

private:
    NodePtr add(const NodePtr& parent, Node shape);
    NodePtr button(const NodePtr& parent, const std::string& auto_id, const std::string& name, bool child_window = false);
    NodePtr text(const NodePtr& parent, const std::string& auto_id, const std::string& text, const char* type = "Text",
                 bool child_window = false);
    NodePtr add_control(const NodePtr& screen, const ScreenModel& model, const ControlModel& control, int row);
    NodePtr dialog_window(const std::string& title, const std::string& class_name, const std::string& auto_id,
                          bool top_level);
    // Stores the front tab's controls of a closing screen as a record of `nav_aid`.
    void save_front_tab(const Node& window, const ScreenModel& model);
    bool has_empty_required_field(const Node& window, const ScreenModel& model) const;
    // Saves the front tab and takes the screen down.
    void close_and_save(platform::win32::HWND hwnd, const ScreenModel& model);
    // A grid and its detail page (grid.cpp).
    struct GridState;
    void show_grid(const std::shared_ptr<GridState>& state);
    void render_grid(const std::shared_ptr<GridState>& state);
    void open_row_detail(const std::shared_ptr<GridState>& state, int row);
    void on_detail_message(const std::shared_ptr<GridState>& state, platform::win32::UINT msg, std::uint64_t wparam);
    void show_detail_tab(GridState& state, std::size_t tab);
    void harvest_detail(GridState& state);
    void save_row_detail(const std::shared_ptr<GridState>& state);
    // Record lists (record_lists.cpp): a screen button's press, a list screen's own controls, the
    // element a grid is added under.
    void press_screen_button(const ScreenModel& screen);
    void add_list_controls(const NodePtr& screen, const ScreenModel& model);
    NodePtr grid_parent(const NodePtr& screen, const GridModel& model);

    std::shared_ptr<Desktop> desktop_;
    std::uint32_t pid_;
    std::string main_title_;
    NodePtr main_;
    NodePtr open_create_;
    NodePtr data_entry_;
    std::string client_text_;  // "<client> <ssn>" when the return shows an SSN
    NodePtr menu_;
    NodePtr menu_tabs_;
    std::vector<ScreenModel> screens_;
    std::vector<std::shared_ptr<void>> grids_;  // the state of each grid added
    std::map<std::string, std::vector<SavedRecord>> records_;  // by nav_aid, under the desktop's lock
    // Each grid's rows as its last saved record left them, by nav_aid: a screen opened again (in a
    // return opened again too) lists what was saved on it, as Drake does. Under the desktop's lock.
    std::map<std::string, std::vector<std::vector<std::string>>> grid_rows_;
    std::map<platform::win32::HWND, std::string> screen_keys_;    // an open screen's nav_aid by its window
    std::map<std::string, int> close_requests_;  // how often each screen was told to close, by nav_aid
    std::set<platform::win32::HWND> close_fault_struck_;  // screens Drake failed to close, for good
    bool grid_data_entry_ = true;
    bool pickers_stuck_ = false;
    int records_until_close_ = 0;  // 0: the return stays open
    std::function<void()> record_observer_;
    std::optional<lumenook::common::Duration> preparer_ok_after_;  // under the desktop's lock
};

}  // namespace lumenook::simulator::drake_tax
