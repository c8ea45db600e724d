/*
 * Exercises the update check from the feed's JSON to what can be seen outside: log lines, the
 * updateFound signal and the stored setting for automatic checks. A wrapper owns the service and
 * gathers its log lines; a loopback server hands out a feed and a status that the test changes
 * between checks. The last test calls the feed decoder, the version comparison and the error
 * formatter directly. The updaters share one state file, so a setting changed through one is read
 * by the next.
 */
#include "services/local/DirectUpdateService.h"

#include "platform/JsonDecode.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

QString stateFile()
{
    return testTempFolder() + "/updater.ini";
}

// The logger is attached only after the service is built, yet the "updater started" line is still
// expected as the first one. The logger keeps a pointer to this object, so it must stay where it
// was created.
struct LoggedUpdater {
    explicit LoggedUpdater(const QString& feed)
        : service(feed, "1.4.0", stateFile())
    {
        service.attachDiagnosticLogger([this](const QString& message) { lines << message; });
    }
    void checkAndWait()
    {
        service.checkNow();
        // Checking is barred while a check runs, and that is how its end is noticed. Seeing false
        // first shows that the wait below does not succeed before the check has begun; the wait
        // also runs the event loop, which the network reply needs.
        EXPECT_FALSE(service.canCheckForUpdates());
        EXPECT_TRUE(QTest::qWaitFor([this] { return service.canCheckForUpdates(); }, 10000));
    }
    DirectUpdateService service;
    QStringList lines;
};

} // namespace

TEST(DirectUpdateService, WithoutAFeedNothingIsChecked)
{
    LoggedUpdater updater("");
    EXPECT_EQ(updater.lines, QStringList{"updater started automaticChecks=true canCheck=false feed=missing"});
    EXPECT_FALSE(updater.service.canCheckForUpdates());
    updater.service.checkForUpdates();
    // Gives a check that had started after all the time to log something; the request must still
    // be the last line.
    QTest::qWait(20);
    EXPECT_EQ(updater.lines.last(), "manual update check requested");
}

TEST(DirectUpdateService, ReportsWhatTheFeedSays)
{
    QByteArray feed;
    int status = 200;
    // Feed and status are captured by reference, so assigning to them below changes the next
    // answer.
    LoopbackHttpServer server([&](const RecordedHttpRequest&) { return FakeHttpResponse{status, feed}; });
    const QString feedUrl = server.baseUrl().toString() + "/feed.json";
    LoggedUpdater updater(feedUrl);
    EXPECT_EQ(updater.lines.first(), "updater started automaticChecks=true canCheck=true feed=" + feedUrl);
    QSignalSpy found(&updater.service, &DirectUpdateService::updateFound);

    feed = R"({"version":"1.5.0","build":"150","notes":"Faster.","downloadPage":"https://example.invalid/download"})";
    updater.lines.clear();
    updater.checkAndWait();
    EXPECT_EQ(updater.lines, (QStringList{"update feed loaded", "update available version=1.5.0 build=150"}));
    ASSERT_EQ(found.size(), 1);
    const auto item = found[0][0].value<UpdateFeedItem>();
    EXPECT_EQ(item.downloadPage, QUrl("https://example.invalid/download"));
    EXPECT_EQ(item.notes, "Faster.");

    // The same version as the updater's own is logged in the form of an error, with code 1, but
    // emits no signal.
    feed = R"({"version":"1.4.0","downloadPage":"https://example.invalid/download"})";
    updater.lines.clear();
    updater.checkAndWait();
    EXPECT_EQ(updater.lines, (QStringList{"update feed loaded",
                                          "no update available domain=BrimwellUpdater code=1 "
                                          "message=Brimwell 1.4.0 is the latest version."}));

    // A feed that offers something to run instead of a page is refused.
    feed = R"({"version":"9.0","downloadPage":"file:///tmp/installer.sh"})";
    updater.lines.clear();
    updater.checkAndWait();
    // This feed arrives and is refused only when read, which makes two lines and code 3; the 404
    // below fails while loading, with one line and code 2.
    ASSERT_EQ(updater.lines.size(), 2);
    EXPECT_TRUE(updater.lines[1].startsWith("update session failed domain=BrimwellUpdater code=3 "
                                            "message=The update feed is not valid. url="
                                            + feedUrl + " underlyingDomain=JSON"))
        << updater.lines[1].toStdString();

    status = 404;
    updater.lines.clear();
    updater.checkAndWait();
    ASSERT_EQ(updater.lines.size(), 1);
    EXPECT_TRUE(updater.lines[0].startsWith("update session failed domain=BrimwellUpdater code=2 "
                                            "message=The update feed could not be loaded. url="
                                            + feedUrl + " underlyingDomain=HTTP underlyingCode=404"))
        << updater.lines[0].toStdString();
    // Four checks made one request each, and only the first of them announced an update.
    EXPECT_EQ(found.size(), 1);
    EXPECT_EQ(server.requests().size(), 4);
}

TEST(DirectUpdateService, AutomaticChecksFlagIsKept)
{
    {
        LoggedUpdater updater("");
        QSignalSpy changed(&updater.service, &DirectUpdateService::automaticallyChecksForUpdatesChanged);
        // The flag is already true, so nothing is logged or signalled; the one line is that of the
        // start.
        updater.service.setAutomaticChecks(true);
        EXPECT_EQ(updater.lines.size(), 1);
        EXPECT_EQ(changed.size(), 0);
        updater.service.setAutomaticChecks(false);
        EXPECT_EQ(updater.lines.last(), "automatic update checks changed enabled=false");
        EXPECT_EQ(changed.size(), 1);
        EXPECT_FALSE(updater.service.automaticallyChecksForUpdates());
    }
    // The first updater is gone by now, so the false can only have come from the state file.
    LoggedUpdater again("");
    EXPECT_FALSE(again.service.automaticallyChecksForUpdates());
    EXPECT_EQ(again.lines.first(), "updater started automaticChecks=false canCheck=false feed=missing");
}

TEST(DirectUpdateService, FeedsVersionsAndErrorTexts)
{
    EXPECT_THROW(decodeUpdateFeed(R"({"version":"1.5"})"), JsonDecodeError);
    EXPECT_THROW(decodeUpdateFeed(R"({"version":"soon","downloadPage":"https://x.invalid/"})"), JsonDecodeError);
    // The raw string needs its own delimiter x because the text contains )" and would otherwise
    // end there.
    EXPECT_THROW(decodeUpdateFeed(R"x({"version":"2","downloadPage":"javascript:alert(1)"})x"), JsonDecodeError);
    EXPECT_EQ(decodeUpdateFeed(R"({"version":"2.0","downloadPage":"http://x.invalid/d"})").version, "2.0");

    const struct {
        const char* candidate;
        const char* current;
        bool newer;
    } versions[] = {{"1.10", "1.9", true}, {"1.4.0", "1.4", false}, {"1.4.1", "1.4", true}, {"0.9", "1.0", false}};
    for (const auto& v : versions) {
        EXPECT_EQ(isNewerVersion(v.candidate, v.current), v.newer) << v.candidate << " vs " << v.current;
    }

    UpdaterError error{"Net", -1009, "Offline", std::nullopt, std::nullopt};
    EXPECT_EQ(formatUpdaterError(error), "domain=Net code=-1009 message=Offline");
    // Optional parts appear only when set, and in a fixed order: the URL comes before the
    // underlying error although it is set after it here.
    error.underlying = UpdaterError::Underlying{"POSIX", 61, "Refused"};
    error.failingURL = QUrl("https://feed.invalid/x.json");
    EXPECT_EQ(formatUpdaterError(error), "domain=Net code=-1009 message=Offline url=https://feed.invalid/x.json "
                                         "underlyingDomain=POSIX underlyingCode=61 underlyingMessage=Refused");
}
