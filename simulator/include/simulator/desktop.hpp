#pragma once
// An in-memory Windows desktop: processes, top-level and child windows, UI Automation element trees in
// document order, patterns, posted and sent messages, painting, the clipboard and the foreground
// window, with fault switches and a recorder of every gesture. The sidecar reaches it only through
// its seams (automation() and win32()); tests and models build and change it through this class.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <vector>

#include <common/clock.hpp>

#include "platform/uia.hpp"
#include "platform/win32.hpp"

namespace lumenook::simulator {

using platform::win32::COLORREF;
using platform::win32::HWND;

struct Node;
using NodePtr = std::shared_ptr<Node>;

// One UI Automation element; with `is_window` also a Win32 window (handle assigned when added).
struct Node {
    std::string automation_id{};
    std::string name{};  // a window's title
    std::string class_name{};
    std::string control_type = "Custom";
    std::uint32_t pid = 0;
    bool is_window = false;
    HWND hwnd = 0;
    HWND owner = 0;
    bool visible = true;
    bool enabled = true;
    bool minimized = false;  // IsIconic; ShowWindow(SW_RESTORE) brings it back
    bool maximized = false;  // ShowWindow(SW_MAXIMIZE) sets it (rect over the monitor), SW_RESTORE clears it
    platform::win32::Rect restored_rect{};  // the rectangle before maximising
    // The client area in window coordinates (what the window's frame and scroll bars leave); the whole
    // window when not set.
    std::optional<platform::win32::Rect> client{};
    // Scroll bars (SB_HORZ, SB_VERT) as GetScrollInfo reads them; the window's message handler moves them.
    std::array<std::optional<platform::win32::ScrollInfo>, 2> scroll{};
    bool offscreen = false;
    platform::win32::Rect rect{};

    // Patterns; each is offered when its state is set.
    std::optional<std::string> value{};
    bool read_only = false;
    std::function<void(Node&)> on_invoke{};  // Invoke pattern when set
    // Invoke returns only once no pop-up menu ("#32768") of its process is visible, as an item of a
    // Win32 menu does while the menu's modal loop runs.
    bool invoke_waits_for_menus = false;
    // A real mouse press on the element (a click at the pointer, or a button release posted to its
    // window at a client point over it); the Invoke handler when not set.
    std::function<void(Node&)> on_click{};
    bool ignores_posted_clicks = false;  // only a real click presses it
    // A double click posted to its window over it (or over a descendant without a handler of its own).
    std::function<void(Node&)> on_double_click{};
    std::optional<platform::uia::ToggleState> toggle{};
    bool toggle_ignored = false;  // Toggle answers without changing the state (a real click still toggles)
    bool selection_item = false;
    bool selected = false;
    bool select_fails = false;               // SelectionItem Select raises; a real click still selects
    std::function<void(Node&)> on_select{};  // after the item became selected
    bool selection_container = false;
    // What a grid reports as its item count (Grid pattern row count); not offered when unset.
    std::optional<int> grid_row_count{};
    bool can_select_multiple = false;
    std::optional<platform::uia::ExpandCollapseState> expand_state{};
    std::function<void(Node&)> on_expand{};  // after ExpandCollapse Expand (a tree filling a node lazily)
    bool no_clickable_point = false;  // a copy left in the tree but not drawn: GetClickablePoint reports none
    bool window_pattern = false;
    bool modal = false;
    bool legacy = true;
    std::string default_action{};
    std::function<void(Node&)> on_default_action{};
    // DoDefaultAction returns only once no modal window of its process is open (the call the action
    // made waits behind the modal it opened); other calls go on meanwhile.
    bool default_action_waits_for_modal = false;
    // After a LegacyIAccessible Select (Drake's grids move their row cursor on it).
    std::function<void(Node&, int flags)> on_legacy_select{};

    // Messages posted or sent to the window; answers SendMessageW.
    std::function<std::int64_t(Node&, platform::win32::UINT, platform::win32::WPARAM, platform::win32::LPARAM)>
        on_message{};
    // A key or character posted to the hosting window reaches the element focused inside it (WPF
    // delivers keyboard messages to its focused element), after the window's own handler: key downs
    // (WM_KEYDOWN), key ups (WM_KEYUP) and characters (WM_CHAR, a code point).
    std::function<void(Node&, int vk)> on_key{};
    std::function<void(Node&, int vk)> on_key_up{};
    std::function<void(Node&, std::uint32_t code_point)> on_char{};
    // After a Value or LegacyIAccessible SetValue changed `value` (a pattern call, not a key).
    std::function<void(Node&)> on_value_set{};
    // When the keyboard focus moves from this element to another one.
    std::function<void(Node&)> on_focus_lost{};
    // What the program has accepted from the control; WPF commits on a key or on losing focus, not on
    // a pattern call, so `value` can differ from it.
    std::optional<std::string> committed_value{};

    // Painting: background and filled rectangles in window coordinates. A descendant with `fill` paints
    // its own rectangle (screen coordinates) in that colour when its window is printed, so each control
    // can show its own background.
    COLORREF background = platform::win32::RGB(255, 255, 255);
    std::vector<std::pair<platform::win32::Rect, COLORREF>> paint{};
    std::optional<COLORREF> fill{};
    // When set, what PrintWindow shows of this window: the colour at a window-coordinate point
    // (a pane that draws its own content, such as a scrolled page); fills and `paint` are not used.
    std::function<COLORREF(const Node&, int x, int y)> painter{};
    bool print_fails = false;  // PrintWindow reports failure

    // Fault switches of this element.
    bool missed_by_find_first = false;  // FindFirst passes over it; FindAll and walks see it
    bool missed_by_find = false;        // FindFirst and FindAll pass over it; only walks see it
    bool default_action_fails_after_firing = false;
    bool invoke_fails = false;                  // Invoke raises without pressing; a real click still presses
    bool reads_fail = false;                   // property and pattern reads raise; the process id answers
    // Pattern actions raise UIA_E_ELEMENTNOTAVAILABLE, as they do through a reference to a control its
    // program has replaced with a new one; reads still answer.
    bool actions_unavailable = false;
    // Calls on it wait while a modal window of its process is open (a drop-down's items, whose reads
    // Drake answers only from its idle UI thread), like a hung UI thread but for this element alone.
    bool blocks_under_modal = false;
    lumenook::common::Duration call_delay{0};  // each call on this element takes this much longer

    // Tree (kept by the desktop).
    std::weak_ptr<Node> parent{};
    std::vector<NodePtr> children{};
    bool dead = false;  // removed: reads fail, enumerations answer empty without error
};

struct Event {
    enum class Kind {
        PostMessage, SendMessage, RealInput, CursorMove, ForegroundChange, FocusChange,
        Invoke, SetValue, Toggle, Select, Expand, Collapse, LegacySelect, DefaultAction, WindowClose,
        ClipboardWrite, ShowWindow, AttachThreadInput,
    };
    Kind kind = Kind::PostMessage;
    HWND hwnd = 0;
    std::string target{};  // AutomationId of the element acted on
    platform::win32::UINT msg = 0;
    platform::win32::WPARAM wparam = 0;
    platform::win32::LPARAM lparam = 0;
    std::string text{};
};

class Recorder {
public:
    void add(Event event);
    std::vector<Event> events() const;
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::vector<Event> events_;
};

// Switches that apply to the whole desktop.
struct Faults {
    bool find_all_unavailable = false;     // FindAll raises
    bool find_all_bad_length = false;      // FindAll's collection answers a negative Length
    bool substring_unsupported = false;    // substring conditions cannot be built
    // SetForegroundWindow refuses, as Windows does a background process, and a UI Automation focus
    // moves the keyboard focus inside its window without bringing the window to the front.
    bool foreground_refused = false;
    lumenook::common::Duration call_delay{0};  // every cross-process call takes this long
    lumenook::common::Duration find_delay{0};  // FindFirst and FindAll take this much more
};

class Desktop : public std::enable_shared_from_this<Desktop> {
public:
    static std::shared_ptr<Desktop> create(std::shared_ptr<lumenook::common::Clock> clock);

    const std::shared_ptr<lumenook::common::Clock>& clock() const { return clock_; }
    // The clock to hand the code that drives this desktop, beside its seams: the desktop's own, except
    // that every sleep on it ends by running the programs' due timers (`after`). On Windows a program
    // goes on working while its driver waits without calling it (Drake writing a file while the
    // sidecar polls the disk); here nothing would happen until the next seam call.
    std::shared_ptr<lumenook::common::Clock> driver_clock();
    // The seams.
    platform::uia::AutomationPtr automation();
    // A reference to the node as UI Automation would hand it out (for tests and models).
    platform::uia::ElementPtr element_for(const NodePtr& node);
    std::shared_ptr<platform::win32::Api> win32();

    // The tree. Changes and reads take the desktop's lock (recursive: handlers change the tree).
    std::recursive_mutex& mutex() const { return mu_; }
    NodePtr root() const { return root_; }
    // Appends a child (a window gets its handle; a child of the root is a top-level window, frontmost).
    NodePtr add(const NodePtr& parent, Node shape);
    // A top-level window that UI Automation shows under `uia_parent` (an owned window).
    NodePtr add_owned_window(const NodePtr& uia_parent, Node shape);
    // Detaches the subtree; references to it become dead.
    void remove(const NodePtr& node);
    NodePtr window(HWND hwnd) const;
    std::vector<NodePtr> top_level_windows() const;  // z-order, frontmost first
    // First in document order under `from` (the root when null).
    NodePtr find(const std::function<bool(const Node&)>& pred, const NodePtr& from = nullptr) const;
    NodePtr find_by_auto_id(const std::string& auto_id, const NodePtr& from = nullptr) const;
    // The top-level window that holds the node.
    NodePtr top_level_of(const NodePtr& node) const;

    // Fault switches.
    void set_faults(const Faults& faults);
    Faults faults() const;
    // The process's UI thread hangs behind a modal: UI Automation calls into it wait until released,
    // while Win32 still answers.
    void block_ui_thread(std::uint32_t pid);
    void release_ui_thread(std::uint32_t pid);
    // Blocks (real time, bounded by `real_timeout`) until at least `n` automation calls are waiting
    // behind a hung UI thread; lets a test act only once the code under test is stuck there.
    bool wait_for_blocked_callers(int n, std::chrono::milliseconds real_timeout = std::chrono::milliseconds(5000));
    // Blocks (real time, bounded) while a visible pop-up menu of the process is open.
    void wait_while_menus_open(std::uint32_t pid, std::chrono::milliseconds real_timeout = std::chrono::milliseconds(10000));
    // Blocks the caller while a modal window of the process is open (no time limit).
    void wait_while_modal_open(std::uint32_t pid);

    // Foreground, focus, clipboard.
    HWND foreground() const;
    void set_foreground(HWND hwnd);  // the preparer's own doing: not recorded as a gesture
    NodePtr focused() const;
    // The clipboard's Unicode text (format 13), and every format with its bytes in the order they were
    // put there (CF_UNICODETEXT as UTF-16 little-endian with its terminator).
    std::optional<std::string> clipboard() const;
    using ClipboardFormats = std::vector<std::pair<platform::win32::UINT, std::vector<std::uint8_t>>>;
    ClipboardFormats clipboard_formats() const;
    void set_clipboard_formats(ClipboardFormats formats);
    // Real keys held down now (keybd_event), for accelerators such as Ctrl+V.
    bool key_held(int vk) const;
    // Thread input attached by AttachThreadInput, as (from, to) pairs in either order.
    bool threads_attached(std::uint32_t a, std::uint32_t b) const;

    // Hit-testing in screen coordinates: the deepest visible window under the point (the frontmost
    // top-level window first, then its child windows; 0 for none), and the deepest element under it
    // that has a rectangle containing the point (the window itself when none does).
    HWND window_from_point(int x, int y) const;
    NodePtr element_from_point(int x, int y) const;
    // The same inside one window whatever lies above it (where a message posted to the window at a
    // client point lands); a window's client area starts at its rectangle's corner.
    NodePtr element_in_window_at(const NodePtr& window, int x, int y) const;
    // Real input: where the pointer is, and a left click there (the element under the pointer is
    // invoked as a press would).
    std::pair<int, int> cursor() const;
    void set_cursor(int x, int y);
    void click_at_cursor();

    // Something a program does a while after a gesture (a screen that takes time to open, a Save that
    // closes its screen later): `action` runs once the clock has passed `delay` from now, at the next
    // seam call (UI Automation or Win32) or `run_due_timers`, outside the desktop's lock.
    void after(lumenook::common::Duration delay, std::function<void()> action);
    void run_due_timers();

    Recorder& recorder() { return recorder_; }
    const Recorder& recorder() const { return recorder_; }
    // Cross-process calls made so far: UI Automation (every element, pattern and walker call) and
    // Win32 (every call of the Win32 seam).
    std::uint64_t uia_calls() const { return uia_calls_.load(); }
    void reset_uia_calls();
    std::uint64_t win32_calls() const { return win32_calls_.load(); }
    void reset_win32_calls();
    // The same calls by the seam method that was asked ("uia SimElement::FindAll", "win32 EnumWindows"),
    // counted with the totals and reset with them: where a run's calls go.
    std::map<std::string, std::uint64_t> calls_by_kind() const;

    // Used by the seam implementations; `site` names the seam method for calls_by_kind.
    void enter_uia_call(const Node* node, bool is_find,
                        const std::source_location& site = std::source_location::current());
    void count_win32_call(const std::source_location& site = std::source_location::current());
    void record(Event event) { recorder_.add(std::move(event)); }
    void set_focus_to(const NodePtr& node, bool moves_foreground);
    void set_foreground_recorded(HWND hwnd);
    void set_clipboard(std::optional<std::string> text);  // replaces every format with the text
    void set_key_held(int vk, bool down);
    void set_threads_attached(std::uint32_t a, std::uint32_t b, bool attached);

private:
    explicit Desktop(std::shared_ptr<lumenook::common::Clock> clock);
    void mark_dead(const NodePtr& node);
    bool has_modal_window(std::uint32_t pid) const;

    std::shared_ptr<lumenook::common::Clock> clock_;
    mutable std::recursive_mutex mu_;
    NodePtr root_;
    std::vector<HWND> z_order_;
    HWND next_hwnd_ = 0x10010;
    HWND foreground_ = 0;
    std::pair<int, int> cursor_{0, 0};
    std::weak_ptr<Node> focused_;
    ClipboardFormats clipboard_;
    std::set<int> keys_held_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> attached_threads_;
    Faults faults_;
    Recorder recorder_;
    std::atomic<std::uint64_t> uia_calls_{0};
    std::atomic<std::uint64_t> win32_calls_{0};
    // By the seam method's function name (a static string: its address is the key).
    mutable std::mutex kinds_mu_;
    std::map<const char*, std::uint64_t> uia_kinds_;    // under kinds_mu_
    std::map<const char*, std::uint64_t> win32_kinds_;  // under kinds_mu_

    struct Timer {
        lumenook::common::SteadyTime due;
        std::function<void()> action;
    };
    std::mutex timers_mu_;
    std::vector<Timer> timers_;  // under timers_mu_

    std::mutex block_mu_;
    std::condition_variable block_cv_;
    std::set<std::uint32_t> blocked_pids_;
    std::uint64_t windows_removed_ = 0;  // under block_mu_: wakes callers waiting for a modal to close
    int blocked_callers_ = 0;
};

// Property values as UI Automation reports them.
platform::uia::Variant property_of(const Node& node, platform::uia::PropertyId property);
// The MSAA state bits a LegacyIAccessible pattern reports for the node.
int legacy_state_of(const Node& node);
bool condition_matches(const Node& node, const platform::uia::Condition& condition);
platform::uia::ControlTypeId control_type_id(const std::string& name);
// The simulated node behind an element the seam handed out (null for another implementation's).
NodePtr node_of(const platform::uia::ElementPtr& element);

}  // namespace lumenook::simulator
