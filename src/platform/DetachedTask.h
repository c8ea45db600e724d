#pragma once

#include "platform/CancellationToken.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QException>
#include <QFuture>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace brimwell {

// How urgent a piece of detached work is. Mirrors the few priorities the
// application needs: work a user is waiting for, and housekeeping.
enum class TaskPriority {
    userInitiated,
    utility,
    background,
};

// The one pool that runs detached work. Sized to the machine.
QThreadPool& detachedTaskPool();

// A pool of `threads` threads of its own, for a DetachedLane: work there
// starts whatever the shared pool is busy with. Never destroyed; the end of
// the program's work waits for it as for the shared pool.
QThreadPool& makeDetachedLanePool(int threads);

// Waits up to `deadline` for the work started or queued on every pool above,
// the shared one first. Gives whether all of it ended.
bool waitForDetachedWork(QDeadlineTimer deadline);

int threadPoolPriority(TaskPriority priority);

// Cancelled once, when the program ends its detached work: long work (a walk
// of the disk) that takes it stops early, so that the end is quick.
CancellationToken detachedWorkEnding();

// What the end of the program's work could not finish within its bound.
struct DetachedWorkEnd {
    // Accepted work (see AcceptedWork) still unfinished, as described there.
    QStringList unfinishedAcceptedWork;
    // Whether the pools' work, started or queued, all ended.
    bool detachedWorkEnded = true;

    bool complete() const { return unfinishedAcceptedWork.isEmpty() && detachedWorkEnded; }
};

// Where a program ends, once its event loop has returned and before it returns
// from main (so before exit destroys any static that its work reads). Cancels
// detachedWorkEnding(); keeps the event loop turning for the work the program
// accepted (AcceptedWork) until it is done; then waits for the work already
// started or queued on the pools (waitForDetachedWork). All of it within
// `bound`. Then hands what it
// could not finish to `report` (while the log still has its thread), stops and
// joins the services' own threads (ServiceThreadStop), and waits once more,
// briefly, for the pool work their stops queued (files let go). Every program
// ends its work through this, the test programs too.
DetachedWorkEnd endDetachedWork(std::chrono::milliseconds bound,
                                const std::function<void(const DetachedWorkEnd&)>& report = {});

// Where a program leaves main, after endDetachedWork and once everything it
// keeps is written. Work that cannot be stopped (a picture's decode) and is
// still running uses what returning from main destroys (the application, the
// plugins it loaded, statics): then the process ends here, with `status`,
// its output flushed and nothing destroyed under that work. Returns when no
// detached work runs, for main to return `status` as usual.
void endProcessIfDetachedWorkRuns(int status);

// Runs `work` off the calling thread at the given priority and gives its result
// as a future that a coroutine can co_await (QCoro) or a test can wait on.
// This is the only way the application starts background work (beside a
// DetachedLane, for work that must not queue behind it).
template <typename Work>
auto runDetached(TaskPriority priority, Work&& work) -> QFuture<std::invoke_result_t<std::decay_t<Work>>>
{
    return QtConcurrent::task(std::forward<Work>(work))
        .onThreadPool(detachedTaskPool())
        .withPriority(threadPoolPriority(priority))
        .spawn();
}

// Awaits a detached future and gives its result. What the work threw reaches
// the caller as itself: the thread pool wraps exceptions that are not
// QExceptions in a QUnhandledException, which is unwrapped here.
template <typename T>
QCoro::Task<T> awaitDetached(QFuture<T> future)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) {
            std::rethrow_exception(wrapped.exception());
        }
        throw;
    }
}

} // namespace brimwell
