// The end of the program's work stops every service thread still registered,
// the newest first, and none that has gone already.

#include "platform/ServiceThreadStop.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace brimwell;

namespace {

// Only this test's own: the program may hold registrations of its own.
QStringList ours(const QStringList& stopped)
{
    QStringList names;
    for (const QString& name : stopped) {
        if (QStringList{"log queue", "gone", "watcher"}.contains(name)) {
            names << name;
        }
    }
    return names;
}

} // namespace

TEST(ServiceThreadStop, StopsWhatIsRegisteredNewestFirstAndNothingGoneAlready)
{
    QStringList calls;
    auto logQueue = std::make_unique<ServiceThreadStop>(QStringLiteral("log queue"), [&] { calls << "log queue"; });
    auto gone = std::make_unique<ServiceThreadStop>(QStringLiteral("gone"), [&] { calls << "gone"; });
    std::unique_ptr<ServiceThreadStop> watcher;
    // A stop that ends its own service, and with it the registration.
    watcher = std::make_unique<ServiceThreadStop>(QStringLiteral("watcher"), [&] {
        calls << "watcher";
        watcher.reset();
    });
    gone.reset();

    EXPECT_EQ(ours(stopServiceThreads()), (QStringList{"watcher", "log queue"}));
    EXPECT_EQ(calls, (QStringList{"watcher", "log queue"}));
    EXPECT_FALSE(watcher);
    // Stopping again (the services' own destructors do) calls what is left.
    calls.clear();
    EXPECT_EQ(ours(stopServiceThreads()), QStringList{"log queue"});
    logQueue.reset();
    EXPECT_EQ(ours(stopServiceThreads()), QStringList{});
}
