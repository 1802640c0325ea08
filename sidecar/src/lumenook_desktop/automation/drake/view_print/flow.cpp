#include "lumenook_desktop/automation/drake/view_print/flow.hpp"

#include <optional>
#include <system_error>

#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_name.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/automation/drake/view_print/log.hpp"
#include "lumenook_desktop/automation/drake/view_print/saving.hpp"
#include "lumenook_desktop/automation/drake/view_print/steps.hpp"

namespace lumenook_desktop::automation::drake::view_print::flow {

namespace {
namespace puia = platform::uia;

// Narrates each step as it begins and logs the one just finished with its seconds.
class StepTimer {
public:
    StepTimer(const DrakeDesktop& desktop, const Narration& sink)
        : desktop_(desktop), sink_(sink), start_(steps::now(desktop)), mark_(start_) {}

    void narrate(const std::string& text) const {
        if (!sink_) return;
        try {
            sink_(text);
        } catch (const std::exception& e) {
            log.debug("view/print: the narration sink raised \u2014 {}", e.what());
        }
    }
    double step(const std::string& label, const char* next = nullptr) {
        const double at = steps::now(desktop_);
        const double seconds = at - mark_;
        mark_ = at;
        log.info("view/print: {} in {:.2f} s", label, seconds);
        if (next) narrate(next);
        return seconds;
    }
    double total() const { return steps::now(desktop_) - start_; }

private:
    const DrakeDesktop& desktop_;
    const Narration& sink_;
    double start_;
    double mark_;
};

ViewPrintResult failed(std::string message) { return {.success = false, .message = std::move(message)}; }

void prepare_output(const std::filesystem::path& output) {
    std::error_code error;
    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path(), error);
    std::filesystem::remove(output, error);
    if (error) log.debug("view/print: could not delete the file at the target path \u2014 {}", error.message());
}

// The printer list's selected text; nothing when it cannot be read.
std::optional<std::string> chosen_printer(const Element& combo) {
    auto value = puia::pattern_as<puia::ValuePattern>(*combo.raw);
    if (!value) return std::nullopt;
    return value->CurrentValue();
}

// Chooses the PDF printer in the printer list. A drop-down list takes no text through its Value (it
// refuses SetValue): its item is selected, as a click on it would, and the list read back.
void choose_printer(const Element& combo) {
    try {
        if (chosen_printer(combo) == PRINTER_NAME) return;
        const auto item = uia_find::find_by_name(combo, PRINTER_NAME, {"ListItem"});
        auto select = item ? puia::pattern_as<puia::SelectionItemPattern>(*item->raw) : nullptr;
        if (!select) {
            log.warning("view/print: the printer list has no item \"{}\"", PRINTER_NAME);
            return;
        }
        select->Select();
        if (const auto now = chosen_printer(combo); now != PRINTER_NAME)
            log.warning("view/print: the printer list shows \"{}\" after choosing the PDF printer", now.value_or(""));
    } catch (const std::exception& e) {
        log.warning("view/print: could not choose the PDF printer \u2014 {}", e.what());
    }
}

// Sets the PDF printer and turns Drake's own save and upload options off.
void configure_print_dialog(const DrakeDesktop& desktop, const Element& dialog) {
    if (const auto combo = uia_find::find_by_auto_id(dialog, PRINTER_COMBO_AID)) choose_printer(*combo);
    for (const char* aid : {SAVE_TO_DOCS_CHECKBOX_AID, UPLOAD_PORTAL_CHECKBOX_AID}) {
        const auto box = uia_find::find_by_auto_id(dialog, aid);
        if (!box) continue;
        try {
            auto toggle = puia::pattern_as<puia::TogglePattern>(*box->raw);
            if (toggle && toggle->CurrentToggleState() == puia::ToggleState::On) return_setup::uia::activate(desktop, *box);
        } catch (const std::exception& e) {
            log.warning("view/print: could not turn off option {} \u2014 {}", aid, e.what());
        }
    }
}

ViewPrintResult print_after_connect(const DrakeDesktop& desktop, const std::filesystem::path& output,
                                    const connection::Connection& connected, double deadline, StepTimer& timer) {
    const auto view_print = steps::ensure_view_print_open(desktop, connected.window, connected.menu, deadline);
    if (!view_print) return failed(MSG_NO_VIEW_PRINT);
    timer.step("opened View/Print", "Finding the Form 1040\u2026");

    if (!steps::select_form_1040(desktop, *view_print)) return failed(MSG_NO_FORM_1040);
    timer.step("selected the Form 1040 node", "Sending Form 1040 to the PDF printer\u2026");

    if (!steps::click_toolbar(desktop, *view_print, PRINT_TOOLBAR_NAME)) return failed(MSG_NO_PRINT_BUTTON);
    timer.step("clicked Print in the toolbar", "Waiting for Drake's print dialog\u2026");

    const auto dialog = steps::wait_for_window(desktop, connected.window, PRINT_DIALOG_TITLE, deadline);
    if (!dialog) return failed(MSG_NO_PRINT_DIALOG);
    timer.step("waited for Drake's Print dialog", "Choosing the PDF printer\u2026");

    steps::force_foreground(desktop, *dialog);
    configure_print_dialog(desktop, *dialog);
    timer.step("configured the Print dialog", "Printing the Form 1040\u2026");

    const auto confirm = uia_find::find_by_auto_id(*dialog, PRINT_CONFIRM_BUTTON_AID);
    if (!confirm || !return_setup::uia::activate(desktop, *confirm)) return failed(MSG_NO_CONFIRM);
    timer.step("confirmed Print", "Saving the PDF\u2026");

    const auto save = steps::wait_for_window(desktop, std::nullopt, SAVE_DIALOG_TITLE, deadline);
    if (!save) return failed(MSG_NO_SAVE_DIALOG);
    timer.step("waited for the Save dialog");

    if (auto driven = saving::drive_save_dialog(desktop, *save, output); !driven) return failed(driven.error());
    timer.step("drove the Save dialog", "Waiting for Drake to write the PDF\u2026");

    if (!saving::wait_for_file(desktop, output, deadline)) return failed(MSG_NOT_WRITTEN);
    timer.step("waited for the PDF to be written", "Closing View/Print\u2026");

    steps::close_view_print(desktop, *view_print);
    timer.step("closed View/Print");
    return {.success = true, .message = MSG_PRINTED, .output_path = output.string()};
}
}  // namespace

ViewPrintResult print_form_1040_to_pdf(const DrakeDesktop& desktop, const std::filesystem::path& output,
                                       const std::optional<connection::WindowPair>& pair, double budget,
                                       const Narration& narration) {
    if (!desktop.has_uia()) return failed(MSG_NO_UIA);
    const double deadline = steps::now(desktop) + budget;
    prepare_output(output);

    StepTimer timer(desktop, narration);
    timer.narrate("Connecting to Drake\u2026");
    const auto connected = connection::reuse_or_connect(desktop, pair);
    if (!connected.ok || !connected.window) return failed(connected.error.empty() ? MSG_CONNECT_FAILED : connected.error);
    timer.step("connected to Drake", "Opening View/Print in Drake\u2026");

    try {
        auto result = print_after_connect(desktop, output, connected, deadline, timer);
        if (result.success) log.info("view/print: Form 1040 printed to {} in {:.2f} s", output.string(), timer.total());
        else log.warning("view/print: {}", result.message);
        return result;
    } catch (const std::exception& e) {
        log.warning("view/print: the print raised \u2014 {}", e.what());
        return failed(std::string(MSG_FAILED_PREFIX) + e.what());
    }
}

}  // namespace lumenook_desktop::automation::drake::view_print::flow
