#include "DetachedLane.h"

#include "DetachedTask.h"

#include <QThreadPool>

#include <algorithm>

namespace brimwell {

DetachedLane::DetachedLane(int threads)
    : m_threads(std::max(1, threads))
    , m_pool(makeDetachedLanePool(m_threads))
{
}

int DetachedLane::running() const
{
    const QMutexLocker lock(&m_mutex);
    return m_running;
}

void DetachedLane::start(Job job)
{
    Job replaced;
    bool waits = false;
    {
        const QMutexLocker lock(&m_mutex);
        waits = m_running == m_threads;
        if (waits) {
            replaced = std::exchange(m_waiting, std::move(job));
        } else {
            ++m_running;
        }
    }
    if (waits) {
        // The request taken over is dropped outside the lock: that cancels
        // its future, which may run continuations.
        replaced = nullptr;
        return;
    }
    // The pool has a thread for every request counted as running; the one
    // whose request just ended may still be on its way back to the pool, and
    // then takes this at once.
    m_pool.start([this, job = std::move(job)]() mutable { runOnThread(std::move(job)); });
}

void DetachedLane::runOnThread(Job job)
{
    // The thread goes on with the request that waited for it, if any: a
    // thread is never given back while a request waits.
    while (job) {
        job();
        job = nullptr;
        const QMutexLocker lock(&m_mutex);
        if (m_waiting) {
            job = std::exchange(m_waiting, nullptr);
        } else {
            --m_running;
        }
    }
}

} // namespace brimwell
