#pragma once
// Shared set-up of the Drake-layer tests: a simulated desktop on a manual clock, Drake on it, and the
// automation client the lookups use. The Drake layer gets the desktop's driver clock, so the programs'
// delayed doings happen while it sleeps.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <common/clock.hpp>
#include <common/stepped_clock.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "../support/log_capture.hpp"
#include "lumenook_desktop/automation/drake/uia_find/health.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"

namespace sidecar_test {

namespace drake = lumenook_desktop::automation::drake;
namespace sim = lumenook::simulator;

// Waits, in real time and bounded, until no abandoned scan, read, field write, item read, message-box
// probe or attach still runs: once released such a call goes on walking the simulated desktop and must end before the test
// does. Whether all ended.
inline bool wait_for_abandoned_calls(const drake::DrakeDesktop& seams) {
    const auto busy = [&seams] {
        return seams.scan_guard().busy() || seams.read_guard().busy() || seams.write_guard().busy() ||
               seams.item_read_guard().busy() || seams.message_box_guard().busy() || seams.connect_guard().busy();
    };
    for (int i = 0; i < 5000 && busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !busy();
}

struct SimulatedDrake {
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    drake::UiaClientPtr client;
    // The process's desktop holder over the simulated seams, with guards of its own.
    drake::DrakeDesktopPtr seams;

    // With `auto_advance` every simulated delay advances the clock instead of blocking the test. Tests
    // of guarded calls turn it off: a waiting caller would otherwise move time past its own budget.
    explicit SimulatedDrake(bool auto_advance = true) {
        clock->set_auto_advance(auto_advance);
        client = std::make_shared<drake::UiaClient>(drake::UiaClient{desktop->automation(), desktop->driver_clock()});
        seams = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{
            .automation = desktop->automation(), .win32 = desktop->win32(), .clock = desktop->driver_clock()});
        drake::uia_find::HEALTH.reset_run();
    }
    drake::Element element(const sim::NodePtr& node) const { return {client, desktop->element_for(node)}; }
    sim::NodePtr node(const drake::MaybeElement& element) const { return element ? sim::node_of(element->raw) : nullptr; }
    bool wait_for_abandoned_calls() const { return sidecar_test::wait_for_abandoned_calls(*seams); }
};

// The same on a clock that runs ten times faster than the machine's, for flows that both wait
// (anchor searches, polls) and run guarded calls on threads of their own (the readiness check's dialog
// scan): a virtual clock that advances by itself would move time past a guard's budget while its
// thread works.
struct ScaledDrake {
    static constexpr double kFactor = 10.0;
    std::shared_ptr<lumenook::common::ScaledClock> clock = std::make_shared<lumenook::common::ScaledClock>(kFactor);
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    drake::DrakeDesktopPtr seams = std::make_shared<drake::DrakeDesktop>(
        drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = desktop->driver_clock()});
    drake::Element element(const sim::NodePtr& node) const { return {seams->uia(), desktop->element_for(node)}; }
    sim::NodePtr node(const drake::MaybeElement& element) const { return element ? sim::node_of(element->raw) : nullptr; }
};

// The end of a test on a SteppedClock: with the test's claim let go, an abandoned call's simulated
// waits step on by themselves until it ends; no thread may have waited on the clock unclaimed.
inline void end_stepped_test(const lumenook::common::SteppedClock& clock, lumenook::common::ClockClaim& driver,
                             const drake::DrakeDesktop& seams) {
    driver.release();
    EXPECT_TRUE(wait_for_abandoned_calls(seams));
    EXPECT_EQ(clock.unclaimed_waiters(), 0) << "a thread waited on the clock holding no claim, so time may have moved "
                                               "while it worked";
}

// The same on a virtual clock that steps to the next deadline once every thread is parked on it, for
// flows whose guarded calls run on threads of their own while their callers wait with budgets: each
// budget runs out exactly as the code's timing says, at no real cost. The test's thread holds a claim
// on the clock while it drives the code.
struct SteppedDrake {
    std::shared_ptr<lumenook::common::SteppedClock> clock = std::make_shared<lumenook::common::SteppedClock>();
    lumenook::common::ClockClaim driver = clock->claim_this_thread();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    drake::DrakeDesktopPtr seams = std::make_shared<drake::DrakeDesktop>(
        drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = desktop->driver_clock()});

    SteppedDrake() = default;
    SteppedDrake(const SteppedDrake&) = delete;
    SteppedDrake& operator=(const SteppedDrake&) = delete;
    ~SteppedDrake() { end_stepped_test(*clock, driver, *seams); }
    drake::Element element(const sim::NodePtr& node) const { return {seams->uia(), desktop->element_for(node)}; }
    sim::NodePtr node(const drake::MaybeElement& element) const { return element ? sim::node_of(element->raw) : nullptr; }
};

// The sidecar's log lines written while it lives, each as "<LEVEL> <message>" on a line of its own.
class LogCapture {
public:
    std::string take() const {
        std::string out;
        for (const auto& r : inner_.records())
            out += std::string(lumenook_desktop::logging::level_name(r.level)) + " " + r.message + "\n";
        return out;
    }

private:
    lumenook_desktop::test_support::LogCapture inner_;
};

inline int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + needle.size())) ++n;
    return n;
}

}  // namespace sidecar_test
