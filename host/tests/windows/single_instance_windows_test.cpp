// The single-instance check on Windows: a named mutex per user and the hand-off over its pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/single_instance.hpp"
#include "platform/windows/user.hpp"
#include "platform/windows/win_text.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace lumenook_desktop_lib::platform {
namespace {

using namespace std::chrono_literals;

// An identifier of this test run alone.
std::string test_identifier(std::string_view name) {
    return "com.lumenook.desktop.test-" + std::string(name) + "-" + std::to_string(GetCurrentProcessId());
}

// The mutex is in the session's own namespace; the pipe's name is machine-wide and so carries the
// session too: the same user signed in at the console and over Remote Desktop runs one instance in each.
TEST(WindowsSingleInstance, NamesCarryTheUsersSidAndThePipeTheSession) {
    const auto names = instance_names("com.lumenook.desktop");
    ASSERT_TRUE(names) << names.error();
    const auto sid = windows::current_user_sid();
    ASSERT_TRUE(sid) << sid.error();
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(names->mutex, "Local\\com.lumenook.desktop-" + *sid) << names->mutex;
    EXPECT_EQ(names->pipe, "\\\\.\\pipe\\com.lumenook.desktop-" + *sid + "-" + std::to_string(session))
        << names->pipe;
}

// The pipe a first instance serves is owned by its user and open to that user alone: a start that
// may not read the server's process (one started as administrator) still knows it by the pipe's owner.
TEST(WindowsSingleInstance, TheServedPipeIsOwnedByTheUser) {
    const auto id = test_identifier("owner");
    auto first = claim_instance(id);
    ASSERT_TRUE(first && *first);
    const auto names = instance_names(id);
    ASSERT_TRUE(names) << names.error();
    const auto sid = windows::current_user_sid();
    ASSERT_TRUE(sid) << sid.error();
    HANDLE pipe = CreateFileW(windows::widen(names->pipe).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const auto text_of = [](PSID of) {
        wchar_t* text = nullptr;
        if (!of || !ConvertSidToStringSidW(of, &text)) return std::string();
        std::string out = windows::narrow(text);
        LocalFree(text);
        return out;
    };
    EXPECT_EQ(text_of(owner), *sid);
    // One entry, allowing this user.
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 1);
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &entry));
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(text_of(const_cast<DWORD*>(&allowed->SidStart)), *sid);
    LocalFree(descriptor);

    // Labelled medium, whatever the level of the instance that made it, so that the user's ordinary
    // starts may write to an instance started as administrator.
    PACL sacl = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(sacl, nullptr);
    ASSERT_EQ(sacl->AceCount, 1);
    ASSERT_TRUE(GetAce(sacl, 0, &entry));
    const auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry);
    EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    EXPECT_EQ(text_of(const_cast<DWORD*>(&label->SidStart)), "S-1-16-8192");  // medium
    LocalFree(descriptor);
    CloseHandle(pipe);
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
