#pragma once
// The fixed names, titles and timings of printing through Drake's View/Print window, and the record
// a print answers. Many of the ids are Win32 control ids that UI Automation exposes as AutomationIds.
#include <optional>
#include <string>

namespace lumenook_desktop::automation::drake::view_print {

inline constexpr const char* VIEW_MENU_ICON_AID = "mnuIcon_FileView";
inline constexpr const char* VIEW_PRINT_TITLE = "View/Print Client Return";
inline constexpr const char* FORMS_TREE_AID = "1003";
inline constexpr const char* FORM_1040_NODE = "Form 1040";
inline constexpr const char* PRINT_TOOLBAR_NAME = "Print";
inline constexpr const char* EXIT_TOOLBAR_NAME = "Exit";
inline constexpr const char* PRINT_DIALOG_TITLE = "Print Document";
inline constexpr const char* PRINTER_COMBO_AID = "1007";
inline constexpr const char* PRINTER_NAME = "Microsoft Print to PDF";
inline constexpr const char* SAVE_TO_DOCS_CHECKBOX_AID = "2032";
inline constexpr const char* UPLOAD_PORTAL_CHECKBOX_AID = "2037";
inline constexpr const char* PRINT_CONFIRM_BUTTON_AID = "1010";
inline constexpr const char* SAVE_DIALOG_TITLE = "Save Print Output As";
inline constexpr const char* SAVE_FILENAME_EDIT_AID = "1001";

// What the last bytes of a whole PDF hold.
inline constexpr const char* PDF_END_MARKER = "%%EOF";

inline constexpr double POLL_INTERVAL = 0.25;
inline constexpr int FULL_LOOKUP_EVERY_N_PASSES = 8;
inline constexpr double PRINT_BUDGET_SECONDS = 90.0;
inline constexpr double FOREGROUND_SETTLE_SECONDS = 0.15;

inline constexpr const char* MSG_PRINTED = "Form 1040 printed to PDF.";
inline constexpr const char* MSG_NO_UIA = "UI Automation is not available, so Drake cannot be driven.";
inline constexpr const char* MSG_CONNECT_FAILED = "Could not connect to Drake.";
inline constexpr const char* MSG_NO_VIEW_PRINT = "Could not open the View/Print window in Drake.";
inline constexpr const char* MSG_NO_FORM_1040 = "Could not find the Form 1040 node in View/Print.";
inline constexpr const char* MSG_NO_PRINT_BUTTON = "Could not click Print in the View/Print toolbar.";
inline constexpr const char* MSG_NO_PRINT_DIALOG = "Drake's Print dialog did not appear.";
inline constexpr const char* MSG_NO_CONFIRM = "Could not confirm Print in Drake's Print dialog.";
inline constexpr const char* MSG_NO_SAVE_DIALOG = "The 'Save Print Output As' dialog did not appear.";
inline constexpr const char* MSG_SAVE_FAILED = "Could not complete the Save dialog.";
inline constexpr const char* MSG_NOT_WRITTEN = "The Form 1040 PDF was not written to disk.";
inline constexpr const char* MSG_FAILED_PREFIX = "Form 1040 capture failed: ";

// What one print answers; the path is set on success only.
struct ViewPrintResult {
    bool success = false;
    std::string message{};
    std::optional<std::string> output_path{};
};

}  // namespace lumenook_desktop::automation::drake::view_print
