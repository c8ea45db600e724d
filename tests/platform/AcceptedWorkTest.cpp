// Accepted work keeps the end of the program's work turning the event loop
// until it is done, within the bound, and says what it could not finish.

#include "platform/AcceptedWork.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace brimwell;

TEST(AcceptedWork, TheEndTurnsTheEventLoopUntilTheWorkIsDoneOrTheBoundPasses)
{
    struct Case {
        const char* name;
        // When a step on the event loop finishes the work; none: it never does.
        std::optional<int> finishedAfterMs;
        int boundMs;
        QStringList unfinished;
        int atLeastMs;
        int atMostMs;
    };
    const Case cases[] = {
        {"nothing accepted", std::nullopt, 5000, {}, 0, 1000},
        {"finished by a later step", 100, 5000, {}, 100, 2000},
        {"finished only after the bound", 3000, 200, {"slow save"}, 200, 2000},
        {"never finished", std::nullopt, 200, {"slow save"}, 200, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto work = std::make_shared<std::optional<AcceptedWork>>();
        if (c.finishedAfterMs || !c.unfinished.isEmpty()) {
            work->emplace(QStringLiteral("slow save"));
        }
        if (c.finishedAfterMs) {
            QTimer::singleShot(*c.finishedAfterMs, [work] { work->reset(); });
        }
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(finishAcceptedWork(QDeadlineTimer(c.boundMs)), c.unfinished);
        EXPECT_GE(clock.elapsed(), c.atLeastMs);
        EXPECT_LT(clock.elapsed(), c.atMostMs);
        work->reset();
        EXPECT_TRUE(unfinishedAcceptedWork().isEmpty());
    }
}

// A registration handed from one owner to the next (a run waiting in a queue,
// then running) counts once and ends when its last owner lets it go.
TEST(AcceptedWork, AMovedRegistrationCountsOnceUntilItsLastOwnerEnds)
{
    std::optional<AcceptedWork> running;
    {
        AcceptedWork queued(QStringLiteral("batch update"));
        AcceptedWork other(QStringLiteral("save"));
        EXPECT_EQ(unfinishedAcceptedWork(), (QStringList{"batch update", "save"}));
        running = std::move(queued);
        other = AcceptedWork(QStringLiteral("second save"));
        EXPECT_EQ(unfinishedAcceptedWork(), (QStringList{"batch update", "second save"}));
    }
    EXPECT_EQ(unfinishedAcceptedWork(), QStringList{"batch update"});
    running.reset();
    EXPECT_TRUE(unfinishedAcceptedWork().isEmpty());
}
