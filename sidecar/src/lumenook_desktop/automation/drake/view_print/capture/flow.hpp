#pragma once
// The open return's Form 1040 as one PNG: View/Print opened (or the open one reused), every page item
// of the form rendered by the preview at 200 %, painted tile by tile and stacked top to bottom, and
// View/Print closed again in every case, its window state restored first. Reading the preview's
// pixels takes about half as long as printing. The PNG is written only once every page was painted.
// The zoom is not set back.
//
// Failures are results: "no_1040" for a return without the form, "capture_failed" otherwise (every
// error the zoom, the scroll walk or the painting raises, as "Form 1040 capture failed: " and its
// text). Timings: "view_print_s", "zoom_s", "capture_s" (the maximise wait left out).
// Threading: the worker thread of the current Drake operation, under the one-operation lock.
#include <filesystem>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::flow {

inline constexpr double VIEW_PRINT_BUDGET_S = 60.0;
inline constexpr double LAYOUT_WAIT_S = 1.0;  // after maximising View/Print

inline constexpr const char* MSG_NO_VIEW_PRINT = "Could not open View/Print in Drake.";
inline constexpr const char* MSG_NO_1040 = "This return has no Form 1040.";
inline constexpr const char* MSG_NO_PANE = "View/Print has no preview pane.";
inline constexpr const char* MSG_NOT_SELECTED = "Could not select the Form 1040.";
inline constexpr const char* MSG_PAGE_NOT_SELECTED = "Could not select a Form 1040 page.";

// `main` is Drake's main window, `menu` the Data Entry menu (or nothing); the output's folder exists.
adapters::CaptureImageResult capture_form_1040_image(const DrakeDesktop& desktop, const MaybeElement& main,
                                                     const MaybeElement& menu, const std::filesystem::path& output,
                                                     double budget = VIEW_PRINT_BUDGET_S);

}  // namespace lumenook_desktop::automation::drake::view_print::capture::flow
