// Holding the stop requests changes the whole process, so each case runs in a death test's child
// process; the listener's answer there is the child's exit code.
#include "common/stop_requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "common/clock.hpp"
#endif

using namespace lumenook::common;

namespace {

// In the child: holds the requests or ends it with status 1, saying why.
void hold_or_exit() {
    if (auto held = hold_stop_requests(); !held) {
        std::fprintf(stderr, "%s\n", held.error().c_str());
        std::_Exit(1);
    }
}

}  // namespace

TEST(StopRequestsDeathTest, AListenerEndedWithoutARequestCallsNothing) {
    EXPECT_EXIT(
        {
            hold_or_exit();
            { const StopListener listener([] { std::_Exit(2); }); }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
TEST(StopRequestsDeathTest, AHeldSignalReachesTheListenerWhetherItCameBeforeOrWhileItWaits) {
    struct Case {
        int signal;
        bool before_listening;
    };
    for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(testing::Message() << strsignal(c.signal) << (c.before_listening ? ", sent before" : ", sent while waiting"));
        EXPECT_EXIT(
            {
                hold_or_exit();
                if (c.before_listening) ::kill(::getpid(), c.signal);
                const StopListener listener([] { std::_Exit(0); });
                if (!c.before_listening) ::kill(::getpid(), c.signal);
                real_clock()->sleep_for(std::chrono::seconds(30));
                std::_Exit(2);  // the request reached no one
            },
            testing::ExitedWithCode(0), "");
    }
}
#endif
