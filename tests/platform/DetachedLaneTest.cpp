// A lane starts its work at once on a thread of its own, whatever the shared
// pool is busy with; with every thread taken, only the newest request waits,
// and the program's wait for its detached work covers the lane.

#include "platform/DetachedLane.h"
#include "platform/DetachedTask.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace brimwell;

TEST(DetachedLane, StartsAtOnceBesideABusyPoolAndLetsOnlyTheNewestWait)
{
    // The shared pool has no thread free, and work queued behind its own.
    QSemaphore poolGate;
    QList<QFuture<void>> poolWork;
    for (int i = 0; i < detachedTaskPool().maxThreadCount() + 2; ++i) {
        poolWork << runDetached(TaskPriority::utility, [&poolGate] { poolGate.acquire(); });
    }

    auto* lane = new DetachedLane(2); // as every lane, for the program's life
    QSemaphore laneGate;
    std::atomic_int started = 0;
    const auto held = [&laneGate, &started](int value) {
        return [&laneGate, &started, value] {
            ++started;
            laneGate.acquire();
            return value;
        };
    };
    QFuture<int> first = lane->runNewest(held(1));
    QFuture<int> second = lane->runNewest(held(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return started == 2; }, 5000)) << "the lane's work waits for the shared pool";
    EXPECT_EQ(lane->running(), 2);

    // Every thread taken: the newest request waits, and takes the place of
    // the one that waited before it, which never runs.
    QFuture<int> passedOver = lane->runNewest(held(3));
    QFuture<int> newest = lane->runNewest(held(4));
    EXPECT_TRUE(passedOver.isCanceled());
    EXPECT_TRUE(passedOver.isFinished());
    EXPECT_FALSE(newest.isFinished());
    EXPECT_FALSE(waitForDetachedWork(QDeadlineTimer(50)));
    EXPECT_EQ(started, 2);

    // The first thread to come free runs it at once.
    laneGate.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return started == 3; }, 5000));
    EXPECT_EQ(lane->running(), 2);

    laneGate.release(2);
    poolGate.release(static_cast<int>(poolWork.size()));
    EXPECT_TRUE(waitForDetachedWork(QDeadlineTimer(10000)));
    EXPECT_EQ(lane->running(), 0);
    EXPECT_EQ(started, 3);
    EXPECT_EQ(first.result() + second.result(), 3);
    EXPECT_EQ(newest.result(), 4);

    // What the work throws reaches its future as itself.
    QFuture<int> failing = lane->runNewest([]() -> int { throw std::runtime_error("no picture"); });
    EXPECT_THROW(failing.result(), std::runtime_error);
}
