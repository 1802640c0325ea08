#pragma once
// Prints the open return's Form 1040 to a PDF through Drake's View/Print window: the Form 1040 item,
// Print, Drake's Print dialog set to the PDF printer with its save-to-documents and portal options off,
// the system's Save dialog, and then the file itself. Only a file that appears after Save, holds
// bytes, stops growing and opens proves the print, so a file already at the path is deleted first.
// Each step narrates itself as it begins and logs its seconds when it ends. One deadline covers the
// whole print. A failure after View/Print opened leaves it open; the next navigation closes it.
//
// Threading: the worker thread of the current Drake operation, under the one-operation lock; the
// narration sink is called on it and one that raises is ignored.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/view_print/aids.hpp"

namespace lumenook_desktop::automation::drake::view_print::flow {

using Narration = std::function<void(const std::string&)>;

// `pair` is the Drake window and Data Entry menu the caller holds; a connect when it no longer stands.
ViewPrintResult print_form_1040_to_pdf(const DrakeDesktop& desktop, const std::filesystem::path& output,
                                       const std::optional<connection::WindowPair>& pair = std::nullopt,
                                       double budget = PRINT_BUDGET_SECONDS, const Narration& narration = {});

}  // namespace lumenook_desktop::automation::drake::view_print::flow
