// The Win32 seam over the simulated desktop. Win32 answers even while a process's UI thread is hung
// behind a modal (only UI Automation calls wait for it); messages go to the window's handler.
#include <algorithm>

#include "simulator/desktop.hpp"

namespace lumenook::simulator {

namespace w = platform::win32;

namespace {

class SimBitmap final : public w::Bitmap {
public:
    SimBitmap(int width, int height, COLORREF background, std::vector<std::pair<w::Rect, COLORREF>> paint)
        : width_(width), height_(height), background_(background), paint_(std::move(paint)) {}
    // A window that draws itself: its pixels as they were when it was printed.
    SimBitmap(int width, int height, std::vector<COLORREF> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    COLORREF GetPixel(int x, int y) const override {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return w::CLR_INVALID;
        if (!pixels_.empty()) return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
        // Later rectangles paint over earlier ones.
        for (auto it = paint_.rbegin(); it != paint_.rend(); ++it)
            if (x >= it->first.left && x < it->first.right && y >= it->first.top && y < it->first.bottom) return it->second;
        return background_;
    }

private:
    int width_;
    int height_;
    COLORREF background_ = 0;
    std::vector<std::pair<w::Rect, COLORREF>> paint_;
    std::vector<COLORREF> pixels_;
};

// The simulated processes each run one UI thread; its id is derived from the pid. The sidecar's
// calling threads all answer one id of their own.
constexpr std::uint32_t ui_thread_of(std::uint32_t pid) { return pid == 0 ? 0 : pid + 0x40000; }
constexpr std::uint32_t kCallerThreadId = 0x3FFF0;
// The monitor a maximised window covers.
constexpr w::Rect kMonitor{0, 0, 1920, 1040};

// What PrintWindow draws: each descendant's own fill over its rectangle (in document order, so later
// controls paint over earlier ones), then the window's painted rectangles. Owned top-level windows
// are not part of the picture.
void collect_fills(const NodePtr& from, const w::Rect& origin, const std::vector<NodePtr>& tops,
                   std::vector<std::pair<w::Rect, COLORREF>>& out) {
    for (const auto& child : from->children) {
        if (child->is_window && std::find(tops.begin(), tops.end(), child) != tops.end()) continue;
        if (child->fill && child->rect.width() > 0 && child->rect.height() > 0) {
            out.push_back({{child->rect.left - origin.left, child->rect.top - origin.top, child->rect.right - origin.left,
                            child->rect.bottom - origin.top},
                           *child->fill});
        }
        collect_fills(child, origin, tops, out);
    }
}

// The text WM_GETTEXT answers: a control's value (an edit's contents), else its caption.
std::string window_text_of(const Node& node) { return node.value.value_or(node.name); }

void collect_windows(const NodePtr& from, std::vector<w::HWND>& out) {
    for (const auto& child : from->children) {
        if (child->is_window) out.push_back(child->hwnd);
        collect_windows(child, out);
    }
}

class SimWin32 final : public w::Api {
public:
    explicit SimWin32(std::weak_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}

    std::vector<w::HWND> EnumWindows() override {
        auto d = desk();
        std::vector<w::HWND> out;
        for (const auto& node : d->top_level_windows()) out.push_back(node->hwnd);
        return out;
    }
    std::vector<w::HWND> EnumChildWindows(w::HWND parent) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        std::vector<w::HWND> out;
        auto node = d->window(parent);
        if (!node) return out;
        collect_windows(node, out);
        // Owned top-level windows that UI Automation shows inside their owner are not child windows.
        const auto tops = d->top_level_windows();
        std::erase_if(out, [&](w::HWND h) {
            return std::any_of(tops.begin(), tops.end(), [h](const NodePtr& t) { return t->hwnd == h; });
        });
        return out;
    }
    w::HWND FindWindowW(const std::optional<std::string>& class_name, const std::optional<std::string>& title) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        for (const auto& node : d->top_level_windows()) {
            if (class_name && node->class_name != *class_name) continue;
            if (title && node->name != *title) continue;
            return node->hwnd;
        }
        return 0;
    }
    bool IsWindow(w::HWND hwnd) override { return with(hwnd, false, [](Node&) { return true; }); }
    bool IsWindowVisible(w::HWND hwnd) override {
        return with(hwnd, false, [](Node& n) {
            // Visible only when every ancestor window is.
            for (const Node* p = &n; p; p = p->parent.lock().get())
                if (!p->visible) return false;
            return true;
        });
    }
    bool IsWindowEnabled(w::HWND hwnd) override { return with(hwnd, false, [](Node& n) { return n.enabled; }); }
    bool IsIconic(w::HWND hwnd) override { return with(hwnd, false, [](Node& n) { return n.minimized; }); }
    std::string GetWindowTextW(w::HWND hwnd) override { return with(hwnd, std::string{}, [](Node& n) { return n.name; }); }
    std::string GetClassNameW(w::HWND hwnd) override { return with(hwnd, std::string{}, [](Node& n) { return n.class_name; }); }
    w::HWND GetOwner(w::HWND hwnd) override { return with(hwnd, w::HWND{0}, [](Node& n) { return n.owner; }); }
    w::HWND GetParent(w::HWND hwnd) override {
        return with(hwnd, w::HWND{0}, [](Node& n) {
            for (auto p = n.parent.lock(); p; p = p->parent.lock())
                if (p->is_window) return p->parent.lock() ? p->hwnd : w::HWND{0};
            return w::HWND{0};
        });
    }
    std::uint32_t GetWindowThreadProcessId(w::HWND hwnd) override {
        return with(hwnd, std::uint32_t{0}, [](Node& n) { return n.pid; });
    }
    std::optional<w::Rect> GetWindowRect(w::HWND hwnd) override {
        return with(hwnd, std::optional<w::Rect>{}, [](Node& n) { return std::optional<w::Rect>(n.rect); });
    }
    std::optional<w::Rect> GetClientRect(w::HWND hwnd) override {
        return with(hwnd, std::optional<w::Rect>{}, [](Node& n) {
            const auto c = client_of(n);
            return std::optional<w::Rect>(w::Rect{0, 0, c.width(), c.height()});
        });
    }
    std::optional<std::pair<int, int>> ClientToScreen(w::HWND hwnd, int x, int y) override {
        return with(hwnd, std::optional<std::pair<int, int>>{}, [x, y](Node& n) {
            const auto c = client_of(n);
            return std::optional<std::pair<int, int>>(std::pair{n.rect.left + c.left + x, n.rect.top + c.top + y});
        });
    }
    std::optional<w::WindowPlacement> GetWindowPlacement(w::HWND hwnd) override {
        return with(hwnd, std::optional<w::WindowPlacement>{}, [](Node& n) {
            const int show = n.minimized ? w::SW_SHOWMINIMIZED : n.maximized ? w::SW_MAXIMIZE : w::SW_SHOWNORMAL;
            return std::optional<w::WindowPlacement>(w::WindowPlacement{show, n.maximized ? n.restored_rect : n.rect});
        });
    }
    std::optional<w::ScrollInfo> GetScrollInfo(w::HWND hwnd, int bar) override {
        if (bar != w::SB_HORZ && bar != w::SB_VERT) return std::nullopt;
        return with(hwnd, std::optional<w::ScrollInfo>{}, [bar](Node& n) { return n.scroll[static_cast<std::size_t>(bar)]; });
    }
    w::HWND WindowFromPoint(int x, int y) override { return desk()->window_from_point(x, y); }
    // A window's client area starts at its client offset (the simulated windows have no frame unless
    // they say so).
    std::optional<std::pair<int, int>> ScreenToClient(w::HWND hwnd, int x, int y) override {
        return with(hwnd, std::optional<std::pair<int, int>>{}, [x, y](Node& n) {
            const auto c = client_of(n);
            return std::optional<std::pair<int, int>>(std::pair{x - n.rect.left - c.left, y - n.rect.top - c.top});
        });
    }

    bool PostMessageW(w::HWND hwnd, w::UINT msg, w::WPARAM wparam, w::LPARAM lparam) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        auto node = d->window(hwnd);
        if (!node || node->dead) return false;
        d->record({.kind = Event::Kind::PostMessage, .hwnd = hwnd, .target = node->automation_id, .msg = msg,
                   .wparam = wparam, .lparam = lparam});
        deliver(*d, node, msg, wparam, lparam);
        return true;
    }
    w::LRESULT SendMessageW(w::HWND hwnd, w::UINT msg, w::WPARAM wparam, w::LPARAM lparam) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        auto node = d->window(hwnd);
        if (!node || node->dead) return 0;
        d->record({.kind = Event::Kind::SendMessage, .hwnd = hwnd, .target = node->automation_id, .msg = msg,
                   .wparam = wparam, .lparam = lparam});
        if (msg == w::WM_GETTEXTLENGTH) return static_cast<w::LRESULT>(window_text_of(*node).size());
        return deliver(*d, node, msg, wparam, lparam);
    }
    std::optional<std::string> SendMessageGetText(w::HWND hwnd, std::size_t max_chars) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        auto node = d->window(hwnd);
        if (!node || node->dead) return std::nullopt;
        d->record({.kind = Event::Kind::SendMessage, .hwnd = hwnd, .target = node->automation_id, .msg = w::WM_GETTEXT,
                   .wparam = max_chars});
        const std::string text = window_text_of(*node);
        return max_chars == 0 ? std::string{} : text.substr(0, max_chars - 1);
    }
    // A control's text (an edit's contents) or a window's caption, set as the message sets it: no key
    // is typed and no pattern handler runs.
    bool SendMessageSetText(w::HWND hwnd, const std::string& text) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        auto node = d->window(hwnd);
        if (!node || node->dead) return false;
        d->record({.kind = Event::Kind::SendMessage, .hwnd = hwnd, .target = node->automation_id, .msg = w::WM_SETTEXT,
                   .text = text});
        if (node->value) node->value = text;
        else node->name = text;
        return true;
    }

    std::unique_ptr<w::Bitmap> PrintWindow(w::HWND hwnd, w::UINT) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        auto node = d->window(hwnd);
        if (!node || node->dead || node->print_fails || node->rect.width() <= 0 || node->rect.height() <= 0) return nullptr;
        if (node->painter) {
            const int width = node->rect.width();
            const int height = node->rect.height();
            std::vector<COLORREF> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                        node->painter(*node, x, y);
            return std::make_unique<SimBitmap>(width, height, std::move(pixels));
        }
        std::vector<std::pair<w::Rect, COLORREF>> paint;
        collect_fills(node, node->rect, d->top_level_windows(), paint);
        paint.insert(paint.end(), node->paint.begin(), node->paint.end());
        return std::make_unique<SimBitmap>(node->rect.width(), node->rect.height(), node->background, std::move(paint));
    }

    w::HWND GetForegroundWindow() override { return desk()->foreground(); }
    bool SetForegroundWindow(w::HWND hwnd) override {
        auto d = desk();
        if (!d->window(hwnd)) return false;
        // A background process may take the foreground only while its input is attached to the
        // foreground window's thread.
        if (d->faults().foreground_refused) {
            const auto front = d->window(d->foreground());
            if (!front || !d->threads_attached(kCallerThreadId, ui_thread_of(front->pid))) return false;
        }
        d->set_foreground_recorded(hwnd);
        return true;
    }
    bool BringWindowToTop(w::HWND hwnd) override { return with(hwnd, false, [](Node&) { return true; }); }
    std::uint32_t GetWindowThreadId(w::HWND hwnd) override { return ui_thread_of(GetWindowThreadProcessId(hwnd)); }
    std::uint32_t GetCurrentThreadId() override {
        desk();
        return kCallerThreadId;
    }
    bool AttachThreadInput(std::uint32_t id_attach, std::uint32_t id_attach_to, bool attach) override {
        auto d = desk();
        if (id_attach == 0 || id_attach_to == 0 || id_attach == id_attach_to) return false;
        d->record({.kind = Event::Kind::AttachThreadInput, .msg = id_attach, .wparam = id_attach_to,
                   .lparam = attach ? 1 : 0});
        d->set_threads_attached(id_attach, id_attach_to, attach);
        return true;
    }
    bool ShowWindow(w::HWND hwnd, int command) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        auto node = d->window(hwnd);
        if (!node || node->dead) return false;
        d->record({.kind = Event::Kind::ShowWindow, .hwnd = hwnd, .wparam = static_cast<w::WPARAM>(command)});
        const bool was_visible = node->visible;
        if (command == w::SW_RESTORE) {
            node->minimized = false;
            node->visible = true;
            if (node->maximized) {
                node->maximized = false;
                node->rect = node->restored_rect;
            }
        } else if (command == w::SW_MAXIMIZE) {
            if (!node->maximized) node->restored_rect = node->rect;
            node->minimized = false;
            node->visible = true;
            node->maximized = true;
            node->rect = kMonitor;
        }
        return was_visible;
    }
    // A left button release presses whatever is under the pointer, and a key goes where keybd_event's
    // would, as on a real desktop; one call's inputs arrive together.
    std::uint32_t SendInput(const std::vector<w::Input>& inputs) override {
        auto d = desk();
        for (const auto& input : inputs) {
            if (input.kind == w::Input::Kind::KeyDown || input.kind == w::Input::Kind::KeyUp) {
                std::lock_guard lock(d->mutex());
                key(*d, input.vk, input.kind == w::Input::Kind::KeyUp);
                continue;
            }
            d->record({.kind = Event::Kind::RealInput, .hwnd = d->foreground(), .msg = static_cast<w::UINT>(input.kind),
                       .wparam = static_cast<w::WPARAM>(input.vk), .lparam = w::MAKELPARAM(input.x, input.y)});
            if (input.kind == w::Input::Kind::MouseMove) d->set_cursor(input.x, input.y);
            if (input.kind == w::Input::Kind::MouseLeftUp) d->click_at_cursor();
        }
        return static_cast<std::uint32_t>(inputs.size());
    }
    bool SetCursorPos(int x, int y) override {
        auto d = desk();
        d->set_cursor(x, y);
        d->record({.kind = Event::Kind::CursorMove, .lparam = w::MAKELPARAM(x, y)});
        return true;
    }
    // A real key goes to the focused control of the foreground window, then to that window's own
    // handler (accelerators such as Drake's Ctrl+V).
    void keybd_event(int vk, w::UINT flags) override {
        auto d = desk();
        std::lock_guard lock(d->mutex());
        key(*d, vk, (flags & w::KEYEVENTF_KEYUP) != 0);
    }
    std::optional<std::string> GetClipboardText() override { return desk()->clipboard(); }
    bool SetClipboardText(const std::string& text) override {
        auto d = desk();
        d->set_clipboard(text);
        d->record({.kind = Event::Kind::ClipboardWrite, .text = text});
        return true;
    }
    std::vector<w::UINT> EnumClipboardFormats() override {
        std::vector<w::UINT> out;
        for (const auto& entry : desk()->clipboard_formats()) out.push_back(entry.first);
        return out;
    }
    std::optional<std::vector<std::uint8_t>> GetClipboardData(w::UINT format) override {
        for (auto& entry : desk()->clipboard_formats())
            if (entry.first == format) return std::move(entry.second);
        return std::nullopt;
    }
    bool EmptyClipboard() override {
        auto d = desk();
        d->set_clipboard(std::nullopt);
        d->record({.kind = Event::Kind::ClipboardWrite});
        return true;
    }
    bool SetClipboardData(w::UINT format, const std::vector<std::uint8_t>& data) override {
        auto d = desk();
        auto formats = d->clipboard_formats();
        std::erase_if(formats, [format](const auto& entry) { return entry.first == format; });
        formats.push_back({format, data});
        d->set_clipboard_formats(std::move(formats));
        d->record({.kind = Event::Kind::ClipboardWrite, .msg = format});
        return true;
    }

private:
    // Every seam call passes here once: that is the Win32 call count.
    std::shared_ptr<Desktop> desk(const std::source_location& site = std::source_location::current()) {
        auto d = desktop_.lock();
        if (!d) throw std::runtime_error("the simulated desktop is gone");
        d->count_win32_call(site);
        return d;
    }
    static w::Rect client_of(const Node& n) {
        return n.client.value_or(w::Rect{0, 0, n.rect.width(), n.rect.height()});
    }
    template <class T, class F>
    T with(w::HWND hwnd, T fallback, F f, const std::source_location& site = std::source_location::current()) {
        auto d = desk(site);
        std::lock_guard lock(d->mutex());
        auto node = d->window(hwnd);
        if (!node || node->dead) return fallback;
        return f(*node);
    }
    // One real key stroke, under the desktop's lock: the focused element inside the foreground window
    // hears it, then that window.
    static void key(Desktop& d, int vk, bool up) {
        d.record({.kind = Event::Kind::RealInput, .hwnd = d.foreground(),
                  .msg = static_cast<w::UINT>(up ? w::Input::Kind::KeyUp : w::Input::Kind::KeyDown),
                  .wparam = static_cast<w::WPARAM>(vk)});
        d.set_key_held(vk, !up);
        const auto top = d.window(d.foreground());
        if (!top || top->dead) return;
        const auto focused = d.focused();
        if (focused && !focused->dead && focused->enabled && focused != top && inside(focused, top)) {
            if (!up && focused->on_key) focused->on_key(*focused, vk);
            if (up && focused->on_key_up) focused->on_key_up(*focused, vk);
        }
        if (!top->dead) {
            if (!up && top->on_key) top->on_key(*top, vk);
            if (up && top->on_key_up) top->on_key_up(*top, vk);
        }
    }

    // The window's handler answers; without one, WM_CLOSE closes the window. A key then goes on to
    // the element focused inside the window.
    static w::LRESULT deliver(Desktop& d, const NodePtr& node, w::UINT msg, w::WPARAM wparam, w::LPARAM lparam) {
        w::LRESULT answer = 0;
        if (node->on_message) {
            answer = node->on_message(*node, msg, wparam, lparam);
        } else if (msg == w::WM_CLOSE) {
            d.remove(node);
        }
        if ((msg == w::WM_LBUTTONUP || msg == w::WM_LBUTTONDBLCLK) && !node->dead) press_at(d, node, msg, lparam);
        if ((msg == w::WM_KEYDOWN || msg == w::WM_KEYUP || msg == w::WM_CHAR) && !node->dead) {
            const auto focused = d.focused();
            if (focused && !focused->dead && focused->enabled && inside(focused, node)) {
                if (msg == w::WM_KEYDOWN && focused->on_key) focused->on_key(*focused, static_cast<int>(wparam));
                if (msg == w::WM_KEYUP && focused->on_key_up) focused->on_key_up(*focused, static_cast<int>(wparam));
                if (msg == w::WM_CHAR && focused->on_char) focused->on_char(*focused, static_cast<std::uint32_t>(wparam));
            }
        }
        return answer;
    }
    // A button release presses the element under the client point (WPF hit-tests its own window); a
    // double click goes to the nearest element there that takes one.
    static void press_at(Desktop& d, const NodePtr& window, w::UINT msg, w::LPARAM lparam) {
        const int x = window->rect.left + static_cast<std::int16_t>(lparam & 0xFFFF);
        const int y = window->rect.top + static_cast<std::int16_t>((lparam >> 16) & 0xFFFF);
        auto target = d.element_in_window_at(window, x, y);
        if (!target || !target->enabled) return;
        if (msg == w::WM_LBUTTONDBLCLK) {
            for (auto n = target; n && n != window; n = n->parent.lock())
                if (n->on_double_click) return n->on_double_click(*n);
            return;
        }
        if (target->ignores_posted_clicks) return;
        if (target->on_click) {
            target->on_click(*target);
        } else if (target->on_invoke) {
            target->on_invoke(*target);
        }
    }
    static bool inside(const NodePtr& element, const NodePtr& window) {
        for (auto n = element; n; n = n->parent.lock())
            if (n == window) return true;
        return false;
    }
    std::weak_ptr<Desktop> desktop_;
};

}  // namespace

std::shared_ptr<w::Api> Desktop::win32() { return std::make_shared<SimWin32>(weak_from_this()); }

}  // namespace lumenook::simulator
