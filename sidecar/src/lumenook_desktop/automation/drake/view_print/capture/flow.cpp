#include "lumenook_desktop/automation/drake/view_print/capture/flow.hpp"

#include <exception>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/view_print/aids.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/log.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/native.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/pages.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/png.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/tiles.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/zoom.hpp"
#include "lumenook_desktop/automation/drake/view_print/steps.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::flow {

namespace {
namespace w = platform::win32;
using Result = adapters::CaptureImageResult;

void fail(Result& result, const char* failure, std::string message) {
    result.failure = failure;
    result.message = std::move(message);
}

// View/Print maximised for the capture when it is not already, and restored when the capture ends
// by whatever way.
class Maximised {
public:
    Maximised(const DrakeDesktop& desktop, w::HWND window) : win32_(*desktop.win32()), window_(window) {
        const auto placement = win32_.GetWindowPlacement(window_);
        if (placement && placement->showCmd == w::SW_MAXIMIZE) return;
        win32_.ShowWindow(window_, w::SW_MAXIMIZE);
        restore_ = true;
        steps::sleep(desktop, LAYOUT_WAIT_S);
    }
    ~Maximised() {
        if (restore_) win32_.ShowWindow(window_, w::SW_RESTORE);
    }
    Maximised(const Maximised&) = delete;
    Maximised& operator=(const Maximised&) = delete;

private:
    w::Api& win32_;
    w::HWND window_;
    bool restore_ = false;
};

// Fills `result` (timings as they are taken, so a failure keeps those already measured).
void capture_open(const DrakeDesktop& desktop, const Element& view_print, const std::filesystem::path& output,
                  Result& result) {
    const auto items = pages::page_items(view_print);
    if (items.empty()) return fail(result, "no_1040", MSG_NO_1040);
    const auto window = native::hwnd_of(view_print);
    const auto pane = native::child_of_class(*desktop.win32(), window, native::VIEWPORT_CLASS);
    if (!pane) return fail(result, "capture_failed", MSG_NO_PANE);

    double mark = steps::now(desktop);
    if (!pages::select_page(desktop, view_print, items.front())) return fail(result, "capture_failed", MSG_NOT_SELECTED);
    zoom::set_zoom(desktop, view_print, pane);
    result.timings["zoom_s"] = steps::now(desktop) - mark;

    std::vector<png::Canvas> canvases;
    {
        const Maximised maximised(desktop, window);
        mark = steps::now(desktop);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0 && !pages::select_page(desktop, view_print, items[i]))
                return fail(result, "capture_failed", MSG_PAGE_NOT_SELECTED);
            canvases.push_back(tiles::capture_canvas(desktop, pane));
        }
        result.timings["capture_s"] = steps::now(desktop) - mark;
    }
    if (auto written = png::write_png(output, png::stack_canvases(canvases)); !written)
        return fail(result, "capture_failed", MSG_FAILED_PREFIX + written.error());
    result.pages = static_cast<long long>(items.size());
    log.info("capture: {} page item(s) in the PNG; View/Print {:.2f} s, zoom {:.2f} s, capture {:.2f} s", result.pages,
             result.timings["view_print_s"], result.timings["zoom_s"], result.timings["capture_s"]);
}
}  // namespace

Result capture_form_1040_image(const DrakeDesktop& desktop, const MaybeElement& main, const MaybeElement& menu,
                               const std::filesystem::path& output, double budget) {
    Result result;
    const double start = steps::now(desktop);
    const auto view_print = desktop.has_win32() ? steps::ensure_view_print_open(desktop, main, menu, start + budget) : std::nullopt;
    result.timings["view_print_s"] = steps::now(desktop) - start;
    if (!view_print) {
        fail(result, "capture_failed", MSG_NO_VIEW_PRINT);
        log.warning("capture: {}", result.message);
        return result;
    }
    try {
        capture_open(desktop, *view_print, output, result);
    } catch (const std::exception& e) {
        fail(result, "capture_failed", MSG_FAILED_PREFIX + std::string(e.what()));
    }
    if (result.failure) log.warning("capture: {}", result.message);
    steps::close_view_print(desktop, *view_print);
    return result;
}

}  // namespace lumenook_desktop::automation::drake::view_print::capture::flow
