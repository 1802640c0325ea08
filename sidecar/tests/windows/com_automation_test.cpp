// The UI Automation seam on COM against real windows this test makes: a dialog with a label, an edit
// field, a button and a check box, pumped by a thread of its own (as another program's windows would
// be). Where the automation object cannot be created, the factory says so as a value; where the class
// is not registered at all (Wine has no UI Automation), every case that needs the object is skipped
// with that reason, and runs on Windows.
#include "platform/windows/com_automation.hpp"

// After the seam's headers: the platform's macros take the seam's constant names from here on.
#include <windows.h>
#include <uiautomationclient.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pw = platform::windows;
namespace uia = platform::uia;

constexpr UINT kDestroy = WM_APP + 7;
constexpr int kButtonId = 3;

std::atomic<int> g_button_clicks{0};

LRESULT CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND && LOWORD(wparam) == kButtonId && HIWORD(wparam) == BN_CLICKED) ++g_button_clicks;
    if (msg == kDestroy) {
        DestroyWindow(reinterpret_cast<HWND>(wparam));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The dialog and its children, made and pumped on a thread of their own, gone with the object.
class DialogHost {
public:
    HWND dialog = nullptr;
    HWND label = nullptr;
    HWND edit = nullptr;
    HWND button = nullptr;
    HWND check = nullptr;

    DialogHost() {
        std::promise<void> ready;
        auto made = ready.get_future();
        thread_ = std::thread([this, &ready] {
            WNDCLASSW cls{};
            cls.lpfnWndProc = dialog_proc;
            cls.hInstance = GetModuleHandleW(nullptr);
            cls.lpszClassName = L"LumenookUiaTestDialog";
            RegisterClassW(&cls);
            dialog = CreateWindowExW(0, cls.lpszClassName, L"Lumenook automation dialog",
                                     WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 60, 70, 320, 220, nullptr,
                                     nullptr, cls.hInstance, nullptr);
            label = make(L"Static", L"Client name", 1, 0);
            edit = make(L"Edit", L"Jane Q", 2, WS_BORDER);
            button = make(L"Button", L"OK", kButtonId, BS_PUSHBUTTON);
            check = make(L"Button", L"Married", 4, BS_AUTOCHECKBOX);
            thread_id_ = GetCurrentThreadId();
            ready.set_value();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (IsWindow(dialog)) DestroyWindow(dialog);
        });
        made.wait();
    }
    ~DialogHost() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    // Destroys a window on its own thread and waits until it is gone.
    void destroy(HWND hwnd) const { SendMessageW(dialog, kDestroy, reinterpret_cast<WPARAM>(hwnd), 0); }
    static std::int64_t handle(HWND hwnd) {
        return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(hwnd));
    }

private:
    HWND make(const wchar_t* cls, const wchar_t* text, int id, DWORD style) {
        return CreateWindowExW(
            0, cls, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, 10 + (id - 1) * 35, 200, 25, dialog,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    }
    std::thread thread_;
    DWORD thread_id_ = 0;
};

std::string window_text(HWND hwnd) {
    wchar_t buffer[256] = {};
    const int n = GetWindowTextW(hwnd, buffer, 256);
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(buffer[i]));
    return out;
}

// The factory's answer on this machine. Wine answers REGDB_E_CLASSNOTREG for the automation object.
TEST(ComAutomationFactory, AnswersTheObjectOrTheFailedCallAsAValue) {
    std::thread([] {
        const auto automation = pw::make_com_automation();
        if (automation) {
            EXPECT_NE(*automation, nullptr);
            return;
        }
        EXPECT_EQ(automation.error().call, "CoCreateInstance") << automation.error().message();
        EXPECT_EQ(automation.error().code, static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG))
            << automation.error().message();
    }).join();
}

TEST(ComAutomationFactory, OnAThreadInASingleThreadedApartmentNamesTheApartment) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        const auto automation = pw::make_com_automation();
        ASSERT_FALSE(automation);
        EXPECT_EQ(automation.error().call, "CoInitializeEx");
        EXPECT_EQ(automation.error().code, static_cast<std::uint32_t>(RPC_E_CHANGED_MODE));
        CoUninitialize();
    }).join();
}

// Whether the process has a multithreaded apartment, asked from a thread that never joined one (such
// a thread counts as in it while it exists).
bool process_has_multithreaded_apartment() {
    bool exists = false;
    std::thread([&] {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        exists = CoGetApartmentType(&type, &qualifier) == S_OK && type == APTTYPE_MTA;
    }).join();
    return exists;
}

// A failed creation gives its claim on the apartment back at once; an object keeps the apartment in use
// after the thread that made it has ended. (Once the object has gone, UI Automation's own threads may
// still be in the apartment, so that is not asked.)
TEST(ComAutomationFactory, AFailedCreationGivesTheApartmentBackAndAnObjectKeepsIt) {
    if (process_has_multithreaded_apartment())
        GTEST_SKIP() << "another thread of this process is in the multithreaded apartment";
    uia::AutomationPtr automation;
    std::thread([&] {
        auto made = pw::make_com_automation();
        if (made) automation = *made;
    }).join();
    EXPECT_EQ(process_has_multithreaded_apartment(), automation != nullptr);
}

// Every case below needs the automation object: where its class is not registered the whole suite is
// skipped with that reason; any other failure to create it fails the case.
class ComAutomationOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = pw::make_com_automation();
        if (!made) {
            if (made.error().code == static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG))
                GTEST_SKIP() << "UI Automation is not registered on this system (" << made.error().message()
                             << "; Wine has none): these cases need Windows";
            FAIL() << made.error().message();
        }
        automation = *made;
        window = automation->ElementFromHandle(DialogHost::handle(host.dialog));
        ASSERT_NE(window, nullptr);
    }
    uia::ConditionPtr named(const std::string& name, int flags = uia::PropertyConditionFlags_None) {
        return automation->CreatePropertyConditionEx(UIA_NamePropertyId, name, flags);
    }
    uia::ConditionPtr of_type(const char* type) {
        return automation->CreatePropertyCondition(
            UIA_ControlTypePropertyId, static_cast<std::int64_t>(uia::known_control_types().at(type)));
    }
    uia::ElementPtr find(const uia::ConditionPtr& condition) {
        return window->FindFirst(uia::TreeScope::Descendants, condition);
    }

    DialogHost host;
    uia::AutomationPtr automation;
    uia::ElementPtr window;
};

TEST_F(ComAutomationOnWindows, AWindowsCurrentPropertiesAreItsOwn) {
    EXPECT_EQ(window->CurrentName(), "Lumenook automation dialog");
    EXPECT_EQ(window->CurrentClassName(), "LumenookUiaTestDialog");
    EXPECT_EQ(window->CurrentControlType(), uia::known_control_types().at("Window"));
    EXPECT_EQ(window->CurrentProcessId(), static_cast<int>(GetCurrentProcessId()));
    EXPECT_EQ(window->CurrentNativeWindowHandle(), DialogHost::handle(host.dialog));
    EXPECT_TRUE(window->CurrentIsEnabled());
    EXPECT_FALSE(window->CurrentIsOffscreen());
    RECT rect{};
    GetWindowRect(host.dialog, &rect);
    const uia::Rect expected{rect.left, rect.top, rect.right, rect.bottom};
    EXPECT_EQ(window->CurrentBoundingRectangle(), expected);
    EXPECT_EQ(window->GetCurrentPropertyValue(UIA_BoundingRectanglePropertyId), uia::Variant(expected));
    EXPECT_EQ(window->GetCurrentPropertyValue(UIA_NamePropertyId),
              uia::Variant(std::string("Lumenook automation dialog")));
    EXPECT_EQ(window->GetCurrentPropertyValue(UIA_ProcessIdPropertyId),
              uia::Variant(std::int64_t{GetCurrentProcessId()}));
    // A property the element does not support reads as the empty value.
    EXPECT_EQ(window->GetCurrentPropertyValue(UIA_GridRowCountPropertyId), uia::Variant());
}

TEST_F(ComAutomationOnWindows, PropertyConditionsMatchExactlyIgnoringCaseOrBySubstring) {
    struct Case {
        uia::ConditionPtr condition;
        HWND expected;  // null: no element
    };
    const std::vector<Case> cases = {
        {automation->CreateAndCondition(named("OK"), of_type("Button")), host.button},
        {named("ok"), nullptr},
        {named("ok", uia::PropertyConditionFlags_IgnoreCase), host.button},
        {named("Clie"), nullptr},
        {named("Clie", uia::PropertyConditionFlags_MatchSubstring), host.label},
        {named("clie", uia::PropertyConditionFlags_MatchSubstring), nullptr},
        {named("clie", uia::PropertyConditionFlags_MatchSubstring | uia::PropertyConditionFlags_IgnoreCase),
         host.label},
        {automation->CreateAndCondition(named("OK"), of_type("CheckBox")), nullptr},
        {automation->CreateOrCondition(named("Nothing here"), named("Married")), host.check},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        const auto hit = find(cases[i].condition);
        if (!cases[i].expected) {
            EXPECT_EQ(hit, nullptr);
        } else {
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->CurrentNativeWindowHandle(), DialogHost::handle(cases[i].expected));
        }
    }
}

TEST_F(ComAutomationOnWindows, FindAllAnswersTheChildrenInDocumentOrderAndScopesLimitTheSearch) {
    const auto everything = window->FindAll(uia::TreeScope::Children, automation->CreateTrueCondition());
    std::vector<std::int64_t> handles;
    for (int i = 0; i < everything->Length(); ++i) {
        const auto h = everything->GetElement(i)->CurrentNativeWindowHandle();
        if (h != 0) handles.push_back(h);
    }
    const std::vector<std::int64_t> children = {DialogHost::handle(host.label), DialogHost::handle(host.edit),
                                                DialogHost::handle(host.button),
                                                DialogHost::handle(host.check)};
    EXPECT_EQ(handles, children);
    // The window itself is in its subtree but not among its descendants (its title bar shares its name).
    const auto itself =
        automation->CreateAndCondition(named("Lumenook automation dialog"), of_type("Window"));
    EXPECT_EQ(window->FindFirst(uia::TreeScope::Descendants, itself), nullptr);
    EXPECT_NE(window->FindFirst(uia::TreeScope::Subtree, itself), nullptr);
    EXPECT_EQ(window->FindAll(uia::TreeScope::Element, named("OK"))->Length(), 0);
}

TEST_F(ComAutomationOnWindows, ACachedSearchAnswersWhatItFetchedAndRefusesTheRest) {
    const auto found = window->FindAllBuildCache(
        uia::TreeScope::Descendants, of_type("Button"),
        uia::CacheRequest{.properties = {UIA_NamePropertyId}, .patterns = {UIA_InvokePatternId}});
    // The title bar's buttons are Buttons too: the one named "OK" is the dialog's.
    uia::ElementPtr ok;
    for (int i = 0; i < found->Length() && !ok; ++i)
        if (found->GetElement(i)->GetCachedPropertyValue(UIA_NamePropertyId) ==
            uia::Variant(std::string("OK")))
            ok = found->GetElement(i);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->CurrentNativeWindowHandle(), DialogHost::handle(host.button));
    EXPECT_NE(ok->GetCachedPattern(UIA_InvokePatternId), nullptr);
    try {
        (void)ok->GetCachedPropertyValue(UIA_AutomationIdPropertyId);
        ADD_FAILURE() << "an uncached property was answered";
    } catch (const uia::ComError& e) {
        EXPECT_EQ(e.hresult(), E_INVALIDARG);
    }
    EXPECT_NE(uia::cached_or_current_pattern_as<uia::InvokePattern>(*ok), nullptr);
}

TEST_F(ComAutomationOnWindows, PatternsActOnTheControlsAndAnUnsupportedOneIsNull) {
    const auto button = find(named("OK"));
    const auto edit = find(of_type("Edit"));
    const auto check = find(named("Married"));
    const auto label = find(named("Client name"));
    ASSERT_TRUE(button && edit && check && label);

    const int clicks = g_button_clicks.load();
    uia::pattern_as<uia::InvokePattern>(*button)->Invoke();
    for (int i = 0; i < 100 && g_button_clicks.load() == clicks; ++i) Sleep(10);
    EXPECT_EQ(g_button_clicks.load(), clicks + 1);

    const auto value = uia::pattern_as<uia::ValuePattern>(*edit);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->CurrentValue(), "Jane Q");
    EXPECT_FALSE(value->CurrentIsReadOnly());
    value->SetValue("John R");
    EXPECT_EQ(window_text(host.edit), "John R");

    const auto toggle = uia::pattern_as<uia::TogglePattern>(*check);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->CurrentToggleState(), uia::ToggleState::Off);
    toggle->Toggle();
    EXPECT_EQ(toggle->CurrentToggleState(), uia::ToggleState::On);
    EXPECT_EQ(SendMessageW(host.check, BM_GETCHECK, 0, 0), BST_CHECKED);

    const auto legacy = uia::pattern_as<uia::LegacyIAccessiblePattern>(*button);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->CurrentName(), "OK");
    EXPECT_FALSE(legacy->CurrentDefaultAction().empty());

    const auto window_pattern = uia::pattern_as<uia::WindowPattern>(*window);
    ASSERT_NE(window_pattern, nullptr);
    EXPECT_EQ(window_pattern->CurrentWindowVisualState(), uia::WindowVisualState::Normal);

    EXPECT_EQ(uia::pattern_as<uia::TogglePattern>(*label), nullptr);
    EXPECT_EQ(uia::pattern_as<uia::SelectionPattern>(*button), nullptr);
    EXPECT_EQ(uia::pattern_as<uia::ExpandCollapsePattern>(*label), nullptr);
    EXPECT_EQ(uia::pattern_as<uia::SelectionItemPattern>(*label), nullptr);
}

TEST_F(ComAutomationOnWindows, TheRawViewWalksParentsChildrenAndSiblings) {
    const auto walker = automation->RawViewWalker();
    const auto button = find(named("OK"));
    ASSERT_NE(button, nullptr);
    const auto parent = walker->GetParentElement(button);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->CurrentNativeWindowHandle(), DialogHost::handle(host.dialog));

    std::vector<std::int64_t> handles;
    for (auto child = walker->GetFirstChildElement(window); child;
         child = walker->GetNextSiblingElement(child)) {
        const auto h = child->CurrentNativeWindowHandle();
        if (h != 0) handles.push_back(h);
    }
    EXPECT_EQ(handles,
              (std::vector<std::int64_t>{DialogHost::handle(host.label), DialogHost::handle(host.edit),
                                         DialogHost::handle(host.button), DialogHost::handle(host.check)}));
    EXPECT_EQ(walker->GetFirstChildElement(find(named("Client name"))), nullptr);
}

// Listed in one call, the children are the ones the raw-view walker steps through, and answer what the
// request named from the cache.
TEST_F(ComAutomationOnWindows, TheChildrenListedInOneCallAreTheWalkersWithWhatTheRequestNamed) {
    const auto walker = automation->RawViewWalker();
    std::vector<std::int64_t> walked;
    for (auto child = walker->GetFirstChildElement(window); child;
         child = walker->GetNextSiblingElement(child)) {
        walked.push_back(child->CurrentNativeWindowHandle());
    }
    const auto listed = window->GetChildrenBuildCache(
        uia::CacheRequest{.properties = {UIA_ControlTypePropertyId, UIA_NamePropertyId}});
    std::vector<std::int64_t> handles;
    for (int i = 0; i < listed->Length(); ++i) {
        const auto child = listed->GetElement(i);
        handles.push_back(child->CurrentNativeWindowHandle());
        EXPECT_EQ(child->GetCachedPropertyValue(UIA_ControlTypePropertyId),
                  uia::Variant(std::int64_t{child->CurrentControlType()}));
        if (child->CurrentNativeWindowHandle() == DialogHost::handle(host.button)) {
            EXPECT_EQ(child->GetCachedPropertyValue(UIA_NamePropertyId), uia::Variant(std::string("OK")));
        }
    }
    EXPECT_EQ(handles, walked);
    EXPECT_EQ(find(named("Client name"))->GetChildrenBuildCache({})->Length(), 0);
}

TEST_F(ComAutomationOnWindows, AnElementWhoseWindowIsGoneFailsWithComErrorAndOtherThreadsCanUseTheObject) {
    const auto label = find(named("Client name"));
    ASSERT_NE(label, nullptr);
    // Another thread joins the apartment by itself and reads the same element.
    std::string from_other_thread;
    std::thread([&] { from_other_thread = label->CurrentName(); }).join();
    EXPECT_EQ(from_other_thread, "Client name");

    host.destroy(host.label);
    try {
        (void)label->CurrentName();
        ADD_FAILURE() << "a destroyed window's element answered";
    } catch (const uia::ComError& e) {
        EXPECT_TRUE(FAILED(e.hresult())) << e.what();
    }
}

}  // namespace
