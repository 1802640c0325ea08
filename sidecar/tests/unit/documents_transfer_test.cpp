// Bringing a client's portal files into Client Files on the simulated Drake Documents: the year
// rules, file names and Drake's renames, the breadcrumb-confirmed moves, the copy gestures with the
// preparer's clipboard put back, the folder walk with its caps, and the whole client sync.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include "lumenook_desktop/automation/drake/documents/adapter.hpp"
#include "lumenook_desktop/automation/drake/documents/keys.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/selection.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/tabs.hpp"
#include "lumenook_desktop/automation/drake/documents/sync_result.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/copying.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/naming.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/navigate.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/paths.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/scope.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/to_copy.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/walk.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "simulated_drake.hpp"
#include "simulator/drake_documents/drake_documents.hpp"
#include "simulator/rooted_fs.hpp"

namespace {

namespace drake = lumenook_desktop::automation::drake;
namespace docs = lumenook_desktop::automation::drake::documents;
namespace roster = lumenook_desktop::automation::drake::documents::roster;
namespace transfer = lumenook_desktop::automation::drake::documents::transfer;
namespace contracts = lumenook_desktop::contracts;
namespace sim = lumenook::simulator;
namespace dd = lumenook::simulator::drake_documents;
namespace w = platform::win32;
using Segments = std::vector<std::string>;

constexpr const char* kClient = "Smith, John (1234)";
constexpr const char* kFolder = "C:\\Clients\\Smith";

dd::PortalEntry file(std::string name) { return {.name = std::move(name)}; }
dd::PortalEntry folder(std::string name, std::vector<dd::PortalEntry> children = {}) {
    return {.name = std::move(name), .folder = true, .children = std::move(children)};
}

// Drake Tax and Drake Documents on a virtual clock, the client's Client Files folder on a private
// root holding `on_disk` (so the pane lists them), and the client's portal.
struct PortalDesk {
    sidecar_test::SteppedDrake s;
    lumenook::testing::TempFolder folder{"lumenook_transfer"};  // goes after the file system on it
    std::filesystem::path root = folder.path();
    std::shared_ptr<sim::RootedFileSystem> fs;
    dd::DrakeDocuments documents;

    static dd::Settings settings(std::vector<dd::PortalEntry> portal, const std::function<void(dd::Settings&)>& tweak) {
        dd::Settings out{.clients = {kClient}};
        out.portal_files[kClient] = std::move(portal);
        out.client_folders[kClient] = kFolder;
        if (tweak) tweak(out);
        return out;
    }

    explicit PortalDesk(std::vector<dd::PortalEntry> portal, std::vector<std::string> on_disk = {"Engagement Letter.pdf"},
                        const std::function<void(dd::Settings&)>& tweak = {})
        : fs(std::make_shared<sim::RootedFileSystem>(root)),
          documents(s.desktop, settings(std::move(portal), tweak)) {
        for (const auto& name : on_disk) fs->write_file(platform::fs::join(kFolder, name), "before");
        documents.set_file_system(fs);
        s.drake.launch();
        documents.attach_launcher(s.drake.main_window());
        roster::forget_learned_tab_offsets();
    }
    drake::Element window() const { return s.element(documents.window()); }
    drake::Element grid() const { return *docs::find_by_aid(window(), transfer::FILE_GRID_AID); }
    // Drake Documents open on the client with the portal panel in "Documents to Preparer".
    void open_client() {
        documents.launch();
        ASSERT_EQ(roster::select_client(*s.seams, window(), kClient), "");
        ASSERT_EQ(transfer::open_documents_to_preparer(*s.seams, window()), "");
    }
    Segments crumbs() const { return transfer::read_breadcrumb_segments(window()).value_or(Segments{"<unknown>"}); }
    int position_of(const std::string& label) const {
        const auto rows = transfer::read_source_rows(grid());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].label == label) return static_cast<int>(i);
        return -1;
    }
    std::set<std::string> disk() const {
        std::set<std::string> names;
        for (const auto& entry : fs->list(kFolder).value_or(std::vector<platform::fs::Entry>{})) names.insert(entry.name);
        return names;
    }
    // Key downs of `vk` with Ctrl held (when asked), as the recorder saw them.
    int key_downs(int vk, bool with_ctrl = false) const {
        int n = 0;
        bool ctrl = false;
        for (const auto& e : s.desktop->recorder().events()) {
            if (e.kind != sim::Event::Kind::RealInput) continue;
            const bool down = e.msg == static_cast<w::UINT>(w::Input::Kind::KeyDown);
            if (static_cast<int>(e.wparam) == w::VK_CONTROL) ctrl = down;
            if (down && static_cast<int>(e.wparam) == vk && (!with_ctrl || ctrl)) ++n;
        }
        return n;
    }
    transfer::CopyOutcome copy_here(std::set<std::string> taken = {}) {
        return transfer::copy_pending_files(*s.seams, fs.get(), window(),
                                            {.snapshot = transfer::read_all_file_paths(window()), .taken_names = std::move(taken)});
    }
};

// The preparer's clipboard: two formats that must come back byte for byte.
const sim::Desktop::ClipboardFormats kPreparerClipboard{{w::CF_UNICODETEXT, {'h', 0, 'i', 0, 0, 0}}, {0xC200, {1, 2, 3}}};

std::vector<dd::PortalEntry> without(std::vector<dd::PortalEntry> entries, const std::string& name) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const dd::PortalEntry& e) { return e.name == name; }),
                  entries.end());
    for (auto& entry : entries) entry.children = without(std::move(entry.children), name);
    return entries;
}

struct RecordView {
    Segments path;
    std::string reason;
    int copied;
    friend bool operator==(const RecordView&, const RecordView&) = default;
};
std::vector<RecordView> view(const std::vector<transfer::FolderRecord>& records) {
    std::vector<RecordView> out;
    for (const auto& r : records) out.push_back({r.path, transfer::reason_text(r.reason), r.copied});
    return out;
}
void PrintTo(const RecordView& r, std::ostream* os) {
    *os << "{";
    for (const auto& p : r.path) *os << p << "/";
    *os << " " << r.reason << " " << r.copied << "}";
}

TEST(DocumentsTransferScope, FolderYearsAndSavedSegments) {
    struct YearCase {
        const char* label;
        std::optional<int> tax_year;
        std::optional<int> year;
        bool names_tax_year;
    };
    const YearCase years[] = {
        {"2025 W2s", 2025, 2025, true},       // a plural's single digit is no year
        {"2024-2025", 2025, std::nullopt, false},  // two seasons name neither
        {"Tax Year 23", 2025, 2023, false},
        {"2100 Main", 2025, std::nullopt, false},
        {"98", 2025, std::nullopt, false},    // 2098 lies outside the 10-year band
        {"98", 2005, std::nullopt, false},    // no century wrap
        {"25", 2025, 2025, true},
        {"23", std::nullopt, std::nullopt, false},
        {"2025", std::nullopt, 2025, false},  // no tax year names nothing as the tax year
        {"Scans 12345", 2025, std::nullopt, false},
    };
    for (const auto& c : years) {
        EXPECT_EQ(transfer::parse_folder_year(c.label, c.tax_year), c.year) << c.label;
        EXPECT_EQ(transfer::names_the_tax_year(c.label, c.tax_year), c.names_tax_year) << c.label;
    }

    struct SegmentCase {
        const char* segment;
        const char* label;
        bool matches;
    };
    const SegmentCase segments[] = {
        {"{year}", "2025", true}, {"{year}", "25", true}, {"{year}", "2025 Tax Docs", false},
        {"25", "2025", true},     {"2025", "25", true},   {" Personal ", "personal", true},
        {"Personal", "Personal 2", false},
    };
    for (const auto& c : segments)
        EXPECT_EQ(transfer::segment_matches(c.segment, c.label, 2025), c.matches) << c.segment << " / " << c.label;

    const auto nested = transfer::classify_base_folder("Personal", {"98", "2025", "Photos"}, 2025);
    EXPECT_EQ(nested.rule, transfer::BaseRule::nested_year_folder);
    EXPECT_EQ(nested.path, (Segments{"Personal", "2025"}));
    EXPECT_EQ(transfer::classify_base_folder("2024-2025", {"Misc"}, 2025).rule, transfer::BaseRule::none);

    // Coverage: a folder copied whole covers a saved path through it, written either way.
    const std::vector<transfer::Labels> copied_whole{{}, {"2025 W2s"}, {"Personal", "2025"}};
    EXPECT_TRUE(transfer::already_covered({"Personal", "{year}"}, copied_whole, 2025));
    EXPECT_TRUE(transfer::already_covered({"Personal", "2025", "Deep"}, copied_whole, 2025));
    EXPECT_FALSE(transfer::already_covered({"Personal"}, copied_whole, 2025));
    EXPECT_FALSE(transfer::already_covered({"Receipts"}, copied_whole, 2025));  // the loose files cover nothing
}

TEST(DocumentsTransferNaming, ExactNamesDecidePresenceAndRenamesAreRecognisedOnlyForThePaste) {
    struct Case {
        const char* landed;
        const char* pasted;
        bool rename;
    };
    const Case cases[] = {
        {"W-2 (1).pdf", "W-2.pdf", true},   {"w-2.PDF", "W-2.pdf", true},
        {"W-2 (2024).pdf", "W-2 (2023).pdf", false},
        {"W-2 (2023) (1).pdf", "W-2 (2023).pdf", true}, {"W-2 (1).pdf", "W-3.pdf", false},
        {"Notes (2)", "Notes", true},
    };
    for (const auto& c : cases) EXPECT_EQ(transfer::is_drake_rename_of(c.landed, c.pasted), c.rename) << c.landed;
    EXPECT_EQ(transfer::normalise_file_name(" W-2 (3).PDF "), "w-2.pdf");
    EXPECT_EQ(transfer::normalise_file_name("a (1) (2).tar"), "a.tar");

    // On disk "W-2 (2023).pdf": the 2024 form is another document; a name another folder gave collides.
    const std::vector<transfer::SourceRow> rows{
        transfer::parse_source_row("W-2 (2024).pdf;PDF File;1 KB"), transfer::parse_source_row("w-2 (2023).PDF;PDF File"),
        transfer::parse_source_row("Scans;Folder"), transfer::parse_source_row(";PDF File"),
        transfer::parse_source_row("1099.pdf;PDF File"), transfer::parse_source_row("Letter.pdf;PDF File")};
    const auto pending = transfer::pending_rows(rows, {"C:\\Clients\\Smith\\W-2 (2023).pdf", "C:\\Clients\\Smith\\Letter.pdf"},
                                                {"letter.pdf"});
    EXPECT_EQ(pending.positions, (std::vector<int>{0, 4, 5}));
    EXPECT_EQ(pending.collisions, (std::vector<int>{5}));
    EXPECT_EQ(pending.skipped_already_present, 1);
}

TEST(DocumentsTransferPending, APaneEntryMissingFromAnExistingFolderIsPendingAgainWhileAnUnreachableFolderIsTrusted) {
    const lumenook::testing::TempFolder folder("lumenook_transfer");
    sim::RootedFileSystem fs(folder.path());
    fs.write_file("C:\\Clients\\Smith\\Kept.pdf", "x");
    const auto kept = transfer::reconcile_with_disk(
        {"C:\\Clients\\Smith\\Kept.pdf", "C:\\Clients\\Smith\\Gone.pdf", "D:\\Offline\\Trusted.pdf", "Bare.pdf"}, &fs);
    EXPECT_EQ(kept, (std::vector<std::string>{"Bare.pdf", "C:\\Clients\\Smith\\Kept.pdf", "D:\\Offline\\Trusted.pdf"}));
}

TEST(DocumentsNavigation, MovesAreConfirmedByTheBreadcrumbAnEmptyFolderToo) {
    PortalDesk d({file("Loose.pdf"), folder("2025", {folder("Empty"), folder("2025"), file("W-2.pdf")}), folder("Other")});
    d.open_client();
    const Segments top{kClient, "Documents to Preparer"};
    EXPECT_EQ(d.crumbs(), top);
    // Already inside: opening again is free.
    const auto invokes = d.s.desktop->recorder().size();
    EXPECT_EQ(transfer::open_documents_to_preparer(*d.s.seams, d.window()), "");
    EXPECT_EQ(d.s.desktop->recorder().size(), invokes);

    auto move = transfer::descend_into_row(*d.s.seams, d.window(), d.grid(), d.position_of("2025"), "2025");
    ASSERT_EQ(move.failure, "");
    EXPECT_EQ(d.crumbs(), (Segments{kClient, "Documents to Preparer", "2025"}));
    move = transfer::descend_into_row(*d.s.seams, d.window(), *move.grid, d.position_of("Empty"), "Empty");
    ASSERT_EQ(move.failure, "");
    EXPECT_EQ(d.crumbs(), (Segments{kClient, "Documents to Preparer", "2025", "Empty"}));
    EXPECT_TRUE(docs::grid_rows(*move.grid).empty());

    move = transfer::ascend(*d.s.seams, d.window(), *move.grid);
    ASSERT_EQ(move.failure, "");
    EXPECT_EQ(d.crumbs(), (Segments{kClient, "Documents to Preparer", "2025"}));
    // A file row: Space does nothing and the breadcrumb never confirms.
    move = transfer::descend_into_row(*d.s.seams, d.window(), *move.grid, d.position_of("W-2.pdf"), "W-2.pdf");
    EXPECT_EQ(move.failure, "the folder 'W-2.pdf' was opened but the folder path never confirmed it");
    move = transfer::descend_into_row(*d.s.seams, d.window(), d.grid(), d.position_of("2025"), "2025");
    ASSERT_EQ(move.failure, "");
    move = transfer::return_to(*d.s.seams, d.window(), top, *move.grid);
    ASSERT_EQ(move.failure, "");
    EXPECT_EQ(d.crumbs(), top);

    // A level never reached costs 7 presses; going up at the client's root answers at once.
    const int alt_left_before = d.key_downs(w::VK_LEFT);
    move = transfer::return_to(*d.s.seams, d.window(), {kClient, "Nowhere"}, *move.grid);
    EXPECT_EQ(move.failure, "the walk could not get back to the client's folder list");
    EXPECT_EQ(d.key_downs(w::VK_LEFT) - alt_left_before, transfer::RETURN_PRESSES);
    EXPECT_EQ(d.crumbs(), (Segments{kClient}));
}

TEST(DocumentsPortalCopy, EveryRowPendingGoesByOneCtrlAAndTheClipboardComesBack) {
    PortalDesk d({file("A.pdf"), file("B.pdf"), file("C.pdf"), file("D.pdf"), file("E.pdf")}, {"Older.pdf"});
    d.open_client();
    d.s.desktop->set_clipboard_formats(kPreparerClipboard);
    const auto outcome = d.copy_here();
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.copied, 5);
    EXPECT_EQ(outcome.remaining, 0);
    EXPECT_EQ(d.key_downs('A', true), 1);
    EXPECT_EQ(d.key_downs('C', true), 1);
    EXPECT_EQ(d.key_downs('V', true), 1);
    EXPECT_EQ(d.disk(), (std::set<std::string>{"A.pdf", "B.pdf", "C.pdf", "D.pdf", "E.pdf", "Older.pdf"}));
    EXPECT_EQ(outcome.landed_paths.front(), "C:\\Clients\\Smith\\A.pdf");
    EXPECT_EQ(d.s.desktop->clipboard_formats(), kPreparerClipboard);
}

TEST(DocumentsPortalCopy, PresentFilesSplitTheGesturesIntoBlocksAndTheBudgetLeavesTheRestWaiting) {
    PortalDesk d({file("A.pdf"), file("B.pdf"), file("C.pdf"), file("D.pdf"), file("E.pdf"), file("F.pdf")},
                 {"C.pdf", "D.pdf"});
    d.open_client();
    auto request = transfer::CopyRequest{.snapshot = transfer::read_all_file_paths(d.window()), .budget = 3};
    const auto outcome = transfer::copy_pending_files(*d.s.seams, d.fs.get(), d.window(), request);
    EXPECT_EQ(d.key_downs('A', true), 0);  // Ctrl+A would paste C and D a second time
    EXPECT_EQ(d.key_downs('C', true), 2);  // [0, 1] and [4]
    EXPECT_EQ(outcome.copied, 3);
    EXPECT_EQ(outcome.skipped_already_present, 2);
    EXPECT_EQ(outcome.remaining, 1);
    EXPECT_TRUE(outcome.budget_spent);
    EXPECT_EQ(outcome.error, transfer::budget_sentence(3, 1, 3));
    EXPECT_EQ(d.disk(), (std::set<std::string>{"A.pdf", "B.pdf", "C.pdf", "D.pdf", "E.pdf"}));

    request.budget = 0;
    const auto spent = transfer::copy_pending_files(*d.s.seams, d.fs.get(), d.window(), request);
    EXPECT_EQ(spent.copied, 0);
    EXPECT_EQ(spent.error,
              "Copied 0 file(s), but 4 more are still waiting \u2014 this sync stops at 200 files per client (0 left when this "
              "folder was reached). Run the sync again to continue.");
}

TEST(DocumentsPortalCopy, ARefusalIsOnlyADialogThatAppearedAfterTheCopyAndNothingIsPasted) {
    PortalDesk d({file("A.pdf"), file("B.pdf")}, {"Older.pdf"},
                 [](dd::Settings& s) { s.copy_refusal = "Please select a file first."; });
    d.open_client();
    // A reminder the preparer left open inside the window stays untouched.
    sim::NodePtr reminder;
    {
        std::lock_guard lock(d.s.desktop->mutex());
        reminder = d.s.desktop->add(d.documents.window(), {.name = "Reminder", .control_type = "Window", .is_window = true,
                                                           .rect = {150, 150, 300, 250}});
        d.s.desktop->add(reminder, {.name = "Call the client back", .control_type = "Text"});
        d.s.desktop->add(reminder, {.name = "OK", .control_type = "Button", .on_invoke = [](sim::Node&) { FAIL(); }});
    }
    d.s.desktop->set_clipboard_formats(kPreparerClipboard);
    const auto outcome = d.copy_here();
    EXPECT_EQ(outcome.error, "Drake refused the copy \u2014 Please select a file first.");
    EXPECT_EQ(outcome.copied, 0);
    EXPECT_EQ(outcome.remaining, 2);
    EXPECT_EQ(d.key_downs('V', true), 0);
    EXPECT_FALSE(reminder->dead);
    EXPECT_EQ(d.s.desktop->find([](const sim::Node& n) { return n.name == "Please select a file first."; }), nullptr);
    EXPECT_EQ(d.disk(), (std::set<std::string>{"Older.pdf"}));
    EXPECT_EQ(d.s.desktop->clipboard_formats(), kPreparerClipboard);
}

TEST(DocumentsPortalCopy, AGridThatCannotTakeTheKeyboardStopsTheGestureBeforeAnyKey) {
    PortalDesk d({file("A.pdf")}, {"Older.pdf"});
    d.open_client();
    d.s.node(d.grid())->enabled = false;
    const auto outcome = d.copy_here();
    EXPECT_EQ(outcome.error, "the portal file list could not be focused to select its rows");
    EXPECT_EQ(d.key_downs('A', true) + d.key_downs('C', true), 0);
}

TEST(DocumentsPortalCopy, AnEmptyPaneLearnsTheFolderByReloadingOnce) {
    // The pane reloads only when the selection moves away and back: a second client to move to.
    PortalDesk d({file("A.pdf"), file("B.pdf")}, {}, [](dd::Settings& s) { s.clients.push_back("Doe, Jane (9876)"); });
    d.open_client();
    int reloads = 0;
    const auto outcome = transfer::copy_pending_files(
        *d.s.seams, d.fs.get(), d.window(),
        {.reselect = [&] {
            ++reloads;
            return roster::refresh_client_selection(*d.s.seams, d.window(), kClient);
        }});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.copied, 2);
    EXPECT_EQ(reloads, 1);
}

TEST(DocumentsWalk, ThePortalFixtureFor2025) {
    PortalDesk d(dd::portal_fixture());
    d.open_client();
    const auto outcome = transfer::walk_and_copy(*d.s.seams, d.fs.get(), d.window(),
                                                 {.snapshot = transfer::read_all_file_paths(d.window()), .tax_year = 2025});
    const std::string w2s = "2025 W2s";
    std::vector<RecordView> expected{
        {{}, "documents-to-preparer", 2},
        {{w2s}, "year-folder", 2},
        {{w2s, "Level2"}, "descendant", 1},
        {{w2s, "Level2", "Level3"}, "descendant", 1},
        {{w2s, "Level2", "Level3", "Level4"}, "descendant", 1},
        {{w2s, "Level2", "Level3", "Level4", "Level5"}, "descendant", 1},
        {{w2s, "Level2", "Level3", "Level4", "Level5", "Level6"}, "depth-cap", 0},
        {{"2024-2025"}, "no-rule-matched", 0},
        {{"Tax Year 23"}, "other-year-folder", 0},
        {{"2100 Main"}, "no-rule-matched", 0},
        {{"Personal", "2025"}, "nested-year-folder", 2},
    };
    for (int year = 2000; year <= 2024; ++year) expected.push_back({{std::to_string(year) + " Returns"}, "other-year-folder", 0});
    EXPECT_EQ(view(outcome.folders), expected);
    EXPECT_EQ(outcome.error, transfer::MSG_DEPTH_CAP);
    EXPECT_EQ(outcome.copied, 10);
    EXPECT_EQ(outcome.skipped_already_present, 1);
    EXPECT_EQ(outcome.collisions, (std::vector<std::string>{"w-2.pdf"}));
    // Folders opened: 2025 W2s, Level2 to Level5, 2024-2025, 2100 Main, Personal, Personal\2025.
    EXPECT_EQ(d.key_downs(w::VK_SPACE), 9);
    EXPECT_EQ(d.disk(), (std::set<std::string>{"1099-INT.pdf", "1098 Mortgage.pdf", "Daycare.pdf", "Engagement Letter.pdf",
                                               "Level2 Scan.pdf", "Level3 Scan.pdf", "Level4 Scan.pdf", "Level5 Scan.pdf",
                                               "W-2 (1).pdf", "W-2 Employer A.pdf", "W-2.pdf"}));
    EXPECT_EQ(outcome.landed_paths.size(), 10u);
}

TEST(DocumentsWalk, AReloadInAFolderRetracesItsPathAndALostPathStopsTheSync) {
    // The client's folder is empty, so the pane names no destination until it is reloaded, and the
    // reload takes the portal panel back to the client's root.
    const std::vector<dd::PortalEntry> portal{folder("2025 W2s", {folder("Employers", {file("W-2 Acme.pdf")})})};
    const auto second_client = [](dd::Settings& s) { s.clients.push_back("Doe, Jane (9876)"); };
    {
        PortalDesk d(portal, {}, second_client);
        d.open_client();
        int reloads = 0;
        const auto outcome = transfer::walk_and_copy(
            *d.s.seams, d.fs.get(), d.window(),
            {.snapshot = transfer::read_all_file_paths(d.window()), .tax_year = 2025, .reselect = [&] {
                 ++reloads;
                 return roster::refresh_client_selection(*d.s.seams, d.window(), kClient);
             }});
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(reloads, 1);
        EXPECT_EQ(outcome.copied, 1);
        EXPECT_EQ(d.disk(), (std::set<std::string>{"W-2 Acme.pdf"}));
        // Space opened 2025 W2s and Employers, then, after the reload, both again on the way back.
        EXPECT_EQ(d.key_downs(w::VK_SPACE), 4);
        EXPECT_EQ(view(outcome.folders), (std::vector<RecordView>{{{}, "documents-to-preparer", 0},
                                                                  {{"2025 W2s"}, "year-folder", 0},
                                                                  {{"2025 W2s", "Employers"}, "descendant", 1}}));
    }
    {
        // The reload lands on another client, whose portal lacks the folder: the place cannot be
        // restored, so the sync stops with the reason instead of copying into the wrong place.
        PortalDesk d(portal, {}, [](dd::Settings& s) {
            s.clients.push_back("Doe, Jane (9876)");
            s.portal_files["Doe, Jane (9876)"] = {};
        });
        d.open_client();
        const auto outcome = transfer::walk_and_copy(
            *d.s.seams, d.fs.get(), d.window(),
            {.snapshot = transfer::read_all_file_paths(d.window()), .tax_year = 2025,
             .reselect = [&] { return roster::select_client(*d.s.seams, d.window(), "Doe, Jane (9876)"); }});
        const std::string lost = "The sync lost this client's folder list while it was reading it, so it stopped \u2014 the folder ";
        EXPECT_EQ(outcome.error.rfind(lost, 0), 0u) << outcome.error;
        EXPECT_NE(outcome.error.find("2025 W2s"), std::string::npos) << outcome.error;
        EXPECT_TRUE(outcome.error.ends_with(" was no longer listed. Try importing this client again.")) << outcome.error;
    }
}

TEST(DocumentsWalk, TheFortyFirstFolderToOpenIsFolderCap) {
    // Letters, not numbers: a second number near the year would make the name name no year.
    const auto box = [](int i) { return "2025 Box " + std::string{static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26)}; };
    std::vector<dd::PortalEntry> portal{folder("2019 Old"), folder("2020 Old")};  // declined: not counted
    for (int i = 1; i <= 41; ++i) portal.push_back(folder(box(i)));
    PortalDesk d(portal);
    d.open_client();
    const auto outcome = transfer::walk_and_copy(*d.s.seams, d.fs.get(), d.window(),
                                                 {.snapshot = transfer::read_all_file_paths(d.window()), .tax_year = 2025});
    ASSERT_EQ(outcome.folders.size(), 1u + 2u + 41u);
    EXPECT_EQ(view({outcome.folders.back()}), (std::vector<RecordView>{{{box(41)}, "folder-cap", 0}}));
    EXPECT_EQ(transfer::reason_text(outcome.folders[42].reason), std::string("year-folder"));
    EXPECT_EQ(outcome.error, transfer::MSG_FOLDER_CAP);
    EXPECT_EQ(d.key_downs(w::VK_SPACE), 40);
}

TEST(DocumentsSyncResult, SentencesForCopiedSkippedAndColliding) {
    const auto message = [](int copied, int skipped, std::vector<std::string> collisions) {
        return docs::sync_result::build({.copied = copied, .skipped_already_present = skipped, .collisions = collisions}, {},
                                        std::nullopt)
            .message;
    };
    EXPECT_EQ(message(0, 0, {}), "Synced 0 file(s).");
    EXPECT_EQ(message(0, 5, {}), "Already up to date \u2014 5 file(s) were already in Client Files.");
    EXPECT_EQ(message(3, 5, {"w-2.pdf"}),
              "Synced 3 file(s). 1 file name(s) arrived from more than one folder, so Drake kept both copies under slightly "
              "different names.");
    const auto failed = docs::sync_result::build({.copied = 1, .remaining = 4, .error = "stopped"}, {"C:\\a.pdf"}, std::nullopt);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.remaining, 4);
    EXPECT_EQ(failed.file_paths, (std::vector<std::string>{"C:\\a.pdf"}));
    EXPECT_EQ(docs::sync_result::build({.remaining = 4}, {}, std::nullopt).remaining, 0);
}

TEST(DocumentsSync, SyncClientFor2025CopiesTheYearsFoldersWithDrakesRenamesAndLeavesTheClipboard) {
    PortalDesk d(without(dd::portal_fixture(), "Level6"));
    d.s.desktop->set_clipboard_formats(kPreparerClipboard);
    docs::DrakeDocumentsAdapter adapter(d.s.seams, d.fs);
    contracts::DocumentsSyncRequest request;
    request.match_key = kClient;
    request.tax_year = 2025;
    const auto sync = adapter.sync_client(request);
    EXPECT_TRUE(sync.success) << sync.message;
    EXPECT_EQ(sync.message,
              "Synced 10 file(s). 1 file name(s) arrived from more than one folder, so Drake kept both copies under slightly "
              "different names.");
    EXPECT_EQ(sync.cabinet, "working");
    EXPECT_EQ(sync.skipped_already_present, 1);
    EXPECT_EQ(sync.remaining, 0);
    std::vector<std::pair<Segments, std::string>> visited;
    for (const auto& f : sync.folders_visited) visited.emplace_back(f.path, f.reason);
    ASSERT_GE(visited.size(), 10u);
    EXPECT_EQ(visited[0], (std::pair<Segments, std::string>{{}, "documents-to-preparer"}));
    EXPECT_EQ(visited[1], (std::pair<Segments, std::string>{{"2025 W2s"}, "year-folder"}));
    EXPECT_EQ(visited[6], (std::pair<Segments, std::string>{{"2024-2025"}, "no-rule-matched"}));
    EXPECT_EQ(visited[7], (std::pair<Segments, std::string>{{"Tax Year 23"}, "other-year-folder"}));
    EXPECT_FALSE(sync.folders_visited[7].in_scope);
    EXPECT_EQ(visited[9], (std::pair<Segments, std::string>{{"Personal", "2025"}, "nested-year-folder"}));
    EXPECT_EQ(sync.file_paths.size(), 10u);
    EXPECT_TRUE(std::count(sync.file_paths.begin(), sync.file_paths.end(), "C:\\Clients\\Smith\\W-2 (1).pdf"));
    EXPECT_TRUE(d.disk().contains("W-2 (1).pdf"));
    EXPECT_TRUE(d.disk().contains("Daycare.pdf"));
    EXPECT_FALSE(d.disk().contains("2023 Return.pdf"));
    EXPECT_EQ(d.s.desktop->clipboard_formats(), kPreparerClipboard);
}

// Every client selection leaves undrawn copies of the portal file grid ahead of the drawn one, each
// listing what the grid listed then and answering the selection keys as if it were live. Syncs of two
// clients in turn, and of the first again, open, select, descend and copy in the drawn grid only.
TEST(DocumentsSync, AfterManyClientSelectionsOnlyTheDrawnFileGridIsActedOn) {
    constexpr const char* kDoe = "Doe, Jane (9876)";
    constexpr const char* kDoeFolder = "C:\\Clients\\Doe";
    PortalDesk d({file("1099-INT.pdf"), folder("2025 W2s", {file("W-2 Employer A.pdf")})}, {"Engagement Letter.pdf"},
                 [&](dd::Settings& s) {
                     s.stale_copies_per_selection = 2;
                     s.clients.push_back(kDoe);
                     s.portal_files[kDoe] = {file("Doe 1098.pdf"), folder("2025", {file("Doe W-2.pdf")})};
                     s.client_folders[kDoe] = kDoeFolder;
                 });
    d.fs->write_file(platform::fs::join(kDoeFolder, "Notes.pdf"), "before");
    docs::DrakeDocumentsAdapter adapter(d.s.seams, d.fs);
    const auto sync = [&](const std::string& client) {
        contracts::DocumentsSyncRequest request;
        request.match_key = client;
        request.tax_year = 2025;
        return adapter.sync_client(request);
    };
    const auto smith = sync(kClient);
    EXPECT_TRUE(smith.success) << smith.message;
    EXPECT_EQ(d.disk(), (std::set<std::string>{"1099-INT.pdf", "Engagement Letter.pdf", "W-2 Employer A.pdf"}));

    const auto doe = sync(kDoe);
    EXPECT_TRUE(doe.success) << doe.message;
    std::set<std::string> doe_disk;
    for (const auto& entry : d.fs->list(kDoeFolder).value_or(std::vector<platform::fs::Entry>{})) doe_disk.insert(entry.name);
    EXPECT_EQ(doe_disk, (std::set<std::string>{"Doe 1098.pdf", "Doe W-2.pdf", "Notes.pdf"}));

    const auto again = sync(kClient);
    EXPECT_TRUE(again.success) << again.message;
    EXPECT_EQ(again.skipped_already_present, 2);
    EXPECT_EQ(d.disk().size(), 3u);
    // The copies were there to be picked: two for each of the selections, ahead of the drawn grid.
    const auto grids = docs::find_all_by_aid(d.window(), transfer::FILE_GRID_AID);
    EXPECT_GE(grids.size(), 7u);
    EXPECT_TRUE(d.s.node(grids.front())->no_clickable_point);
}

TEST(DocumentsSync, TwoHundredAndOnePendingFilesFailTheSyncWithWhatLandedAndTheRemainingCount) {
    std::vector<dd::PortalEntry> portal;
    for (int i = 0; i < 201; ++i) portal.push_back(file("Scan " + std::to_string(1000 + i) + ".pdf"));
    PortalDesk d(portal);
    docs::DrakeDocumentsAdapter adapter(d.s.seams, d.fs);
    contracts::DocumentsSyncRequest request;
    request.match_key = kClient;
    request.tax_year = 2025;
    const auto sync = adapter.sync_client(request);
    EXPECT_FALSE(sync.success);
    EXPECT_GE(sync.remaining, 1);
    EXPECT_EQ(sync.message, transfer::budget_sentence(200, 1, 200));
    EXPECT_EQ(sync.file_paths.size(), 200u);
    EXPECT_EQ(d.disk().size(), 201u);  // 200 landed beside the file that was there
}

}  // namespace
