#include "CancellationToken.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace brimwell {

CancellationToken::CancellationToken()
    : m_cancelled(std::make_shared<std::atomic_bool>(false))
{
}

void CancellationToken::cancel() const
{
    m_cancelled->store(true);
}

bool CancellationToken::isCancelled() const
{
    return m_cancelled->load();
}

QCoro::Task<bool> cancellableSleep(CancellationToken token, std::chrono::milliseconds duration)
{
    // Wake in short slices so a cancel is noticed quickly without a signal
    // connection between the token (thread-agnostic) and this event loop.
    constexpr auto slice = std::chrono::milliseconds(25);
    auto remaining = duration;
    while (remaining.count() > 0) {
        if (token.isCancelled()) {
            co_return false;
        }
        const auto step = std::min(slice, remaining);
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(step);
        co_await timer;
        remaining -= step;
    }
    co_return !token.isCancelled();
}

} // namespace brimwell
