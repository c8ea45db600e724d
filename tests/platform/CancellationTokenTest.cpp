/*
 * Checks that a sleep reports whether it ran its full time or was cancelled, and that work run on
 * another thread hands back its result or its exception. QCoro::waitFor turns the event loop while
 * it waits, so the cancelling timer can fire during the sleep.
 */
#include "platform/CancellationToken.h"
#include "platform/DetachedTask.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace brimwell;
using namespace std::chrono_literals;

TEST(CancellationToken, SleepRunsItsTimeOrStopsEarlyWhenCancelled)
{
    CancellationToken token;
    EXPECT_TRUE(QCoro::waitFor(cancellableSleep(token, 30ms)));

    CancellationToken other;
    // The lambda cancels its own copy of the token, so the sleep ends early only if copies share
    // one cancelled state.
    QTimer::singleShot(20ms, [other] { other.cancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(QCoro::waitFor(cancellableSleep(other, 5s)));
    EXPECT_LT(clock.elapsed(), 2000);

    EXPECT_FALSE(QCoro::waitFor(cancellableSleep(other, 1ms))) << "an already cancelled token never sleeps";
}

TEST(DetachedTask, RunsOffTheCallingThreadAndGivesItsResult)
{
    const auto caller = QThread::currentThread();
    auto future = runDetached(TaskPriority::utility, [caller] { return QThread::currentThread() != caller; });
    EXPECT_TRUE(future.result());
}

namespace {
QCoro::Task<int> awaitThrowing()
{
    QFuture<int> work = runDetached(TaskPriority::utility, []() -> int { throw std::invalid_argument("bad input"); });
    auto waiting = awaitDetached(std::move(work));
    co_return co_await std::move(waiting);
}
QCoro::Task<QString> awaitCaught()
{
    try {
        auto throwing = awaitThrowing();
        co_await std::move(throwing);
    } catch (const std::invalid_argument& error) {
        co_return QString::fromLatin1(error.what());
    }
    // Reached only when nothing was thrown; the empty text then fails the comparison with "bad
    // input".
    co_return QString();
}
} // namespace

TEST(DetachedTask, AwaitingGivesTheWorksOwnException)
{
    EXPECT_EQ(QCoro::waitFor(awaitCaught()), "bad input");
}
