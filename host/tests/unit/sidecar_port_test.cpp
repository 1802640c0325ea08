// Choosing the sidecar's port and token.
#include "commands/sidecar_health_wait.hpp"

#include <regex>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace lumenook_desktop_lib::commands::sidecar;

TEST(SidecarPort, TakesTheFirstUsableCandidateAndTheFiftyFirstUnprobed) {
    struct Case {
        int usable_from;  // the probe accepts the n-th candidate onwards (1-based); 0: never
        std::uint16_t expected;
        int probes;
    };
    // Draw n gives r = n << 18, so candidate n is 49152 + n.
    const Case cases[] = {{1, 49153, 1}, {3, 49155, 3}, {0, 49203, 50}};
    for (const auto& c : cases) {
        int draws = 0;
        int probes = 0;
        const auto port = choose_sidecar_port([&] { return static_cast<std::uint32_t>(++draws) << 18; },
                                              [&](std::uint16_t) { return ++probes >= c.usable_from && c.usable_from != 0; });
        EXPECT_EQ(port, c.expected);
        EXPECT_EQ(probes, c.probes);
    }
    // The full range maps onto 49152..65535.
    EXPECT_EQ(choose_sidecar_port([] { return 0u; }, [](std::uint16_t) { return true; }), 49152);
    EXPECT_EQ(choose_sidecar_port([] { return 0xFFFFFFFFu; }, [](std::uint16_t) { return true; }), 65535);
}

TEST(SidecarPort, TokensAreFreshLowerCaseHex) {
    const auto a = make_sidecar_token();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}")));
    EXPECT_NE(a, make_sidecar_token());
}

}  // namespace
