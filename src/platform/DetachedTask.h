#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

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

int threadPoolPriority(TaskPriority priority);

// Runs `work` off the calling thread at the given priority and gives its result
// as a future that a coroutine can co_await (QCoro) or a test can wait on.
// This is the only way the application starts background work.
template <typename Work>
auto runDetached(TaskPriority priority, Work&& work) -> QFuture<std::invoke_result_t<std::decay_t<Work>>>
{
    return QtConcurrent::task(std::forward<Work>(work))
        .onThreadPool(detachedTaskPool())
        .withPriority(threadPoolPriority(priority))
        .spawn();
}

} // namespace brimwell
