#include "platform/windows/com_automation.hpp"

#include "platform/windows/com_elements.hpp"

namespace platform::windows {

namespace uia = platform::uia;

namespace {

using Kind = uia::Condition::Kind;

class ComAutomation final : public uia::Automation {
public:
    explicit ComAutomation(ComSessionPtr session) : session_(std::move(session)) {}

    uia::ConditionPtr CreateTrueCondition() override {
        join_multithreaded_apartment();
        ComRef<IUIAutomationCondition> native;
        throw_if_failed(automation().CreateTrueCondition(native.put()), "IUIAutomation::CreateTrueCondition");
        return record_condition(uia::Condition{.kind = Kind::True}, std::move(native));
    }
    uia::ConditionPtr CreatePropertyCondition(uia::PropertyId property, const uia::Variant& value) override {
        return CreatePropertyConditionEx(property, value, uia::PropertyConditionFlags_None);
    }
    uia::ConditionPtr CreatePropertyConditionEx(uia::PropertyId property, const uia::Variant& value,
                                                int flags) override {
        const ::PropertyConditionFlags native_flags = native_condition_flags(flags, value);
        const ScopedVariant native_value = to_native_variant(value);
        join_multithreaded_apartment();
        ComRef<IUIAutomationCondition> native;
        throw_if_failed(
            automation().CreatePropertyConditionEx(property, native_value.get(), native_flags, native.put()),
            "IUIAutomation::CreatePropertyConditionEx");
        return record_condition(
            uia::Condition{.kind = Kind::Property, .property = property, .value = value, .flags = flags},
            std::move(native));
    }
    uia::ConditionPtr CreateAndCondition(const uia::ConditionPtr& left,
                                         const uia::ConditionPtr& right) override {
        return combine(Kind::And, left, right);
    }
    uia::ConditionPtr CreateOrCondition(const uia::ConditionPtr& left,
                                        const uia::ConditionPtr& right) override {
        return combine(Kind::Or, left, right);
    }

    uia::ElementPtr GetRootElement() override {
        join_multithreaded_apartment();
        ComRef<IUIAutomationElement> root;
        throw_if_failed(call_retrying_busy(*session_, [&] { return automation().GetRootElement(root.put()); }),
                        "IUIAutomation::GetRootElement");
        return wrap_element(session_, std::move(root));
    }
    uia::ElementPtr ElementFromHandle(std::int64_t hwnd) override {
        join_multithreaded_apartment();
        ComRef<IUIAutomationElement> element;
        const auto native = reinterpret_cast<UIA_HWND>(static_cast<std::intptr_t>(hwnd));
        throw_if_failed(
            call_retrying_busy(*session_, [&] { return automation().ElementFromHandle(native, element.put()); }),
            "IUIAutomation::ElementFromHandle");
        return wrap_element(session_, std::move(element));
    }
    uia::ElementPtr GetFocusedElement() override {
        join_multithreaded_apartment();
        ComRef<IUIAutomationElement> element;
        throw_if_failed(call_retrying_busy(*session_, [&] { return automation().GetFocusedElement(element.put()); }),
                        "IUIAutomation::GetFocusedElement");
        return wrap_element(session_, std::move(element));
    }
    uia::TreeWalkerPtr RawViewWalker() override {
        join_multithreaded_apartment();
        ComRef<IUIAutomationTreeWalker> walker;
        throw_if_failed(automation().get_RawViewWalker(walker.put()), "IUIAutomation::get_RawViewWalker");
        return wrap_tree_walker(session_, std::move(walker));
    }

private:
    IUIAutomation& automation() const { return *session_->automation.get(); }

    uia::ConditionPtr combine(Kind kind, const uia::ConditionPtr& left, const uia::ConditionPtr& right) {
        IUIAutomationCondition* first = &raw_condition(left);
        IUIAutomationCondition* second = &raw_condition(right);
        join_multithreaded_apartment();
        ComRef<IUIAutomationCondition> native;
        if (kind == Kind::And) {
            throw_if_failed(automation().CreateAndCondition(first, second, native.put()),
                            "IUIAutomation::CreateAndCondition");
        } else {
            throw_if_failed(automation().CreateOrCondition(first, second, native.put()),
                            "IUIAutomation::CreateOrCondition");
        }
        return record_condition(uia::Condition{.kind = kind, .operands = {left, right}}, std::move(native));
    }

    ComSessionPtr session_;
};

}  // namespace

AutomationSettings configure_automation(IUIAutomation& automation) {
    AutomationSettings out;
    ComRef<IUIAutomation2> settable;
    if (FAILED(automation.QueryInterface(IID_IUIAutomation2, settable.put_void())) || !settable) return out;
    out.focus_left_alone = SUCCEEDED(settable->put_AutoSetFocus(FALSE));
    out.timeouts_set = SUCCEEDED(settable->put_ConnectionTimeout(kConnectionTimeoutMs)) &&
                       SUCCEEDED(settable->put_TransactionTimeout(kTransactionTimeoutMs));
    return out;
}

tl::expected<uia::AutomationPtr, WindowsError> make_com_automation(std::shared_ptr<lumenook::common::Clock> clock) {
    try {
        join_multithreaded_apartment();
    } catch (const uia::ComError& e) {
        return tl::unexpected(WindowsError{"CoInitializeEx", static_cast<std::uint32_t>(e.hresult())});
    }
    CO_MTA_USAGE_COOKIE cookie = nullptr;
    HRESULT hr = CoIncrementMTAUsage(&cookie);
    if (FAILED(hr))
        return tl::unexpected(WindowsError{"CoIncrementMTAUsage", static_cast<std::uint32_t>(hr)});
    // The claim is the session's before anything can fail, so every path gives it back.
    auto session = std::make_shared<ComSession>(ComSession{.apartment = MtaUsage(cookie),
                                                           .automation = {},
                                                           .raw_view_condition = {},
                                                           .raw_view_search = {},
                                                           .clock = std::move(clock)});
    // The object of Windows 8 and later, whose calls into a provider that stops answering end in
    // UIA_E_TIMEOUT and whose pattern calls can leave the focus alone; the first version where it is
    // not registered.
    hr = CoCreateInstance(CLSID_CUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                          session->automation.put_void());
    if (hr == REGDB_E_CLASSNOTREG)
        hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                              session->automation.put_void());
    if (FAILED(hr)) return tl::unexpected(WindowsError{"CoCreateInstance", static_cast<std::uint32_t>(hr)});
    if (!session->automation)
        return tl::unexpected(WindowsError{"CoCreateInstance", static_cast<std::uint32_t>(E_POINTER)});
    configure_automation(*session->automation.get());
    hr = session->automation->get_RawViewCondition(session->raw_view_condition.put());
    if (FAILED(hr))
        return tl::unexpected(WindowsError{"IUIAutomation::get_RawViewCondition", static_cast<std::uint32_t>(hr)});
    hr = session->automation->CreateCacheRequest(session->raw_view_search.put());
    if (SUCCEEDED(hr)) hr = session->raw_view_search->put_TreeFilter(session->raw_view_condition.get());
    if (FAILED(hr))
        return tl::unexpected(WindowsError{"IUIAutomationCacheRequest::put_TreeFilter", static_cast<std::uint32_t>(hr)});
    return std::make_shared<ComAutomation>(std::move(session));
}

}  // namespace platform::windows
