#pragma once
// Drake's View/Print window on the simulated desktop, with its Print dialog and the system's
// "Save Print Output As" dialog: the View icon on the Data Entry menu and Ctrl+V open it; its forms
// tree selects what the preview pane ("VIEWPORT") shows; the page toolbar's magnifier opens Win32
// pop-up zoom menus whose item invokes do not return while a menu is open; the pane moves only by
// page steps, with Windows' inclusive scroll range; Print goes through the Print dialog to the Save
// dialog, after which Drake writes the PDF as the model says (whole, late, at 0 bytes, in parts or
// never).
//
// Ownership: the model's state is shared with the handlers it installs; the object may go away
// before the windows do. Threading: every change runs under the desktop's lock.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <common/clock.hpp>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"

namespace lumenook::simulator::drake_tax {

inline constexpr const char* VIEW_PRINT_TITLE = "View/Print Client Return";
inline constexpr const char* VIEW_ICON_AID = "mnuIcon_FileView";
inline constexpr const char* PRINT_DIALOG_TITLE = "Drake 2025 - Print Document";
inline constexpr const char* SAVE_DIALOG_TITLE = "Save Print Output As";
inline constexpr const char* PDF_PRINTER = "Microsoft Print to PDF";
// What the preview pane shows outside the page, and its scroll bars.
inline constexpr COLORREF PANE_BACKGROUND = platform::win32::RGB(128, 128, 128);
inline constexpr COLORREF SCROLL_BAR_COLOUR = platform::win32::RGB(205, 205, 205);
inline constexpr int SCROLL_BAR_SIZE = 17;

// Pixel (x, y) of a page painted with `seed`, at 200 %. At 100 % the pane shows every second pixel.
COLORREF page_pixel(int seed, int x, int y);

struct PreviewPage {
    std::string item;  // the forms-tree item that shows it
    int width = 0;     // at 200 %
    int height = 0;
    int seed = 0;
    // When set, every pixel of the page is this colour (small exact fixtures).
    std::optional<COLORREF> solid{};
    std::vector<COLORREF> pixels{};  // when not empty, row by row, width * height: the page exactly
};

enum class PdfWrite { Whole, Empty, InParts, Never };
// What the Save dialog's file-name box does with a pattern-set value.
enum class SaveBox { Sticks, Differs };

struct ViewPrintModel {
    std::vector<std::string> tree_items{};  // the forms tree in order
    std::vector<PreviewPage> pages{};
    std::string zoom = "100%";
    lumenook::common::Duration opens_after{0};    // the window appears this long after the View icon
    lumenook::common::Duration zoom_renders_after{0};  // a new zoom shows this long after the menu closes
    std::optional<int> stuck_bar{};               // SB_HORZ or SB_VERT: page steps do not move it
    int pane_width = 600;                         // window size; the client area leaves the scroll bars out
    int pane_height = 500;
    // The Print dialog as Drake opens it.
    std::string printer = "HP LaserJet 400";
    std::vector<std::string> printers = {"HP LaserJet 400", "Microsoft Print to PDF", "Microsoft XPS Document Writer"};
    bool save_to_documents = true;
    bool upload_to_portal = true;
    SaveBox save_box = SaveBox::Sticks;
    // When the Save dialog opens, another program takes the foreground (the preparer clicked away).
    bool foreground_stolen_at_save = false;
    PdfWrite pdf = PdfWrite::Whole;
    lumenook::common::Duration pdf_after{std::chrono::milliseconds(600)};  // the first write
    std::string pdf_bytes = "%PDF-1.7\n% Form 1040 as Drake prints it\n%%EOF\n";
};

// What happened, for tests.
struct ViewPrintLog {
    int opened = 0;
    int closed = 0;
    int prints = 0;               // Print dialogs confirmed
    std::string printed_with{};   // the printer chosen at the last confirm
    bool saved_to_documents = false;
    bool uploaded_to_portal = false;
    std::vector<std::filesystem::path> saved_paths{};
    int zoom_menus_opened = 0;
    int zoom_changes = 0;
};

// `drake` must outlive this object.
class ViewPrint {
public:
    ViewPrint(DrakeTax& drake, ViewPrintModel model);

    // Puts the View icon on the open return's menu and Ctrl+V on the Data Entry window; call after
    // each open_return.
    void install();
    // Opens View/Print now, as Ctrl+V does (the View icon waits `opens_after`).
    NodePtr open();
    NodePtr window() const;
    std::string zoom() const;
    ViewPrintLog log() const;

    struct State;

private:
    DrakeTax* drake_;
    std::shared_ptr<State> state_;
};

}  // namespace lumenook::simulator::drake_tax
