/*
 * Checks a queue that runs work one piece at a time on a thread other than the caller's. Work goes
 * in either without waiting or with a wait that hands back its result or exception. Since a
 * waiting call runs after what was queued before it, the tests also use it to know that earlier
 * work is done.
 */
#include "platform/SerialQueue.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <thread>

using namespace brimwell;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsWorkOneAtATimeInOrderOffTheCaller)
{
    SerialQueue queue("test.queue");
    std::vector<int> order;
    std::atomic_int running{0};
    std::atomic_bool overlapped{false};
    for (int i = 0; i < 20; ++i) {
        queue.async([&, i] {
            // fetch_add returns the count before the addition, so anything but 0 means that
            // another piece of work is still inside. The sleep below widens the window in which an
            // overlap would show.
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            std::this_thread::sleep_for(1ms);
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // This waits behind the 20 pieces queued above, after which `order` can be read here without a
    // lock.
    const QThread* worker = queue.sync([] { return QThread::currentThread(); });
    EXPECT_NE(worker, QThread::currentThread());
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected) << "sync ran after everything queued before it";
}

TEST(SerialQueue, SyncGivesResultsAndRethrowsAndMayNest)
{
    SerialQueue queue("test.queue");
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_FALSE(queue.isCurrent());
    // Queued in the usual way, the inner call would wait for the outer one, which is itself
    // waiting for the inner: a deadlock.
    const bool nested = queue.sync([&queue] { return queue.sync([&queue] { return queue.isCurrent(); }); });
    EXPECT_TRUE(nested) << "a sync from the queue's own work runs inline";
}

TEST(SerialQueue, CallersOnManyThreadsAreSerialised)
{
    SerialQueue queue("test.queue");
    int counter = 0; // deliberately unsynchronised: only the queue touches it
    QList<QFuture<void>> callers;
    for (int t = 0; t < 4; ++t) {
        callers << QtConcurrent::run([&] {
            for (int i = 0; i < 1000; ++i) {
                queue.sync([&] { ++counter; });
            }
        });
    }
    for (auto& caller : callers) {
        caller.waitForFinished();
    }
    EXPECT_EQ(counter, 4000);
}
