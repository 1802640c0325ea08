// The device's one-Drake-operation slot and its text forms.
#include "host_work.hpp"

#include <gtest/gtest.h>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "platform/headless/headless_desktop.hpp"

namespace {

using namespace lumenook_desktop_lib;
using state::ActiveOperation;
using state::ActiveOperationKind;

const Uuid kRunA = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kRunB = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

TEST(DrakeOperationSlot, OnlyAnEmptySlotCanBeClaimed) {
    AppState state;
    EXPECT_TRUE(host_work::acquire_drake_operation(state, ActiveOperationKind::PrintForm, kRunA));
    for (const auto& run : {kRunA, kRunB}) {
        auto second = host_work::acquire_drake_operation(state, ActiveOperationKind::Fill, run);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), AppError::run("Another Drake operation is already active on this device"));
    }
    EXPECT_EQ(state.active_operation->get(), (ActiveOperation{ActiveOperationKind::PrintForm, kRunA}));
}

TEST(DrakeOperationSlot, ReleaseEmptiesOnlyWhatBelongsToTheRun) {
    struct Case {
        std::optional<Uuid> slot_run;
        std::optional<Uuid> local_run;
        std::optional<Uuid> released;
        bool slot_left;
        bool local_left;
    };
    const Case cases[] = {
        {kRunA, kRunA, kRunA, false, false},
        {kRunA, kRunB, kRunA, false, true},
        {kRunA, kRunA, kRunB, true, true},
        {kRunA, kRunA, std::nullopt, true, true},
    };
    platform::headless::HeadlessDesktop desktop;
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock());
    AppHandle app(desktop, runtime, {});
    auto state = std::make_shared<AppState>();
    app.manage(state);
    for (const auto& c : cases) {
        state->active_operation->set(ActiveOperation{ActiveOperationKind::OpenReturn, *c.slot_run});
        state->active_run->set(c.local_run);
        host_work::release_drake_operation(app, *state, c.released);
        EXPECT_EQ(state->active_operation->get().has_value(), c.slot_left);
        EXPECT_EQ(state->active_run->get().has_value(), c.local_left);
    }
}

TEST(DrakeOperationSlot, AnOperationWithoutALocalRunIsStale) {
    AppState state;
    state.active_operation->set(ActiveOperation{ActiveOperationKind::Navigate, kRunA});
    state.active_run->set(kRunB);
    host_work::clear_untracked_active_operation(state);
    EXPECT_TRUE(state.active_operation->get());
    state.active_run->set(std::nullopt);
    host_work::clear_untracked_active_operation(state);
    EXPECT_FALSE(state.active_operation->get());
}

TEST(DrakeOperationSlot, TextForms) {
    EXPECT_EQ(host_work::active_operation_text(std::nullopt), "None");
    EXPECT_EQ(host_work::active_operation_text(ActiveOperation{ActiveOperationKind::Fill, kRunA}),
              "Some(ActiveOperation { kind: Fill, run_id: 11111111-2222-4333-8444-555555555555 })");
    EXPECT_EQ(host_work::optional_run_id_text(kRunB), "Some(aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee)");
    EXPECT_EQ(host_work::optional_run_id_text(std::nullopt), "None");
}

}  // namespace
