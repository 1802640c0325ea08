// The single-instance check on Windows: a named mutex per user and the hand-off over its pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/single_instance.hpp"

#include <windows.h>

namespace lumenook_desktop_lib::platform {
namespace {

using namespace std::chrono_literals;

// An identifier of this test run alone.
std::string test_identifier(std::string_view name) {
    return "com.lumenook.desktop.test-" + std::string(name) + "-" + std::to_string(GetCurrentProcessId());
}

TEST(WindowsSingleInstance, NamesCarryTheUsersSid) {
    const auto names = instance_names("com.lumenook.desktop");
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(names->mutex.rfind("Local\\com.lumenook.desktop-S-1-", 0), 0u) << names->mutex;
    EXPECT_EQ(names->pipe.rfind("\\\\.\\pipe\\com.lumenook.desktop-S-1-", 0), 0u) << names->pipe;
}

TEST(WindowsSingleInstance, FirstStartOwnsAndASecondHandsOverAndIsToldToEnd) {
    const auto id = test_identifier("handoff");
    auto first = claim_instance(id);
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(*first, nullptr);

    auto second = claim_instance(id);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, nullptr);  // another instance runs: hand over and end

    const HandOff sent{{"C:\\Users\\me\\Ünïcode receipt.lumenook-receipt", "--minimized", ""}, "C:\\Temp"};
    const HandOff later{{"second"}, "D:\\"};
    auto& clock = *lumenook::common::real_clock();
    // Two starts one after the other: each arrives whole, in order.
    for (const auto* hand_off : {&sent, &later}) {
        EXPECT_EQ(hand_off_to_instance(id, *hand_off), HandOffOutcome::Delivered);
        const auto received = (*first)->next_hand_off(clock, 5s, {});
        ASSERT_TRUE(received) << received.error();
        ASSERT_TRUE(received->has_value());
        EXPECT_EQ((*received)->args, hand_off->args);
        EXPECT_EQ((*received)->cwd, hand_off->cwd);
    }
}

TEST(WindowsSingleInstance, AStartArrivingWhileTheOwnerWaitsIsReceived) {
    const auto id = test_identifier("waiting");
    auto first = claim_instance(id);
    ASSERT_TRUE(first && *first);
    std::thread sender([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(hand_off_to_instance(id, HandOff{{"a", "b"}, "C:\\"}), HandOffOutcome::Delivered);
    });
    const auto received = (*first)->next_hand_off(*lumenook::common::real_clock(), 5s, {});
    sender.join();
    ASSERT_TRUE(received) << received.error();
    ASSERT_TRUE(received->has_value());
    EXPECT_EQ((*received)->args, (std::vector<std::string>{"a", "b"}));
}

TEST(WindowsSingleInstance, ASendTheOwnerDoesNotTakeGivesUpAndTheOwnerRefusesThePart) {
    const auto id = test_identifier("stall");
    auto first = claim_instance(id);
    ASSERT_TRUE(first && *first);
    // Far more than the pipe holds, and nobody reads it yet.
    const HandOff large{{std::string(512 * 1024, 'a')}, ""};
    const auto before = std::chrono::steady_clock::now();
    hand_off_to_instance(id, large);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 8s);
    const auto received = (*first)->next_hand_off(*lumenook::common::real_clock(), 1s, {});
    EXPECT_FALSE(received && received->has_value());  // a cut-off message is no hand-off
}

TEST(WindowsSingleInstance, NobodyComingIsNoHandOffAndNoInstanceIsNoDelivery) {
    const auto id = test_identifier("quiet");
    EXPECT_EQ(hand_off_to_instance(id, HandOff{{"x"}, ""}), HandOffOutcome::NoInstance);
    {
        auto first = claim_instance(id);
        ASSERT_TRUE(first && *first);
        const auto received = (*first)->next_hand_off(*lumenook::common::real_clock(), 50ms, {});
        ASSERT_TRUE(received) << received.error();
        EXPECT_FALSE(received->has_value());
    }
    // The owner has ended: the next start owns the instance.
    auto next = claim_instance(id);
    ASSERT_TRUE(next) << next.error();
    EXPECT_NE(*next, nullptr);
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
