#include "DetachedTask.h"

#include "AcceptedWork.h"
#include "ServiceThreadStop.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace brimwell {

QThreadPool& detachedTaskPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        // Helper runs block on a child process; leave room for them beside CPU work.
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount() * 2));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

namespace {

struct LanePools {
    QMutex mutex;
    QList<QThreadPool*> pools;
};

LanePools& lanePools()
{
    // Never destroyed: work still running past the end may make a lane.
    static auto* lanes = new LanePools();
    return *lanes;
}

} // namespace

QThreadPool& makeDetachedLanePool(int threads)
{
    auto* pool = new QThreadPool();
    pool->setMaxThreadCount(std::max(1, threads));
    pool->setExpiryTimeout(30000);
    LanePools& lanes = lanePools();
    const QMutexLocker lock(&lanes.mutex);
    lanes.pools.append(pool);
    return *pool;
}

bool waitForDetachedWork(QDeadlineTimer deadline)
{
    QList<QThreadPool*> pools{&detachedTaskPool()};
    {
        LanePools& lanes = lanePools();
        const QMutexLocker lock(&lanes.mutex);
        pools += lanes.pools;
    }
    bool ended = true;
    for (QThreadPool* pool : pools) {
        // Each is asked even once the time is up, so that what has ended is
        // told apart from what still runs.
        ended = pool->waitForDone(static_cast<int>(deadline.remainingTime())) && ended;
    }
    return ended;
}

CancellationToken detachedWorkEnding()
{
    // Never destroyed: work still running past the end may look at it.
    static const auto* ending = new CancellationToken();
    return *ending;
}

DetachedWorkEnd endDetachedWork(std::chrono::milliseconds bound, const std::function<void(const DetachedWorkEnd&)>& report)
{
    const QDeadlineTimer deadline(bound);
    // Long work that watches the token stops first, leaving the pool to what
    // the accepted work still runs on it.
    detachedWorkEnding().cancel();
    DetachedWorkEnd end;
    end.unfinishedAcceptedWork = finishAcceptedWork(deadline);
    end.detachedWorkEnded = waitForDetachedWork(deadline);
    if (report) {
        report(end);
    }
    stopServiceThreads();
    // What the stopped services let go of (an upload's spool file) is
    // deleted on the pool; that is quick, so it gets a moment even when the
    // bound has passed, unless work held up past the bound is let go anyway.
    if (end.detachedWorkEnded) {
        constexpr int releaseMs = 1000;
        end.detachedWorkEnded =
            waitForDetachedWork(QDeadlineTimer(std::max(releaseMs, static_cast<int>(deadline.remainingTime()))));
    }
    return end;
}

void endProcessIfDetachedWorkRuns(int status)
{
    if (waitForDetachedWork(QDeadlineTimer(0))) {
        return;
    }
    // Everything the program keeps is written by now (the log line by line,
    // the settings as they change, accepted work finished or named in the
    // log); only what the standard streams still buffer is left.
    std::fflush(nullptr);
    ::_exit(status);
}

int threadPoolPriority(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::userInitiated:
        return 2;
    case TaskPriority::utility:
        return 1;
    case TaskPriority::background:
        return 0;
    }
    return 0;
}

} // namespace brimwell
