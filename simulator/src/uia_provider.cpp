// The UI Automation seam over the simulated desktop. Every call on an element, pattern or walker is
// one cross-process call (counted, delayed and blocked per the fault switches); building conditions
// and reading a FindAll collection stay in the caller's process, as they do on Windows.
#include <algorithm>
#include <map>

#include "simulator/desktop.hpp"

namespace lumenook::simulator {

namespace uia = platform::uia;
using uia::ComError;

namespace {

class SimElement;

std::shared_ptr<Desktop> desktop_of(const std::weak_ptr<Desktop>& weak) {
    auto d = weak.lock();
    if (!d) throw ComError(uia::RPC_E_DISCONNECTED, "the desktop is gone");
    return d;
}

class SimElement final : public uia::Element, public std::enable_shared_from_this<SimElement> {
public:
    SimElement(std::weak_ptr<Desktop> desktop, NodePtr node) : desktop_(std::move(desktop)), node_(std::move(node)) {}
    const NodePtr& node() const { return node_; }

    uia::ElementPtr FindFirst(uia::TreeScope scope, const uia::ConditionPtr& condition) override {
        auto d = enter(true);
        std::lock_guard lock(d->mutex());
        if (node_->dead || !condition) return nullptr;
        NodePtr hit;
        visit(scope, [&](const NodePtr& n) {
            if (n->missed_by_find_first || n->missed_by_find || !condition_matches(*n, *condition)) return false;
            hit = n;
            return true;
        });
        return hit ? std::make_shared<SimElement>(desktop_, hit) : nullptr;
    }

    uia::ElementArrayPtr FindAll(uia::TreeScope scope, const uia::ConditionPtr& condition) override;
    uia::ElementArrayPtr FindAllBuildCache(uia::TreeScope scope, const uia::ConditionPtr& condition,
                                           const uia::CacheRequest& cache) override;
    uia::ElementArrayPtr GetChildrenBuildCache(const uia::CacheRequest& cache) override;
    uia::Variant GetCachedPropertyValue(uia::PropertyId property) override {
        const auto it = cached_properties_.find(property);
        if (it == cached_properties_.end()) throw ComError(uia::E_INVALIDARG, "property not cached");
        return it->second;
    }
    std::shared_ptr<uia::Pattern> GetCachedPattern(uia::PatternId pattern) override {
        const auto it = cached_patterns_.find(pattern);
        if (it == cached_patterns_.end()) throw ComError(uia::E_INVALIDARG, "pattern not cached");
        return it->second;
    }
    // Fills the cache as the search that hands the element out does, inside that one call.
    void fill_cache(const uia::CacheRequest& cache);
    // The pattern object for the node's current state; the caller holds the desktop's lock.
    std::shared_ptr<uia::Pattern> make_pattern(uia::PatternId pattern);

    std::string CurrentAutomationId() override { return read_text([](const Node& n) { return n.automation_id; }); }
    std::string CurrentName() override { return read_text([](const Node& n) { return n.name; }); }
    std::string CurrentClassName() override { return read_text([](const Node& n) { return n.class_name; }); }
    uia::ControlTypeId CurrentControlType() override {
        auto d = live();
        return control_type_id(node_->control_type);
    }
    int CurrentProcessId() override {
        auto d = alive();
        return static_cast<int>(node_->pid);
    }
    bool CurrentIsEnabled() override {
        auto d = live();
        return node_->enabled;
    }
    bool CurrentIsOffscreen() override {
        auto d = live();
        return node_->offscreen;
    }
    bool CurrentHasKeyboardFocus() override {
        auto d = live();
        return d->focused() == node_;
    }
    std::int64_t CurrentNativeWindowHandle() override {
        auto d = live();
        return node_->is_window ? node_->hwnd : 0;
    }
    uia::Rect CurrentBoundingRectangle() override {
        auto d = live();
        return {node_->rect.left, node_->rect.top, node_->rect.right, node_->rect.bottom};
    }
    uia::Variant GetCurrentPropertyValue(uia::PropertyId property) override {
        auto d = live();
        if (property == uia::UIA_HasKeyboardFocusPropertyId) return d->focused() == node_;
        return property_of(*node_, property);
    }

    std::shared_ptr<uia::Pattern> GetCurrentPattern(uia::PatternId pattern) override;

    std::optional<std::pair<int, int>> GetClickablePoint() override {
        auto d = live();
        const auto& n = *node_;
        // Panes never report one; neither do the copies a program left behind without drawing them.
        if (n.no_clickable_point || n.control_type == "Pane" || !n.visible || n.offscreen || n.rect.width() <= 0 ||
            n.rect.height() <= 0)
            return std::nullopt;
        return std::pair{(n.rect.left + n.rect.right) / 2, (n.rect.top + n.rect.bottom) / 2};
    }
    void SetFocus() override {
        auto d = live();
        if (!node_->enabled) throw ComError(uia::UIA_E_ELEMENTNOTENABLED, "element not enabled");
        // Windows' foreground lock holds for a focus change asked by a background process too.
        d->set_focus_to(node_, /*moves_foreground=*/!d->faults().foreground_refused);
    }

    // Entered and alive, or ComError.
    std::shared_ptr<Desktop> alive(const std::source_location& site = std::source_location::current()) {
        auto d = enter(false, site);
        std::lock_guard lock(d->mutex());
        if (node_->dead) throw ComError(uia::UIA_E_ELEMENTNOTAVAILABLE, "element not available");
        return d;
    }
    // Alive and answering reads, or ComError.
    std::shared_ptr<Desktop> live(const std::source_location& site = std::source_location::current()) {
        auto d = alive(site);
        if (node_->reads_fail) throw ComError(uia::E_FAIL, "the provider failed the read");
        return d;
    }
    std::shared_ptr<Desktop> enter(bool is_find, const std::source_location& site = std::source_location::current()) {
        auto d = desktop_of(desktop_);
        d->enter_uia_call(node_.get(), is_find, site);
        return d;
    }
    const std::weak_ptr<Desktop>& desktop() const { return desktop_; }

private:
    template <class F>
    std::string read_text(F get, const std::source_location& site = std::source_location::current()) {
        auto d = live(site);
        std::lock_guard lock(d->mutex());
        return get(*node_);
    }

    // Visits candidates in document order; stops when `f` answers true.
    template <class F>
    void visit(uia::TreeScope scope, F f) {
        const int s = static_cast<int>(scope);
        if ((s & static_cast<int>(uia::TreeScope::Element)) && f(node_)) return;
        if (s & static_cast<int>(uia::TreeScope::Descendants)) {
            walk(node_, f);
        } else if (s & static_cast<int>(uia::TreeScope::Children)) {
            for (const auto& child : node_->children)
                if (f(child)) return;
        }
    }
    template <class F>
    static bool walk(const NodePtr& from, F& f) {
        for (const auto& child : from->children) {
            if (f(child)) return true;
            if (walk(child, f)) return true;
        }
        return false;
    }

    std::weak_ptr<Desktop> desktop_;
    NodePtr node_;
    // Written once by the search that made the element, before it is handed out.
    std::map<uia::PropertyId, uia::Variant> cached_properties_;
    std::map<uia::PatternId, std::shared_ptr<uia::Pattern>> cached_patterns_;
};

class SimArray final : public uia::ElementArray {
public:
    SimArray(std::vector<uia::ElementPtr> items, bool bad_length) : items_(std::move(items)), bad_length_(bad_length) {}
    int Length() override { return bad_length_ ? -1 : static_cast<int>(items_.size()); }
    uia::ElementPtr GetElement(int index) override {
        if (index < 0 || index >= static_cast<int>(items_.size())) throw ComError(uia::E_INVALIDARG, "index out of range");
        return items_[static_cast<std::size_t>(index)];
    }

private:
    std::vector<uia::ElementPtr> items_;
    bool bad_length_;
};

uia::ElementArrayPtr SimElement::FindAll(uia::TreeScope scope, const uia::ConditionPtr& condition) {
    auto d = enter(true);
    const Faults f = d->faults();
    if (f.find_all_unavailable) throw ComError(uia::E_FAIL, "FindAll failed");
    std::lock_guard lock(d->mutex());
    std::vector<uia::ElementPtr> items;
    if (!node_->dead && condition) {
        visit(scope, [&](const NodePtr& n) {
            if (!n->missed_by_find && condition_matches(*n, *condition))
                items.push_back(std::make_shared<SimElement>(desktop_, n));
            return false;
        });
    }
    return std::make_shared<SimArray>(std::move(items), f.find_all_bad_length);
}

uia::ElementArrayPtr SimElement::FindAllBuildCache(uia::TreeScope scope, const uia::ConditionPtr& condition,
                                                  const uia::CacheRequest& cache) {
    auto d = enter(true);
    const Faults f = d->faults();
    if (f.find_all_unavailable) throw ComError(uia::E_FAIL, "FindAll failed");
    std::lock_guard lock(d->mutex());
    std::vector<uia::ElementPtr> items;
    if (!node_->dead && condition) {
        visit(scope, [&](const NodePtr& n) {
            if (!n->missed_by_find && condition_matches(*n, *condition)) {
                auto element = std::make_shared<SimElement>(desktop_, n);
                element->fill_cache(cache);
                items.push_back(std::move(element));
            }
            return false;
        });
    }
    return std::make_shared<SimArray>(std::move(items), f.find_all_bad_length);
}

// The children as the walker steps through them (missed_by_find ones included), in one call.
uia::ElementArrayPtr SimElement::GetChildrenBuildCache(const uia::CacheRequest& cache) {
    auto d = enter(false);
    std::lock_guard lock(d->mutex());
    std::vector<uia::ElementPtr> items;
    // A released element answers no children, not an error, as the walker does.
    if (!node_->dead) {
        for (const auto& child : node_->children) {
            auto element = std::make_shared<SimElement>(desktop_, child);
            element->fill_cache(cache);
            items.push_back(std::move(element));
        }
    }
    return std::make_shared<SimArray>(std::move(items), false);
}

// Patterns share the element's entry rules; actions also need the element enabled.
class PatternBase {
public:
    explicit PatternBase(std::shared_ptr<SimElement> element) : element_(std::move(element)) {}
    Node& node() const { return *element_->node(); }

protected:
    std::shared_ptr<Desktop> read(const std::source_location& site = std::source_location::current()) {
        return element_->live(site);
    }
    std::shared_ptr<Desktop> act(const std::source_location& site = std::source_location::current()) {
        auto d = element_->live(site);
        if (node().actions_unavailable)
            throw ComError(uia::UIA_E_ELEMENTNOTAVAILABLE, "element not available");
        if (!node().enabled) throw ComError(uia::UIA_E_ELEMENTNOTENABLED, "element not enabled");
        return d;
    }
    void record(Desktop& d, Event::Kind kind, std::string text = {}) {
        d.record({.kind = kind, .hwnd = node().is_window ? node().hwnd : 0, .target = node().automation_id,
                  .text = std::move(text)});
    }
    std::shared_ptr<SimElement> element_;
};

class SimInvoke final : public uia::InvokePattern, public PatternBase {
public:
    using PatternBase::PatternBase;
    void Invoke() override {
        auto d = act();
        bool waits = false;
        {
            std::lock_guard lock(d->mutex());
            if (node().invoke_fails) throw ComError(uia::E_FAIL, "Invoke failed");
            record(*d, Event::Kind::Invoke);
            if (node().on_invoke) node().on_invoke(node());
            waits = node().invoke_waits_for_menus;
        }
        if (waits) d->wait_while_menus_open(node().pid);
    }
};

class SimValue final : public uia::ValuePattern, public PatternBase {
public:
    using PatternBase::PatternBase;
    std::string CurrentValue() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        return node().value.value_or("");
    }
    bool CurrentIsReadOnly() override {
        auto d = read();
        return node().read_only;
    }
    void SetValue(const std::string& value) override {
        auto d = act();
        std::lock_guard lock(d->mutex());
        if (node().read_only) throw ComError(uia::E_FAIL, "value is read-only");
        node().value = value;
        record(*d, Event::Kind::SetValue, value);
        if (node().on_value_set) node().on_value_set(node());
    }
};

class SimToggle final : public uia::TogglePattern, public PatternBase {
public:
    using PatternBase::PatternBase;
    uia::ToggleState CurrentToggleState() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        return node().toggle.value_or(uia::ToggleState::Off);
    }
    void Toggle() override {
        auto d = act();
        std::lock_guard lock(d->mutex());
        record(*d, Event::Kind::Toggle);
        if (node().toggle_ignored) return;
        node().toggle = node().toggle == uia::ToggleState::On ? uia::ToggleState::Off : uia::ToggleState::On;
    }
};

NodePtr container_of(const Node& item) {
    for (auto p = item.parent.lock(); p; p = p->parent.lock())
        if (p->selection_container) return p;
    return item.parent.lock();
}

class SimSelectionItem final : public uia::SelectionItemPattern, public PatternBase {
public:
    using PatternBase::PatternBase;
    void Select() override {
        auto d = act();
        std::lock_guard lock(d->mutex());
        if (node().select_fails) throw ComError(uia::E_FAIL, "SelectionItem Select failed");
        if (auto container = container_of(node()))
            for (const auto& sibling : container->children) sibling->selected = false;
        node().selected = true;
        record(*d, Event::Kind::Select, node().name);  // which item, for items without an id
        if (node().on_select) node().on_select(node());
    }
    void AddToSelection() override {
        auto d = act();
        std::lock_guard lock(d->mutex());
        node().selected = true;
        record(*d, Event::Kind::Select);
    }
    void RemoveFromSelection() override {
        auto d = act();
        std::lock_guard lock(d->mutex());
        node().selected = false;
    }
    bool CurrentIsSelected() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        return node().selected;
    }
    uia::ElementPtr CurrentSelectionContainer() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        auto container = container_of(node());
        return container ? std::make_shared<SimElement>(element_->desktop(), container) : nullptr;
    }
};

class SimSelection final : public uia::SelectionPattern, public PatternBase {
public:
    using PatternBase::PatternBase;
    uia::ElementArrayPtr GetCurrentSelection() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        std::vector<uia::ElementPtr> items;
        for (const auto& child : node().children)
            if (child->selection_item && child->selected)
                items.push_back(std::make_shared<SimElement>(element_->desktop(), child));
        return std::make_shared<SimArray>(std::move(items), false);
    }
    bool CurrentCanSelectMultiple() override {
        auto d = read();
        return node().can_select_multiple;
    }
};

class SimExpandCollapse final : public uia::ExpandCollapsePattern, public PatternBase {
public:
    using PatternBase::PatternBase;
    void Expand() override {
        auto d = act();
        std::lock_guard lock(d->mutex());
        node().expand_state = uia::ExpandCollapseState::Expanded;
        record(*d, Event::Kind::Expand);
        if (node().on_expand) node().on_expand(node());
    }
    void Collapse() override {
        auto d = act();
        std::lock_guard lock(d->mutex());
        node().expand_state = uia::ExpandCollapseState::Collapsed;
        record(*d, Event::Kind::Collapse);
    }
    uia::ExpandCollapseState CurrentExpandCollapseState() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        return node().expand_state.value_or(uia::ExpandCollapseState::LeafNode);
    }
};

class SimWindow final : public uia::WindowPattern, public PatternBase {
public:
    using PatternBase::PatternBase;
    void Close() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        record(*d, Event::Kind::WindowClose);
        if (node().on_message) {
            node().on_message(node(), platform::win32::WM_CLOSE, 0, 0);
        } else {
            d->remove(element_->node());
        }
    }
    uia::WindowVisualState CurrentWindowVisualState() override {
        auto d = read();
        return uia::WindowVisualState::Normal;
    }
    void SetWindowVisualState(uia::WindowVisualState) override { auto d = act(); }
    bool CurrentIsModal() override {
        auto d = read();
        return node().modal;
    }
};

class SimLegacy final : public uia::LegacyIAccessiblePattern, public PatternBase {
public:
    using PatternBase::PatternBase;
    void Select(int flags) override {
        auto d = act();
        record(*d, Event::Kind::LegacySelect, std::to_string(flags));
        // Focus moves inside the owning program; the foreground window stays as it is.
        if (flags & uia::SELFLAG_TAKEFOCUS) d->set_focus_to(element_->node(), /*moves_foreground=*/false);
        std::lock_guard lock(d->mutex());
        if (node().on_legacy_select) node().on_legacy_select(node(), flags);
    }
    void DoDefaultAction() override {
        auto d = act();
        std::uint32_t waits_for_pid = 0;
        {
            std::lock_guard lock(d->mutex());
            record(*d, Event::Kind::DefaultAction);
            if (node().on_default_action) {
                node().on_default_action(node());
            } else if (node().on_invoke) {
                node().on_invoke(node());
            }
            // The synchronous call times out behind the modal its own action opened.
            if (node().default_action_fails_after_firing)
                throw ComError(uia::UIA_E_ELEMENTNOTAVAILABLE, "DoDefaultAction failed after it fired");
            if (node().default_action_waits_for_modal) waits_for_pid = node().pid;
        }
        if (waits_for_pid != 0) d->wait_while_modal_open(waits_for_pid);
    }
    void SetValue(const std::string& value) override {
        auto d = act();
        std::lock_guard lock(d->mutex());
        node().value = value;
        record(*d, Event::Kind::SetValue, value);
        if (node().on_value_set) node().on_value_set(node());
    }
    std::string CurrentName() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        return node().name;
    }
    std::string CurrentValue() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        return node().value.value_or("");
    }
    std::string CurrentDefaultAction() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        return node().default_action;
    }
    int CurrentRole() override {
        auto d = read();
        return 0;
    }
    int CurrentState() override {
        auto d = read();
        std::lock_guard lock(d->mutex());
        return legacy_state_of(node());
    }
};

std::shared_ptr<uia::Pattern> SimElement::GetCurrentPattern(uia::PatternId pattern) {
    auto d = live();
    std::lock_guard lock(d->mutex());
    return make_pattern(pattern);
}

void SimElement::fill_cache(const uia::CacheRequest& cache) {
    if (node_->reads_fail) return;  // a failing provider caches nothing; reads then go live and fail
    for (const auto property : cache.properties) cached_properties_[property] = property_of(*node_, property);
    for (const auto pattern : cache.patterns) cached_patterns_[pattern] = make_pattern(pattern);
}

std::shared_ptr<uia::Pattern> SimElement::make_pattern(uia::PatternId pattern) {
    auto self = shared_from_this();
    const Node& n = *node_;
    switch (pattern) {
        case uia::UIA_InvokePatternId: return n.on_invoke ? std::make_shared<SimInvoke>(self) : nullptr;
        case uia::UIA_ValuePatternId: return n.value ? std::make_shared<SimValue>(self) : nullptr;
        case uia::UIA_TogglePatternId: return n.toggle ? std::make_shared<SimToggle>(self) : nullptr;
        case uia::UIA_SelectionItemPatternId: return n.selection_item ? std::make_shared<SimSelectionItem>(self) : nullptr;
        case uia::UIA_SelectionPatternId: return n.selection_container ? std::make_shared<SimSelection>(self) : nullptr;
        case uia::UIA_ExpandCollapsePatternId:
            return n.expand_state ? std::make_shared<SimExpandCollapse>(self) : nullptr;
        case uia::UIA_WindowPatternId: return n.window_pattern ? std::make_shared<SimWindow>(self) : nullptr;
        case uia::UIA_LegacyIAccessiblePatternId: return n.legacy ? std::make_shared<SimLegacy>(self) : nullptr;
        default: return nullptr;
    }
}

class SimWalker final : public uia::TreeWalker {
public:
    explicit SimWalker(std::weak_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
    uia::ElementPtr GetParentElement(const uia::ElementPtr& element) override {
        return step(element, [](const Node& n) { return n.parent.lock(); });
    }
    uia::ElementPtr GetFirstChildElement(const uia::ElementPtr& element) override {
        return step(element, [](const Node& n) { return n.children.empty() ? nullptr : n.children.front(); });
    }
    uia::ElementPtr GetNextSiblingElement(const uia::ElementPtr& element) override {
        return step(element, [](const Node& n) -> NodePtr {
            auto parent = n.parent.lock();
            if (!parent) return nullptr;
            auto& siblings = parent->children;
            auto it = std::find_if(siblings.begin(), siblings.end(), [&](const NodePtr& s) { return s.get() == &n; });
            if (it == siblings.end() || ++it == siblings.end()) return nullptr;
            return *it;
        });
    }

private:
    template <class F>
    uia::ElementPtr step(const uia::ElementPtr& element, F next,
                         const std::source_location& site = std::source_location::current()) {
        auto node = node_of(element);
        if (!node) throw ComError(uia::E_INVALIDARG, "not an element of this desktop");
        auto d = desktop_of(desktop_);
        d->enter_uia_call(node.get(), false, site);
        std::lock_guard lock(d->mutex());
        // A released element answers an empty enumeration, not an error.
        if (node->dead) return nullptr;
        auto hit = next(*node);
        return hit ? std::make_shared<SimElement>(desktop_, hit) : nullptr;
    }
    std::weak_ptr<Desktop> desktop_;
};

class SimAutomation final : public uia::Automation {
public:
    explicit SimAutomation(std::weak_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}

    uia::ConditionPtr CreateTrueCondition() override {
        return std::make_shared<uia::Condition>(uia::Condition{.kind = uia::Condition::Kind::True});
    }
    uia::ConditionPtr CreatePropertyCondition(uia::PropertyId property, const uia::Variant& value) override {
        return CreatePropertyConditionEx(property, value, uia::PropertyConditionFlags_None);
    }
    uia::ConditionPtr CreatePropertyConditionEx(uia::PropertyId property, const uia::Variant& value, int flags) override {
        if ((flags & uia::PropertyConditionFlags_MatchSubstring) && desktop_of(desktop_)->faults().substring_unsupported)
            throw ComError(uia::E_INVALIDARG, "PropertyConditionFlags_MatchSubstring is not supported");
        if (std::holds_alternative<std::monostate>(value)) throw ComError(uia::E_INVALIDARG, "empty property value");
        return std::make_shared<uia::Condition>(
            uia::Condition{.kind = uia::Condition::Kind::Property, .property = property, .value = value, .flags = flags});
    }
    uia::ConditionPtr CreateAndCondition(const uia::ConditionPtr& left, const uia::ConditionPtr& right) override {
        return join(uia::Condition::Kind::And, left, right);
    }
    uia::ConditionPtr CreateOrCondition(const uia::ConditionPtr& left, const uia::ConditionPtr& right) override {
        return join(uia::Condition::Kind::Or, left, right);
    }
    uia::ElementPtr GetRootElement() override {
        auto d = desktop_of(desktop_);
        d->enter_uia_call(nullptr, false);
        return std::make_shared<SimElement>(desktop_, d->root());
    }
    uia::ElementPtr ElementFromHandle(std::int64_t hwnd) override {
        auto d = desktop_of(desktop_);
        d->enter_uia_call(nullptr, false);
        std::lock_guard lock(d->mutex());
        auto node = d->window(hwnd);
        if (!node || node->dead) throw ComError(uia::E_INVALIDARG, "no such window");
        return std::make_shared<SimElement>(desktop_, node);
    }
    uia::ElementPtr GetFocusedElement() override {
        auto d = desktop_of(desktop_);
        d->enter_uia_call(nullptr, false);
        auto node = d->focused();
        return std::make_shared<SimElement>(desktop_, node ? node : d->root());
    }
    uia::TreeWalkerPtr RawViewWalker() override { return std::make_shared<SimWalker>(desktop_); }

private:
    static uia::ConditionPtr join(uia::Condition::Kind kind, const uia::ConditionPtr& left, const uia::ConditionPtr& right) {
        if (!left || !right) throw ComError(uia::E_INVALIDARG, "null condition");
        return std::make_shared<uia::Condition>(uia::Condition{.kind = kind, .operands = {left, right}});
    }
    std::weak_ptr<Desktop> desktop_;
};

}  // namespace

NodePtr node_of(const uia::ElementPtr& element) {
    auto sim = std::dynamic_pointer_cast<SimElement>(element);
    return sim ? sim->node() : nullptr;
}

uia::ElementPtr Desktop::element_for(const NodePtr& node) {
    return node ? std::make_shared<SimElement>(weak_from_this(), node) : nullptr;
}

uia::AutomationPtr Desktop::automation() { return std::make_shared<SimAutomation>(weak_from_this()); }

}  // namespace lumenook::simulator
