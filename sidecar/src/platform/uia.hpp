#pragma once
// The UI Automation client seam. Its shape follows the COM client API the sidecar drives on Windows:
// conditions built by the automation object, FindFirst/FindAll with a tree scope, Current* property
// reads, patterns fetched by id, and every failure raised as ComError with its HRESULT. Texts are UTF-8.
//
// The one implementation on this machine is the simulated desktop (simulator/); the Windows one wraps
// IUIAutomation. Callers hold elements as shared pointers; a null ElementPtr is "no element".
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::uia {

// HRESULTs the Drake layer tells apart.
inline constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005);
inline constexpr std::int32_t E_NOTIMPL = static_cast<std::int32_t>(0x80004001);
inline constexpr std::int32_t E_INVALIDARG = static_cast<std::int32_t>(0x80070057);
inline constexpr std::int32_t UIA_E_ELEMENTNOTAVAILABLE = static_cast<std::int32_t>(0x80040201);
inline constexpr std::int32_t UIA_E_ELEMENTNOTENABLED = static_cast<std::int32_t>(0x80040200);
inline constexpr std::int32_t UIA_E_TIMEOUT = static_cast<std::int32_t>(0x80131505);
inline constexpr std::int32_t RPC_E_DISCONNECTED = static_cast<std::int32_t>(0x80010108);
inline constexpr std::int32_t E_NOINTERFACE = static_cast<std::int32_t>(0x80004002);
inline constexpr std::int32_t E_ACCESSDENIED = static_cast<std::int32_t>(0x80070005);
inline constexpr std::int32_t UIA_E_NOCLICKABLEPOINT = static_cast<std::int32_t>(0x80040202);
inline constexpr std::int32_t UIA_E_NOTSUPPORTED = static_cast<std::int32_t>(0x80040204);
inline constexpr std::int32_t RPC_E_CALL_REJECTED = static_cast<std::int32_t>(0x80010001);
inline constexpr std::int32_t RPC_E_SERVER_DIED = static_cast<std::int32_t>(0x80010007);
inline constexpr std::int32_t RPC_E_SERVERCALL_RETRYLATER = static_cast<std::int32_t>(0x8001010A);
inline constexpr std::int32_t RPC_E_SERVER_DIED_DNE = static_cast<std::int32_t>(0x80010012);
inline constexpr std::int32_t CO_E_OBJNOTCONNECTED = static_cast<std::int32_t>(0x800401FD);
// Win32 errors as HRESULTs (HRESULT_FROM_WIN32): the RPC server is gone, a call to it failed, and
// the window an element stood for no longer exists.
inline constexpr std::int32_t RPC_S_SERVER_UNAVAILABLE_HR = static_cast<std::int32_t>(0x800706BA);
inline constexpr std::int32_t RPC_S_CALL_FAILED_HR = static_cast<std::int32_t>(0x800706BE);
inline constexpr std::int32_t RPC_S_CALL_FAILED_DNE_HR = static_cast<std::int32_t>(0x800706BF);
inline constexpr std::int32_t INVALID_WINDOW_HANDLE_HR = static_cast<std::int32_t>(0x80070578);

// What a failed call tells about the question it asked, read from its HRESULT:
//   absent       the element has no such pattern, property or point: an answer, "nothing there";
//   refused      the provider took the call and would not do it (a disabled control, a provider's
//                own failure): another way of doing the same thing may still work;
//   retry        the target was busy and asked to be called again (COM's call-rejected answers);
//   unreachable  the question never reached an answer: the provider did not answer in time, or
//                Windows kept the call from a process of higher integrity;
//   stale        the element (or the process behind it) is gone: a fresh lookup is needed before
//                anything more is asked through it.
// The Windows backend retries `retry` itself and answers `absent` as the seam's empty answers (null,
// nothing, the empty value); the others reach the caller as ComError. Unlisted codes are refusals.
enum class ComFailure { absent, refused, retry, unreachable, stale };

inline ComFailure com_failure_of(std::int32_t hresult) {
    switch (hresult) {
        case UIA_E_NOTSUPPORTED:
        case UIA_E_NOCLICKABLEPOINT:
        case E_NOINTERFACE:
        case E_NOTIMPL:
            return ComFailure::absent;
        case RPC_E_CALL_REJECTED:
        case RPC_E_SERVERCALL_RETRYLATER:
            return ComFailure::retry;
        case UIA_E_TIMEOUT:
        case E_ACCESSDENIED:
            return ComFailure::unreachable;
        case UIA_E_ELEMENTNOTAVAILABLE:
        case RPC_E_DISCONNECTED:
        case RPC_E_SERVER_DIED:
        case RPC_E_SERVER_DIED_DNE:
        case CO_E_OBJNOTCONNECTED:
        case RPC_S_SERVER_UNAVAILABLE_HR:
        case RPC_S_CALL_FAILED_HR:
        case RPC_S_CALL_FAILED_DNE_HR:
        case INVALID_WINDOW_HANDLE_HR:
            return ComFailure::stale;
        default:
            return ComFailure::refused;
    }
}

// Whether trying the same thing another way is pointless: the target did not answer, or is gone. A
// ladder of fallbacks (pattern, then messages, then keys) stops at such a failure instead of spending
// each rung's budget on a program that cannot hear it.
inline bool ends_fallbacks(std::int32_t hresult) {
    const ComFailure failure = com_failure_of(hresult);
    return failure == ComFailure::unreachable || failure == ComFailure::stale;
}

// The one exception that may cross the seam.
class ComError : public std::runtime_error {
public:
    explicit ComError(std::int32_t hresult, const std::string& message = "COM call failed")
        : std::runtime_error(message), hresult_(hresult) {}
    std::int32_t hresult() const { return hresult_; }

private:
    std::int32_t hresult_;
};

using PropertyId = int;
using PatternId = int;
using ControlTypeId = int;

inline constexpr PropertyId UIA_BoundingRectanglePropertyId = 30001;
inline constexpr PropertyId UIA_ProcessIdPropertyId = 30002;
inline constexpr PropertyId UIA_ControlTypePropertyId = 30003;
inline constexpr PropertyId UIA_NamePropertyId = 30005;
inline constexpr PropertyId UIA_HasKeyboardFocusPropertyId = 30008;
inline constexpr PropertyId UIA_IsEnabledPropertyId = 30010;
inline constexpr PropertyId UIA_AutomationIdPropertyId = 30011;
inline constexpr PropertyId UIA_ClassNamePropertyId = 30012;
inline constexpr PropertyId UIA_NativeWindowHandlePropertyId = 30020;
inline constexpr PropertyId UIA_IsOffscreenPropertyId = 30022;
inline constexpr PropertyId UIA_ValueValuePropertyId = 30045;
inline constexpr PropertyId UIA_GridRowCountPropertyId = 30062;
inline constexpr PropertyId UIA_LegacyIAccessibleValuePropertyId = 30093;
inline constexpr PropertyId UIA_LegacyIAccessibleStatePropertyId = 30100;

inline constexpr PatternId UIA_InvokePatternId = 10000;
inline constexpr PatternId UIA_SelectionPatternId = 10001;
inline constexpr PatternId UIA_ValuePatternId = 10002;
inline constexpr PatternId UIA_ExpandCollapsePatternId = 10005;
inline constexpr PatternId UIA_WindowPatternId = 10009;
inline constexpr PatternId UIA_SelectionItemPatternId = 10010;
inline constexpr PatternId UIA_TogglePatternId = 10015;
inline constexpr PatternId UIA_LegacyIAccessiblePatternId = 10018;

// UI Automation's control types, name to id, as the platform publishes them.
inline const std::map<std::string, ControlTypeId>& known_control_types() {
    static const std::map<std::string, ControlTypeId> table = {
        {"Button", 50000},    {"Calendar", 50001},  {"CheckBox", 50002},     {"ComboBox", 50003},
        {"Edit", 50004},      {"Hyperlink", 50005}, {"Image", 50006},        {"ListItem", 50007},
        {"List", 50008},      {"Menu", 50009},      {"MenuBar", 50010},      {"MenuItem", 50011},
        {"ProgressBar", 50012}, {"RadioButton", 50013}, {"ScrollBar", 50014}, {"Slider", 50015},
        {"Spinner", 50016},   {"StatusBar", 50017}, {"Tab", 50018},          {"TabItem", 50019},
        {"Text", 50020},      {"ToolBar", 50021},   {"ToolTip", 50022},      {"Tree", 50023},
        {"TreeItem", 50024},  {"Custom", 50025},    {"Group", 50026},        {"Thumb", 50027},
        {"DataGrid", 50028},  {"DataItem", 50029},  {"Document", 50030},     {"SplitButton", 50031},
        {"Window", 50032},    {"Pane", 50033},      {"Header", 50034},       {"HeaderItem", 50035},
        {"Table", 50036},     {"TitleBar", 50037},  {"Separator", 50038},    {"SemanticZoom", 50039},
        {"AppBar", 50040},
    };
    return table;
}

enum class TreeScope { Element = 1, Children = 2, Descendants = 4, Subtree = 7 };

enum PropertyConditionFlags : int {
    PropertyConditionFlags_None = 0,
    PropertyConditionFlags_IgnoreCase = 1,
    PropertyConditionFlags_MatchSubstring = 2,
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A property value: empty, flag, integer (ids, handles, control types), decimal, text or rectangle.
using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, Rect>;

// A condition as the automation object built it. Its parts stay readable so that a provider that
// evaluates conditions itself (the simulated desktop) can do so; `native` holds the platform's own
// object where there is one.
struct Condition;
using ConditionPtr = std::shared_ptr<const Condition>;
struct Condition {
    enum class Kind { True, False, Property, And, Or, Not };
    Kind kind = Kind::True;
    PropertyId property = 0;
    Variant value{};
    int flags = PropertyConditionFlags_None;
    std::vector<ConditionPtr> operands{};
    std::shared_ptr<void> native{};
};

class Element;
using ElementPtr = std::shared_ptr<Element>;

// What a cached search fetches with each element it answers (the client API's cache request, here
// as plain data: the Windows side builds IUIAutomationCacheRequest from it): the properties and
// patterns named come back with the search in one cross-process call, and are read afterwards with
// GetCached* without another one. A cached pattern's methods still act live.
struct CacheRequest {
    std::vector<PropertyId> properties{};
    std::vector<PatternId> patterns{};
};

class ElementArray {
public:
    virtual ~ElementArray() = default;
    virtual int Length() = 0;
    virtual ElementPtr GetElement(int index) = 0;
};
using ElementArrayPtr = std::shared_ptr<ElementArray>;

// Patterns. GetCurrentPattern answers null for a pattern the element does not support.
class Pattern {
public:
    virtual ~Pattern() = default;
};

class InvokePattern : public Pattern {
public:
    static constexpr PatternId id = UIA_InvokePatternId;
    virtual void Invoke() = 0;
};

class ValuePattern : public Pattern {
public:
    static constexpr PatternId id = UIA_ValuePatternId;
    virtual std::string CurrentValue() = 0;
    virtual bool CurrentIsReadOnly() = 0;
    virtual void SetValue(const std::string& value) = 0;
};

enum class ToggleState { Off = 0, On = 1, Indeterminate = 2 };

class TogglePattern : public Pattern {
public:
    static constexpr PatternId id = UIA_TogglePatternId;
    virtual ToggleState CurrentToggleState() = 0;
    virtual void Toggle() = 0;
};

class SelectionItemPattern : public Pattern {
public:
    static constexpr PatternId id = UIA_SelectionItemPatternId;
    virtual void Select() = 0;
    virtual void AddToSelection() = 0;
    virtual void RemoveFromSelection() = 0;
    virtual bool CurrentIsSelected() = 0;
    virtual ElementPtr CurrentSelectionContainer() = 0;
};

class SelectionPattern : public Pattern {
public:
    static constexpr PatternId id = UIA_SelectionPatternId;
    virtual ElementArrayPtr GetCurrentSelection() = 0;
    virtual bool CurrentCanSelectMultiple() = 0;
};

enum class ExpandCollapseState { Collapsed = 0, Expanded = 1, PartiallyExpanded = 2, LeafNode = 3 };

class ExpandCollapsePattern : public Pattern {
public:
    static constexpr PatternId id = UIA_ExpandCollapsePatternId;
    virtual void Expand() = 0;
    virtual void Collapse() = 0;
    virtual ExpandCollapseState CurrentExpandCollapseState() = 0;
};

enum class WindowVisualState { Normal = 0, Maximized = 1, Minimized = 2 };

class WindowPattern : public Pattern {
public:
    static constexpr PatternId id = UIA_WindowPatternId;
    virtual void Close() = 0;
    virtual WindowVisualState CurrentWindowVisualState() = 0;
    virtual void SetWindowVisualState(WindowVisualState state) = 0;
    virtual bool CurrentIsModal() = 0;
};

// MSAA selection flags for LegacyIAccessible Select.
inline constexpr int SELFLAG_TAKEFOCUS = 0x1;
inline constexpr int SELFLAG_TAKESELECTION = 0x2;

class LegacyIAccessiblePattern : public Pattern {
public:
    static constexpr PatternId id = UIA_LegacyIAccessiblePatternId;
    virtual void Select(int flags) = 0;
    virtual void DoDefaultAction() = 0;
    virtual void SetValue(const std::string& value) = 0;
    virtual std::string CurrentName() = 0;
    virtual std::string CurrentValue() = 0;
    virtual std::string CurrentDefaultAction() = 0;
    virtual int CurrentRole() = 0;
    virtual int CurrentState() = 0;
};

class Element {
public:
    virtual ~Element() = default;

    virtual ElementPtr FindFirst(TreeScope scope, const ConditionPtr& condition) = 0;
    virtual ElementArrayPtr FindAll(TreeScope scope, const ConditionPtr& condition) = 0;
    // FindAll that fetches the requested properties of every element found in the same cross-process
    // call, so that indexing a screen costs one call instead of one per element and property. The
    // elements answer GetCachedPropertyValue from that snapshot; their Current* reads stay live.
    virtual ElementArrayPtr FindAllBuildCache(TreeScope scope, const ConditionPtr& condition,
                                              const CacheRequest& request) = 0;
    // A property fetched with the element by FindAllBuildCache, without a call; ComError(E_INVALIDARG)
    // for a property the request did not name or an element that was not fetched that way.
    virtual Variant GetCachedPropertyValue(PropertyId property) = 0;
    // A pattern fetched with the element by FindAllBuildCache, without a call (null when the element
    // does not support it); ComError(E_INVALIDARG) for a pattern the request did not name.
    virtual std::shared_ptr<Pattern> GetCachedPattern(PatternId pattern) = 0;
    // The element's children in the raw view (the ones the raw-view walker steps through), with the
    // requested properties and patterns of each fetched in the same cross-process call: the client
    // API's BuildUpdatedCache with a cache request over the element's children, read back with
    // GetCachedChildren. The children answer GetCached* as FindAllBuildCache's elements do. A released
    // element may answer no children without an error, as the walker does.
    virtual ElementArrayPtr GetChildrenBuildCache(const CacheRequest& request) = 0;

    virtual std::string CurrentAutomationId() = 0;
    virtual std::string CurrentName() = 0;
    virtual std::string CurrentClassName() = 0;
    virtual ControlTypeId CurrentControlType() = 0;
    virtual int CurrentProcessId() = 0;
    virtual bool CurrentIsEnabled() = 0;
    virtual bool CurrentIsOffscreen() = 0;
    virtual bool CurrentHasKeyboardFocus() = 0;
    virtual std::int64_t CurrentNativeWindowHandle() = 0;
    virtual Rect CurrentBoundingRectangle() = 0;
    virtual Variant GetCurrentPropertyValue(PropertyId property) = 0;
    // GetClickablePoint: a screen point where a click would land on the element, or nothing when UI
    // Automation reports none (an element not rendered, or one that is never clicked, like a pane).
    virtual std::optional<std::pair<int, int>> GetClickablePoint() = 0;

    virtual std::shared_ptr<Pattern> GetCurrentPattern(PatternId pattern) = 0;

    // Moves the keyboard focus to the element (a real focus change on the desktop).
    virtual void SetFocus() = 0;
};

// Raw-view navigation, one cross-process call per step (GetChildrenBuildCache lists all of an
// element's children in one).
class TreeWalker {
public:
    virtual ~TreeWalker() = default;
    virtual ElementPtr GetParentElement(const ElementPtr& element) = 0;
    virtual ElementPtr GetFirstChildElement(const ElementPtr& element) = 0;
    virtual ElementPtr GetNextSiblingElement(const ElementPtr& element) = 0;
};
using TreeWalkerPtr = std::shared_ptr<TreeWalker>;

class Automation {
public:
    virtual ~Automation() = default;

    virtual ConditionPtr CreateTrueCondition() = 0;
    virtual ConditionPtr CreatePropertyCondition(PropertyId property, const Variant& value) = 0;
    virtual ConditionPtr CreatePropertyConditionEx(PropertyId property, const Variant& value, int flags) = 0;
    virtual ConditionPtr CreateAndCondition(const ConditionPtr& left, const ConditionPtr& right) = 0;
    virtual ConditionPtr CreateOrCondition(const ConditionPtr& left, const ConditionPtr& right) = 0;

    virtual ElementPtr GetRootElement() = 0;
    virtual ElementPtr ElementFromHandle(std::int64_t hwnd) = 0;
    virtual ElementPtr GetFocusedElement() = 0;
    virtual TreeWalkerPtr RawViewWalker() = 0;
};
using AutomationPtr = std::shared_ptr<Automation>;

// The element's pattern as its interface, or null when unsupported.
template <class P>
std::shared_ptr<P> pattern_as(Element& element) {
    return std::dynamic_pointer_cast<P>(element.GetCurrentPattern(P::id));
}

// The pattern the element's search cached, else a live fetch; null when unsupported.
template <class P>
std::shared_ptr<P> cached_or_current_pattern_as(Element& element) {
    try {
        return std::dynamic_pointer_cast<P>(element.GetCachedPattern(P::id));
    } catch (const ComError& e) {
        if (e.hresult() != E_INVALIDARG) throw;
    }
    return pattern_as<P>(element);
}

}  // namespace platform::uia
