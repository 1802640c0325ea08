// Form 1040 printed to a PDF through View/Print on the simulated Drake, through the adapter's entry:
// the print dialog set to the PDF printer with Drake's own options off, the Save dialog filled, and
// success only once the whole file is on disk.
#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/return_lifecycle.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"
#include "lumenook_desktop/automation/drake/view_print/aids.hpp"
#include "simulated_drake.hpp"
#include "simulator/drake_tax/view_print.hpp"

namespace {

using namespace sidecar_test;
namespace vp = drake::view_print;
namespace dt = lumenook::simulator::drake_tax;
namespace w = platform::win32;
using Kind = sim::Event::Kind;

dt::ViewPrintModel individual_return() {
    return {.tree_items = {"Form 1040", "Form 1040 pg 2", "Schedule 1"},
            .pages = {{.item = "Form 1040", .width = 800, .height = 1000, .seed = 1}}};
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A return open in Data Entry with View/Print on its menu, the session holding Drake's window, and a
// target path under the test's own folder.
struct PrintDesk {
    lumenook::testing::TempFolder folder{"view-print"};  // the last member to go
    SimulatedDrake s;
    std::shared_ptr<drake::DrakeSession> session = std::make_shared<drake::DrakeSession>(s.seams);
    drake::FormRunContext ctx;
    std::unique_ptr<dt::ViewPrint> view_print;
    std::filesystem::path output;
    std::vector<std::string> narrated;

    explicit PrintDesk(dt::ViewPrintModel model = individual_return()) {
        s.drake.open_return("DOE, JANE");
        view_print = std::make_unique<dt::ViewPrint>(s.drake, std::move(model));
        view_print->install();
        session->set_connected_window(s.element(s.drake.data_entry_window()), s.element(s.drake.menu()));
        ctx.desktop = s.seams;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        output = folder.path() / (std::string(test->name()) + ".pdf");
    }
    lumenook_desktop::adapters::CheckResult print() {
        return drake::return_lifecycle::capture_form_1040_pdf(
            *session, ctx, output, [this](const std::string& text) { narrated.push_back(text); });
    }
    // The texts WM_SETTEXT put into windows, in order.
    std::vector<std::string> texts_set() const {
        std::vector<std::string> out;
        for (const auto& event : s.desktop->recorder().events())
            if (event.kind == Kind::SendMessage && event.msg == w::WM_SETTEXT) out.push_back(event.text);
        return out;
    }
    int events_of(Kind kind, std::size_t from = 0) const {
        const auto events = s.desktop->recorder().events();
        int n = 0;
        for (std::size_t i = from; i < events.size(); ++i) n += events[i].kind == kind;
        return n;
    }
};

TEST(ViewPrintPdf, PrintsTheWholeFileThroughThePdfPrinterAndClosesViewPrint) {
    PrintDesk d;
    std::filesystem::create_directories(d.output.parent_path());
    std::ofstream(d.output, std::ios::binary) << "an earlier attempt's file";  // must not count as the print
    const auto printed = d.print();
    ASSERT_TRUE(printed.ok) << printed.message;
    EXPECT_EQ(printed.message, vp::MSG_PRINTED);
    EXPECT_EQ(read_all(d.output), dt::ViewPrintModel{}.pdf_bytes);
    const auto log = d.view_print->log();
    EXPECT_EQ(log.prints, 1);
    EXPECT_EQ(log.printed_with, dt::PDF_PRINTER);
    EXPECT_FALSE(log.saved_to_documents);
    EXPECT_FALSE(log.uploaded_to_portal);
    EXPECT_EQ(log.saved_paths, std::vector<std::filesystem::path>{d.output});
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(d.view_print->window(), nullptr);
    EXPECT_EQ(d.narrated, (std::vector<std::string>{
                              "Connecting to Drake\u2026", "Opening View/Print in Drake\u2026", "Finding the Form 1040\u2026",
                              "Sending Form 1040 to the PDF printer\u2026", "Waiting for Drake's print dialog\u2026",
                              "Choosing the PDF printer\u2026", "Printing the Form 1040\u2026", "Saving the PDF\u2026",
                              "Waiting for Drake to write the PDF\u2026", "Closing View/Print\u2026"}));
}

// How Drake writes the file decides the answer: a file written in two parts a while apart counts only
// once whole; one that stays empty, or never comes, fails at the deadline.
TEST(ViewPrintPdf, OnlyAWholeFileCountsAsPrinted) {
    struct Case {
        std::string what;
        dt::PdfWrite pdf;
        bool ok;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"in parts", dt::PdfWrite::InParts, true, vp::MSG_PRINTED},
        {"stuck at 0 bytes", dt::PdfWrite::Empty, false, vp::MSG_NOT_WRITTEN},
        {"never written", dt::PdfWrite::Never, false, vp::MSG_NOT_WRITTEN},
    };
    for (const auto& c : cases) {
        auto model = individual_return();
        model.pdf = c.pdf;
        PrintDesk d(model);
        const auto printed = d.print();
        EXPECT_EQ(printed.ok, c.ok) << c.what << ": " << printed.message;
        EXPECT_EQ(printed.message, c.message) << c.what;
        if (c.ok) {
            EXPECT_EQ(read_all(d.output), model.pdf_bytes) << c.what;
        }
        // A failure leaves View/Print open for the next navigation to close.
        EXPECT_EQ(d.view_print->window() == nullptr, c.ok) << c.what;
    }
}

TEST(ViewPrintPdf, ABusinessReturnHasNoForm1040AndItsViewPrintIsClosedLater) {
    PrintDesk d({.tree_items = {"Form 1120-S", "Schedule K-1"}});
    const auto printed = d.print();
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(printed.message, vp::MSG_NO_FORM_1040);
    EXPECT_EQ(d.view_print->log().prints, 0);
    ASSERT_NE(d.view_print->window(), nullptr);
    const auto menu = d.s.element(d.s.drake.menu());
    EXPECT_TRUE(drake::return_lifecycle::close_view_print_if_open(d.ctx, menu));
    EXPECT_EQ(d.view_print->window(), nullptr);
    const auto mark = d.s.desktop->recorder().size();
    EXPECT_FALSE(drake::return_lifecycle::close_view_print_if_open(d.ctx, menu));
    EXPECT_EQ(d.events_of(Kind::Invoke, mark), 0);
}

// A View/Print the preparer opened (Ctrl+V in a field) is printed from as it is, and closed at the end.
TEST(ViewPrintPdf, AnOpenViewPrintIsReusedAndClosed) {
    PrintDesk d;
    ASSERT_NE(d.view_print->open(), nullptr);
    const auto printed = d.print();
    ASSERT_TRUE(printed.ok) << printed.message;
    EXPECT_EQ(d.view_print->log().opened, 1);
    EXPECT_EQ(d.view_print->log().closed, 1);
    EXPECT_EQ(d.view_print->window(), nullptr);
}

// A box that keeps what its value pattern sets gets nothing more; one that puts its own suggestion
// back gets the path by WM_SETTEXT to its own window. Neither is typed into, and the preparer's
// clipboard, every format of it, is never touched.
TEST(ViewPrintPdf, TheSaveBoxGetsThePathByMessageOnlyWhenItWillNotHoldIt) {
    const sim::Desktop::ClipboardFormats preparers = {
        {w::CF_UNICODETEXT, {'m', 0, 'i', 0, 'n', 0, 'e', 0, 0, 0}},
        {0xC123, {0x01, 0x02, 0x03}},
    };
    for (const auto box : {dt::SaveBox::Sticks, dt::SaveBox::Differs}) {
        const bool differs = box == dt::SaveBox::Differs;
        auto model = individual_return();
        model.save_box = box;
        PrintDesk d(model);
        d.s.desktop->set_clipboard_formats(preparers);
        const auto printed = d.print();
        ASSERT_TRUE(printed.ok) << printed.message;
        EXPECT_EQ(d.view_print->log().saved_paths, std::vector<std::filesystem::path>{d.output}) << differs;
        EXPECT_EQ(d.texts_set(), differs ? std::vector<std::string>{d.output.string()} : std::vector<std::string>{})
            << differs;
        EXPECT_EQ(d.events_of(Kind::RealInput), 0) << differs;
        EXPECT_EQ(d.events_of(Kind::ClipboardWrite), 0) << differs;
        EXPECT_EQ(d.s.desktop->clipboard_formats(), preparers) << differs;
    }
}

// Another program took the foreground when the Save dialog opened and Windows will not hand it back:
// the box still gets the path, by a message to its own window, and no key goes to the preparer's
// other window.
TEST(ViewPrintPdf, ASaveDialogThatLostTheForegroundIsFilledByMessageAndGetsNoKeys) {
    auto model = individual_return();
    model.save_box = dt::SaveBox::Differs;
    model.foreground_stolen_at_save = true;
    PrintDesk d(model);
    d.s.desktop->set_faults({.foreground_refused = true});
    d.s.desktop->set_clipboard_formats({{w::CF_UNICODETEXT, {'x', 0, 0, 0}}});
    const auto printed = d.print();
    ASSERT_TRUE(printed.ok) << printed.message;
    EXPECT_EQ(d.texts_set(), std::vector<std::string>{d.output.string()});
    EXPECT_EQ(d.events_of(Kind::RealInput), 0);
    EXPECT_EQ(d.events_of(Kind::ClipboardWrite), 0);
    EXPECT_EQ(d.view_print->log().saved_paths, std::vector<std::filesystem::path>{d.output});
}

// Drake's printer list is a drop-down list, which takes no text: the PDF printer is chosen by selecting
// its item, whichever printer the dialog opened on.
TEST(ViewPrintPdf, ThePdfPrinterIsChosenByItsListItem) {
    for (const std::string opened_on : {"HP LaserJet 400", "Microsoft XPS Document Writer", dt::PDF_PRINTER}) {
        auto model = individual_return();
        model.printer = opened_on;
        PrintDesk d(model);
        const auto printed = d.print();
        ASSERT_TRUE(printed.ok) << opened_on << ": " << printed.message;
        EXPECT_EQ(d.view_print->log().printed_with, dt::PDF_PRINTER) << opened_on;
        int printer_selected = 0;
        for (const auto& event : d.s.desktop->recorder().events())
            printer_selected += event.kind == Kind::Select && event.text == dt::PDF_PRINTER;
        EXPECT_EQ(printer_selected, opened_on == dt::PDF_PRINTER ? 0 : 1) << opened_on;
    }
}

// A list without the PDF printer (it is not installed) prints nowhere: no Save dialog comes, and the
// print fails with the sentence for that step instead of a file from another printer.
TEST(ViewPrintPdf, WithoutThePdfPrinterInTheListNoSaveDialogComes) {
    auto model = individual_return();
    model.printers = {"HP LaserJet 400"};
    PrintDesk d(model);
    const auto printed = d.print();
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(printed.message, vp::MSG_NO_SAVE_DIALOG);
    EXPECT_EQ(d.view_print->log().printed_with, "HP LaserJet 400");
    EXPECT_FALSE(std::filesystem::exists(d.output));
}

}  // namespace
