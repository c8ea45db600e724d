/*
 * Runs a LibraryFileWatcher against a real folder tree in the test's temporary folder and checks
 * which paths reach its handler. The fixture builds the tree and gathers the handler's batches in
 * one list, which the tests read flattened. Watchers are created unstarted, so a test can first
 * prepare folders whose creation must not count as a change. Reports are expected on the
 * application's thread, so tests wait with qWait or qWaitFor, which keep the event loop running.
 * One set of options puts an hour between polls and leaves the reporting to inotify; the other
 * polls every 150 ms.
 */
#include "services/local/LibraryFileWatcher.h"
#include "support/ConsoleCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace brimwell;
using namespace brimwell::test;
using namespace std::chrono_literals;

namespace {

// The handler writes into `reports` through `this`, so a watcher must not outlive the fixture.
// Tests keep theirs in a local variable, which is destroyed before the fixture.
class LibraryFileWatcherTest : public ::testing::Test {
protected:
    // The index folder is made here, before a watch starts, because making it later would change
    // the root's own modification time.
    void SetUp() override
    {
        root = QDir(testTempFolder()).filePath(QStringLiteral("Library"));
        QDir().mkpath(root + "/Printers");
        // These 12 bytes are the size that the snapshot test expects for this file.
        writeFile(root + "/Printers/benchy.stl", "solid benchy");
        writeFile(root + "/.brimwell/brimwell.db", "db");
    }

    // The watcher is returned without being started. Its handler checks that a batch is not empty
    // and that it arrives on the application's thread, which matters because `reports` is filled
    // without a lock.
    std::unique_ptr<LibraryFileWatcher> makeWatcher(const QString& path, LibraryFileWatcherOptions options = {})
    {
        return std::make_unique<LibraryFileWatcher>(QUrl::fromLocalFile(path), [this](const QList<QUrl>& urls) {
            EXPECT_FALSE(urls.isEmpty());
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            reports.push_back(urls);
        }, options);
    }

    // Batches are joined in the order they came and repeated paths are kept; the restart test
    // counts how often the root occurs.
    QStringList reportedPaths() const
    {
        QStringList paths;
        for (const QList<QUrl>& batch : reports) {
            for (const QUrl& url : batch) {
                paths.push_back(url.toLocalFile());
            }
        }
        return paths;
    }

    QString root;
    QList<QList<QUrl>> reports;
};

// inotify alone, so a change is seen without waiting for the poll.
const LibraryFileWatcherOptions eventsOnly{.latency = 100ms, .pollInterval = 3600s};
// The poll alone, quickly.
const LibraryFileWatcherOptions fastPoll{.latency = 100ms, .pollInterval = 150ms};

TEST_F(LibraryFileWatcherTest, StartingOnAMissingFolderFailsAndRunsNothing)
{
    const QString missing = root + "/nowhere";
    auto watcher = makeWatcher(missing, fastPoll);
    try {
        watcher->start();
        FAIL() << "start succeeded";
    } catch (const LibraryFileWatcherError& error) {
        EXPECT_EQ(error.kind(), LibraryFileWatcherError::Kind::libraryNotFound);
        EXPECT_EQ(error.description(), "Library folder not found: " + missing);
    }
    EXPECT_FALSE(watcher->isRunning());
    // A watcher left running by the failed start would now have something to find. The 400 ms that
    // follow cover two polls of 150 ms and the latency of 100 ms.
    QDir().mkpath(missing);
    QTest::qWait(400);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(LibraryFileWatcherTest, ReportsChangedPathsAtAnyDepthIncludingNewFolders)
{
    auto watcher = makeWatcher(root, eventsOnly);
    watcher->start();
    writeFile(root + "/new.stl", "solid new");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/new.stl"); }, 3000));

    // A folder made after the start is watched too, and so are the ones inside it.
    QDir().mkpath(root + "/Fresh/Deeper");
    // An inotify watch covers one folder and not the folders beneath it, so the watcher needs a
    // moment to add watches for Fresh and Deeper before a file is written there.
    QTest::qWait(300);
    writeFile(root + "/Fresh/Deeper/part.3mf", "pk");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/Fresh/Deeper/part.3mf"); }, 3000));
}

TEST_F(LibraryFileWatcherTest, IndexFolderChangesAreNeverReported)
{
    // A new folder changes its parent's modification time, which the poll
    // rightly sees; the index folders exist before the watch starts.
    QDir().mkpath(root + "/Printers/.BrimWell");
    QDir().mkpath(root + "/.brimwell/thumbs");
    auto watcher = makeWatcher(root, fastPoll);
    watcher->start();
    // The file grows from 2 to 7 bytes, so a poll that listed the index folder would see a
    // difference even if the times were equal.
    writeFile(root + "/.brimwell/brimwell.db", "changed");
    writeFile(root + "/.brimwell/thumbs/a.png", "png");
    // Covers two more rules at once: the index folder is recognised below the root's top level and
    // whatever the case of its name.
    writeFile(root + "/Printers/.BrimWell/other.db", "nested, other case");
    // Long enough for four polls of 150 ms and the latency, so silence here is not just a report
    // that is still on its way.
    QTest::qWait(700);
    EXPECT_TRUE(reports.isEmpty()) << reportedPaths().join(", ").toStdString();
}

TEST_F(LibraryFileWatcherTest, TreeInsideAFolderNamedLikeTheIndexIsStillWatched)
{
    // The index's name occurs here in the path above the watched root. Only components below the
    // root may mark a path as internal, or this whole tree would be ignored.
    const QString nested = QDir(testTempFolder()).filePath(QStringLiteral(".brimwell/Library"));
    writeFile(nested + "/a.stl", "solid a");
    auto watcher = makeWatcher(nested, eventsOnly);
    watcher->start();
    writeFile(nested + "/b.stl", "solid b");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(nested + "/b.stl"); }, 3000));
    // The snapshot has to apply the same rule, or the poll would compare empty listings and find
    // nothing.
    EXPECT_FALSE(LibraryFileWatcher::makeSnapshot(nested).isEmpty());
}

TEST_F(LibraryFileWatcherTest, PollReportsTheRootForChangesInotifyCannotSee)
{
    auto watcher = makeWatcher(root, fastPoll);
    watcher->start();
    // Only the modification time changes (same size).
    const QByteArray path = QFile::encodeName(root + "/Printers/benchy.stl");
    // Access and modification time are both set to 1000000000 seconds after the epoch, far from
    // the time at which SetUp wrote the file, while its 12 bytes stay as they are.
    utimbuf times{1000000000, 1000000000};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
    // The poll's report names the root, not benchy.stl, so a handler has to look through the tree
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root); }, 3000));
}

TEST_F(LibraryFileWatcherTest, SnapshotListsFoldersAndFilesButNotLinksOrTheIndex)
{
    // A leading dot alone does not hide a file from the snapshot; only the index folder's name
    // does.
    writeFile(root + "/.hidden.stl", "h");
    ASSERT_TRUE(QFile::link(root + "/Printers/benchy.stl", root + "/link.stl"));
    ASSERT_TRUE(QFile::link(root + "/Printers", root + "/linked-folder"));
    // The root is given with a trailing slash, yet entry paths must still be relative to it and
    // start without a slash.
    const WatchedTreeSnapshot snapshot = LibraryFileWatcher::makeSnapshot(root + "/");
    QStringList paths;
    for (const WatchedFileSnapshot& entry : snapshot) {
        paths.push_back(entry.path);
        // These checks run only if the entry is found; the comparison of the whole list at the end
        // makes sure that it was.
        if (entry.path == "Printers/benchy.stl") {
            EXPECT_FALSE(entry.isDirectory);
            EXPECT_EQ(entry.size, 12);
            EXPECT_GT(entry.modifiedAt, 1e9);
        }
        if (entry.path == "Printers") {
            EXPECT_TRUE(entry.isDirectory);
            // Folders are listed with size 0, not with the size that the file system gives them.
            EXPECT_EQ(entry.size, 0);
        }
    }
    // Sorted because the test relies on no particular order of the entries.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{".hidden.stl", "Printers", "Printers/benchy.stl"}));
}

TEST_F(LibraryFileWatcherTest, BurstsAreBatchedByTheLatency)
{
    LibraryFileWatcherOptions options = eventsOnly;
    // Ten writes 20 ms apart take about 200 ms, so the burst fits well inside one latency of 600
    // ms.
    options.latency = 600ms;
    auto watcher = makeWatcher(root, options);
    watcher->start();
    for (int i = 0; i < 10; ++i) {
        writeFile(root + QStringLiteral("/burst-%1.stl").arg(i), "x");
        QTest::qWait(20);
    }
    // Longer than the latency, so the batch held back during the burst has been delivered before
    // the reports are counted.
    QTest::qWait(1000);
    // The first change after a quiet period comes at once, the rest together.
    EXPECT_LE(reports.size(), 3);
    EXPECT_TRUE(reportedPaths().contains(root + "/burst-9.stl"));
}

TEST_F(LibraryFileWatcherTest, StopEndsReportsAndRestartLeavesOneRun)
{
    auto watcher = makeWatcher(root, fastPoll);
    watcher->start();
    // A second start on a running watcher must not add a second poll beside the first.
    watcher->start();
    writeFile(root + "/one.stl", "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 3000));
    // Gives a second run, if there were one, two more polls in which to report the root again.
    QTest::qWait(400);
    // One run: the poll reports the root once, not once per start.
    EXPECT_EQ(reportedPaths().count(root), 1) << reportedPaths().join(", ").toStdString();

    watcher->stop();
    reports.clear();
    writeFile(root + "/two.stl", "2");
    // Covers three polls of 150 ms; two.stl would turn up in the first of them if polling went on.
    QTest::qWait(500);
    EXPECT_TRUE(reports.isEmpty());
    // Stopping a watcher that is already stopped is allowed.
    watcher->stop();
}

TEST_F(LibraryFileWatcherTest, NoReportAfterTheHandlerDestroysItsWatcher)
{
    // Declared empty first, because the handler given to the constructor needs to refer to the
    // variable that will own the watcher.
    std::unique_ptr<LibraryFileWatcher> watcher;
    int calls = 0;
    watcher = std::make_unique<LibraryFileWatcher>(QUrl::fromLocalFile(root), [&](const QList<QUrl>&) {
        // Counted before the reset: destroying the watcher may destroy the handler that is
        // running, and its captures with it.
        ++calls;
        watcher.reset();
    }, fastPoll);
    watcher->start();
    writeFile(root + "/a.stl", "a");
    // A second change gives the watcher more to report after the first call, so a call made after
    // the destruction would raise the count to two.
    writeFile(root + "/b.stl", "b");
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 3000));
    QTest::qWait(400);
    EXPECT_EQ(calls, 1);
}

TEST_F(LibraryFileWatcherTest, RemovedRootIsReportedThenQuiet)
{
    auto watcher = makeWatcher(root, fastPoll);
    watcher->start();
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root); }, 3000));
    QTest::qWait(400);
    // The removal itself may take more than one report, so the count is taken once it has settled
    // and must then hold for four more polls.
    const qsizetype settled = reports.size();
    QTest::qWait(600);
    EXPECT_EQ(reports.size(), settled) << "later polls of the empty listing stay quiet";
}

TEST_F(LibraryFileWatcherTest, ARootThatIsASymbolicLinkIsWatchedAtItsTarget)
{
    const QString link = QDir(testTempFolder()).filePath(QStringLiteral("Linked Library"));
    ASSERT_TRUE(QFile::link(root, link));
    // Capturing starts before the watcher does, so a complaint printed by start() about the link
    // would be caught as well.
    ConsoleCapture console;
    auto watcher = makeWatcher(link, eventsOnly);
    watcher->start();
    // Files are written through the real folder but expected under the link's path: reports use
    // the root as the caller gave it, both at the top and in a subfolder.
    writeFile(root + "/Printers/through-link.stl", "solid l");
    writeFile(root + "/top.stl", "solid t");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(link + "/top.stl"); }, 3000))
        << reportedPaths().join(", ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(link + "/Printers/through-link.stl"); }, 3000))
        << reportedPaths().join(", ").toStdString();
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join("\n").toStdString();
}

TEST_F(LibraryFileWatcherTest, AFolderThatCannotBeWatchedIsNamedOnTheConsole)
{
    // A folder whose full path is longer than the system allows cannot be
    // watched (inotify takes whole paths); it is made one level at a time.
    const QByteArray level(200, 'd');
    // Each level's folder stays open so the tree can be removed again, from
    // the bottom, without ever naming a path that long.
    std::vector<int> folders{::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY)};
    ASSERT_GE(folders.back(), 0);
    // `deep` only measures the path, while mkdirat and openat name one level relative to its open
    // parent. A level adds 201 characters, so a root of 40 characters ends after 21 levels at
    // 4261, past the 4096 that Linux allows.
    for (QString deep = root; deep.size() <= 4200; deep += QLatin1Char('/') + QString::fromLatin1(level)) {
        ASSERT_EQ(::mkdirat(folders.back(), level.constData(), 0755), 0);
        folders.push_back(::openat(folders.back(), level.constData(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(folders.back(), 0);
    }
    // The deepest folder has nothing below it and is only closed. After that the last descriptor
    // is the parent of the folder just closed, so that one can be removed by name. The guard is
    // declared before the watcher and so runs after the watcher is gone, also when an ASSERT
    // leaves the test early.
    const auto removeDeepTree = qScopeGuard([&folders, &level] {
        ::close(folders.back());
        folders.pop_back();
        for (; !folders.empty(); folders.pop_back()) {
            ::unlinkat(folders.back(), level.constData(), AT_REMOVEDIR);
            ::close(folders.back());
        }
    });
    ConsoleCapture console;
    auto watcher = makeWatcher(root, eventsOnly);
    watcher->start();
    // The path in the message starts with the root and the letters d of the first level, so three
    // of them identify the deep tree.
    const QStringList lines = console.linesContaining("Brimwell library watcher: could not watch " + root + "/ddd");
    ASSERT_EQ(lines.size(), 1) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(lines.first().contains("File name too long")) << lines.first().toStdString();
    // The 3600 seconds are the poll interval of `eventsOnly`, so the message tells the user the
    // actual delay.
    EXPECT_TRUE(lines.first().endsWith("noticed by the snapshot poll only, within 3600 seconds."));
    // The rest of the tree is watched as before.
    writeFile(root + "/Printers/still.stl", "solid s");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/Printers/still.stl"); }, 3000));
}

TEST_F(LibraryFileWatcherTest, AFolderMovedOutIsNoLongerWatchedAndOneMovedInIs)
{
    const QString outside = QDir(testTempFolder()).filePath(QStringLiteral("Outside"));
    QDir().mkpath(outside);
    // Both moved folders have an inner one, because a move has to end or begin the watches of the
    // whole subtree and not just of its top.
    QDir().mkpath(root + "/Leaving/Inner");
    QDir().mkpath(outside + "/Arriving/Inner");
    auto watcher = makeWatcher(root, eventsOnly);
    watcher->start();

    ASSERT_TRUE(QDir().rename(root + "/Leaving", outside + "/Leaving"));
    // Waits until the move has been handled; a write made earlier could still be seen by the old
    // watch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/Leaving"); }, 3000));
    ASSERT_TRUE(QDir().rename(outside + "/Arriving", root + "/Arriving"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/Arriving"); }, 3000));
    // The reports of the moves themselves contain "Leaving" and would spoil the filter below.
    reports.clear();

    writeFile(outside + "/Leaving/gone.stl", "solid g");
    writeFile(outside + "/Leaving/Inner/gone.stl", "solid g");
    writeFile(root + "/Arriving/Inner/here.stl", "solid h");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/Arriving/Inner/here.stl"); }, 3000));
    // The wanted report has arrived, but one for the folder that left might come in a later batch,
    // so the test gives it time.
    QTest::qWait(500);
    EXPECT_EQ(reportedPaths().filter("Leaving"), QStringList()) << "changes outside the tree are not the library's";

    // Moved within the tree: watched under its new path only.
    ASSERT_TRUE(QDir().rename(root + "/Arriving", root + "/Moved"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/Moved"); }, 3000));
    reports.clear();
    writeFile(root + "/Moved/Inner/again.stl", "solid a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/Moved/Inner/again.stl"); }, 3000))
        << reportedPaths().join(", ").toStdString();
    // Catches a watch that survived the move but still reports under the old name.
    EXPECT_EQ(reportedPaths().filter("Arriving"), QStringList());
}

TEST_F(LibraryFileWatcherTest, AFileStillBeingWrittenIsAnUnfinishedWrite)
{
    auto watcher = makeWatcher(root, eventsOnly);
    EXPECT_FALSE(watcher->hasUnfinishedWrites());
    watcher->start();
    QFile copy(root + "/copying.stl");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("solid half");
    // Flushing hands the bytes to the system while the file stays open, so the watcher can see a
    // write whose close has not come yet.
    copy.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher->hasUnfinishedWrites(); }, 3000));
    copy.write(" and the rest");
    copy.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watcher->hasUnfinishedWrites(); }, 3000));

    // A link made in place is complete at once; so is a file moved in whole.
    ASSERT_TRUE(QFile::link(root + "/Printers/benchy.stl", root + "/linked.stl"));
    // Written outside the tree and then renamed into it, so the library never sees this file open
    // for writing.
    writeFile(testTempFolder() + "/whole.stl", "solid w");
    ASSERT_TRUE(QFile::rename(testTempFolder() + "/whole.stl", root + "/whole.stl"));
    // Waiting for the report shows that the events have been read; without it the check below
    // could pass simply because nothing had been looked at yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/whole.stl"); }, 3000));
    EXPECT_FALSE(watcher->hasUnfinishedWrites());
}

TEST_F(LibraryFileWatcherTest, AbsorbedChangesAreNotReportedButLaterOnesAre)
{
    auto watcher = makeWatcher(root, fastPoll);
    watcher->start();
    QTest::qWait(300); // the first poll has run
    // Written, then absorbed before the report could arrive: neither the
    // events nor the listing report it.
    for (int i = 0; i < 5; ++i) {
        writeFile(root + QStringLiteral("/own-%1.stl").arg(i), "solid own");
    }
    QDir().mkpath(root + "/Own Folder");
    // The event loop has not run since the writes, so no report can have reached the handler yet.
    // The call has to cover pending events as well as the listing that the next poll compares
    // with.
    watcher->absorbChanges();
    QTest::qWait(800);
    EXPECT_TRUE(reports.isEmpty()) << reportedPaths().join(", ").toStdString();

    // A folder made by the owner is watched all the same.
    writeFile(root + "/Own Folder/outside.stl", "solid o");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/Own Folder/outside.stl"); }, 3000))
        << reportedPaths().join(", ").toStdString();
}

TEST_F(LibraryFileWatcherTest, TakenChangesAreTheOwnersWhereverTheyWereOnTheirWay)
{
    LibraryFileWatcherOptions options = eventsOnly;
    options.latency = 300ms;
    auto watcher = makeWatcher(root, options);
    // The return value tells whether there was anything to take, so a watcher that is not running
    // answers false.
    EXPECT_FALSE(watcher->takeChanges()) << "not running";
    watcher->start();
    EXPECT_FALSE(watcher->takeChanges()) << "nothing changed";

    // Where a change may be when the owner takes it.
    const auto nothing = [] {};
    // Each row puts the change at a different stage before it is taken. Blocking this thread with
    // msleep, unlike qWait, lets a report be queued for it but not delivered.
    const struct {
        const char* where;
        std::function<void()> before; // before the change
        std::function<void()> after;  // after it, before the owner takes it
    } places[] = {
        {"queued in the system", nothing, nothing},
        {"reported, waiting in the owner's queue", nothing, [] { QThread::msleep(300); }},
        {"waiting for the latency",
         [this] {
             // The first change after a quiet period goes out at once and opens the 300 ms
             // latency. The change under test then falls into that window and, after 50 ms, is
             // still held back.
             writeFile(root + "/Printers/first.stl", "x"); // reported at once
             ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 3000));
             reports.clear();
         },
         [] { QTest::qWait(50); }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        // Longer than the latency of 300 ms, so a change left over from the previous row cannot
        // delay this row's first one.
        QTest::qWait(350); // a quiet period
        place.before();
        writeFile(root + "/" + place.where + ".stl", "x");
        place.after();
        // The first call takes the change and the second finds nothing. Neither a held-back batch
        // nor a queued report may deliver it afterwards.
        EXPECT_TRUE(watcher->takeChanges());
        EXPECT_FALSE(watcher->takeChanges()) << "taken once";
        QTest::qWait(500);
        EXPECT_TRUE(reports.isEmpty()) << reportedPaths().join(", ").toStdString();
    }

    // Later changes are reported as usual.
    writeFile(root + "/later.stl", "x");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reportedPaths().contains(root + "/later.stl"); }, 3000));
}

TEST(LibraryFileWatcherPathTest, InternalPathLooksAtEveryComponent)
{
    // A path is internal if one whole component equals the index folder's name in whatever case.
    // Repeated slashes do not matter, and a longer name or one without the dot is no match.
    EXPECT_TRUE(LibraryFileWatcher::isInternalPath(".brimwell"));
    EXPECT_TRUE(LibraryFileWatcher::isInternalPath("a/.BRIMWELL/b.db"));
    EXPECT_TRUE(LibraryFileWatcher::isInternalPath("//.brimwell//"));
    EXPECT_FALSE(LibraryFileWatcher::isInternalPath("a/.brimwell2/b"));
    EXPECT_FALSE(LibraryFileWatcher::isInternalPath("brimwell"));
    EXPECT_FALSE(LibraryFileWatcher::isInternalPath(""));
}

} // namespace
