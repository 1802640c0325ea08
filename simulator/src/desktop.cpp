#include "simulator/desktop.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <common/text.hpp>

#include "simulator/ascii_text.hpp"

namespace lumenook::simulator {

namespace uia = platform::uia;

void Recorder::add(Event event) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
}

std::vector<Event> Recorder::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::size_t Recorder::size() const {
    std::lock_guard lock(mu_);
    return events_.size();
}

std::shared_ptr<Desktop> Desktop::create(std::shared_ptr<lumenook::common::Clock> clock) {
    return std::shared_ptr<Desktop>(new Desktop(std::move(clock)));
}

Desktop::Desktop(std::shared_ptr<lumenook::common::Clock> clock) : clock_(std::move(clock)) {
    root_ = std::make_shared<Node>();
    root_->name = "Desktop 1";
    root_->class_name = "#32769";
    root_->control_type = "Pane";
    root_->is_window = true;
    root_->hwnd = 0x10010;
    root_->rect = {0, 0, 1920, 1080};
    next_hwnd_ = 0x10020;
}

NodePtr Desktop::add(const NodePtr& parent, Node shape) {
    std::lock_guard lock(mu_);
    auto node = std::make_shared<Node>(std::move(shape));
    const NodePtr holder = parent ? parent : root_;
    node->parent = holder;
    if (node->is_window && node->hwnd == 0) node->hwnd = (next_hwnd_ += 0x10);
    holder->children.push_back(node);
    if (holder == root_ && node->is_window) z_order_.insert(z_order_.begin(), node->hwnd);
    return node;
}

NodePtr Desktop::add_owned_window(const NodePtr& uia_parent, Node shape) {
    std::lock_guard lock(mu_);
    shape.is_window = true;
    auto node = add(uia_parent, std::move(shape));
    if (node->owner == 0 && uia_parent) node->owner = top_level_of(uia_parent)->hwnd;
    z_order_.insert(z_order_.begin(), node->hwnd);
    return node;
}

void Desktop::mark_dead(const NodePtr& node) {
    node->dead = true;
    std::erase(z_order_, node->hwnd);
    if (foreground_ == node->hwnd && node->hwnd != 0) foreground_ = 0;
    for (const auto& child : node->children) mark_dead(child);
}

void Desktop::remove(const NodePtr& node) {
    std::lock_guard lock(mu_);
    if (!node || node == root_) return;
    if (auto parent = node->parent.lock()) std::erase(parent->children, node);
    mark_dead(node);
    {
        std::lock_guard wake(block_mu_);
        ++windows_removed_;
    }
    block_cv_.notify_all();
}

bool Desktop::has_modal_window(std::uint32_t pid) const {
    std::lock_guard lock(mu_);
    for (HWND h : z_order_)
        if (find([&](const Node& n) { return n.hwnd == h && n.modal && n.pid == pid && !n.dead; })) return true;
    return false;
}

void Desktop::wait_while_modal_open(std::uint32_t pid) {
    // Like a hung UI thread: until no modal of the process is open; a closing window wakes it.
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(block_mu_);
            seen = windows_removed_;
        }
        if (!has_modal_window(pid)) return;
        std::unique_lock lock(block_mu_);
        ++blocked_callers_;
        block_cv_.notify_all();
        block_cv_.wait(lock, [&] { return windows_removed_ != seen; });
        --blocked_callers_;
    }
}

void Desktop::wait_while_menus_open(std::uint32_t pid, std::chrono::milliseconds real_timeout) {
    const auto menu_open = [&] {
        std::lock_guard lock(mu_);
        return find([pid](const Node& n) { return n.is_window && n.class_name == "#32768" && n.pid == pid && n.visible && !n.dead; }) !=
               nullptr;
    };
    const auto until = std::chrono::steady_clock::now() + real_timeout;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(block_mu_);
            seen = windows_removed_;
        }
        if (!menu_open()) return;
        std::unique_lock lock(block_mu_);
        ++blocked_callers_;
        block_cv_.notify_all();
        const bool woke = block_cv_.wait_until(lock, until, [&] { return windows_removed_ != seen; });
        --blocked_callers_;
        if (!woke) return;
    }
}

NodePtr Desktop::window(HWND hwnd) const {
    if (hwnd == 0) return nullptr;
    std::lock_guard lock(mu_);
    if (hwnd == root_->hwnd) return root_;
    return find([hwnd](const Node& n) { return n.is_window && n.hwnd == hwnd; });
}

std::vector<NodePtr> Desktop::top_level_windows() const {
    std::lock_guard lock(mu_);
    std::vector<NodePtr> out;
    for (HWND h : z_order_)
        if (auto w = find([h](const Node& n) { return n.hwnd == h; })) out.push_back(w);
    return out;
}

namespace {
NodePtr find_in(const NodePtr& from, const std::function<bool(const Node&)>& pred) {
    for (const auto& child : from->children) {
        if (pred(*child)) return child;
        if (auto hit = find_in(child, pred)) return hit;
    }
    return nullptr;
}
}  // namespace

NodePtr Desktop::find(const std::function<bool(const Node&)>& pred, const NodePtr& from) const {
    std::lock_guard lock(mu_);
    return find_in(from ? from : root_, pred);
}

NodePtr Desktop::find_by_auto_id(const std::string& auto_id, const NodePtr& from) const {
    return find([&](const Node& n) { return n.automation_id == auto_id; }, from);
}

NodePtr Desktop::top_level_of(const NodePtr& node) const {
    std::lock_guard lock(mu_);
    NodePtr current = node;
    while (current) {
        if (current->is_window && std::find(z_order_.begin(), z_order_.end(), current->hwnd) != z_order_.end())
            return current;
        current = current->parent.lock();
        if (current == root_) break;
    }
    return nullptr;
}

void Desktop::set_faults(const Faults& faults) {
    std::lock_guard lock(mu_);
    faults_ = faults;
}

Faults Desktop::faults() const {
    std::lock_guard lock(mu_);
    return faults_;
}

void Desktop::block_ui_thread(std::uint32_t pid) {
    std::lock_guard lock(block_mu_);
    blocked_pids_.insert(pid);
}

void Desktop::release_ui_thread(std::uint32_t pid) {
    {
        std::lock_guard lock(block_mu_);
        blocked_pids_.erase(pid);
    }
    block_cv_.notify_all();
}

bool Desktop::wait_for_blocked_callers(int n, std::chrono::milliseconds real_timeout) {
    std::unique_lock lock(block_mu_);
    return block_cv_.wait_for(lock, real_timeout, [&] { return blocked_callers_ >= n; });
}

HWND Desktop::foreground() const {
    std::lock_guard lock(mu_);
    return foreground_;
}

void Desktop::set_foreground(HWND hwnd) {
    std::lock_guard lock(mu_);
    foreground_ = hwnd;
}

void Desktop::set_foreground_recorded(HWND hwnd) {
    {
        std::lock_guard lock(mu_);
        if (foreground_ == hwnd) return;
        foreground_ = hwnd;
    }
    record({.kind = Event::Kind::ForegroundChange, .hwnd = hwnd});
}

NodePtr Desktop::focused() const {
    std::lock_guard lock(mu_);
    return focused_.lock();
}

void Desktop::set_focus_to(const NodePtr& node, bool moves_foreground) {
    {
        std::lock_guard lock(mu_);
        const auto previous = focused_.lock();
        focused_ = node;
        // The element that loses focus runs its commit path (WPF's LostFocus), after the move.
        if (previous && previous != node && !previous->dead && previous->on_focus_lost) previous->on_focus_lost(*previous);
    }
    record({.kind = Event::Kind::FocusChange, .target = node->automation_id});
    if (moves_foreground) {
        if (auto top = top_level_of(node)) set_foreground_recorded(top->hwnd);
    }
}

namespace {
bool contains_point(const platform::win32::Rect& r, int x, int y) {
    return r.width() > 0 && r.height() > 0 && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool shown(const Node& node) {
    for (const Node* p = &node; p; p = p->parent.lock().get())
        if (!p->visible || p->dead) return false;
    return true;
}

// The deepest node under `from` whose rectangle holds the point; `windows_only` counts child windows
// only. Owned top-level windows are windows of their own, not children. Later siblings lie above
// earlier ones.
NodePtr deepest_at(const NodePtr& from, int x, int y, bool windows_only, const std::vector<HWND>& tops) {
    for (auto it = from->children.rbegin(); it != from->children.rend(); ++it) {
        const auto& child = *it;
        if (!shown(*child)) continue;
        if (child->is_window && std::find(tops.begin(), tops.end(), child->hwnd) != tops.end()) continue;
        if (auto inner = deepest_at(child, x, y, windows_only, tops)) return inner;
        if ((!windows_only || child->is_window) && contains_point(child->rect, x, y)) return child;
    }
    return nullptr;
}

NodePtr top_window_at(const Desktop& desktop, int x, int y) {
    for (const auto& top : desktop.top_level_windows())
        if (shown(*top) && contains_point(top->rect, x, y)) return top;
    return nullptr;
}
}  // namespace

HWND Desktop::window_from_point(int x, int y) const {
    std::lock_guard lock(mu_);
    const auto top = top_window_at(*this, x, y);
    if (!top) return 0;
    const auto inner = deepest_at(top, x, y, /*windows_only=*/true, z_order_);
    return inner ? inner->hwnd : top->hwnd;
}

NodePtr Desktop::element_from_point(int x, int y) const {
    std::lock_guard lock(mu_);
    const auto top = top_window_at(*this, x, y);
    if (!top) return nullptr;
    const auto inner = deepest_at(top, x, y, /*windows_only=*/false, z_order_);
    return inner ? inner : top;
}

NodePtr Desktop::element_in_window_at(const NodePtr& window, int x, int y) const {
    std::lock_guard lock(mu_);
    if (!window || window->dead || !shown(*window)) return nullptr;
    const auto inner = deepest_at(window, x, y, /*windows_only=*/false, z_order_);
    if (inner) return inner;
    return contains_point(window->rect, x, y) ? window : nullptr;
}

std::pair<int, int> Desktop::cursor() const {
    std::lock_guard lock(mu_);
    return cursor_;
}

void Desktop::set_cursor(int x, int y) {
    std::lock_guard lock(mu_);
    cursor_ = {x, y};
}

void Desktop::click_at_cursor() {
    std::lock_guard lock(mu_);
    const auto target = element_from_point(cursor_.first, cursor_.second);
    if (!target || !target->enabled) return;
    if (target->on_click) {
        target->on_click(*target);
    } else if (target->on_invoke) {
        target->on_invoke(*target);
    }
}

namespace {
std::vector<std::uint8_t> utf16le_with_terminator(const std::string& text) {
    std::vector<std::uint8_t> out;
    const auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>((u >> 8) & 0xFF));
    };
    for (const char32_t c : lumenook::common::text::decode_utf8(text)) {
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    unit(0);
    return out;
}

std::string text_of_utf16le(const std::vector<std::uint8_t>& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (u == 0) break;
        units.push_back(u);
    }
    return lumenook::common::text::utf16_to_utf8(units);
}
}  // namespace

std::optional<std::string> Desktop::clipboard() const {
    std::lock_guard lock(mu_);
    for (const auto& [format, bytes] : clipboard_)
        if (format == platform::win32::CF_UNICODETEXT) return text_of_utf16le(bytes);
    return std::nullopt;
}

void Desktop::set_clipboard(std::optional<std::string> text) {
    std::lock_guard lock(mu_);
    clipboard_.clear();
    if (text) clipboard_.push_back({platform::win32::CF_UNICODETEXT, utf16le_with_terminator(*text)});
}

Desktop::ClipboardFormats Desktop::clipboard_formats() const {
    std::lock_guard lock(mu_);
    return clipboard_;
}

void Desktop::set_clipboard_formats(ClipboardFormats formats) {
    std::lock_guard lock(mu_);
    clipboard_ = std::move(formats);
}

bool Desktop::key_held(int vk) const {
    std::lock_guard lock(mu_);
    return keys_held_.contains(vk);
}

void Desktop::set_key_held(int vk, bool down) {
    std::lock_guard lock(mu_);
    if (down) keys_held_.insert(vk);
    else keys_held_.erase(vk);
}

bool Desktop::threads_attached(std::uint32_t a, std::uint32_t b) const {
    std::lock_guard lock(mu_);
    return attached_threads_.contains({a, b}) || attached_threads_.contains({b, a});
}

void Desktop::set_threads_attached(std::uint32_t a, std::uint32_t b, bool attached) {
    std::lock_guard lock(mu_);
    if (attached) attached_threads_.insert({a, b});
    else {
        attached_threads_.erase({a, b});
        attached_threads_.erase({b, a});
    }
}

void Desktop::after(lumenook::common::Duration delay, std::function<void()> action) {
    std::lock_guard lock(timers_mu_);
    timers_.push_back({clock_->now() + delay, std::move(action)});
}

namespace {
// The desktop's clock for its driver: sleeps run the desktop's due timers once they end; waits on a
// condition are handed on unchanged (their caller holds a lock no program action may run under).
class DriverClock final : public lumenook::common::Clock {
public:
    DriverClock(std::shared_ptr<lumenook::common::Clock> inner, std::weak_ptr<Desktop> desktop)
        : inner_(std::move(inner)), desktop_(std::move(desktop)) {}

    lumenook::common::SteadyTime now() const override { return inner_->now(); }
    lumenook::common::SystemTime system_now() const override { return inner_->system_now(); }
    bool sleep_for(lumenook::common::Duration d, std::stop_token stop = {}) override {
        const bool slept = inner_->sleep_for(d, stop);
        if (auto desktop = desktop_.lock()) desktop->run_due_timers();
        return slept;
    }
    lumenook::common::Duration real_duration(lumenook::common::Duration d) const override {
        return inner_->real_duration(d);
    }
    lumenook::common::ClockClaim claim_work() override { return inner_->claim_work(); }

protected:
    void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                    lumenook::common::Duration remaining, std::stop_token stop) override {
        wait_slice_of(*inner_, lock, cv, remaining, std::move(stop));
    }
    void resume_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                      lumenook::common::Duration remaining, std::stop_token stop) override {
        resume_slice_of(*inner_, lock, cv, remaining, std::move(stop));
    }

private:
    std::shared_ptr<lumenook::common::Clock> inner_;
    std::weak_ptr<Desktop> desktop_;
};
}  // namespace

std::shared_ptr<lumenook::common::Clock> Desktop::driver_clock() {
    return std::make_shared<DriverClock>(clock_, weak_from_this());
}

void Desktop::run_due_timers() {
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lock(timers_mu_);
            const auto now = clock_->now();
            const auto due = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.due <= now; });
            if (due == timers_.end()) return;
            action = std::move(due->action);
            timers_.erase(due);
        }
        action();
    }
}

void Desktop::reset_uia_calls() {
    std::lock_guard lock(kinds_mu_);
    uia_calls_ = 0;
    uia_kinds_.clear();
}

void Desktop::reset_win32_calls() {
    std::lock_guard lock(kinds_mu_);
    win32_calls_ = 0;
    win32_kinds_.clear();
}

namespace {
// "Class::Method" out of a compiler's function name ("virtual bool ns::{anonymous}::Class::Method(args)").
std::string method_of(std::string_view function) {
    function = function.substr(0, function.find('('));
    if (const auto space = function.rfind(' '); space != std::string_view::npos) function.remove_prefix(space + 1);
    const auto last = function.rfind("::");
    if (last == std::string_view::npos) return std::string(function);
    const auto before = function.rfind("::", last == 0 ? 0 : last - 1);
    return std::string(before == std::string_view::npos || before == last ? function : function.substr(before + 2));
}
}  // namespace

std::map<std::string, std::uint64_t> Desktop::calls_by_kind() const {
    std::map<std::string, std::uint64_t> out;
    std::lock_guard lock(kinds_mu_);
    for (const auto& [site, n] : uia_kinds_) out["uia " + method_of(site)] += n;
    for (const auto& [site, n] : win32_kinds_) out["win32 " + method_of(site)] += n;
    return out;
}

void Desktop::count_win32_call(const std::source_location& site) {
    {
        std::lock_guard lock(kinds_mu_);
        ++win32_calls_;
        ++win32_kinds_[site.function_name()];
    }
    run_due_timers();
}

void Desktop::enter_uia_call(const Node* node, bool is_find, const std::source_location& site) {
    {
        std::lock_guard lock(kinds_mu_);
        ++uia_calls_;
        ++uia_kinds_[site.function_name()];
    }
    if (node && node->pid != 0) {
        // A hung UI thread answers when it is released, not after some time: an event, not a timeout.
        std::unique_lock lock(block_mu_);
        if (blocked_pids_.contains(node->pid)) {
            ++blocked_callers_;
            block_cv_.notify_all();
            block_cv_.wait(lock, [&] { return !blocked_pids_.contains(node->pid); });
            --blocked_callers_;
        }
    }
    if (node && node->blocks_under_modal && node->pid != 0) wait_while_modal_open(node->pid);
    const Faults f = faults();
    auto delay = f.call_delay + (is_find ? f.find_delay : lumenook::common::Duration{0});
    if (node) delay += node->call_delay;
    if (delay > lumenook::common::Duration{0}) clock_->sleep_for(delay);
    run_due_timers();
}

uia::ControlTypeId control_type_id(const std::string& name) {
    const auto& table = uia::known_control_types();
    const auto it = table.find(name);
    return it == table.end() ? 0 : it->second;
}

int legacy_state_of(const Node& node) {
    int state = 0;
    if (!node.enabled) state |= 0x1;                       // STATE_SYSTEM_UNAVAILABLE
    if (node.selected) state |= 0x2;                       // STATE_SYSTEM_SELECTED
    if (node.toggle == uia::ToggleState::On) state |= 0x10;  // STATE_SYSTEM_CHECKED
    return state;
}

uia::Variant property_of(const Node& node, uia::PropertyId property) {
    switch (property) {
        case uia::UIA_AutomationIdPropertyId: return node.automation_id;
        case uia::UIA_NamePropertyId: return node.name;
        case uia::UIA_ClassNamePropertyId: return node.class_name;
        case uia::UIA_ControlTypePropertyId: return static_cast<std::int64_t>(control_type_id(node.control_type));
        case uia::UIA_ProcessIdPropertyId: return static_cast<std::int64_t>(node.pid);
        case uia::UIA_IsEnabledPropertyId: return node.enabled;
        case uia::UIA_IsOffscreenPropertyId: return node.offscreen;
        case uia::UIA_NativeWindowHandlePropertyId: return static_cast<std::int64_t>(node.is_window ? node.hwnd : 0);
        case uia::UIA_BoundingRectanglePropertyId:
            return uia::Rect{node.rect.left, node.rect.top, node.rect.right, node.rect.bottom};
        case uia::UIA_ValueValuePropertyId: return node.value.value_or("");
        // A pattern's properties are empty on an element without the pattern.
        case uia::UIA_LegacyIAccessibleValuePropertyId:
            if (node.legacy) return node.value.value_or("");
            return std::monostate{};
        case uia::UIA_LegacyIAccessibleStatePropertyId:
            if (node.legacy) return static_cast<std::int64_t>(legacy_state_of(node));
            return std::monostate{};
        case uia::UIA_HasKeyboardFocusPropertyId: return false;
        case uia::UIA_GridRowCountPropertyId:
            if (node.grid_row_count) return static_cast<std::int64_t>(*node.grid_row_count);
            return std::monostate{};
        default: return std::monostate{};
    }
}

bool condition_matches(const Node& node, const uia::Condition& condition) {
    using Kind = uia::Condition::Kind;
    switch (condition.kind) {
        case Kind::True: return true;
        case Kind::False: return false;
        case Kind::Not: return !condition_matches(node, *condition.operands.at(0));
        case Kind::And:
            return std::all_of(condition.operands.begin(), condition.operands.end(),
                               [&](const auto& c) { return condition_matches(node, *c); });
        case Kind::Or:
            return std::any_of(condition.operands.begin(), condition.operands.end(),
                               [&](const auto& c) { return condition_matches(node, *c); });
        case Kind::Property: {
            const auto actual = property_of(node, condition.property);
            const auto* want_text = std::get_if<std::string>(&condition.value);
            const auto* have_text = std::get_if<std::string>(&actual);
            if (want_text && have_text) {
                const bool fold = condition.flags & uia::PropertyConditionFlags_IgnoreCase;
                const std::string have = fold ? ascii_lower(*have_text) : *have_text;
                const std::string want = fold ? ascii_lower(*want_text) : *want_text;
                if (condition.flags & uia::PropertyConditionFlags_MatchSubstring)
                    return have.find(want) != std::string::npos;
                return have == want;
            }
            return actual == condition.value;
        }
    }
    return false;
}

}  // namespace lumenook::simulator
