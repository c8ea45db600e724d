#include "SerialQueue.h"

#include <QThreadPool>

namespace brimwell {

namespace {
thread_local const SerialQueue* currentQueue = nullptr;
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
    , m_pool(std::make_unique<QThreadPool>())
    , m_threadStop(m_label, [this] { drain(); })
{
    // One thread and a FIFO run queue make the pool a serial executor.
    m_pool->setMaxThreadCount(1);
    m_pool->setObjectName(m_label);
}

SerialQueue::~SerialQueue()
{
    drain();
}

void SerialQueue::drain()
{
    // Also removes the pool's thread, so no idle thread outlives the call.
    m_pool->waitForDone();
}

bool SerialQueue::isCurrent() const
{
    return currentQueue == this;
}

void SerialQueue::async(std::function<void()> work)
{
    m_pool->start([this, work = std::move(work)] {
        const SerialQueue* previous = std::exchange(currentQueue, this);
        work();
        currentQueue = previous;
    });
}

} // namespace brimwell
