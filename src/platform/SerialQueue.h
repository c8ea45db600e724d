#pragma once

#include "platform/ServiceThreadStop.h"

#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace brimwell {

// Runs work one item at a time, in the order it was handed in, on one worker
// thread of its own. `async` queues and returns at once; `sync` queues and
// blocks the caller until the work has run, giving its result or rethrowing
// what it threw. A `sync` from work already running on the same queue runs
// inline instead of waiting on itself.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Waits for the queued work to finish.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }
    // True while the calling code runs as work of this queue.
    bool isCurrent() const;

    void async(std::function<void()> work);

    template <typename Work>
    auto sync(Work&& work) -> std::invoke_result_t<std::decay_t<Work>>
    {
        using Result = std::invoke_result_t<std::decay_t<Work>>;
        if (isCurrent()) {
            return std::forward<Work>(work)();
        }
        std::packaged_task<Result()> task(std::forward<Work>(work));
        std::future<Result> result = task.get_future();
        async([&task] { task(); });
        return result.get();
    }

    // Runs what is queued and ends the worker thread; work handed in later
    // starts it again. The end of the program's work calls this.
    void drain();

private:
    QString m_label;
    std::unique_ptr<QThreadPool> m_pool;
    ServiceThreadStop m_threadStop;
};

} // namespace brimwell
