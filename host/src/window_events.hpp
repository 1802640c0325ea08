#pragma once
// The host is a tray application: closing a window hides it, a second start of the program brings
// the running instance's main window forward, and a receipt file among a launch's arguments names the
// document the Document Drop companion is to open.
#include <filesystem>
#include <string>
#include <vector>

#include "app.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib {

// The window-event handler: turns close requests of "main", "document-drop" and "run-overlay" into
// hiding; every other event is left to the framework.
void handle_window_event(AppHandle& app, platform::Window& window, platform::WindowEvent& event);

// The second-launch callback, in the running instance.
void handle_second_launch(AppHandle& app, const std::vector<std::string>& args, const std::string& working_folder);

// Takes the first argument (after the program name) whose file name ends with ".lumenook-receipt"
// (exactly, letter case included), reads it as a receipt file, a relative path from `working_folder`
// (the folder of the launch that gave it), and keeps its document as the pending companion target in
// ReceiptLaunchState, then shows the companion on it (explicitly, from a task of its own). A receipt
// that does not read is logged as "ignored invalid Document Drop receipt
// launch argument" and changes nothing. Never fails.
void handle_receipt_launch_argument(AppHandle& app, const std::vector<std::string>& args,
                                    const std::filesystem::path& working_folder);

// The start-up's Document Drop task: restores monitoring from the stored preference, then starts the
// two workers whatever the restore gave; each failure is logged ("Document Drop monitoring restore
// skipped", "Document Drop sync worker start skipped").
void restore_document_drop_at_startup(AppHandle& app);

}  // namespace lumenook_desktop_lib
