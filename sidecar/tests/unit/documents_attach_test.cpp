// Attaching a client to its portal account on the simulated Drake Documents, and selecting grid rows
// by keyboard: the connection test behind stale panels, the name match with its last-four rule, the
// three checks before Change Client, the confirmation answered Yes only when it names the account, and
// the keystrokes sent only while Drake Documents is in front with the grid focused.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumenook_desktop/automation/drake/documents/attach/aids.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/attaching.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/searching.hpp"
#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/selection.hpp"
#include "lumenook_desktop/automation/drake/documents/sync_attach.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "simulated_drake.hpp"
#include "simulator/drake_documents/drake_documents.hpp"

namespace {

namespace drake = lumenook_desktop::automation::drake;
namespace docs = lumenook_desktop::automation::drake::documents;
namespace attach = lumenook_desktop::automation::drake::documents::attach;
namespace roster = lumenook_desktop::automation::drake::documents::roster;
namespace sim = lumenook::simulator;
namespace dd = lumenook::simulator::drake_documents;
namespace w = platform::win32;

constexpr const char* kSmith = "Smith, John (1234)";

dd::Settings portal_settings(std::vector<std::string> accounts) {
    return dd::Settings{.clients = {"Adams, Ann (1111)", kSmith, "Baker, Bo (2222)"}, .portal_accounts = std::move(accounts)};
}

// Drake Documents running with one client selected.
struct AttachDesk {
    sidecar_test::SimulatedDrake s;
    dd::DrakeDocuments documents;

    explicit AttachDesk(dd::Settings settings, const std::string& client = kSmith) : documents(s.desktop, std::move(settings)) {
        documents.launch();
        EXPECT_EQ(roster::select_client(*s.seams, window(), client), "");
    }
    drake::Element window() const { return s.element(documents.window()); }
    int events(sim::Event::Kind kind, const std::string& target) const {
        int n = 0;
        for (const auto& e : s.desktop->recorder().events())
            if (e.kind == kind && e.target == target) ++n;
        return n;
    }
    // The keys pressed down as real input, in order.
    std::vector<int> keys_down() const {
        std::vector<int> keys;
        for (const auto& e : s.desktop->recorder().events())
            if (e.kind == sim::Event::Kind::RealInput && e.msg == static_cast<w::UINT>(w::Input::Kind::KeyDown))
                keys.push_back(static_cast<int>(e.wparam));
        return keys;
    }
    bool confirmation_open() const {
        return s.desktop->find([](const sim::Node& n) { return n.name == attach::CONFIRMATION_TITLE; }) != nullptr;
    }
};

TEST(DocumentsAttach, TheConnectionTestSeesOnlyADrawnSearchButton) {
    AttachDesk d(portal_settings({}));
    EXPECT_FALSE(attach::is_client_connected(d.window()));
    // Ten more selections leave ten undrawn copies of the not-found panel behind the live one.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(roster::select_client(*d.s.seams, d.window(), i % 2 ? kSmith : "Baker, Bo (2222)"), "");
    EXPECT_EQ(docs::find_all_by_aid(d.window(), attach::SEARCH_BUTTON_AID).size(), 11u);
    EXPECT_FALSE(attach::is_client_connected(d.window()));
    // A client with an account builds no panel: only the stale copies remain, and none is drawn.
    auto settings = portal_settings({});
    settings.connected_clients = {"Adams, Ann (1111)"};
    AttachDesk connected(settings);
    ASSERT_EQ(roster::select_client(*connected.s.seams, connected.window(), "Adams, Ann (1111)"), "");
    EXPECT_EQ(docs::find_all_by_aid(connected.window(), attach::SEARCH_BUTTON_AID).size(), 1u);
    EXPECT_TRUE(attach::is_client_connected(connected.window()));
}

TEST(DocumentsAttach, SyncAttachOutcomes) {
    const std::string smith = "Smith, John;jsmith;10;j@example.test;true;1";
    const std::string other_smith = "Smith, John (5678);jsmith2;10;j2@example.test;true;2";
    const std::string this_smith = "Smith, John (1234);jsmith1;10;j1@example.test;true;3";
    const std::string adams = "Adams, Ann;aadams;5;a@example.test;false;4";
    struct Case {
        const char* label;
        std::vector<std::string> accounts;
        std::optional<std::string> portal_name;
        std::optional<std::string> last_four;
        std::optional<std::string> confirmation_names;
        bool change_client_has_window;
        bool yes_attaches;
        bool attached;
        bool manual;
        std::string message;
        std::string username;  // the account the client ends up attached to in Drake, or empty
    };
    const Case cases[] = {
        {"posted Change Client, confirmation naming the account", {adams, smith}, {}, {}, {}, true, true, true, false,
         "Attached to Drake Portals account 'Smith, John'.", "jsmith"},
        {"no window for Change Client: its default action", {adams, smith}, {}, {}, {}, false, true, true, false,
         "Attached to Drake Portals account 'Smith, John'.", "jsmith"},
        {"a portal name searched instead of the local one", {adams, smith}, "ADAMS, ann", {}, {}, true, true, true, false,
         "Attached to Drake Portals account 'Adams, Ann'.", "aadams"},
        {"another account named: No", {adams, smith}, {}, {}, "Smith, Joan", true, true, false, false,
         "Drake offered to attach a different account than 'Smith, John' ('Link this client to the SecureFilePro account "
         "Smith, Joan?') \u2014 declined.",
         ""},
        {"a single match without the given last four", {adams, smith}, {}, "1234", {}, true, true, false, true,
         "The only Drake Portals account matching 'Smith, John (1234)' does not carry the last 4 digits given for this "
         "client, so it was not attached \u2014 check the portal name and last 4 on the client's row, or attach it manually "
         "in Drake Documents.",
         ""},
        {"two namesakes, the last four picks the second row", {other_smith, this_smith}, {}, "1234", {}, true, true, true,
         false, "Attached to Drake Portals account 'Smith, John (1234)'.", "jsmith1"},
        {"two namesakes, the last four in neither", {other_smith, this_smith}, {}, "9999", {}, true, true, false, true,
         "Found 2 Drake Portals accounts matching 'Smith, John (1234)' \u2014 ambiguous. Set the portal name (and last 4) on "
         "the client's row, or attach the correct one manually in Drake Documents.",
         ""},
        {"no account of that name", {adams}, {}, {}, {}, true, true, false, true,
         "No Drake Portals account found matching 'Smith, John (1234)'. This client may not have a portal account yet, or "
         "the account's name doesn't match \u2014 set the portal name on the client's row, or open Drake Documents and "
         "attach it manually.",
         ""},
        {"Yes taken, no connection shows", {adams, smith}, {}, {}, {}, true, false, false, false,
         "Confirmed the attach dialog but could not verify the client shows as connected afterward.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto settings = portal_settings(c.accounts);
        settings.confirmation_names = c.confirmation_names;
        settings.change_client_has_window = c.change_client_has_window;
        settings.yes_attaches = c.yes_attaches;
        AttachDesk d(settings);
        ASSERT_FALSE(attach::is_client_connected(d.window()));
        const auto outcome = docs::attach_for_sync(*d.s.seams, d.window(), kSmith, c.portal_name, c.last_four);
        EXPECT_EQ(outcome.attached, c.attached);
        EXPECT_EQ(outcome.requires_manual_attach, c.manual);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.attached_account.has_value(), c.attached);
        if (outcome.attached_account) {
            EXPECT_EQ(outcome.attached_account->username, c.username);
        }
        const auto attached = d.documents.attached_accounts();
        EXPECT_EQ(attached.contains(kSmith) ? attached.at(kSmith) : std::string(), c.username);
        EXPECT_EQ(attach::is_client_connected(d.window()), c.attached);
        // A refusal never leaves the confirmation open in front of Drake.
        EXPECT_FALSE(d.confirmation_open());
        const bool posted = d.events(sim::Event::Kind::PostMessage, attach::CHANGE_CLIENT_AID) > 0;
        const bool acted = d.events(sim::Event::Kind::DefaultAction, attach::CHANGE_CLIENT_AID) > 0;
        const bool pressed = c.attached || c.confirmation_names || !c.yes_attaches;
        EXPECT_EQ(posted, pressed && c.change_client_has_window);
        EXPECT_EQ(acted, pressed && !c.change_client_has_window);
    }
}

TEST(DocumentsAttach, AnAccountListThatNeverOpensAsksForAManualAttach) {
    auto settings = portal_settings({"Smith, John;jsmith;1;j@x;true"});
    settings.connected_clients = {kSmith};  // no not-found panel, no Search button
    AttachDesk d(settings);
    const auto outcome = docs::attach_for_sync(*d.s.seams, d.window(), kSmith, std::nullopt, std::nullopt);
    EXPECT_TRUE(outcome.requires_manual_attach);
    EXPECT_EQ(outcome.message, docs::MSG_ACCOUNT_LIST_NOT_OPENED);
}

TEST(DocumentsAttach, ChecksBeforeChangeClient) {
    {  // A filtered grid still listing the account's username twice: refused, naming the count.
        AttachDesk d(portal_settings({"Smith, John;jsmith;1;j@x;true", "John Smith;jsmith;1;j@x;true"}));
        const auto search = attach::search_portal_accounts(*d.s.seams, d.window(), std::string("smith"));
        ASSERT_TRUE(search.has_value());
        const auto outcome = attach::attach_selected_account(*d.s.seams, d.window(), *search, search->accounts[0]);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.message, "Expected exactly one row for Drake Portals account 'jsmith' but the list showed 2.");
        EXPECT_EQ(d.events(sim::Event::Kind::PostMessage, attach::CHANGE_CLIENT_AID), 0);
    }
    {  // Change Client gone: nothing pressed.
        AttachDesk d(portal_settings({"Smith, John;jsmith;1;j@x;true"}));
        const auto search = attach::search_portal_accounts(*d.s.seams, d.window(), std::nullopt);
        ASSERT_TRUE(search.has_value());
        d.s.desktop->remove(d.s.desktop->find_by_auto_id(attach::CHANGE_CLIENT_AID));
        const auto outcome = attach::attach_selected_account(*d.s.seams, d.window(), *search, search->accounts[0]);
        EXPECT_EQ(outcome.message, "Could not find the SelectBTN (Change Client) button.");
    }
}

TEST(DocumentsAttach, AnEarlierUnrelatedDialogIsLeftAlone) {
    auto settings = portal_settings({"Smith, John;jsmith;1;j@x;true"});
    settings.confirmation_names = "Smith, Joan";
    AttachDesk d(settings);
    auto unrelated = d.s.desktop->add_owned_window(d.documents.window(), {.name = "Print Setup", .control_type = "Window"});
    d.s.desktop->add(unrelated, {.automation_id = "u-yes", .name = "Yes", .control_type = "Button", .on_invoke = [](sim::Node&) {}});
    d.s.desktop->add(unrelated, {.automation_id = "u-no", .name = "No", .control_type = "Button", .on_invoke = [](sim::Node&) {}});
    const auto outcome = docs::attach_for_sync(*d.s.seams, d.window(), kSmith, std::nullopt, std::nullopt);
    EXPECT_FALSE(outcome.attached);
    EXPECT_FALSE(d.confirmation_open());
    EXPECT_FALSE(unrelated->dead);
    for (const char* button : {"u-yes", "u-no"}) {
        EXPECT_EQ(d.events(sim::Event::Kind::DefaultAction, button), 0) << button;
        EXPECT_EQ(d.events(sim::Event::Kind::Invoke, button), 0) << button;
    }
}

TEST(DocumentsGridKeys, RunsAreBuiltFromKeysAndReadBack) {
    struct Case {
        docs::RowPositions run;
        std::vector<int> keys;
    };
    const int ctrl = w::VK_CONTROL, home = w::VK_HOME, down = w::VK_DOWN, shift = w::VK_SHIFT;
    const Case cases[] = {
        {{0}, {ctrl, home}},
        {{2}, {ctrl, home, down, down}},
        {{0, 1}, {ctrl, home, shift, down}},
        {{1, 2, 3}, {ctrl, home, down, shift, down, shift, down}},
    };
    std::vector<std::string> accounts;
    for (int i = 0; i < 5; ++i) accounts.push_back("Client " + std::to_string(i) + ";u" + std::to_string(i) + ";1;c@x;true");
    for (const auto& c : cases) {
        SCOPED_TRACE(docs::positions_text(c.run));
        AttachDesk d(portal_settings(accounts));
        const auto grid = attach::open_account_grid(*d.s.seams, d.window());
        ASSERT_TRUE(grid.has_value());
        EXPECT_EQ(docs::select_row_run(*d.s.seams, d.window(), *grid, c.run, attach::GRID_SUBJECT), "");
        EXPECT_EQ(d.keys_down(), c.keys);
        EXPECT_EQ(docs::verify_selection(*grid, c.run, attach::GRID_SUBJECT), "");
    }
    AttachDesk d(portal_settings(accounts));
    const auto grid = attach::open_account_grid(*d.s.seams, d.window());
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(docs::select_every_row(*d.s.seams, d.window(), *grid, attach::GRID_SUBJECT), "");
    EXPECT_EQ(d.keys_down(), (std::vector<int>{ctrl, 'A'}));
    EXPECT_EQ(docs::read_selected_positions(*grid), (docs::RowPositions{0, 1, 2, 3, 4}));
}

TEST(DocumentsGridKeys, NoKeystrokeUnlessDrakeDocumentsIsInFrontWithTheGridFocused) {
    std::vector<std::string> accounts;
    for (int i = 0; i < 4; ++i) accounts.push_back("Client " + std::to_string(i) + ";u" + std::to_string(i) + ";1;c@x;true");
    {  // The preparer brings another window forward after the first keystroke: nothing more is sent.
        AttachDesk d(portal_settings(accounts));
        const auto grid = attach::open_account_grid(*d.s.seams, d.window());
        ASSERT_TRUE(grid.has_value());
        auto other = d.s.desktop->add(nullptr, {.name = "Mail", .control_type = "Window", .is_window = true, .rect = {0, 0, 50, 50}});
        d.s.desktop->after(std::chrono::milliseconds(100), [&d, other] { d.s.desktop->set_foreground(other->hwnd); });
        EXPECT_EQ(docs::select_row_run(*d.s.seams, d.window(), *grid, {2}, attach::GRID_SUBJECT),
                  "the portal account list could not be focused to select the intended rows");
        EXPECT_EQ(d.keys_down(), (std::vector<int>{w::VK_CONTROL, w::VK_HOME}));
    }
    {  // A grid that will not take the focus: no key at all.
        AttachDesk d(portal_settings(accounts));
        const auto grid = attach::open_account_grid(*d.s.seams, d.window());
        ASSERT_TRUE(grid.has_value());
        d.s.node(grid)->enabled = false;
        EXPECT_EQ(docs::select_every_row(*d.s.seams, d.window(), *grid, attach::GRID_SUBJECT),
                  "the portal account list could not be focused to select its rows");
        EXPECT_EQ(d.keys_down(), std::vector<int>{});
    }
}

}  // namespace
