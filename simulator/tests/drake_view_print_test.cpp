// Drake's View/Print on the simulated desktop, driven only through the seams.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/drake_tax/view_print.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace dt = lumenook::simulator::drake_tax;
namespace uia = platform::uia;
namespace w = platform::win32;
using lumenook::common::ManualClock;
using namespace std::chrono_literals;

dt::ViewPrintModel three_page_sr() {
    return {.tree_items = {"Form 1040-SR", "Form 1040-SR pg 2", "Form 1040-SR pg 3", "Schedule 1"},
            .pages = {{.item = "Form 1040-SR", .width = 1200, .height = 1500, .seed = 1},
                      {.item = "Form 1040-SR pg 2", .width = 1200, .height = 1500, .seed = 2},
                      {.item = "Form 1040-SR pg 3", .width = 900, .height = 1100, .seed = 3}}};
}

struct ViewPrintFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    dt::DrakeTax drake{desktop};
    std::shared_ptr<w::Api> win32 = desktop->win32();
    std::unique_ptr<dt::ViewPrint> view_print;
    explicit ViewPrintFixture(dt::ViewPrintModel model = three_page_sr()) {
        clock->set_auto_advance(true);
        drake.open_return("DOE, JANE");
        view_print = std::make_unique<dt::ViewPrint>(drake, std::move(model));
        view_print->install();
    }
    uia::ElementPtr element(const sim::NodePtr& node) { return desktop->element_for(node); }
    sim::NodePtr named(const std::string& name, const sim::NodePtr& from = nullptr) {
        return desktop->find([&](const sim::Node& n) { return n.name == name; }, from);
    }
    sim::NodePtr pane() {
        return desktop->find([](const sim::Node& n) { return n.class_name == "VIEWPORT"; }, view_print->window());
    }
    sim::NodePtr menu(std::size_t index) {
        std::vector<sim::NodePtr> menus;
        for (const auto& top : desktop->top_level_windows())
            if (top->class_name == "#32768") menus.push_back(top);
        return index < menus.size() ? menus[menus.size() - 1 - index] : nullptr;  // oldest first
    }
};

TEST(SimulatedViewPrint, CtrlVAndTheViewIconOpenOneWindow) {
    ViewPrintFixture f;
    f.desktop->set_foreground(f.drake.data_entry_window()->hwnd);
    f.win32->keybd_event(w::VK_CONTROL, 0);
    f.win32->keybd_event('V', 0);
    f.win32->keybd_event('V', w::KEYEVENTF_KEYUP);
    f.win32->keybd_event(w::VK_CONTROL, w::KEYEVENTF_KEYUP);
    ASSERT_NE(f.view_print->window(), nullptr);
    EXPECT_EQ(f.win32->GetWindowTextW(f.view_print->window()->hwnd), dt::VIEW_PRINT_TITLE);
    uia::pattern_as<uia::InvokePattern>(*f.element(f.desktop->find_by_auto_id(dt::VIEW_ICON_AID)))->Invoke();
    EXPECT_EQ(f.view_print->log().opened, 1);
    uia::pattern_as<uia::InvokePattern>(*f.element(f.named("Exit", f.view_print->window())))->Invoke();
    EXPECT_EQ(f.view_print->window(), nullptr);
    EXPECT_EQ(f.view_print->log().closed, 1);
}

TEST(SimulatedViewPrint, PaneMovesOnlyByPageStepsToTheInclusiveEnd) {
    ViewPrintFixture f;
    f.view_print->open();
    uia::pattern_as<uia::SelectionItemPattern>(*f.element(f.named("Form 1040-SR pg 3")))->Select();
    const auto pane = f.pane()->hwnd;
    // 900 x 1100 at 200 % is 450 x 550 at 100 %, in a 583 x 483 client area.
    const auto v = *f.win32->GetScrollInfo(pane, w::SB_VERT);
    EXPECT_EQ(v.nMax, 549);
    EXPECT_EQ(v.nPage, 483u);
    f.win32->SendMessageW(pane, w::WM_VSCROLL, 4 /* SB_THUMBPOSITION */ | (30u << 16), 0);
    EXPECT_EQ(f.win32->GetScrollInfo(pane, w::SB_VERT)->nPos, 0);
    f.win32->SendMessageW(pane, w::WM_VSCROLL, w::SB_PAGEDOWN, 0);
    EXPECT_EQ(f.win32->GetScrollInfo(pane, w::SB_VERT)->nPos, 67);  // 549 - 483 + 1: the last row shows
    const auto bitmap = f.win32->PrintWindow(pane, w::PW_RENDERFULLCONTENT);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetPixel(10, 482), dt::page_pixel(3, 20, 2 * (482 + 67)));
    EXPECT_EQ(bitmap->GetPixel(500, 10), dt::PANE_BACKGROUND);
    EXPECT_EQ(bitmap->GetPixel(590, 10), dt::SCROLL_BAR_COLOUR);
    f.win32->SendMessageW(pane, w::WM_VSCROLL, w::SB_TOP, 0);
    EXPECT_EQ(f.win32->GetScrollInfo(pane, w::SB_VERT)->nPos, 0);

    dt::ViewPrintModel stuck = three_page_sr();
    stuck.stuck_bar = w::SB_VERT;
    ViewPrintFixture g(stuck);
    g.view_print->open();
    uia::pattern_as<uia::SelectionItemPattern>(*g.element(g.named("Form 1040-SR")))->Select();
    g.win32->SendMessageW(g.pane()->hwnd, w::WM_VSCROLL, w::SB_PAGEDOWN, 0);
    EXPECT_EQ(g.win32->GetScrollInfo(g.pane()->hwnd, w::SB_VERT)->nPos, 0);
}

TEST(SimulatedViewPrint, ZoomMenusBlockTheirInvokesUntilTheyClose) {
    ViewPrintFixture f;
    f.view_print->open();
    uia::pattern_as<uia::SelectionItemPattern>(*f.element(f.named("Form 1040-SR")))->Select();
    const auto toolbar = f.desktop->find_by_auto_id("1005", f.view_print->window());
    const auto& magnifier = toolbar->children[4]->rect;
    const auto at = w::MAKELPARAM(magnifier.left - toolbar->rect.left + 5, magnifier.top - toolbar->rect.top + 5);
    f.win32->PostMessageW(toolbar->hwnd, w::WM_LBUTTONDOWN, w::MK_LBUTTON, at);
    f.win32->PostMessageW(toolbar->hwnd, w::WM_LBUTTONUP, 0, at);
    ASSERT_NE(f.menu(0), nullptr);
    const auto zoom_item = f.named("Zoom Percentage (100%)", f.menu(0));
    ASSERT_NE(zoom_item, nullptr);
    auto first = std::async(std::launch::async,
                            [&] { uia::pattern_as<uia::InvokePattern>(*f.element(zoom_item))->Invoke(); });
    // The first invoke does not return while its menus are open.
    while (!f.menu(1)) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    uia::pattern_as<uia::InvokePattern>(*f.element(f.named("200%", f.menu(1))))->Invoke();
    first.get();
    EXPECT_EQ(f.menu(0), nullptr);
    EXPECT_EQ(f.view_print->zoom(), "200%");
    EXPECT_EQ(f.win32->GetScrollInfo(f.pane()->hwnd, w::SB_HORZ)->nMax, 1199);

    // At 200 % already, WM_CANCELMODE closes the menu unchanged.
    f.win32->PostMessageW(toolbar->hwnd, w::WM_LBUTTONDOWN, w::MK_LBUTTON, at);
    EXPECT_NE(f.named("Zoom Percentage (200%)", f.menu(0)), nullptr);
    f.win32->PostMessageW(f.view_print->window()->hwnd, w::WM_CANCELMODE, 0, 0);
    EXPECT_EQ(f.menu(0), nullptr);
    EXPECT_EQ(f.view_print->log().zoom_changes, 1);
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(SimulatedViewPrint, PrintToPdfWritesTheFileAsTheModelSays) {
    struct Case {
        dt::PdfWrite write;
        bool exists_at_end;
        std::size_t half_way_size;  // bytes after the first write
    };
    const std::string bytes = dt::ViewPrintModel{}.pdf_bytes;
    const std::vector<Case> cases = {{dt::PdfWrite::Whole, true, bytes.size()},
                                     {dt::PdfWrite::Empty, true, 0},
                                     {dt::PdfWrite::InParts, true, bytes.size() / 2},
                                     {dt::PdfWrite::Never, false, 0}};
    const lumenook::testing::TempFolder folder("sim-view-print");
    const auto& dir = folder.path();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.write));
        auto model = three_page_sr();
        model.pdf = c.write;
        ViewPrintFixture f(model);
        f.view_print->open();
        uia::pattern_as<uia::InvokePattern>(*f.element(f.named("Print", f.view_print->window())))->Invoke();
        const auto dialog = f.named(dt::PRINT_DIALOG_TITLE);
        ASSERT_NE(dialog, nullptr);
        // A drop-down list refuses a text; its item is selected instead.
        const auto printers = f.desktop->find_by_auto_id("1007", dialog);
        EXPECT_THROW(uia::pattern_as<uia::ValuePattern>(*f.element(printers))->SetValue(dt::PDF_PRINTER), uia::ComError);
        uia::pattern_as<uia::SelectionItemPattern>(*f.element(f.named(dt::PDF_PRINTER, printers)))->Select();
        uia::pattern_as<uia::InvokePattern>(*f.element(f.desktop->find_by_auto_id("1010", dialog)))->Invoke();
        EXPECT_EQ(f.view_print->log().printed_with, dt::PDF_PRINTER);
        EXPECT_TRUE(f.view_print->log().saved_to_documents);
        const auto save = f.named(dt::SAVE_DIALOG_TITLE);
        ASSERT_NE(save, nullptr);
        const auto target = dir / "out.pdf";
        std::filesystem::remove(target);
        uia::pattern_as<uia::ValuePattern>(*f.element(f.desktop->find_by_auto_id("1001", save)))->SetValue(target.string());
        f.win32->PostMessageW(save->hwnd, w::WM_COMMAND, w::IDOK, 0);
        EXPECT_FALSE(f.win32->IsWindow(save->hwnd));
        f.clock->advance(700ms);
        f.desktop->run_due_timers();
        EXPECT_EQ(std::filesystem::exists(target), c.exists_at_end);
        if (c.exists_at_end) {
            EXPECT_EQ(std::filesystem::file_size(target), c.half_way_size);
        }
        f.clock->advance(2s);
        f.desktop->run_due_timers();
        if (c.write == dt::PdfWrite::InParts || c.write == dt::PdfWrite::Whole) {
            EXPECT_EQ(read_all(target), bytes);
        }
    }
}

TEST(SimulatedViewPrint, SaveBoxThatDiffersTakesAPaste) {
    auto model = three_page_sr();
    model.save_box = dt::SaveBox::Differs;
    model.printer = dt::PDF_PRINTER;
    ViewPrintFixture f(model);
    f.view_print->open();
    uia::pattern_as<uia::InvokePattern>(*f.element(f.named("Print", f.view_print->window())))->Invoke();
    uia::pattern_as<uia::InvokePattern>(*f.element(f.desktop->find_by_auto_id("1010", f.named(dt::PRINT_DIALOG_TITLE))))->Invoke();
    const auto box = f.desktop->find_by_auto_id("1001", f.named(dt::SAVE_DIALOG_TITLE));
    uia::pattern_as<uia::ValuePattern>(*f.element(box))->SetValue("C:\\out.pdf");
    EXPECT_EQ(box->value, "Form 1040.pdf");
    f.win32->SetClipboardText("C:\\out.pdf");
    for (const int vk : {w::VK_CONTROL, int{'A'}}) f.win32->keybd_event(vk, 0);
    f.win32->keybd_event(w::VK_DELETE, 0);
    f.win32->keybd_event('V', 0);
    f.win32->keybd_event(w::VK_CONTROL, w::KEYEVENTF_KEYUP);
    EXPECT_EQ(box->value, "C:\\out.pdf");
    // WM_SETTEXT sets the box's text as it is, with no completion over it.
    ASSERT_TRUE(f.win32->SendMessageSetText(box->hwnd, "C:\\other.pdf"));
    EXPECT_EQ(box->value, "C:\\other.pdf");
}

}  // namespace
