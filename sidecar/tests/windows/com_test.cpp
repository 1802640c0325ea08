#include "platform/windows/com.hpp"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace pw = platform::windows;

TEST(WindowsError, NamesTheCallAndItsCodeInHex) {
    struct Case { pw::WindowsError error; const char* message; };
    for (const auto& c : {Case{{"CoCreateInstance", 0x80040154u}, "CoCreateInstance failed: 0x80040154"},
                          Case{{"OpenClipboard", 5u}, "OpenClipboard failed: 0x00000005"}}) {
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(ComApartment, JoinsTheMultithreadedApartmentAndCountsARepeatAsJoined) {
    std::thread([] {
        pw::ComApartment first;
        EXPECT_TRUE(first.joined());
        pw::ComApartment again;
        EXPECT_TRUE(again.joined());
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
        EXPECT_EQ(type, APTTYPE_MTA);
    }).join();
}

TEST(ComApartment, LeavesAThreadInASingleThreadedApartmentWhereItIs) {
    std::thread([] {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        {
            pw::ComApartment apartment;
            EXPECT_FALSE(apartment.joined());
        }
        CoUninitialize();
    }).join();
}

// Where UI Automation answers (Windows) the probe passes; where it does not (Wine has no automation
// object) the probe says which call failed instead of crashing, and leaves the thread as it was.
TEST(UiaProbe, AnswersAvailableOrNamesTheFailedCall) {
    std::thread([] {
        const auto probed = pw::probe_uia();
        if (!probed) {
            const auto& e = probed.error();
            EXPECT_TRUE(e.call == "LoadTypeLibEx" || e.call == "CoCreateInstance") << e.message();
            EXPECT_NE(e.code, 0u);
            EXPECT_EQ(e.message().rfind(e.call + " failed: 0x", 0), 0u);
        }
        // The probe's apartment is gone: this thread can still choose a single-threaded one.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(hr, S_OK);
        if (SUCCEEDED(hr)) CoUninitialize();
    }).join();
}

// Under Wine, the one place these tests run here, the automation object is not registered.
TEST(UiaProbe, UnderWineAnswersClassNotRegistered) {
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) GTEST_SKIP() << "not under Wine";
    const auto probed = pw::probe_uia();
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().call, "CoCreateInstance") << probed.error().message();
    EXPECT_EQ(probed.error().code, static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG));
}

}  // namespace
