// The seam's property, pattern and control-type ids are the platform's own numbers: the backend hands
// them to UI Automation unchanged. The seam's ids are read before the platform's headers, whose macros
// share their names.
#include <map>
#include <string>

#include "platform/uia.hpp"

namespace {

struct Id {
    const char* name;
    int value;
};

const Id kSeamProperties[] = {
    {"BoundingRectangle", platform::uia::UIA_BoundingRectanglePropertyId},
    {"ProcessId", platform::uia::UIA_ProcessIdPropertyId},
    {"ControlType", platform::uia::UIA_ControlTypePropertyId},
    {"Name", platform::uia::UIA_NamePropertyId},
    {"HasKeyboardFocus", platform::uia::UIA_HasKeyboardFocusPropertyId},
    {"IsEnabled", platform::uia::UIA_IsEnabledPropertyId},
    {"AutomationId", platform::uia::UIA_AutomationIdPropertyId},
    {"ClassName", platform::uia::UIA_ClassNamePropertyId},
    {"NativeWindowHandle", platform::uia::UIA_NativeWindowHandlePropertyId},
    {"IsOffscreen", platform::uia::UIA_IsOffscreenPropertyId},
    {"ValueValue", platform::uia::UIA_ValueValuePropertyId},
    {"GridRowCount", platform::uia::UIA_GridRowCountPropertyId},
};
const Id kSeamPatterns[] = {
    {"Invoke", platform::uia::UIA_InvokePatternId},
    {"Selection", platform::uia::UIA_SelectionPatternId},
    {"Value", platform::uia::UIA_ValuePatternId},
    {"ExpandCollapse", platform::uia::UIA_ExpandCollapsePatternId},
    {"Window", platform::uia::UIA_WindowPatternId},
    {"SelectionItem", platform::uia::UIA_SelectionItemPatternId},
    {"Toggle", platform::uia::UIA_TogglePatternId},
    {"LegacyIAccessible", platform::uia::UIA_LegacyIAccessiblePatternId},
};

// The failures the Drake layer tells apart by the HRESULT a ComError carries.
const Id kSeamResults[] = {
    {"E_FAIL", platform::uia::E_FAIL},
    {"E_NOTIMPL", platform::uia::E_NOTIMPL},
    {"E_INVALIDARG", platform::uia::E_INVALIDARG},
    {"RPC_E_DISCONNECTED", platform::uia::RPC_E_DISCONNECTED},
    {"E_NOINTERFACE", platform::uia::E_NOINTERFACE},
    {"E_ACCESSDENIED", platform::uia::E_ACCESSDENIED},
    {"RPC_E_CALL_REJECTED", platform::uia::RPC_E_CALL_REJECTED},
    {"RPC_E_SERVER_DIED", platform::uia::RPC_E_SERVER_DIED},
    {"RPC_E_SERVERCALL_RETRYLATER", platform::uia::RPC_E_SERVERCALL_RETRYLATER},
    {"RPC_E_SERVER_DIED_DNE", platform::uia::RPC_E_SERVER_DIED_DNE},
    {"CO_E_OBJNOTCONNECTED", platform::uia::CO_E_OBJNOTCONNECTED},
    {"RPC_S_SERVER_UNAVAILABLE", platform::uia::RPC_S_SERVER_UNAVAILABLE_HR},
    {"RPC_S_CALL_FAILED", platform::uia::RPC_S_CALL_FAILED_HR},
    {"RPC_S_CALL_FAILED_DNE", platform::uia::RPC_S_CALL_FAILED_DNE_HR},
    {"ERROR_INVALID_WINDOW_HANDLE", platform::uia::INVALID_WINDOW_HANDLE_HR},
};

}  // namespace

#include <windows.h>
#include <uiautomationclient.h>

#include <gtest/gtest.h>

namespace {

template <std::size_t N>
std::map<std::string, int> by_name(const Id (&ids)[N]) {
    std::map<std::string, int> out;
    for (const auto& id : ids) out[id.name] = id.value;
    return out;
}

TEST(UiaIds, TheSeamsPropertyAndPatternIdsAreThePlatforms) {
    const Id platform_properties[] = {
        {"BoundingRectangle", UIA_BoundingRectanglePropertyId},
        {"ProcessId", UIA_ProcessIdPropertyId},
        {"ControlType", UIA_ControlTypePropertyId},
        {"Name", UIA_NamePropertyId},
        {"HasKeyboardFocus", UIA_HasKeyboardFocusPropertyId},
        {"IsEnabled", UIA_IsEnabledPropertyId},
        {"AutomationId", UIA_AutomationIdPropertyId},
        {"ClassName", UIA_ClassNamePropertyId},
        {"NativeWindowHandle", UIA_NativeWindowHandlePropertyId},
        {"IsOffscreen", UIA_IsOffscreenPropertyId},
        {"ValueValue", UIA_ValueValuePropertyId},
        {"GridRowCount", UIA_GridRowCountPropertyId},
    };
    const Id platform_patterns[] = {
        {"Invoke", UIA_InvokePatternId}, {"Selection", UIA_SelectionPatternId},
        {"Value", UIA_ValuePatternId},   {"ExpandCollapse", UIA_ExpandCollapsePatternId},
        {"Window", UIA_WindowPatternId}, {"SelectionItem", UIA_SelectionItemPatternId},
        {"Toggle", UIA_TogglePatternId}, {"LegacyIAccessible", UIA_LegacyIAccessiblePatternId},
    };
    EXPECT_EQ(by_name(kSeamProperties), by_name(platform_properties));
    EXPECT_EQ(by_name(kSeamPatterns), by_name(platform_patterns));
}

TEST(UiaIds, TheSeamsResultCodesAreThePlatforms) {
    const Id platform_results[] = {
        {"E_FAIL", E_FAIL},
        {"E_NOTIMPL", E_NOTIMPL},
        {"E_INVALIDARG", E_INVALIDARG},
        {"RPC_E_DISCONNECTED", RPC_E_DISCONNECTED},
        {"E_NOINTERFACE", E_NOINTERFACE},
        {"E_ACCESSDENIED", E_ACCESSDENIED},
        {"RPC_E_CALL_REJECTED", RPC_E_CALL_REJECTED},
        {"RPC_E_SERVER_DIED", RPC_E_SERVER_DIED},
        {"RPC_E_SERVERCALL_RETRYLATER", RPC_E_SERVERCALL_RETRYLATER},
        {"RPC_E_SERVER_DIED_DNE", RPC_E_SERVER_DIED_DNE},
        {"CO_E_OBJNOTCONNECTED", CO_E_OBJNOTCONNECTED},
        {"RPC_S_SERVER_UNAVAILABLE", static_cast<int>(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE))},
        {"RPC_S_CALL_FAILED", static_cast<int>(HRESULT_FROM_WIN32(RPC_S_CALL_FAILED))},
        {"RPC_S_CALL_FAILED_DNE", static_cast<int>(HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE))},
        {"ERROR_INVALID_WINDOW_HANDLE", static_cast<int>(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE))},
    };
    EXPECT_EQ(by_name(kSeamResults), by_name(platform_results));
}

TEST(UiaIds, EveryControlTypeNameHasThePlatformsId) {
    const Id platform_types[] = {
        {"Button", UIA_ButtonControlTypeId},
        {"Calendar", UIA_CalendarControlTypeId},
        {"CheckBox", UIA_CheckBoxControlTypeId},
        {"ComboBox", UIA_ComboBoxControlTypeId},
        {"Edit", UIA_EditControlTypeId},
        {"Hyperlink", UIA_HyperlinkControlTypeId},
        {"Image", UIA_ImageControlTypeId},
        {"ListItem", UIA_ListItemControlTypeId},
        {"List", UIA_ListControlTypeId},
        {"Menu", UIA_MenuControlTypeId},
        {"MenuBar", UIA_MenuBarControlTypeId},
        {"MenuItem", UIA_MenuItemControlTypeId},
        {"ProgressBar", UIA_ProgressBarControlTypeId},
        {"RadioButton", UIA_RadioButtonControlTypeId},
        {"ScrollBar", UIA_ScrollBarControlTypeId},
        {"Slider", UIA_SliderControlTypeId},
        {"Spinner", UIA_SpinnerControlTypeId},
        {"StatusBar", UIA_StatusBarControlTypeId},
        {"Tab", UIA_TabControlTypeId},
        {"TabItem", UIA_TabItemControlTypeId},
        {"Text", UIA_TextControlTypeId},
        {"ToolBar", UIA_ToolBarControlTypeId},
        {"ToolTip", UIA_ToolTipControlTypeId},
        {"Tree", UIA_TreeControlTypeId},
        {"TreeItem", UIA_TreeItemControlTypeId},
        {"Custom", UIA_CustomControlTypeId},
        {"Group", UIA_GroupControlTypeId},
        {"Thumb", UIA_ThumbControlTypeId},
        {"DataGrid", UIA_DataGridControlTypeId},
        {"DataItem", UIA_DataItemControlTypeId},
        {"Document", UIA_DocumentControlTypeId},
        {"SplitButton", UIA_SplitButtonControlTypeId},
        {"Window", UIA_WindowControlTypeId},
        {"Pane", UIA_PaneControlTypeId},
        {"Header", UIA_HeaderControlTypeId},
        {"HeaderItem", UIA_HeaderItemControlTypeId},
        {"Table", UIA_TableControlTypeId},
        {"TitleBar", UIA_TitleBarControlTypeId},
        {"Separator", UIA_SeparatorControlTypeId},
        {"SemanticZoom", UIA_SemanticZoomControlTypeId},
        {"AppBar", UIA_AppBarControlTypeId},
    };
    std::map<std::string, int> seam(platform::uia::known_control_types().begin(),
                                    platform::uia::known_control_types().end());
    EXPECT_EQ(seam, by_name(platform_types));
}

}  // namespace
