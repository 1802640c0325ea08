// Drake Documents' window, cabinet and client selection on the simulated Drake Documents: launch
// from Drake Tax, the notice, the tab repair by geometry, client and archive selection, and the
// lookups that tell the rendered copy from stale ones.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumenook_desktop/automation/drake/documents/adapter.hpp"
#include "lumenook_desktop/automation/drake/documents/connection.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/cabinet.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/selection.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/tabs.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "simulated_drake.hpp"
#include "simulator/drake_documents/drake_documents.hpp"

namespace {

namespace drake = lumenook_desktop::automation::drake;
namespace docs = lumenook_desktop::automation::drake::documents;
namespace roster = lumenook_desktop::automation::drake::documents::roster;
namespace sim = lumenook::simulator;
namespace dd = lumenook::simulator::drake_documents;
namespace uia = platform::uia;

struct DocumentsDesk {
    sidecar_test::SteppedDrake s;
    dd::DrakeDocuments documents;

    explicit DocumentsDesk(dd::Settings settings) : documents(s.desktop, std::move(settings)) {
        s.drake.launch();
        documents.attach_launcher(s.drake.main_window());
        roster::forget_learned_tab_offsets();
    }
    drake::Element window() const { return s.element(documents.window()); }
    int events(sim::Event::Kind kind, const std::string& target = {}) const {
        int n = 0;
        for (const auto& e : s.desktop->recorder().events())
            if (e.kind == kind && (target.empty() || e.target == target)) ++n;
        return n;
    }
    std::vector<int> tab_clicks_x() const {
        std::vector<int> xs;
        for (const auto& e : s.desktop->recorder().events())
            if (e.kind == sim::Event::Kind::PostMessage && e.msg == platform::win32::WM_LBUTTONUP)
                xs.push_back(static_cast<int>(e.lparam & 0xFFFF));
        return xs;
    }
};

dd::Settings cabinet_settings(std::vector<std::string> names) { return dd::Settings{.clients = std::move(names)}; }

TEST(DocumentsWindow, LaunchesFromDrakeTaxAndAPressThatLaunchedDespiteItsErrorIsNotRepeated) {
    auto settings = cabinet_settings({"Smith, John (1234)"});
    settings.launch_raises = true;
    DocumentsDesk d(settings);
    const auto opened = docs::ensure_drake_documents_open(*d.s.seams);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(d.s.node(opened.window), d.documents.window());
    EXPECT_EQ(d.documents.launches(), 1);
    EXPECT_EQ(d.events(sim::Event::Kind::Invoke, docs::LAUNCH_BUTTON_AID), 1);
}

TEST(DocumentsWindow, LaunchFailures) {
    {  // Drake Tax without the launch button: fails at once.
        DocumentsDesk d(cabinet_settings({}));
        d.s.desktop->remove(d.s.desktop->find_by_auto_id(docs::LAUNCH_BUTTON_AID));
        const auto opened = docs::ensure_drake_documents_open(*d.s.seams);
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.error, "Could not find the Drake Tax toolbar button to launch Drake Documents (MainWindow_ButtonToolsDocs).");
    }
    {  // A press that raises and never launches: three presses, then the sentence.
        DocumentsDesk d(cabinet_settings({}));
        auto button = d.s.desktop->find_by_auto_id(docs::LAUNCH_BUTTON_AID);
        button->invoke_fails = true;
        const auto opened = docs::ensure_drake_documents_open(*d.s.seams);
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.error,
                  "Could not open Drake Documents from Drake Tax. Make sure Drake Tax is open and not minimized, then try again.");
    }
    {  // A window titled otherwise is not Drake Documents.
        DocumentsDesk d(cabinet_settings({}));
        d.s.desktop->add(nullptr, {.name = "Drake Documents 2024", .control_type = "Window", .is_window = true});
        EXPECT_FALSE(docs::connect_to_drake_documents(*d.s.seams, 1.0).ok);
    }
}

TEST(DocumentsWindow, ASlowCloseWaitsAndAWindowThatNeverClosesFailsTheCloseButNotTheRestart) {
    auto settings = cabinet_settings({"Smith, John (1234)"});
    settings.close_delay = std::chrono::seconds(4);
    DocumentsDesk slow(settings);
    slow.documents.launch();
    EXPECT_TRUE(docs::close_drake_documents(*slow.s.seams, slow.window()));
    EXPECT_FALSE(slow.documents.running());

    settings.close_ignored = true;
    DocumentsDesk stuck(settings);
    auto old = stuck.documents.launch();
    EXPECT_FALSE(docs::close_drake_documents(*stuck.s.seams, stuck.window()));
    const auto restarted = docs::restart_drake_documents(*stuck.s.seams);
    EXPECT_TRUE(restarted.ok);
    EXPECT_EQ(stuck.s.node(restarted.window), old);
    EXPECT_EQ(stuck.documents.launches(), 1);
}

TEST(DocumentsWindow, TheSignInShowsOnlyForAVisibleEnabledLoginButton) {
    struct Case {
        bool signed_in;
        bool hidden;
        bool disabled;
        bool expected;
    };
    for (const auto& c : std::vector<Case>{{false, false, false, true}, {true, false, false, false},
                                           {false, true, false, false}, {false, false, true, false}}) {
        auto settings = cabinet_settings({});
        settings.signed_in = c.signed_in;
        DocumentsDesk d(settings);
        d.documents.launch();
        auto button = d.s.desktop->find_by_auto_id(docs::LOGIN_BUTTON_AID);
        button->offscreen = c.hidden;
        button->enabled = !c.disabled;
        EXPECT_EQ(docs::portals_login_prompt_visible(d.window()), c.expected) << c.signed_in << c.hidden << c.disabled;
    }
}

// Client selections leave copies of the sign-in button that keep the text they had then: after the
// preparer signed in, only the drawn button says so.
TEST(DocumentsWindow, TheSignInIsReadFromTheDrawnButtonNotItsStaleCopies) {
    auto settings = cabinet_settings({"Smith, John (1234)", "Doe, Jane (9876)"});
    settings.signed_in = false;
    settings.stale_copies_per_selection = 2;
    DocumentsDesk d(settings);
    d.documents.launch();
    ASSERT_EQ(roster::select_client(*d.s.seams, d.window(), "Smith, John (1234)"), "");
    ASSERT_EQ(roster::select_client(*d.s.seams, d.window(), "Doe, Jane (9876)"), "");
    EXPECT_TRUE(docs::portals_login_prompt_visible(d.window()));
    const auto drawn = d.s.node(docs::find_live_by_aid(d.window(), docs::LOGIN_BUTTON_AID));
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(docs::find_all_by_aid(d.window(), docs::LOGIN_BUTTON_AID).size(), 5u);
    ASSERT_NE(d.s.node(docs::find_all_by_aid(d.window(), docs::LOGIN_BUTTON_AID).front()), drawn);
    drawn->name = "Logout";
    EXPECT_FALSE(docs::portals_login_prompt_visible(d.window()));
}

TEST(DocumentsRoster, PastTheNoticeTheSearchTabIsRepairedAndTheSecondRepairAtThatWidthHitsAtOnce) {
    auto settings = cabinet_settings({"Doe, Jane (9876)", "Smith, John (1234)"});
    settings.mismatch_notice = true;
    settings.search_tab = true;
    settings.working_tab_from = 0.3;
    settings.working_tab_to = 0.4;
    DocumentsDesk d(settings);
    const auto opened = docs::ensure_drake_documents_open(*d.s.seams);
    ASSERT_TRUE(opened.ok);
    EXPECT_TRUE(roster::dismiss_cabinet_mismatch(*d.s.seams, d.window(), roster::NOTICE_AFTER_LAUNCH_SECONDS));
    EXPECT_EQ(roster::read_cabinet(d.window()).cabinet, roster::Cabinet::unknown);

    const auto selection = roster::select_for_sync(*d.s.seams, d.window(), "Smith, John (1234)", {});
    EXPECT_EQ(selection.failure, "");
    EXPECT_EQ(selection.cabinet, roster::Cabinet::working);
    EXPECT_EQ(d.documents.selected(), "Smith, John (1234)");
    EXPECT_EQ(d.tab_clicks_x(), (std::vector<int>{60, 30, 105}));  // 20 %, 10 %, 35 % of 300 px

    // Drake remembers the tab: left on search again, the next launch is repaired with one click.
    ASSERT_TRUE(docs::close_drake_documents(*d.s.seams, d.window()));
    auto again = d.documents.settings();
    EXPECT_FALSE(again.search_tab);
    dd::DrakeDocuments relaunched(d.s.desktop, [&] { again.search_tab = true; again.mismatch_notice = false; return again; }());
    relaunched.launch();
    const auto before = d.tab_clicks_x().size();
    EXPECT_EQ(roster::select_client(*d.s.seams, d.s.element(relaunched.window()), "Smith, John (1234)"), "");
    const auto clicks = d.tab_clicks_x();
    EXPECT_EQ(std::vector<int>(clicks.begin() + static_cast<long>(before), clicks.end()), (std::vector<int>{105}));

    // Selecting again the same client reloads nothing: the reselect goes away and back.
    EXPECT_EQ(roster::refresh_client_selection(*d.s.seams, d.s.element(relaunched.window()), "Smith, John (1234)"), "");
    EXPECT_EQ(relaunched.selected(), "Smith, John (1234)");
}

TEST(DocumentsRoster, ClientSelectionFailures) {
    struct Case {
        std::vector<std::string> items;
        std::string key;
        std::string failure;
    };
    const std::vector<Case> cases{
        {{"Smith, John (1234) "}, "Smith, John (1234)", ""},
        {{"smith, john (1234)"}, "Smith, John (1234)",
         "Smith, John (1234) is not in the Working Cabinet tree. A client with no local Drake Tax return does not appear there "
         "and cannot be synced"},
        {{}, "Smith, John (1234)",
         "the Working Cabinet tree listed no clients at all \u2014 the tree pane is probably on a different cabinet tab"},
        {{"Smith, John (1234)", "Doe, Jane (9876)", "Smith, John (1234)"}, "Smith, John (1234)",
         "Smith, John (1234) appears more than once in the Working Cabinet tree"},
    };
    for (const auto& c : cases) {
        DocumentsDesk d(cabinet_settings(c.items));
        d.documents.launch();
        EXPECT_EQ(roster::select_client(*d.s.seams, d.window(), c.key), c.failure);
    }
    DocumentsDesk single(cabinet_settings({"Smith, John (1234)"}));
    single.documents.launch();
    EXPECT_EQ(roster::refresh_client_selection(*single.s.seams, single.window(), "Smith, John (1234)"),
              "the Working Cabinet lists no other client to select away to");
    const auto selection = roster::select_for_sync(*single.s.seams, single.window(), "Nobody, No (0000)", {});
    EXPECT_EQ(selection.failure.rfind("Drake Documents was showing the Working Cabinet: Nobody, No (0000) is not in", 0), 0u);
}

dd::Settings archive_settings() {
    dd::Settings settings;
    settings.archive = true;
    settings.archive_root = "C:\\DrakeArchive";
    settings.archive_folders = {
        {"Clients", {{"S", {{"Smith, John (1234)", {{"Tax", {{"2025"}, {"2024"}}}}}, {"Sims, Al (1111)"}}}}}};
    return settings;
}

TEST(DocumentsRoster, TheArchivePathIsWalkedByExpandingAndConfirmedByTheStatusBar) {
    DocumentsDesk d(archive_settings());
    d.documents.launch();
    const auto reading = roster::read_cabinet(d.window());
    EXPECT_EQ(reading.cabinet, roster::Cabinet::archive);
    EXPECT_EQ(reading.archive_root, "C:\\DrakeArchive");

    const std::vector<std::string> path{"clients", "S", "Smith, John (1234)", "TAX", "2025"};
    const auto selection = roster::select_for_sync(*d.s.seams, d.window(), "Smith, John (1234)", path);
    EXPECT_EQ(selection.failure, "");
    EXPECT_EQ(selection.cabinet, roster::Cabinet::archive);
    EXPECT_EQ(roster::selected_path(d.window()), "Clients\\S\\Smith, John (1234)\\Tax\\2025");
    EXPECT_GE(d.events(sim::Event::Kind::Expand), 4);
    EXPECT_EQ(selection.refresh(), "");

    EXPECT_EQ(roster::select_archive_folder(*d.s.seams, d.window(), {"Clients", "S", "Smith, John (1234)", "Tax", "2023"}),
              "the Archive Cabinet has no folder '2023' under Clients\\S\\Smith, John (1234)\\Tax. A folder made while Drake "
              "Documents was open appears only after it restarts");
    EXPECT_EQ(roster::select_for_sync(*d.s.seams, d.window(), "Smith, John (1234)", {}).failure,
              "Drake Documents is showing the Archive Cabinet, but no archive folder was prepared for this client. Run the "
              "import again");
}

TEST(DocumentsLookups, TheRenderedCopyIsFoundBehindStaleOnesAndNestedCopiesAreNotSearched) {
    DocumentsDesk d(cabinet_settings({}));
    auto window = d.documents.launch();
    for (int i = 0; i < 10; ++i)
        d.s.desktop->add(window, {.automation_id = "btnPortal", .control_type = "Button", .rect = {10, 10, 50, 30},
                                  .no_clickable_point = true});
    auto live = d.s.desktop->add(window, {.automation_id = "btnPortal", .control_type = "Button", .rect = {10, 10, 50, 30}});
    d.s.desktop->add(live, {.automation_id = "btnPortal", .control_type = "Button", .rect = {10, 10, 50, 30}});
    EXPECT_EQ(d.s.node(docs::find_live_by_aid(d.window(), "btnPortal")), live);
    EXPECT_EQ(docs::find_all_by_aid(d.window(), "btnPortal").size(), 11u);
    EXPECT_EQ(docs::find_all_by_aid(d.window(), "btnPortal", 1).size(), 1u);

    d.s.desktop->remove(live);
    const auto first = docs::find_live_by_aid(d.window(), "btnPortal");
    ASSERT_TRUE(first);
    EXPECT_TRUE(d.s.node(first)->no_clickable_point);
}

TEST(DocumentsAdapter, CloseSignInAndTheSelectionStepOfASync) {
    auto settings = cabinet_settings({"Smith, John (1234)"});
    settings.signed_in = false;
    DocumentsDesk d(settings);
    docs::DrakeDocumentsAdapter adapter(d.s.seams, nullptr);
    EXPECT_TRUE(adapter.preflight_check().ok);

    const auto closed = adapter.close_documents();
    EXPECT_TRUE(closed.success);
    EXPECT_FALSE(closed.was_open);
    EXPECT_EQ(closed.message, "Drake Documents was not open.");

    const auto sign_in = adapter.open_portals_sign_in();
    EXPECT_TRUE(sign_in.success);
    EXPECT_TRUE(sign_in.sign_in_visible);
    EXPECT_EQ(sign_in.message, "Drake Documents is open on the SecureFilePro sign-in.");

    lumenook_desktop::contracts::DocumentsSyncRequest request;
    request.match_key = "Doe, Jane (9876)";
    const auto sync = adapter.sync_client(request);
    EXPECT_FALSE(sync.success);
    EXPECT_EQ(sync.cabinet, "working");
    EXPECT_EQ(sync.message.rfind("Could not select Doe, Jane (9876) \u2014 Drake Documents was showing the Working Cabinet: ", 0), 0u);

    const auto closed_now = adapter.close_documents();
    EXPECT_TRUE(closed_now.was_open);
    EXPECT_EQ(closed_now.message, "Drake Documents closed.");
    EXPECT_FALSE(d.documents.running());
}

}  // namespace
