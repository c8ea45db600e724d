#pragma once

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>

namespace brimwell {

// Cooperative cancellation shared between a task handle and the work it runs.
// Copies share one flag; cancel() is safe from any thread.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;

    // Whether two tokens are copies of one (share one flag).
    bool operator==(const CancellationToken& other) const { return m_cancelled == other.m_cancelled; }

private:
    std::shared_ptr<std::atomic_bool> m_cancelled;
};

// Sleeps on the calling thread's event loop for `duration`, waking early when
// the token is cancelled. Gives true when the full time passed, false when
// cancelled (before or during the sleep).
QCoro::Task<bool> cancellableSleep(CancellationToken token, std::chrono::milliseconds duration);

} // namespace brimwell
