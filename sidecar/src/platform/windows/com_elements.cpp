#include "platform/windows/com_elements.hpp"

#include <algorithm>

#include "platform/windows/wide_text.hpp"

namespace platform::windows {

namespace uia = platform::uia;

namespace {

// The seam's numbers are the platform's.
static_assert(static_cast<int>(uia::TreeScope::Element) == TreeScope_Element);
static_assert(static_cast<int>(uia::TreeScope::Children) == TreeScope_Children);
static_assert(static_cast<int>(uia::TreeScope::Descendants) == TreeScope_Descendants);
static_assert(static_cast<int>(uia::TreeScope::Subtree) ==
              (TreeScope_Element | TreeScope_Children | TreeScope_Descendants));
static_assert(static_cast<int>(uia::ToggleState::Indeterminate) == ToggleState_Indeterminate);
static_assert(static_cast<int>(uia::ExpandCollapseState::LeafNode) == ExpandCollapseState_LeafNode);
static_assert(static_cast<int>(uia::WindowVisualState::Minimized) == WindowVisualState_Minimized);
static_assert(uia::InvokePattern::id == UIA_InvokePatternId);
static_assert(uia::ValuePattern::id == UIA_ValuePatternId);
static_assert(uia::TogglePattern::id == UIA_TogglePatternId);
static_assert(uia::SelectionItemPattern::id == UIA_SelectionItemPatternId);
static_assert(uia::SelectionPattern::id == UIA_SelectionPatternId);
static_assert(uia::ExpandCollapsePattern::id == UIA_ExpandCollapsePatternId);
static_assert(uia::WindowPattern::id == UIA_WindowPatternId);
static_assert(uia::LegacyIAccessiblePattern::id == UIA_LegacyIAccessiblePatternId);

::TreeScope native_scope(uia::TreeScope scope) { return static_cast<::TreeScope>(static_cast<int>(scope)); }

std::int64_t handle_value(UIA_HWND hwnd) {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(hwnd));
}

// One call through a wrapper: asked again while the target is busy, then raised when it failed.
template <class Call>
void checked(const ComSession& session, Call&& call, const char* name) {
    throw_if_failed(call_retrying_busy(session, std::forward<Call>(call)), name);
}

// A text or flag property of a COM object, read through its getter.
template <class Native>
std::string read_text(const ComSession& session, Native& object, HRESULT (STDMETHODCALLTYPE Native::*get)(BSTR*),
                      const char* call) {
    Bstr value;
    checked(session, [&] { return (object.*get)(value.put()); }, call);
    return value.utf8();
}
template <class Native>
bool read_flag(const ComSession& session, Native& object, HRESULT (STDMETHODCALLTYPE Native::*get)(BOOL*),
               const char* call) {
    BOOL value = FALSE;
    checked(session, [&] { return (object.*get)(&value); }, call);
    return value != FALSE;
}

class ComElement final : public uia::Element {
public:
    ComElement(ComSessionPtr session, ComRef<IUIAutomationElement> element,
               std::optional<uia::CacheRequest> cached)
        : session_(std::move(session)), element_(std::move(element)), cached_(std::move(cached)) {}

    IUIAutomationElement& raw() const { return *element_.get(); }

    uia::ElementPtr FindFirst(uia::TreeScope scope, const uia::ConditionPtr& condition) override {
        IUIAutomationCondition& native_condition = raw_condition(condition);
        join_multithreaded_apartment();
        ComRef<IUIAutomationElement> found;
        IUIAutomationCacheRequest* raw_view = session_->raw_view_search.get();
        const HRESULT hr = call_retrying_busy(*session_, [&] {
            return raw_view ? element_->FindFirstBuildCache(native_scope(scope), &native_condition, raw_view, found.put())
                            : element_->FindFirst(native_scope(scope), &native_condition, found.put());
        });
        if (answered_absent(hr)) return nullptr;
        throw_if_failed(hr, raw_view ? "IUIAutomationElement::FindFirstBuildCache" : "IUIAutomationElement::FindFirst");
        return wrap_element(session_, std::move(found));
    }

    uia::ElementArrayPtr FindAll(uia::TreeScope scope, const uia::ConditionPtr& condition) override {
        IUIAutomationCondition& native_condition = raw_condition(condition);
        join_multithreaded_apartment();
        ComRef<IUIAutomationElementArray> found;
        IUIAutomationCacheRequest* raw_view = session_->raw_view_search.get();
        const HRESULT hr = call_retrying_busy(*session_, [&] {
            return raw_view ? element_->FindAllBuildCache(native_scope(scope), &native_condition, raw_view, found.put())
                            : element_->FindAll(native_scope(scope), &native_condition, found.put());
        });
        if (answered_absent(hr)) return wrap_element_array(session_, {});
        throw_if_failed(hr, raw_view ? "IUIAutomationElement::FindAllBuildCache" : "IUIAutomationElement::FindAll");
        return wrap_element_array(session_, std::move(found));
    }

    uia::ElementArrayPtr FindAllBuildCache(uia::TreeScope scope, const uia::ConditionPtr& condition,
                                           const uia::CacheRequest& request) override {
        join_multithreaded_apartment();
        const auto native = native_cache_request(request, TreeScope_Element);
        IUIAutomationCondition& native_condition = raw_condition(condition);
        ComRef<IUIAutomationElementArray> found;
        const HRESULT hr = call_retrying_busy(*session_, [&] {
            return element_->FindAllBuildCache(native_scope(scope), &native_condition, native.get(), found.put());
        });
        if (answered_absent(hr)) return wrap_element_array(session_, {}, request);
        throw_if_failed(hr, "IUIAutomationElement::FindAllBuildCache");
        return wrap_element_array(session_, std::move(found), request);
    }

    uia::ElementArrayPtr GetChildrenBuildCache(const uia::CacheRequest& request) override {
        join_multithreaded_apartment();
        // The children come with the element's refreshed copy; their view is the request's tree filter.
        const auto native =
            native_cache_request(request, static_cast<::TreeScope>(TreeScope_Element | TreeScope_Children));
        ComRef<IUIAutomationElement> updated;
        checked(*session_, [&] { return element_->BuildUpdatedCache(native.get(), updated.put()); },
                "IUIAutomationElement::BuildUpdatedCache");
        if (!updated) return wrap_element_array(session_, {}, request);
        // Read from the cache just built, in this process. No children answers no array.
        ComRef<IUIAutomationElementArray> children;
        throw_if_failed(updated->GetCachedChildren(children.put()),
                        "IUIAutomationElement::GetCachedChildren");
        return wrap_element_array(session_, std::move(children), request);
    }

    uia::Variant GetCachedPropertyValue(uia::PropertyId property) override {
        if (!cached_ || std::find(cached_->properties.begin(), cached_->properties.end(), property) ==
                            cached_->properties.end())
            throw_invalid_argument("property not cached");
        join_multithreaded_apartment();
        ScopedVariant value;
        const HRESULT hr = element_->GetCachedPropertyValue(property, value.put());
        if (answered_absent(hr)) return std::monostate{};
        throw_if_failed(hr, "IUIAutomationElement::GetCachedPropertyValue");
        return from_native_variant(value.get());
    }

    std::shared_ptr<uia::Pattern> GetCachedPattern(uia::PatternId pattern) override {
        if (!cached_ ||
            std::find(cached_->patterns.begin(), cached_->patterns.end(), pattern) == cached_->patterns.end())
            throw_invalid_argument("pattern not cached");
        join_multithreaded_apartment();
        return element_pattern(session_, raw(), pattern, /*cached=*/true);
    }

    std::string CurrentAutomationId() override {
        return text(&IUIAutomationElement::get_CurrentAutomationId,
                    "IUIAutomationElement::get_CurrentAutomationId");
    }
    std::string CurrentName() override {
        return text(&IUIAutomationElement::get_CurrentName, "IUIAutomationElement::get_CurrentName");
    }
    std::string CurrentClassName() override {
        return text(&IUIAutomationElement::get_CurrentClassName,
                    "IUIAutomationElement::get_CurrentClassName");
    }
    uia::ControlTypeId CurrentControlType() override {
        join_multithreaded_apartment();
        CONTROLTYPEID id = 0;
        checked(*session_, [&] { return element_->get_CurrentControlType(&id); },
                "IUIAutomationElement::get_CurrentControlType");
        return static_cast<uia::ControlTypeId>(id);
    }
    int CurrentProcessId() override {
        join_multithreaded_apartment();
        int pid = 0;
        checked(*session_, [&] { return element_->get_CurrentProcessId(&pid); },
                "IUIAutomationElement::get_CurrentProcessId");
        return pid;
    }
    bool CurrentIsEnabled() override {
        return flag(&IUIAutomationElement::get_CurrentIsEnabled,
                    "IUIAutomationElement::get_CurrentIsEnabled");
    }
    bool CurrentIsOffscreen() override {
        return flag(&IUIAutomationElement::get_CurrentIsOffscreen,
                    "IUIAutomationElement::get_CurrentIsOffscreen");
    }
    bool CurrentHasKeyboardFocus() override {
        return flag(&IUIAutomationElement::get_CurrentHasKeyboardFocus,
                    "IUIAutomationElement::get_CurrentHasKeyboardFocus");
    }
    std::int64_t CurrentNativeWindowHandle() override {
        join_multithreaded_apartment();
        UIA_HWND hwnd = nullptr;
        checked(*session_, [&] { return element_->get_CurrentNativeWindowHandle(&hwnd); },
                "IUIAutomationElement::get_CurrentNativeWindowHandle");
        return handle_value(hwnd);
    }
    uia::Rect CurrentBoundingRectangle() override {
        join_multithreaded_apartment();
        RECT rect{};
        checked(*session_, [&] { return element_->get_CurrentBoundingRectangle(&rect); },
                "IUIAutomationElement::get_CurrentBoundingRectangle");
        return {static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
                static_cast<int>(rect.bottom)};
    }
    uia::Variant GetCurrentPropertyValue(uia::PropertyId property) override {
        join_multithreaded_apartment();
        ScopedVariant value;
        const HRESULT hr =
            call_retrying_busy(*session_, [&] { return element_->GetCurrentPropertyValue(property, value.put()); });
        if (answered_absent(hr)) return std::monostate{};
        throw_if_failed(hr, "IUIAutomationElement::GetCurrentPropertyValue");
        return from_native_variant(value.get());
    }
    std::optional<std::pair<int, int>> GetClickablePoint() override {
        join_multithreaded_apartment();
        POINT point{};
        BOOL got = FALSE;
        const HRESULT hr = call_retrying_busy(*session_, [&] { return element_->GetClickablePoint(&point, &got); });
        // "No clickable point" is an answer, not a failure.
        if (answered_absent(hr)) return std::nullopt;
        throw_if_failed(hr, "IUIAutomationElement::GetClickablePoint");
        if (!got) return std::nullopt;
        return std::pair{static_cast<int>(point.x), static_cast<int>(point.y)};
    }

    std::shared_ptr<uia::Pattern> GetCurrentPattern(uia::PatternId pattern) override {
        join_multithreaded_apartment();
        return element_pattern(session_, raw(), pattern, /*cached=*/false);
    }

    void SetFocus() override {
        join_multithreaded_apartment();
        checked(*session_, [&] { return element_->SetFocus(); }, "IUIAutomationElement::SetFocus");
    }

private:
    // The platform's cache request for `request` over `scope`, walking the session's raw view.
    ComRef<IUIAutomationCacheRequest> native_cache_request(const uia::CacheRequest& request,
                                                           ::TreeScope scope) {
        if (!session_->automation)
            throw_invalid_argument("no automation object to build a cache request with");
        ComRef<IUIAutomationCacheRequest> native;
        throw_if_failed(session_->automation->CreateCacheRequest(native.put()),
                        "IUIAutomation::CreateCacheRequest");
        for (const auto property : request.properties)
            throw_if_failed(native->AddProperty(property), "IUIAutomationCacheRequest::AddProperty");
        for (const auto pattern : request.patterns)
            throw_if_failed(native->AddPattern(pattern), "IUIAutomationCacheRequest::AddPattern");
        if (scope != TreeScope_Element)
            throw_if_failed(native->put_TreeScope(scope), "IUIAutomationCacheRequest::put_TreeScope");
        if (session_->raw_view_condition)
            throw_if_failed(native->put_TreeFilter(session_->raw_view_condition.get()),
                            "IUIAutomationCacheRequest::put_TreeFilter");
        return native;
    }

    std::string text(HRESULT (STDMETHODCALLTYPE IUIAutomationElement::*get)(BSTR*), const char* call) {
        join_multithreaded_apartment();
        return read_text(*session_, *element_.get(), get, call);
    }
    bool flag(HRESULT (STDMETHODCALLTYPE IUIAutomationElement::*get)(BOOL*), const char* call) {
        join_multithreaded_apartment();
        return read_flag(*session_, *element_.get(), get, call);
    }

    // Declared first, so the session (and its apartment claim) outlives the element's reference.
    ComSessionPtr session_;
    ComRef<IUIAutomationElement> element_;
    std::optional<uia::CacheRequest> cached_;
};

class ComElementArray final : public uia::ElementArray {
public:
    ComElementArray(ComSessionPtr session, ComRef<IUIAutomationElementArray> array,
                    std::optional<uia::CacheRequest> cached)
        : session_(std::move(session)), array_(std::move(array)), cached_(std::move(cached)) {}

    int Length() override {
        if (!array_) return 0;
        join_multithreaded_apartment();
        int length = 0;
        checked(*session_, [&] { return array_->get_Length(&length); }, "IUIAutomationElementArray::get_Length");
        return length;
    }
    uia::ElementPtr GetElement(int index) override {
        if (!array_) throw_invalid_argument("index out of range");
        join_multithreaded_apartment();
        ComRef<IUIAutomationElement> element;
        checked(*session_, [&] { return array_->GetElement(index, element.put()); },
                "IUIAutomationElementArray::GetElement");
        return wrap_element(session_, std::move(element), cached_);
    }

private:
    ComSessionPtr session_;
    ComRef<IUIAutomationElementArray> array_;
    std::optional<uia::CacheRequest> cached_;
};

class ComTreeWalker final : public uia::TreeWalker {
public:
    ComTreeWalker(ComSessionPtr session, ComRef<IUIAutomationTreeWalker> walker)
        : session_(std::move(session)), walker_(std::move(walker)) {}

    uia::ElementPtr GetParentElement(const uia::ElementPtr& element) override {
        return step(&IUIAutomationTreeWalker::GetParentElement, element,
                    "IUIAutomationTreeWalker::GetParentElement");
    }
    uia::ElementPtr GetFirstChildElement(const uia::ElementPtr& element) override {
        return step(&IUIAutomationTreeWalker::GetFirstChildElement, element,
                    "IUIAutomationTreeWalker::GetFirstChildElement");
    }
    uia::ElementPtr GetNextSiblingElement(const uia::ElementPtr& element) override {
        return step(&IUIAutomationTreeWalker::GetNextSiblingElement, element,
                    "IUIAutomationTreeWalker::GetNextSiblingElement");
    }

private:
    using Step = HRESULT (STDMETHODCALLTYPE IUIAutomationTreeWalker::*)(IUIAutomationElement*,
                                                                        IUIAutomationElement**);
    uia::ElementPtr step(Step next, const uia::ElementPtr& element, const char* call) {
        IUIAutomationElement& from = raw_element(element);
        join_multithreaded_apartment();
        ComRef<IUIAutomationElement> found;
        checked(*session_, [&] { return (walker_.get()->*next)(&from, found.put()); }, call);
        return wrap_element(session_, std::move(found));
    }

    ComSessionPtr session_;
    ComRef<IUIAutomationTreeWalker> walker_;
};

// ---- Patterns: each holds the session and its own reference to the platform's pattern object. ----

template <class Native>
class PatternRef {
public:
    PatternRef(ComSessionPtr session, ComRef<Native> native)
        : session_(std::move(session)), native_(std::move(native)) {}

protected:
    Native& native() {
        join_multithreaded_apartment();
        return *native_.get();
    }
    std::string text(HRESULT (STDMETHODCALLTYPE Native::*get)(BSTR*), const char* call) {
        return read_text(*session_, native(), get, call);
    }
    bool flag(HRESULT (STDMETHODCALLTYPE Native::*get)(BOOL*), const char* call) {
        return read_flag(*session_, native(), get, call);
    }
    void act(HRESULT (STDMETHODCALLTYPE Native::*method)(), const char* call) {
        Native& object = native();
        checked(*session_, [&] { return (object.*method)(); }, call);
    }
    // A call of the pattern's own (`body` given the native object), retried while the target is busy
    // and raised when it failed.
    template <class Call>
    void call(Call&& body, const char* name) {
        Native& object = native();
        checked(*session_, [&] { return body(object); }, name);
    }
    const ComSessionPtr& session() const { return session_; }

private:
    ComSessionPtr session_;
    ComRef<Native> native_;
};

class ComInvoke final : public uia::InvokePattern, PatternRef<IUIAutomationInvokePattern> {
public:
    using PatternRef::PatternRef;
    void Invoke() override { act(&IUIAutomationInvokePattern::Invoke, "IUIAutomationInvokePattern::Invoke"); }
};

class ComValue final : public uia::ValuePattern, PatternRef<IUIAutomationValuePattern> {
public:
    using PatternRef::PatternRef;
    std::string CurrentValue() override {
        return text(&IUIAutomationValuePattern::get_CurrentValue,
                    "IUIAutomationValuePattern::get_CurrentValue");
    }
    bool CurrentIsReadOnly() override {
        return flag(&IUIAutomationValuePattern::get_CurrentIsReadOnly,
                    "IUIAutomationValuePattern::get_CurrentIsReadOnly");
    }
    void SetValue(const std::string& value) override {
        const Bstr text(value);
        call([&](auto& object) { return object.SetValue(text.get()); }, "IUIAutomationValuePattern::SetValue");
    }
};

class ComToggle final : public uia::TogglePattern, PatternRef<IUIAutomationTogglePattern> {
public:
    using PatternRef::PatternRef;
    uia::ToggleState CurrentToggleState() override {
        ::ToggleState state = ToggleState_Off;
        call([&](auto& object) { return object.get_CurrentToggleState(&state); },
                        "IUIAutomationTogglePattern::get_CurrentToggleState");
        return static_cast<uia::ToggleState>(state);
    }
    void Toggle() override { act(&IUIAutomationTogglePattern::Toggle, "IUIAutomationTogglePattern::Toggle"); }
};

class ComSelectionItem final : public uia::SelectionItemPattern,
                               PatternRef<IUIAutomationSelectionItemPattern> {
public:
    using PatternRef::PatternRef;
    void Select() override {
        act(&IUIAutomationSelectionItemPattern::Select, "IUIAutomationSelectionItemPattern::Select");
    }
    void AddToSelection() override {
        act(&IUIAutomationSelectionItemPattern::AddToSelection,
            "IUIAutomationSelectionItemPattern::AddToSelection");
    }
    void RemoveFromSelection() override {
        act(&IUIAutomationSelectionItemPattern::RemoveFromSelection,
            "IUIAutomationSelectionItemPattern::RemoveFromSelection");
    }
    bool CurrentIsSelected() override {
        return flag(&IUIAutomationSelectionItemPattern::get_CurrentIsSelected,
                    "IUIAutomationSelectionItemPattern::get_CurrentIsSelected");
    }
    uia::ElementPtr CurrentSelectionContainer() override {
        ComRef<IUIAutomationElement> container;
        call([&](auto& object) { return object.get_CurrentSelectionContainer(container.put()); },
                        "IUIAutomationSelectionItemPattern::get_CurrentSelectionContainer");
        return wrap_element(session(), std::move(container));
    }
};

class ComSelection final : public uia::SelectionPattern, PatternRef<IUIAutomationSelectionPattern> {
public:
    using PatternRef::PatternRef;
    uia::ElementArrayPtr GetCurrentSelection() override {
        ComRef<IUIAutomationElementArray> selection;
        call([&](auto& object) { return object.GetCurrentSelection(selection.put()); },
                        "IUIAutomationSelectionPattern::GetCurrentSelection");
        return wrap_element_array(session(), std::move(selection));
    }
    bool CurrentCanSelectMultiple() override {
        return flag(&IUIAutomationSelectionPattern::get_CurrentCanSelectMultiple,
                    "IUIAutomationSelectionPattern::get_CurrentCanSelectMultiple");
    }
};

class ComExpandCollapse final : public uia::ExpandCollapsePattern,
                                PatternRef<IUIAutomationExpandCollapsePattern> {
public:
    using PatternRef::PatternRef;
    void Expand() override {
        act(&IUIAutomationExpandCollapsePattern::Expand, "IUIAutomationExpandCollapsePattern::Expand");
    }
    void Collapse() override {
        act(&IUIAutomationExpandCollapsePattern::Collapse, "IUIAutomationExpandCollapsePattern::Collapse");
    }
    uia::ExpandCollapseState CurrentExpandCollapseState() override {
        ::ExpandCollapseState state = ExpandCollapseState_LeafNode;
        call([&](auto& object) { return object.get_CurrentExpandCollapseState(&state); },
                        "IUIAutomationExpandCollapsePattern::get_CurrentExpandCollapseState");
        return static_cast<uia::ExpandCollapseState>(state);
    }
};

class ComWindow final : public uia::WindowPattern, PatternRef<IUIAutomationWindowPattern> {
public:
    using PatternRef::PatternRef;
    void Close() override { act(&IUIAutomationWindowPattern::Close, "IUIAutomationWindowPattern::Close"); }
    uia::WindowVisualState CurrentWindowVisualState() override {
        ::WindowVisualState state = WindowVisualState_Normal;
        call([&](auto& object) { return object.get_CurrentWindowVisualState(&state); },
                        "IUIAutomationWindowPattern::get_CurrentWindowVisualState");
        return static_cast<uia::WindowVisualState>(state);
    }
    void SetWindowVisualState(uia::WindowVisualState state) override {
        call([&](auto& object) {
            return object.SetWindowVisualState(static_cast<::WindowVisualState>(static_cast<int>(state)));
        }, "IUIAutomationWindowPattern::SetWindowVisualState");
    }
    bool CurrentIsModal() override {
        return flag(&IUIAutomationWindowPattern::get_CurrentIsModal,
                    "IUIAutomationWindowPattern::get_CurrentIsModal");
    }
};

class ComLegacy final : public uia::LegacyIAccessiblePattern,
                        PatternRef<IUIAutomationLegacyIAccessiblePattern> {
public:
    using PatternRef::PatternRef;
    void Select(int flags) override {
        call([&](auto& object) { return object.Select(flags); }, "IUIAutomationLegacyIAccessiblePattern::Select");
    }
    void DoDefaultAction() override {
        act(&IUIAutomationLegacyIAccessiblePattern::DoDefaultAction,
            "IUIAutomationLegacyIAccessiblePattern::DoDefaultAction");
    }
    void SetValue(const std::string& value) override {
        const std::wstring wide = widen(value);
        call([&](auto& object) { return object.SetValue(wide.c_str()); }, "IUIAutomationLegacyIAccessiblePattern::SetValue");
    }
    std::string CurrentName() override {
        return text(&IUIAutomationLegacyIAccessiblePattern::get_CurrentName,
                    "IUIAutomationLegacyIAccessiblePattern::get_CurrentName");
    }
    std::string CurrentValue() override {
        return text(&IUIAutomationLegacyIAccessiblePattern::get_CurrentValue,
                    "IUIAutomationLegacyIAccessiblePattern::get_CurrentValue");
    }
    std::string CurrentDefaultAction() override {
        return text(&IUIAutomationLegacyIAccessiblePattern::get_CurrentDefaultAction,
                    "IUIAutomationLegacyIAccessiblePattern::get_CurrentDefaultAction");
    }
    int CurrentRole() override {
        return number(&IUIAutomationLegacyIAccessiblePattern::get_CurrentRole,
                      "IUIAutomationLegacyIAccessiblePattern::get_CurrentRole");
    }
    int CurrentState() override {
        return number(&IUIAutomationLegacyIAccessiblePattern::get_CurrentState,
                      "IUIAutomationLegacyIAccessiblePattern::get_CurrentState");
    }

private:
    int number(HRESULT (STDMETHODCALLTYPE IUIAutomationLegacyIAccessiblePattern::*get)(DWORD*),
               const char* call) {
        DWORD value = 0;
        this->call([&](auto& object) { return (object.*get)(&value); }, call);
        return static_cast<int>(value);
    }
};

// The pattern object as `Wrapper` (whose native interface is `Native`), or null when unsupported.
template <class Wrapper, class Native>
std::shared_ptr<uia::Pattern> fetch(const ComSessionPtr& session, IUIAutomationElement& element,
                                    uia::PatternId pattern, REFIID iid, bool cached) {
    ComRef<Native> native;
    const HRESULT hr = cached ? element.GetCachedPatternAs(pattern, iid, native.put_void())
                              : call_retrying_busy(*session, [&] {
                                    return element.GetCurrentPatternAs(pattern, iid, native.put_void());
                                });
    if (answered_absent(hr)) return nullptr;
    throw_if_failed(hr, cached ? "IUIAutomationElement::GetCachedPatternAs" : "IUIAutomationElement::GetCurrentPatternAs");
    if (!native) return nullptr;
    return std::make_shared<Wrapper>(session, std::move(native));
}

}  // namespace

uia::ElementPtr wrap_element(ComSessionPtr session, ComRef<IUIAutomationElement> element,
                             const std::optional<uia::CacheRequest>& cached) {
    if (!element) return nullptr;
    return std::make_shared<ComElement>(std::move(session), std::move(element), cached);
}

uia::ElementArrayPtr wrap_element_array(ComSessionPtr session, ComRef<IUIAutomationElementArray> array,
                                        const std::optional<uia::CacheRequest>& cached) {
    return std::make_shared<ComElementArray>(std::move(session), std::move(array), cached);
}

uia::ConditionPtr record_condition(uia::Condition condition, ComRef<IUIAutomationCondition> native) {
    if (!native) throw_invalid_argument("no condition object");
    // The record's holder owns the reference from here on (and releases it should the holder fail).
    IUIAutomationCondition* raw = native.detach();
    condition.native = std::shared_ptr<void>(
        static_cast<void*>(raw), [](void* p) { static_cast<IUIAutomationCondition*>(p)->Release(); });
    return std::make_shared<const uia::Condition>(std::move(condition));
}

IUIAutomationCondition& raw_condition(const uia::ConditionPtr& condition) {
    if (!condition || !condition->native)
        throw_invalid_argument("a condition not built by this automation object");
    return *static_cast<IUIAutomationCondition*>(condition->native.get());
}

IUIAutomationElement& raw_element(const uia::ElementPtr& element) {
    const auto* ours = dynamic_cast<const ComElement*>(element.get());
    if (!ours) throw_invalid_argument("not an element of this automation object");
    return ours->raw();
}

uia::TreeWalkerPtr wrap_tree_walker(ComSessionPtr session, ComRef<IUIAutomationTreeWalker> walker) {
    if (!walker) throw_invalid_argument("no tree walker");
    return std::make_shared<ComTreeWalker>(std::move(session), std::move(walker));
}

std::shared_ptr<uia::Pattern> element_pattern(const ComSessionPtr& session, IUIAutomationElement& element,
                                              uia::PatternId pattern, bool cached) {
    switch (pattern) {
        case uia::InvokePattern::id:
            return fetch<ComInvoke, IUIAutomationInvokePattern>(session, element, pattern,
                                                                IID_IUIAutomationInvokePattern, cached);
        case uia::ValuePattern::id:
            return fetch<ComValue, IUIAutomationValuePattern>(session, element, pattern,
                                                              IID_IUIAutomationValuePattern, cached);
        case uia::TogglePattern::id:
            return fetch<ComToggle, IUIAutomationTogglePattern>(session, element, pattern,
                                                                IID_IUIAutomationTogglePattern, cached);
        case uia::SelectionItemPattern::id:
            return fetch<ComSelectionItem, IUIAutomationSelectionItemPattern>(
                session, element, pattern, IID_IUIAutomationSelectionItemPattern, cached);
        case uia::SelectionPattern::id:
            return fetch<ComSelection, IUIAutomationSelectionPattern>(
                session, element, pattern, IID_IUIAutomationSelectionPattern, cached);
        case uia::ExpandCollapsePattern::id:
            return fetch<ComExpandCollapse, IUIAutomationExpandCollapsePattern>(
                session, element, pattern, IID_IUIAutomationExpandCollapsePattern, cached);
        case uia::WindowPattern::id:
            return fetch<ComWindow, IUIAutomationWindowPattern>(session, element, pattern,
                                                                IID_IUIAutomationWindowPattern, cached);
        case uia::LegacyIAccessiblePattern::id:
            return fetch<ComLegacy, IUIAutomationLegacyIAccessiblePattern>(
                session, element, pattern, IID_IUIAutomationLegacyIAccessiblePattern, cached);
        default:
            return nullptr;
    }
}

}  // namespace platform::windows
