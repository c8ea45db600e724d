#include "DetachedTask.h"

#include "AcceptedWork.h"

#include <QDeadlineTimer>
#include <QThread>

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

CancellationToken detachedWorkEnding()
{
    // Never destroyed: work still running past the end may look at it.
    static const auto* ending = new CancellationToken();
    return *ending;
}

DetachedWorkEnd endDetachedWork(std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    // Long work that watches the token stops first, leaving the pool to what
    // the accepted work still runs on it.
    detachedWorkEnding().cancel();
    DetachedWorkEnd end;
    end.unfinishedAcceptedWork = finishAcceptedWork(deadline);
    end.detachedWorkEnded = detachedTaskPool().waitForDone(static_cast<int>(deadline.remainingTime()));
    return end;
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
