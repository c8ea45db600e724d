#include "app/state/ProgramWorkEnd.h"

#include "app/state/AppState.h"
#include "platform/DetachedTask.h"

namespace brimwell {

bool endProgramWork(AppState& state, std::chrono::milliseconds bound)
{
    const QString seconds = QString::number(static_cast<double>(bound.count()) / 1000.0);
    // Said while the log still writes: the services' threads, its own queue
    // among them, stop after this.
    const auto report = [&state, &seconds](const DetachedWorkEnd& end) {
        for (const QString& unfinished : end.unfinishedAcceptedWork) {
            state.log(QStringLiteral("app"), QStringLiteral("not finished %1 s after the quit: %2").arg(seconds, unfinished));
        }
        // A move not made by now is not made by this run: the next start says so.
        state.keepUnfinishedMoves();
        if (!end.detachedWorkEnded) {
            state.log(QStringLiteral("app"),
                      QStringLiteral("background work still running %1 s after the quit; ending without it").arg(seconds));
        }
    };
    return endDetachedWork(bound, report).complete();
}

} // namespace brimwell
