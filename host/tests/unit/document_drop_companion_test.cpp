// The Document Drop companion window on the headless desktop: its targets, placement in the corner of
// a scaled monitor, collapse and expand with the saved geometry, shows held back by the run overlay,
// the batch announcements, the tray snapshot and menu, the page's commands and the hand-offs to main.
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "auth_storage.hpp"
#include "document_drop/companion/announce.hpp"
#include "document_drop/companion/geometry_store.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/companion/window.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/storage/receipts.hpp"
#include "document_drop_test_support.hpp"
#include "platform/credentials.hpp"
#include "state/receipt_launch.hpp"
#include "support/app_harness.hpp"
#include "tray.hpp"
#include "window_events.hpp"

namespace companion_test {

using namespace document_drop_test;
namespace lib = lumenook_desktop_lib;
namespace companion = lib::document_drop::companion;
using lib::platform::Json;
using lib::state::DocumentDropWindowPresentation;
using lib::state::DocumentDropWindowTarget;
using lib::state::TrayMonitoringState;
using lib::state::TraySnapshot;

const auto kExplicit = DocumentDropWindowPresentation::Explicit;
const auto kAutomatic = DocumentDropWindowPresentation::Automatic;
const char* kBatchA = "aaaaaaaa-2222-4222-8222-000000000001";
const char* kBatchB = "aaaaaaaa-2222-4222-8222-000000000002";
const char* kDevice = "0f8fad5b-d9cb-469f-a165-70867728950e";

lib::Uuid uuid(const char* text) { return lib::Uuid::parse(text).value(); }

// A host whose one monitor has a 1920 x 1040 work area at scale 1.5, with the cursor inside it.
struct CompanionHost {
    TempDir data;
    lib::testing::AppHarness harness{[this] {
        lib::testing::AppHarnessOptions options;
        options.desktop.data_dir = data.path();
        options.desktop.monitors = {lib::platform::Monitor{"HEADLESS-1", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.5}};
        options.desktop.cursor = {900, 500};
        return options;
    }()};
    std::shared_ptr<lib::auth_storage::AuthCredentialStorage> credentials =
        std::make_shared<lib::auth_storage::AuthCredentialStorage>(std::make_shared<lib::platform::MemoryCredentials>());
    dd::db::DocumentDropConnection database;

    CompanionHost() {
        harness.app().manage(credentials);
        harness.app().manage(dd::runtime::make_document_drop_runtime_state());
    }

    lib::AppState& state() { return harness.state(); }
    lib::platform::headless::HeadlessDesktop& desktop() { return harness.desktop(); }
    lib::platform::headless::InvokeAnswer call(const std::string& command, Json args = Json::object()) {
        return harness.call(command, std::move(args), "main");
    }
    lib::AppResult<void> show(const DocumentDropWindowTarget& target, DocumentDropWindowPresentation presentation,
                              bool preserve = false) {
        return companion::show_document_drop_window(harness.app(), state(), target, presentation, preserve);
    }

    // A migrated database, registered as the host's.
    dd::db::Connection& open_database() {
        std::filesystem::create_directories(data.path() / "drop");
        database = open_migrated(data.path() / "drop");
        harness.app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
            dd::db::DocumentDropPersistenceState{database, std::nullopt}));
        guard_.emplace(*database->lock());
        return **guard_;
    }
    void release_database() { guard_.reset(); }
    dd::persistence::TenantScope sign_in() {
        EXPECT_TRUE(lib::auth_storage::save_credentials(
                        *credentials, {"access", "refresh", "u1", "b1", "acme", "Acme Tax", "a@x.test", 1})
                        .has_value());
        (*harness.app().desktop().open_store("auth.dat"))->set("device_id", kDevice);
        return {"u1", "b1", uuid(kDevice)};
    }

    std::vector<lib::platform::headless::WindowCall> calls(const std::string& op) {
        std::vector<lib::platform::headless::WindowCall> out;
        for (auto& c : desktop().window_calls("document-drop"))
            if (c.op == op) out.push_back(c);
        return out;
    }
    std::vector<lib::platform::headless::EmittedEvent> companion_events(const std::string& name) {
        std::vector<lib::platform::headless::EmittedEvent> out;
        for (auto& e : desktop().events())
            if (e.event == name) out.push_back(e);
        return out;
    }
    lib::platform::headless::HeadlessWindowState window() { return desktop().window_state("document-drop").value(); }
    Json stored_geometry() {
        return Json::parse(lib::test_support::read_file(data.path() / "document_drop_ui.dat")).at("windowGeometry");
    }

private:
    std::optional<dd::db::SharedConnection::Guard> guard_;
};

void add_batch(dd::db::Connection& c, const dd::persistence::TenantScope& scope, const std::string& batch,
               const std::string& lifecycle) {
    auto insert = c.prepare(
        "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, "
        "device_id, lifecycle_state, destination_mode, created_at, updated_at, display_sequence) VALUES (?1, ?1, ?1, "
        "?2, ?3, ?4, ?5, 'unassigned', '1', '1', (SELECT COALESCE(MAX(display_sequence), 0) + 1 FROM local_batches))");
    ASSERT_TRUE(insert->bind_all(batch, scope.account_id, scope.business_id, scope.device_id.to_string(), lifecycle)
                    .run()
                    .has_value());
}

void add_file(dd::db::Connection& c, const dd::persistence::TenantScope& scope, const std::string& batch,
              const std::string& state) {
    auto insert = c.prepare(
        "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, file_state, "
        "source_path, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?1, '1', '1')");
    ASSERT_TRUE(insert->bind_all(dd::random_uuid().to_string(), batch, scope.account_id, scope.business_id,
                                 scope.device_id.to_string(), state)
                    .run()
                    .has_value());
}

// ---- targets -----------------------------------------------------------------------------------------

TEST(CompanionTarget, EveryKindReadsBackFromItsObjectAndArrayForms) {
    const auto batch = uuid(kBatchA), document = uuid(kBatchB);
    for (const auto& target : {DocumentDropWindowTarget::inbox(), DocumentDropWindowTarget::login_prompt(3),
                               DocumentDropWindowTarget::batch(batch), DocumentDropWindowTarget::receipt(batch, document),
                               DocumentDropWindowTarget::settings(), DocumentDropWindowTarget::enable()}) {
        const auto object = lib::state::target_json(target);
        EXPECT_EQ(lib::state::read_window_target(object).value(), target) << object;
        Json array = Json::array();
        for (const auto& [key, value] : object.items()) array.push_back(value);
        EXPECT_EQ(lib::state::read_window_target(array).value(), target) << array;
    }
    EXPECT_EQ(lib::state::target_json(DocumentDropWindowTarget::receipt(batch, document)).dump(),
              std::string("{\"kind\":\"receipt\",\"localBatchId\":\"") + kBatchA + "\",\"logicalDocumentId\":\"" +
                  kBatchB + "\"}");
    const std::pair<Json, std::string> refused[] = {
        {Json{{"localBatchId", kBatchA}}, "missing field `kind`"},
        {Json{{"kind", "silent"}}, "unknown variant `silent`"},
        {Json{{"kind", "batch"}}, "missing field `localBatchId`"},
        {Json{{"kind", "batch"}, {"localBatchId", "nope"}}, "expected a formatted UUID string"},
        {Json{{"kind", "login_prompt"}, {"pendingArrivalCount", -1}}, "expected u32"},
        {Json("inbox"), "expected internally tagged enum DocumentDropWindowTarget"},
    };
    for (const auto& [value, text] : refused) {
        const auto read = lib::state::read_window_target(value);
        ASSERT_FALSE(read) << value;
        EXPECT_NE(read.error().find(text), std::string::npos) << value << ": " << read.error();
    }
}

// ---- geometry ----------------------------------------------------------------------------------------

TEST(CompanionGeometry, TheStoredFormIsSortedAndAnUnreadableValueCountsAsNone) {
    const companion::SavedDocumentDropGeometry saved{std::nullopt, {3, 4, 600, 84}, true, 750};
    EXPECT_EQ(companion::saved_geometry_json(saved).dump(),
              R"({"bounds":{"height":84,"width":600,"x":3,"y":4},"collapsed":true,"expandedHeight":750,"monitorName":null})");
    EXPECT_EQ(companion::read_saved_geometry(Json::parse(R"([null, [3, 4, 600, 84], true, 750])")).value(), saved);
    EXPECT_EQ(companion::read_saved_geometry(Json::parse(R"({"bounds":{"x":0,"y":0,"width":1,"height":2}})"))->collapsed,
              false);

    const char* malformed[] = {
        R"({"windowGeometry":{"bounds":{"x":0,"y":0,"width":600}}})",
        R"({"windowGeometry":{"bounds":{"x":0,"y":0,"width":600,"height":750},"collapsed":true,"collapsed":false}})",
        R"({"windowGeometry":{"bounds":{"x":0,"y":0,"width":600,"height":750,"height":84}}})",
        R"({"windowGeometry":"tall"})",
    };
    for (const char* text : malformed) {
        CompanionHost h;
        std::ofstream(h.data.path() / "document_drop_ui.dat") << text;
        EXPECT_FALSE(companion::load_document_drop_geometry(h.harness.app())) << text;
        ASSERT_TRUE(h.show(DocumentDropWindowTarget::inbox(), kExplicit));
        EXPECT_EQ(h.window().inner_size, (lib::platform::PhysicalSize{600, 750})) << "placed as without geometry: " << text;
    }
}

// ---- show, collapse, hide ----------------------------------------------------------------------------

TEST(CompanionShow, AFirstExplicitShowLandsInTheCornerOfTheScaledWorkArea) {
    CompanionHost h;
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::inbox(), kExplicit));
    const auto config = h.window().config;
    EXPECT_FALSE(config.visible || config.focused || config.decorations || config.shadow);
    EXPECT_TRUE(config.transparent && config.always_on_top && config.skip_taskbar && config.resizable);

    std::vector<std::string> order;
    for (const auto& c : h.desktop().window_calls("document-drop")) order.push_back(c.op);
    EXPECT_EQ(order, (std::vector<std::string>{"build", "set_min_size", "set_size", "set_position", "emit", "show",
                                               "set_always_on_top", "set_focus", "emit"}));
    EXPECT_EQ(h.calls("set_min_size")[0].detail, (Json{{"logical", true}, {"width", 250.0}, {"height", 400.0}}));
    EXPECT_EQ(h.calls("set_size")[0].detail, (Json{{"logical", false}, {"width", 600}, {"height", 750}}));
    EXPECT_EQ(h.window().position, (lib::platform::PhysicalPosition{1296, 266}));
    EXPECT_TRUE(h.window().visible && h.window().focused && h.window().always_on_top);

    const auto events = h.desktop().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].window, "document-drop");
    EXPECT_EQ(events[0].event, "document-drop://collapsed-state");
    EXPECT_EQ(events[0].payload, (Json{{"collapsed", false}}));
    EXPECT_EQ(events[1].window, "document-drop");
    EXPECT_EQ(events[1].event, "document-drop://window-target");
    EXPECT_EQ(events[1].payload.dump(), R"({"target":{"kind":"inbox"},"presentation":"explicit"})");
    const auto record = h.state().document_drop_window_state->get();
    EXPECT_TRUE(record.companion_visible);
    EXPECT_EQ(record.current_navigation->presentation, kExplicit);
}

TEST(CompanionShow, CollapseKeepsTheBottomEdgeAndAnExplicitShowExpandsBack) {
    CompanionHost h;
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::inbox(), kExplicit));
    ASSERT_TRUE(h.call("set_document_drop_window_collapsed", {{"request", {{"collapsed", true}}}}).ok);
    EXPECT_EQ(h.window().inner_size.height, 84u) << "56 logical at 1.5";
    EXPECT_EQ(h.window().position.y + 84, 1016);
    EXPECT_TRUE(h.call("get_document_drop_window_collapsed").value.get<bool>());

    ASSERT_TRUE(h.call("hide_document_drop_window").ok);
    EXPECT_FALSE(h.window().visible || h.window().always_on_top);
    EXPECT_EQ(lib::test_support::read_file(h.data.path() / "document_drop_ui.dat"),
              R"({"windowGeometry":{"bounds":{"height":84,"width":600,"x":0,"y":0},"collapsed":true,"expandedHeight":750,"monitorName":"HEADLESS-1"}})");

    // An automatic show keeps it collapsed, without the focus.
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::inbox(), kAutomatic));
    EXPECT_EQ(h.window().inner_size.height, 84u);
    EXPECT_FALSE(h.window().focused);
    EXPECT_EQ(h.companion_events("document-drop://collapsed-state").back().payload, (Json{{"collapsed", true}}));
    EXPECT_FALSE(h.calls("show_without_activating").empty());

    ASSERT_TRUE(h.show(DocumentDropWindowTarget::inbox(), kExplicit));
    EXPECT_EQ(h.window().inner_size.height, 750u);
    EXPECT_EQ(h.window().position.y + 750, 1016) << "the bottom edge stays";
    EXPECT_EQ(h.companion_events("document-drop://collapsed-state").back().payload, (Json{{"collapsed", false}}));
    EXPECT_FALSE(h.stored_geometry()["collapsed"].get<bool>());
    EXPECT_EQ(h.stored_geometry()["expandedHeight"], 750);

    // Header heights are logical, at least 32.
    for (const auto& [header, physical] : {std::pair{Json(12.5), 48u}, std::pair{Json(80), 120u}}) {
        ASSERT_TRUE(h.call("set_document_drop_window_collapsed", {{"request", {{"collapsed", true}, {"headerHeight", header}}}}).ok);
        EXPECT_EQ(h.window().inner_size.height, physical) << header;
    }
    ASSERT_TRUE(h.call("set_document_drop_window_collapsed", {{"request", {{"collapsed", false}}}}).ok);
    EXPECT_EQ(h.window().inner_size.height, 750u) << "collapsing twice keeps the height from before the first";
}

TEST(CompanionShow, AutomaticShowsWaitForTheOverlayAndExplicitOnesDoNot) {
    CompanionHost h;
    h.state().document_drop_window_state->write([](auto& s) { s.overlay_active = true; });
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::batch(uuid(kBatchA)), kAutomatic));
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::batch(uuid(kBatchB)), kAutomatic));
    EXPECT_FALSE(h.desktop().window_state("document-drop")) << "not even built";
    EXPECT_EQ(h.state().document_drop_window_state->get().deferred_show->target, DocumentDropWindowTarget::batch(uuid(kBatchB)));

    ASSERT_TRUE(companion::resume_deferred_companion_show(h.harness.app(), h.state()));
    auto record = h.state().document_drop_window_state->get();
    EXPECT_FALSE(record.overlay_active || record.deferred_show);
    EXPECT_EQ(record.current_navigation->target, DocumentDropWindowTarget::batch(uuid(kBatchB)));
    EXPECT_TRUE(h.window().visible);
    EXPECT_FALSE(h.window().focused);

    h.state().document_drop_window_state->write([](auto& s) { s.overlay_active = true; });
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::settings(), kExplicit));
    EXPECT_EQ(h.state().document_drop_window_state->get().current_navigation->target, DocumentDropWindowTarget::settings());
    EXPECT_TRUE(h.state().document_drop_window_state->get().overlay_active);

    // Preserving the target on a visible window: shown and on top again, nothing placed or told.
    const auto calls_before = h.desktop().window_calls("document-drop").size();
    const auto events_before = h.desktop().events().size();
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::batch(uuid(kBatchA)), kExplicit, /*preserve=*/true));
    EXPECT_EQ(h.desktop().events().size(), events_before);
    std::vector<std::string> ops;
    const auto all = h.desktop().window_calls("document-drop");
    for (auto i = calls_before; i < all.size(); ++i) ops.push_back(all[i].op);
    EXPECT_EQ(ops, (std::vector<std::string>{"show", "set_always_on_top", "set_focus"}));
    EXPECT_EQ(h.state().document_drop_window_state->get().current_navigation->target, DocumentDropWindowTarget::settings());
}

TEST(CompanionShow, HidingANeverBuiltWindowOnlyClearsVisible) {
    CompanionHost h;
    h.state().document_drop_window_state->write([](auto& s) { s.companion_visible = true; });
    EXPECT_TRUE(h.call("hide_document_drop_window").ok);
    EXPECT_FALSE(h.state().document_drop_window_state->get().companion_visible);
    EXPECT_FALSE(h.desktop().window_state("document-drop"));
    EXPECT_FALSE(std::filesystem::exists(h.data.path() / "document_drop_ui.dat"));
}

// ---- announcements and the preserve rule --------------------------------------------------------------

TEST(CompanionAnnounce, EveryChangeEmitsAndACandidateBatchIsShownOnce) {
    using Notice = dd::runtime::BatchChangeNotice;
    using Reason = dd::BatchUpdateReason;
    const auto a = uuid(kBatchA);
    struct Case {
        const char* name;
        dd::runtime::Notices notices;
        std::vector<std::string> events;
        std::size_t shows;
    };
    const Case cases[] = {
        {"the attention pair", {Notice::attention_required(a, 2), Notice::updated(Reason::AttentionRequired, a, 2)},
         {"document-drop://attention-required", "document-drop://batch-updated"}, 1},
        {"two file changes of one batch", {Notice::updated(Reason::FileStateChanged, a, 1), Notice::updated(Reason::FileStateChanged, a, 2)},
         {"document-drop://batch-updated", "document-drop://batch-updated"}, 1},
        {"a lifecycle change only emits", {Notice::updated(Reason::LifecycleChanged, a, 3)}, {"document-drop://batch-updated"}, 0},
        {"an empty list does nothing", {}, {}, 0},
    };
    for (const auto& c : cases) {
        CompanionHost h;
        ASSERT_TRUE(companion::announce_batch_changes(h.harness.app(), c.notices)) << c.name;
        std::vector<std::string> batch_events;
        std::size_t tray_events = 0;
        for (const auto& e : h.desktop().events()) {
            if (e.window != "main") continue;  // broadcasts reach every window; count them once
            if (e.event == "document-drop://tray-state") ++tray_events;
            else batch_events.push_back(e.event);
        }
        EXPECT_EQ(batch_events, c.events) << c.name;
        EXPECT_EQ(tray_events, c.notices.empty() ? 0u : 1u) << c.name;
        EXPECT_EQ(h.companion_events("document-drop://window-target").size(), c.shows) << c.name;
        if (c.shows) {
            EXPECT_EQ(h.companion_events("document-drop://window-target")[0].payload.dump(),
                      std::string(R"({"target":{"kind":"batch","localBatchId":")") + kBatchA + R"("},"presentation":"automatic"})");
        }
    }

    // A failing show, or a failing decision whether to keep the batch on screen, ends the call there:
    // the later change is not told, the tray not refreshed, and the error comes back.
    const auto b = uuid(kBatchB);
    struct Failure {
        const char* name;
        std::function<void(CompanionHost&)> arrange;
        const char* message;
    };
    const Failure failures[] = {
        {"the show", [](CompanionHost& h) { h.desktop().fail_next_build("document-drop", "no windows today"); },
         "no windows today"},
        {"the preserve decision, signed out",
         [](CompanionHost& h) {
             h.state().document_drop_window_state->write([](auto& s) {
                 s.current_navigation = lib::state::DocumentDropWindowNavigation{
                     DocumentDropWindowTarget::batch(uuid("aaaaaaaa-2222-4222-8222-000000000003"))};
             });
         },
         "Not authenticated"},
    };
    for (const auto& f : failures) {
        CompanionHost h;
        f.arrange(h);
        const auto failed = companion::announce_batch_changes(
            h.harness.app(), {Notice::updated(Reason::FileStateChanged, a, 1), Notice::updated(Reason::FileStateChanged, b, 1)});
        ASSERT_FALSE(failed) << f.name;
        EXPECT_EQ(failed.error().message, f.message) << f.name;
        std::vector<std::string> told;
        for (const auto& e : h.desktop().events_for("main")) told.push_back(e.event + " " + e.payload.value("localBatchId", ""));
        EXPECT_EQ(told, (std::vector<std::string>{std::string("document-drop://batch-updated ") + kBatchA})) << f.name;
    }
}

TEST(CompanionAnnounce, AnAutomaticShowKeepsAVisibleBatchThatIsStillCollecting) {
    CompanionHost h;
    const auto scope = h.sign_in();
    auto& c = h.open_database();
    add_batch(c, scope, kBatchA, "collecting");
    h.release_database();
    const auto a = DocumentDropWindowTarget::batch(uuid(kBatchA)), b = DocumentDropWindowTarget::batch(uuid(kBatchB));
    auto decide = [&](const DocumentDropWindowTarget& t, DocumentDropWindowPresentation p) {
        return companion::decide_preserve_current_target(h.harness.app(), h.state(), t, p);
    };
    EXPECT_FALSE(*decide(b, kAutomatic)) << "nothing shown";
    ASSERT_TRUE(h.show(a, kAutomatic));
    EXPECT_TRUE(*decide(b, kAutomatic));
    EXPECT_FALSE(*decide(b, kExplicit));
    EXPECT_FALSE(*decide(a, kAutomatic)) << "the batch itself";
    {
        auto guard = h.database->lock();
        ASSERT_TRUE((**guard).execute_batch("UPDATE local_batches SET lifecycle_state = 'ready_to_send'"));
    }
    EXPECT_FALSE(*decide(b, kAutomatic)) << "left collecting";
    {
        auto guard = h.database->lock();
        ASSERT_TRUE((**guard).execute_batch("DELETE FROM local_batches"));
    }
    const auto gone = decide(b, kAutomatic);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "database I/O error: batch not found");
    companion::hide_companion_window(h.harness.app(), h.state());
    EXPECT_FALSE(*decide(b, kAutomatic)) << "hidden";
}

// ---- tray ----------------------------------------------------------------------------------------------

TEST(CompanionTray, LabelsAndEnabledEntriesFollowTheSnapshot) {
    struct Case {
        TraySnapshot snapshot;
        std::string show, status;
        std::vector<bool> flags;  // show, open folder, pause, resume, settings, enable
    };
    const auto snap = [](std::uint32_t count, bool attention, TrayMonitoringState m, bool enabled) {
        return TraySnapshot{count, attention, m, enabled, 0, std::nullopt};
    };
    const auto with = [](TraySnapshot snapshot, lib::state::TrayCondition condition) {
        snapshot.condition = condition;
        return snapshot;
    };
    const Case cases[] = {
        {snap(0, false, TrayMonitoringState::Disabled, false), "Show Document Drop", "Document Drop disabled",
         {false, false, false, false, false, true}},
        {snap(3, true, TrayMonitoringState::Watching, false), "Show Document Drop (3)", "Document Drop disabled",
         {false, false, false, false, false, true}},
        {snap(2, true, TrayMonitoringState::Watching, true), "Show Document Drop (2)", "Needs attention",
         {true, true, true, false, true, false}},
        {snap(2, false, TrayMonitoringState::Watching, true), "Show Document Drop (2)", "Pending review (2)",
         {true, true, true, false, true, false}},
        {snap(0, false, TrayMonitoringState::Watching, true), "Show Document Drop", "Watching Lumenook Drop",
         {true, true, true, false, true, false}},
        {snap(0, false, TrayMonitoringState::Paused, true), "Show Document Drop", "Monitoring paused",
         {true, true, false, true, true, false}},
        // What keeps files out comes before everything else the status line could say.
        {with(snap(2, true, TrayMonitoringState::Watching, true), lib::state::TrayCondition::FolderUnavailable),
         "Show Document Drop (2)", "The Lumenook Drop folder is missing; put it back to go on",
         {true, true, true, false, true, false}},
        {with(snap(0, false, TrayMonitoringState::Watching, true), lib::state::TrayCondition::DiskFull),
         "Show Document Drop", "The disk is full; free some space to go on", {true, true, true, false, true, false}},
        // A damaged database: only the window, where it is started fresh, can be opened.
        {with(snap(0, false, TrayMonitoringState::Disabled, false), lib::state::TrayCondition::DatabaseDamaged),
         "Show Document Drop", "Document Drop's records are damaged; open Document Drop to start fresh",
         {true, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        const auto l = companion::tray_status_label(c.snapshot);
        EXPECT_EQ(l.show_label, c.show);
        EXPECT_EQ(l.status_label, c.status);
        EXPECT_EQ((std::vector<bool>{l.show, l.open_folder, l.pause, l.resume, l.settings, l.enable}), c.flags) << c.status;
    }
    const auto menu = companion::document_drop_tray_menu(TraySnapshot{});
    ASSERT_EQ(menu.size(), 11u);
    EXPECT_EQ(menu[5].label, "Document Drop Settings\u2026");
    EXPECT_TRUE(menu[7].separator && menu[9].separator);
    EXPECT_EQ(menu[10].id, "quit");
}

TEST(CompanionTray, TheStoredSnapshotBeforeAnyRefreshSignedInCountsAndSignedOut) {
    CompanionHost h;
    EXPECT_EQ(h.call("get_document_drop_tray_state").value.dump(),
              R"({"pendingReviewCount":0,"needsAttention":false,"monitoring":"disabled","enabled":false,"pendingUnclaimedArrivalCount":0})");
    // Without a tray icon the refresh still stores and tells.
    ASSERT_TRUE(companion::refresh_tray_after_batch_change(h.harness.app()));
    auto signed_out = h.state().document_drop_window_state->get().tray_snapshot;
    EXPECT_TRUE(signed_out.active_tenant && signed_out.active_tenant->signed_out);
    EXPECT_EQ(signed_out.active_tenant->account_id, "");

    const auto scope = h.sign_in();
    auto& c = h.open_database();
    add_batch(c, scope, kBatchA, "collecting");
    add_file(c, scope, kBatchA, "staged");
    add_file(c, scope, kBatchA, "needs_attention");
    add_batch(c, scope, kBatchB, "collecting");  // only a failed file: not waiting for review
    add_file(c, scope, kBatchB, "failed");
    add_batch(c, scope, "aaaaaaaa-2222-4222-8222-000000000003", "handed_off");
    add_file(c, scope, "aaaaaaaa-2222-4222-8222-000000000003", "needs_attention");
    add_batch(c, scope, "aaaaaaaa-2222-4222-8222-000000000004", "syncing");
    ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(c, scope, true));
    h.release_database();
    dd::runtime::set_monitoring_paused_flag(*h.harness.app().state<dd::runtime::DocumentDropRuntimeState>().monitoring_paused_flag, true);

    ASSERT_TRUE(companion::refresh_tray_after_batch_change(h.harness.app()));
    EXPECT_EQ(h.call("get_document_drop_tray_state").value.dump(),
              R"({"pendingReviewCount":1,"needsAttention":true,"monitoring":"paused","enabled":true,)"
              R"("pendingUnclaimedArrivalCount":0,"activeTenant":{"accountId":"u1","businessId":"b1",)"
              R"("businessName":"Acme Tax","userEmail":"a@x.test","signedOut":false,"parked":true,)"
              R"("pendingReviewCount":1,"pendingQueuedCount":1}})");
    const auto told = h.companion_events("document-drop://tray-state").back().payload;
    EXPECT_EQ(told["snapshot"]["pendingReviewCount"], 1);

    // The page's own snapshot is stored as given, without its arrival count.
    ASSERT_TRUE(h.call("update_document_drop_tray_state",
                       {{"request", {{"pendingReviewCount", 5}, {"needsAttention", false}, {"monitoring", "watching"},
                                     {"enabled", true}, {"pendingUnclaimedArrivalCount", 9}}}})
                    .ok);
    EXPECT_EQ(h.call("get_document_drop_tray_state").value.dump(),
              R"({"pendingReviewCount":5,"needsAttention":false,"monitoring":"watching","enabled":true,"pendingUnclaimedArrivalCount":0})");
    const auto bad = h.call("update_document_drop_tray_state",
                            {{"request", {{"pendingReviewCount", -1}, {"needsAttention", false}, {"monitoring", "watching"}, {"enabled", true}}}});
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.value.get<std::string>().starts_with("invalid args `request` for command `update_document_drop_tray_state`"));
}

// The supervisor's conditions reach the snapshot every window hears: what stands in the way and the
// files left out with why. They are the host's to say: a snapshot from the page keeps them, and a
// tenant with monitoring off is told none.
TEST(CompanionTray, WhatKeepsFilesOutIsToldInTheSnapshotAndNotTakenFromThePage) {
    CompanionHost h;
    const auto scope = h.sign_in();
    auto& c = h.open_database();
    ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(c, scope, true));
    h.release_database();
    auto& runtime = h.harness.app().state<dd::runtime::DocumentDropRuntimeState>();
    {
        auto conditions = runtime.intake_conditions->lock();
        (*conditions)->folder_unavailable = true;
        (*conditions)->disk_full = true;
        (*conditions)->skipped.add({".hidden.pdf", dd::runtime::SkipReason::HiddenName});
        (*conditions)->skipped.add({"a/b/deep", dd::runtime::SkipReason::TooDeep});
        (*conditions)->skipped.total = 60;
    }
    ASSERT_TRUE(companion::refresh_tray_after_batch_change(h.harness.app()));
    const auto told = h.companion_events("document-drop://tray-state").back().payload["snapshot"];
    EXPECT_EQ(told["condition"], "folder_unavailable");
    EXPECT_EQ(told["skippedFiles"].dump(),
              R"([{"path":".hidden.pdf","reason":"hidden_name"},{"path":"a/b/deep","reason":"too_deep"}])");
    EXPECT_EQ(told["skippedFileCount"], 60);

    ASSERT_TRUE(h.call("update_document_drop_tray_state",
                       {{"request", {{"pendingReviewCount", 0}, {"needsAttention", false}, {"monitoring", "watching"},
                                     {"enabled", true}}}})
                    .ok);
    EXPECT_EQ(h.call("get_document_drop_tray_state").value["condition"], "folder_unavailable");

    (*runtime.intake_conditions->lock())->folder_unavailable = false;
    ASSERT_TRUE(companion::refresh_tray_after_batch_change(h.harness.app()));
    EXPECT_EQ(h.call("get_document_drop_tray_state").value["condition"], "disk_full");

    ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(**h.database->lock(), scope, false));
    ASSERT_TRUE(companion::refresh_tray_after_batch_change(h.harness.app()));
    const auto off = h.call("get_document_drop_tray_state").value;
    EXPECT_FALSE(off.contains("condition"));
    EXPECT_FALSE(off.contains("skippedFiles"));
}

TEST(CompanionTray, TheMenuEntriesOpenTheirTargets) {
    CompanionHost h;
    ASSERT_TRUE(lib::tray::build_tray(h.harness.app()));
    const auto first = h.desktop().tray("main")->menu_history.front();
    std::vector<std::string> enabled;
    for (const auto& item : first)
        if (item.enabled && !item.separator) enabled.push_back(item.id);
    EXPECT_EQ(enabled, (std::vector<std::string>{"document_drop_enable", "show", "quit"}));

    auto last_target = [&] {
        h.desktop().sync();
        const auto targets = h.companion_events("document-drop://window-target");
        return targets.empty() ? std::string("none") : targets.back().payload.dump();
    };
    h.desktop().click_tray_menu("document_drop_show");
    EXPECT_EQ(last_target(), "none") << "greyed out until Document Drop is on";
    h.desktop().click_tray_menu("document_drop_enable");
    EXPECT_EQ(last_target(), R"({"target":{"kind":"enable"},"presentation":"explicit"})");
    EXPECT_TRUE(h.window().focused);

    const Json watching = {{"request", {{"pendingReviewCount", 0}, {"needsAttention", false}, {"monitoring", "watching"}, {"enabled", true}}}};
    ASSERT_TRUE(h.call("update_document_drop_tray_state", watching).ok);
    h.desktop().sync();
    h.desktop().click_tray_menu("document_drop_show");
    EXPECT_EQ(last_target(), R"({"target":{"kind":"inbox"},"presentation":"explicit"})");
    h.desktop().click_tray_menu("document_drop_settings");
    EXPECT_EQ(last_target(), R"({"target":{"kind":"settings"},"presentation":"explicit"})");

    // Signed out with files waiting: the sign-in prompt, with the larger count.
    h.state().document_drop_window_state->write([](auto& s) {
        s.signed_out_arrivals = {"a", "b"};
        s.tray_snapshot.enabled = true;
        s.tray_snapshot.active_tenant = lib::state::DocumentDropActiveTenantContext{};
        s.tray_snapshot.active_tenant->signed_out = true;
        s.tray_snapshot.pending_unclaimed_arrival_count = 1;
    });
    h.desktop().click_tray_menu("document_drop_show");
    EXPECT_EQ(last_target(), R"({"target":{"kind":"login_prompt","pendingArrivalCount":2},"presentation":"explicit"})");
    // Once pointed at the prompt, it stays the target.
    h.state().document_drop_window_state->write([](auto& s) { s.signed_out_arrivals.clear(); s.tray_snapshot = {}; });
    EXPECT_EQ(lib::tray::resolve_tray_show_target(h.state()), DocumentDropWindowTarget::login_prompt(2));

    // The tray's snapshot updates redraw the menu.
    ASSERT_TRUE(h.call("update_document_drop_tray_state",
                       {{"request", {{"pendingReviewCount", 3}, {"needsAttention", false}, {"monitoring", "watching"}, {"enabled", true}}}})
                    .ok);
    h.desktop().sync();
    const auto menu = h.desktop().tray("main")->menu_history.back();
    EXPECT_EQ(menu[0].label, "Show Document Drop (3)");
    EXPECT_EQ(menu[2].label, "Pending review (3)");
    EXPECT_TRUE(menu[3].enabled);
    EXPECT_FALSE(menu[4].enabled);
}

// ---- commands ------------------------------------------------------------------------------------------

TEST(CompanionCommands, ResizeTargetsAndRefusedRequests) {
    CompanionHost h;
    ASSERT_TRUE(h.call("resize_document_drop_window", {{"request", {{"width", 100}, {"height", 100}}}}).ok);
    EXPECT_EQ(h.calls("set_size").back().detail, (Json{{"logical", true}, {"width", 250.0}, {"height", 400.0}}));
    EXPECT_FALSE(h.window().visible) << "built hidden, stays hidden";
    EXPECT_EQ(h.stored_geometry()["bounds"]["width"], 375);
    EXPECT_EQ(h.stored_geometry()["bounds"]["height"], 600);
    EXPECT_FALSE(h.stored_geometry()["collapsed"].get<bool>());

    EXPECT_TRUE(h.call("get_document_drop_window_navigation").value.is_null());
    // Enable while nobody is signed in stays enable; with monitoring on it is the inbox.
    const Json enable = {{"request", {{"target", {{"kind", "enable"}}}, {"presentation", "explicit"}}}};
    ASSERT_TRUE(h.call("show_document_drop_window", enable).ok);
    EXPECT_EQ(h.call("get_document_drop_window_navigation").value.dump(),
              R"({"target":{"kind":"enable"},"presentation":"explicit"})");
    const auto scope = h.sign_in();
    ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(h.open_database(), scope, true));
    h.release_database();
    ASSERT_TRUE(h.call("show_document_drop_window", enable).ok);
    EXPECT_EQ(h.companion_events("document-drop://window-target").back().payload["target"]["kind"], "inbox");

    ASSERT_TRUE(h.call("position_document_drop_window", {{"request", {{"x", -5000}, {"y", 9000}}}}).ok);
    EXPECT_EQ(h.window().position, (lib::platform::PhysicalPosition{-5000, 9000}));

    const auto calls = h.desktop().window_calls("document-drop").size();
    const std::pair<const char*, Json> refused[] = {
        {"show_document_drop_window", {{"request", {{"target", {{"kind", "nowhere"}}}, {"presentation", "explicit"}}}}},
        {"show_document_drop_window", {{"request", {{"target", {{"kind", "inbox"}}}, {"presentation", "silent"}}}}},
        {"show_document_drop_window", {{"request", {{"target", {{"kind", "inbox"}}}}}}},
        {"resize_document_drop_window", {{"request", {{"width", -1}, {"height", 500}}}}},
        {"resize_document_drop_window", {{"request", {{"width", 300.5}, {"height", 500}}}}},
        {"set_document_drop_window_collapsed", {{"request", {{"headerHeight", 40}}}}},
    };
    for (const auto& [command, args] : refused) {
        const auto answer = h.call(command, args);
        ASSERT_FALSE(answer.ok) << args;
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(std::string("invalid args `request` for command `") + command + "`"))
            << answer.value;
    }
    EXPECT_EQ(h.desktop().window_calls("document-drop").size(), calls) << "nothing changed";
}

TEST(CompanionCommands, FocusAndTheReceiptTargetOnce) {
    CompanionHost h;
    ASSERT_TRUE(h.call("focus_document_drop_window").ok);
    EXPECT_TRUE(h.window().visible && h.window().focused);
    EXPECT_TRUE(h.state().document_drop_window_state->get().companion_visible);
    EXPECT_FALSE(h.state().document_drop_window_state->get().current_navigation);

    auto launch = std::make_shared<lib::state::ReceiptLaunchState>();
    h.harness.app().manage(launch);
    launch->pending_target = DocumentDropWindowTarget::receipt(uuid(kBatchA), uuid(kBatchB));
    EXPECT_EQ(h.call("take_initial_document_drop_receipt_target").value.dump(),
              std::string(R"({"kind":"receipt","localBatchId":")") + kBatchA + R"(","logicalDocumentId":")" + kBatchB + "\"}");
    EXPECT_TRUE(h.call("take_initial_document_drop_receipt_target").value.is_null());
}

TEST(CompanionHandOff, TheClientProfileAndTheSignInGoToMain) {
    CompanionHost h;
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::inbox(), kExplicit));
    ASSERT_TRUE(h.desktop().window("main")->minimize());
    ASSERT_TRUE(h.call("open_document_drop_client_profile", {{"request", {{"clientId", "client_42.a-b"}}}}).ok);
    EXPECT_FALSE(h.window().visible);
    const auto main = h.desktop().window_state("main").value();
    EXPECT_TRUE(main.visible && main.focused && !main.minimized);
    const auto to_main = h.desktop().events_for("main");
    ASSERT_FALSE(to_main.empty());
    EXPECT_EQ(to_main.back().event, "document-drop://client-profile-open");
    EXPECT_EQ(to_main.back().payload, (Json{{"clientId", "client_42.a-b"}}));
    EXPECT_TRUE(h.companion_events("document-drop://client-profile-open").size() == 1) << "to main only";

    ASSERT_TRUE(h.call("open_document_drop_login").ok);
    EXPECT_EQ(h.desktop().events_for("main").back().event, "document-drop://login-open");
    EXPECT_EQ(h.desktop().events_for("main").back().payload, Json::object());

    for (const auto& id : {std::string(), std::string(129, 'a'), std::string("../settings"), std::string("a b")}) {
        const auto before = h.desktop().events().size();
        const auto refused = h.call("open_document_drop_client_profile", {{"request", {{"clientId", id}}}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, (Json{{"kind", "Internal"}, {"message", "invalid client id"}})) << id;
        EXPECT_EQ(h.desktop().events().size(), before);
    }

    h.state().document_drop_window_state->write([](auto& s) {
        s.signed_out_arrivals = {"x"};
        s.dismissed_arrivals = {"old"};
    });
    ASSERT_TRUE(h.call("dismiss_document_drop_login_prompt").ok);
    EXPECT_EQ(h.state().document_drop_window_state->get().dismissed_arrivals, (std::set<std::string>{"x"}));

    lib::testing::AppHarnessOptions options;
    options.with_main_window = false;
    lib::testing::AppHarness no_main(options);
    ASSERT_TRUE(companion::ensure_companion_window(no_main.app()));  // the calling page's window
    const auto unavailable = no_main.call("open_document_drop_login", Json::object(), "document-drop");
    EXPECT_EQ(unavailable.value, (Json{{"kind", "Internal"}, {"message", "main window is unavailable"}}));
}

TEST(CompanionWindowEvents, ClosingHidesAndPersistsAndAReceiptLaunchShowsIt) {
    CompanionHost h;
    h.harness.app().manage(std::make_shared<lib::state::ReceiptLaunchState>());
    ASSERT_TRUE(h.show(DocumentDropWindowTarget::inbox(), kExplicit));
    auto window = h.desktop().window("document-drop");
    lib::platform::WindowEvent close;
    h.harness.on_main([&] { lib::handle_window_event(h.harness.app(), *window, close); });
    EXPECT_TRUE(close.close_prevented());
    EXPECT_FALSE(h.window().visible);
    EXPECT_TRUE(std::filesystem::exists(h.data.path() / "document_drop_ui.dat"));

    dd::storage::FileReceipt receipt;
    receipt.local_batch_id = uuid(kBatchA);
    receipt.short_batch_id = "K7Q2ZP";
    receipt.logical_document_id = uuid(kBatchB);
    receipt.stored_at = "1700000000000";
    std::ofstream(h.data.path() / "w2.pdf.lumenook-receipt") << dd::storage::format_receipt_text(receipt);
    lib::handle_receipt_launch_argument(h.harness.app(), {"lumenook_desktop", "w2.pdf.lumenook-receipt"}, h.data.path());
    const std::string wanted = std::string(R"({"target":{"kind":"receipt","localBatchId":")") + kBatchA +
                               R"(","logicalDocumentId":")" + kBatchB + R"("},"presentation":"explicit"})";
    bool shown = false;
    for (int i = 0; i < 400 && !shown; ++i) {
        const auto targets = h.companion_events("document-drop://window-target");
        shown = !targets.empty() && targets.back().payload.dump() == wanted;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(h.window().visible && h.window().focused);
}

}  // namespace companion_test
