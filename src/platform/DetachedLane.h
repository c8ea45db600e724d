#pragma once

#include <QFuture>
#include <QMutex>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace brimwell {

// Detached work for what the user looks at now, which cannot be stopped once
// it runs (a picture's decode), on a few threads of its own beside the shared
// pool (see DetachedTask.h). A request starts at once on a free thread,
// whatever else the program runs. While every thread still runs work asked
// for earlier (no longer wanted, as a rule), the newest request waits for the
// first of them to end and takes the place of any that waited before it:
// that one's future is cancelled and its work never runs. So work no longer
// wanted holds at most the lane's threads, and no request that is no longer
// the newest runs before the newest.
//
// A lane lasts as long as the program (made once, with new, never destroyed):
// its threads may run past any owner. The end of the program's work
// (endDetachedWork) waits for them as for the shared pool.
class DetachedLane {
public:
    explicit DetachedLane(int threads);
    ~DetachedLane() = delete;
    DetachedLane(const DetachedLane&) = delete;
    DetachedLane& operator=(const DetachedLane&) = delete;

    // Runs `work` (copyable) as the newest request and gives its result as a
    // future, cancelled if a newer request takes its place before it starts.
    // What the work throws reaches the future.
    template <typename Work>
    auto runNewest(Work&& work) -> QFuture<std::invoke_result_t<std::decay_t<Work>>>;

    // Requests running now.
    int running() const;

private:
    using Job = std::function<void()>;
    void start(Job job);
    void runOnThread(Job job);

    const int m_threads;
    QThreadPool& m_pool;
    mutable QMutex m_mutex;
    int m_running = 0;
    Job m_waiting;
};

template <typename Work>
auto DetachedLane::runNewest(Work&& work) -> QFuture<std::invoke_result_t<std::decay_t<Work>>>
{
    using Result = std::invoke_result_t<std::decay_t<Work>>;
    // Shared with the job, so that a job dropped unrun cancels its future.
    // Started at once, as runDetached's is: its future is waited for from
    // the request on, not only once a thread takes it.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    start([promise, work = std::forward<Work>(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace brimwell
