// The portal account list on the simulated Drake Documents: row parsing, the Client List read with
// its item-count check, and reading a grid's selection back from the legacy State bit.
#include <chrono>
#include <future>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lumenook_desktop/automation/drake/documents/accounts/opening.hpp"
#include "lumenook_desktop/automation/drake/documents/accounts/reading.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/parsing.hpp"
#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "simulated_drake.hpp"
#include "simulator/drake_documents/drake_documents.hpp"

namespace {

namespace drake = lumenook_desktop::automation::drake;
namespace docs = lumenook_desktop::automation::drake::documents;
namespace accounts = lumenook_desktop::automation::drake::documents::accounts;
namespace attach = lumenook_desktop::automation::drake::documents::attach;
namespace sim = lumenook::simulator;
namespace dd = lumenook::simulator::drake_documents;

std::vector<std::string> account_rows(int n) {
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back("Client " + std::to_string(i) + ";user" + std::to_string(i) + ";12;c@example.test;False;7");
    return rows;
}

// Drake Documents running with its Client List opened by the Person icon. The icon's press blocks
// until the list closes, so it runs on a thread of its own, joined once the list is gone.
struct ClientListDesk {
    sidecar_test::SimulatedDrake s;
    dd::DrakeDocuments documents;
    std::thread press;

    explicit ClientListDesk(dd::Settings settings) : documents(s.desktop, std::move(settings)) {
        documents.launch();
        const auto icon = docs::find_live_by_aid(s.element(documents.window()), accounts::PERSON_ICON_AID);
        if (!icon) return;
        press = std::thread([icon] { drake::focus_free::do_default_action(*icon); });
        for (int i = 0; i < 5000 && !documents.client_list(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ClientListDesk() {
        if (auto list = documents.client_list()) s.desktop->remove(list);
        if (press.joinable()) press.join();
    }
    drake::Element list() const { return s.element(documents.client_list()); }
    drake::Element grid() const { return *docs::find_by_aid(list(), accounts::ACCOUNT_GRID_AID); }
};

TEST(DocumentsAccountRows, ParseTheWholeRowValue) {
    struct Case {
        const char* value;
        bool parses;
        const char* name;
        long long kb;
        bool accessed;
    };
    const Case cases[] = {
        {"Smith, John;jsmith;1024;j@example.test;True;1;2", true, "Smith, John", 1024, true},
        {"Ann;ann; 12 ;a@example.test;  TRUE  ", true, "Ann", 12, true},
        {"Ann;ann;twelve;a@example.test;false", true, "Ann", 0, false},
        {" Ann ;ann;;a@example.test;no", true, " Ann ", 0, false},
        {"Ann;ann;12;a@example.test", false, "", 0, false},
        {"", false, "", 0, false},
    };
    for (const auto& c : cases) {
        const auto account = attach::parse_account_row(c.value);
        ASSERT_EQ(account.has_value(), c.parses) << c.value;
        if (!account) continue;
        EXPECT_EQ(account->name, c.name) << c.value;
        EXPECT_EQ(account->folder_size_kb, c.kb) << c.value;
        EXPECT_EQ(account->accessed, c.accessed) << c.value;
    }
}

TEST(DocumentsClientList, OpensFromThePersonIconWhoseBlockingPressRunsOffTheWorker) {
    // Time moves only when the test says so: the press's own thread must have fired before the
    // worker's first look, or a virtual clock could spend the whole wait before the window is up.
    sidecar_test::SimulatedDrake s(/*auto_advance=*/false);
    dd::DrakeDocuments documents(s.desktop, dd::Settings{.portal_accounts = account_rows(2)});
    documents.launch();
    const auto window = s.element(documents.window());
    auto opening = std::async(std::launch::async, [&] { return accounts::open_account_list(*s.seams, window); });
    for (int i = 0; i < 5000 && !documents.client_list(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(documents.client_list(), nullptr);
    ASSERT_TRUE(s.clock->wait_for_sleepers(1));
    s.clock->advance(std::chrono::milliseconds(500));
    const auto list = opening.get();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(s.node(list), documents.client_list());
    // Already open: answered as it is, without a second press.
    EXPECT_EQ(s.node(accounts::open_account_list(*s.seams, window)), documents.client_list());
    EXPECT_TRUE(accounts::close_account_list(*s.seams, *list));
    EXPECT_EQ(documents.client_list(), nullptr);
    EXPECT_TRUE(s.wait_for_abandoned_calls());
}

TEST(DocumentsClientList, TheItemCountMustCoverEveryRowWithAtMostThreeMore) {
    struct Case {
        int rows;
        std::optional<int> items;  // nothing: the count cannot be read
        bool whole;
    };
    const Case cases[] = {{100, 103, true}, {100, 100, true}, {100, 104, false}, {100, 99, false}, {5, std::nullopt, true}};
    for (const auto& c : cases) {
        ClientListDesk d(dd::Settings{.portal_accounts = account_rows(c.rows)});
        ASSERT_NE(d.documents.client_list(), nullptr);
        sim::node_of(d.grid().raw)->grid_row_count = c.items;
        const auto reading = accounts::read_accounts(d.list());
        if (c.whole) {
            EXPECT_EQ(reading.failure, "") << c.rows << " rows";
            EXPECT_EQ(reading.accounts.size(), static_cast<std::size_t>(c.rows));
        } else {
            EXPECT_EQ(reading.failure, accounts::MSG_LIST_INCOMPLETE) << c.items.value_or(-1) << " items";
            EXPECT_TRUE(reading.accounts.empty());
        }
    }
}

TEST(DocumentsClientList, RowsThatDoNotParseAreSkippedAndOrderIsKept) {
    ClientListDesk d(dd::Settings{.portal_accounts = {"B;b;1;b@x;true", "broken", "A;a;2;a@x;false"}});
    const auto reading = accounts::read_accounts(d.list());
    ASSERT_EQ(reading.failure, "");
    ASSERT_EQ(reading.accounts.size(), 2u);
    EXPECT_EQ(reading.accounts[0].username, "b");
    EXPECT_EQ(reading.accounts[1].username, "a");
}

TEST(DocumentsGridSelection, ReadBackFromTheRowsOrTheirNameCells) {
    ClientListDesk d(dd::Settings{.portal_accounts = account_rows(4)});
    const auto grid = d.grid();
    const auto rows = docs::grid_rows(grid);
    ASSERT_EQ(rows.size(), 4u);  // "Top Row" and the scroll bars are not data rows
    // The grid highlights row 0 before any keystroke.
    EXPECT_EQ(docs::verify_selection(grid, {0}, "the portal account list"), "");
    EXPECT_EQ(docs::verify_selection(grid, {2}, "the portal account list"),
              "the portal account list selected row(s) [0] instead of [2], so the step was stopped");
    for (const auto& row : rows) sim::node_of(row.raw)->legacy = false;  // rows unreadable: the Name cells answer
    sim::node_of(docs::name_cell(rows[0])->raw)->selected = false;
    sim::node_of(docs::name_cell(rows[2])->raw)->selected = true;
    sim::node_of(docs::name_cell(rows[3])->raw)->selected = true;
    EXPECT_EQ(docs::read_selected_positions(grid), (docs::RowPositions{2, 3}));
    for (const auto& row : rows) sim::node_of(docs::name_cell(row)->raw)->legacy = false;
    EXPECT_EQ(docs::read_selected_positions(grid), std::nullopt);
    EXPECT_EQ(docs::verify_selection(grid, {}, "the portal account list"),
              "the portal account list would not say what was selected, so the step was stopped rather than risk acting "
              "on the wrong row");
}

}  // namespace
