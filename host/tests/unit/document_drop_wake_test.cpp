// Waking the Document Drop workers through their slots: a wake without a worker is lost, wakes given
// while a worker is busy end its next wait once, a stop stays given until it is seen, a poisoned slot is
// passed over, and neither routine starts a worker.
#include <future>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "document_drop/runtime/wake.hpp"

namespace wake_test {

namespace runtime = lumenook_desktop_lib::document_drop::runtime;
using namespace std::chrono_literals;
using lumenook::common::ManualClock;
using Slot = runtime::Guarded<runtime::WorkerSlot>;

// A slot as a worker start leaves it: two fresh signals (no task needed to be woken).
void register_worker(Slot& slot) {
    auto guard = slot.lock();
    ASSERT_TRUE(guard.has_value());
    (*guard)->stop = std::make_shared<runtime::Signal>();
    (*guard)->wake = std::make_shared<runtime::Signal>();
}

std::shared_ptr<runtime::Signal> wake_of(Slot& slot) { return (*slot.lock())->wake; }
std::shared_ptr<runtime::Signal> stop_of(Slot& slot) { return (*slot.lock())->stop; }

void poison(Slot& slot) {
    try {
        auto guard = slot.lock();
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    ASSERT_FALSE(slot.lock().has_value());
}

// A clock on which a wait that nothing ends runs its whole length at once, on the calling thread.
std::unique_ptr<ManualClock> idle_clock() {
    auto clock = std::make_unique<ManualClock>();
    clock->set_auto_advance(true);
    return clock;
}

TEST(DocumentDropWake, AWakeWithoutAWorkerIsLostAndStartsNothing) {
    Slot sync;
    Slot maintenance;
    runtime::wake_document_drop_workers(sync, maintenance);
    runtime::wake_document_drop_worker(maintenance);
    EXPECT_FALSE((*sync.lock())->wake);
    EXPECT_FALSE((*maintenance.lock())->task.has_value());

    // A worker registered afterwards starts with signals of its own that nobody raised.
    register_worker(maintenance);
    EXPECT_FALSE(wake_of(maintenance)->raised());
}

TEST(DocumentDropWake, TwoWakesWhileBusyEndTheNextWaitOnceAndTheWaitAfterRunsItsLength) {
    auto clock = idle_clock();
    Slot sync;
    Slot maintenance;
    register_worker(sync);
    register_worker(maintenance);

    // The workers are busy: nobody waits on either signal.
    runtime::wake_document_drop_workers(sync, maintenance);
    runtime::wake_document_drop_workers(sync, maintenance);

    for (Slot* slot : {&sync, &maintenance}) {
        const auto start = clock->now();
        EXPECT_TRUE(wake_of(*slot)->wait_for(*clock, 30s));
        EXPECT_EQ(clock->now(), start) << "the first wait ends at once";
        EXPECT_FALSE(wake_of(*slot)->wait_for(*clock, 30s));
        EXPECT_EQ(clock->now() - start, 30s) << "the second wait runs its full length";
        EXPECT_FALSE(stop_of(*slot)->raised()) << "a wake is no stop";
    }
}

TEST(DocumentDropWake, AWakeEndsAWaitInProgress) {
    ManualClock clock;
    Slot maintenance;
    register_worker(maintenance);
    auto waited = std::async(std::launch::async, [&] { return wake_of(maintenance)->wait_for(clock, 30s); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    runtime::wake_document_drop_worker(maintenance);
    EXPECT_TRUE(waited.get());
    EXPECT_FALSE(wake_of(maintenance)->raised()) << "the waiter took the wake";
}

TEST(DocumentDropWake, AStopGivenWhileBusyStaysUntilTheNextCheck) {
    auto clock = idle_clock();
    Slot sync;
    register_worker(sync);
    stop_of(sync)->notify_one();
    runtime::wake_document_drop_workers(sync, sync);  // wakes in between do not take it
    EXPECT_TRUE(stop_of(sync)->raised());
    const auto start = clock->now();
    EXPECT_TRUE(stop_of(sync)->wait_for(*clock, 15s));
    EXPECT_EQ(clock->now(), start);
}

TEST(DocumentDropWake, APoisonedSlotIsPassedOverAndTheOtherStillWoken) {
    Slot sync;
    Slot maintenance;
    register_worker(maintenance);
    poison(sync);
    runtime::wake_document_drop_workers(sync, maintenance);
    EXPECT_TRUE(wake_of(maintenance)->raised());
}

}  // namespace wake_test
