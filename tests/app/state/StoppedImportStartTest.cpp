// An import the Core helper was stopped in (a quit, a shutdown: SIGTERM the
// moment a chosen file has taken its place) is finished at the next start,
// with the real helper: the files it placed are in the library with their
// pictures, nothing of it stays in the index folder, and the import report
// names the files it never brought in.

#include "app/state/AppState.h"
#include "app/state/ImportFixtures.h"
#include "services/library/LocalLibraryReader.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Five models imported into Printers, the helper stopped (SIGTERM) the moment
// c.stl has taken its place: a, b and c are in, d and e are not.
void importStoppedAtTheThirdFile(ImportSession& session)
{
    const QString in = makeDirectory("in");
    QStringList items;
    for (const char* name : {"a.stl", "b.stl", "c.stl", "d.stl", "e.stl"}) {
        writeFile(in + "/" + name, stlModel(name));
        items << in + "/" + name;
    }
    session.selectFolderAt("Printers");
    qputenv("BRIMWELL_HELPER_FAULT_ON_PLACE", "term:c.stl");
    waitForTask(session.state->runImportItems(items));
    qunsetenv("BRIMWELL_HELPER_FAULT_ON_PLACE");
    ASSERT_TRUE(QFileInfo::exists(session.library + "/Printers/c.stl")) << "the import was not stopped where the test stops it";
}

} // namespace

TEST(StoppedImportAtStart, TheNextStartReportsTheFilesNotImportedDrawsThePicturesAndLeavesNothingBehind)
{
    ImportSession session({{"generateThumbnailOnImport", true}});
    ASSERT_NO_FATAL_FAILURE(importStoppedAtTheThirdFile(session));

    // Started again as a returning user does: no scan at the start.
    session.state.reset();
    writeSessionSettings({{"libraryFolderPath", session.library}, {"scanOnStartup", false}, {"generateThumbnailOnImport", true}});
    session.dialogs.alerts.clear();
    session.start();

    ASSERT_EQ(session.dialogs.alerts.size(), 1);
    const AlertRequest& report = session.dialogs.alerts.first();
    EXPECT_EQ(report.message, "Import Finished With Issues");
    EXPECT_TRUE(report.informativeText.startsWith("3 imported\n")) << report.informativeText.toStdString();
    EXPECT_TRUE(report.informativeText.contains("2 failed")) << report.informativeText.toStdString();
    EXPECT_TRUE(report.informativeText.endsWith("Failed files:\n"
                                                "- d.stl: the import was stopped before this file was brought in\n"
                                                "- e.stl: the import was stopped before this file was brought in"))
        << report.informativeText.toStdString();

    QStringList shown;
    for (const ModelItem& model : session.state->models()) {
        const ModelItem read = withThumbnailRead(model);
        shown << model.relativePath + (read.storedThumbnailImageBase64.value_or(read.thumbnailImageBase64.value_or("")).isEmpty()
                                           ? " (no picture)"
                                           : "");
    }
    shown.sort();
    EXPECT_EQ(shown.join(", ").toStdString(), "Printers/Existing.stl, Printers/a.stl, Printers/b.stl, Printers/c.stl");
    EXPECT_TRUE(QDir(session.library + "/.brimwell").entryList({"import-*", "reading-*.journal"}, QDir::AllEntries | QDir::Hidden).isEmpty())
        << QDir(session.library + "/.brimwell").entryList(QDir::AllEntries | QDir::Hidden).join(", ").toStdString();
    EXPECT_FALSE(session.state->isLoadingLibrary());
    EXPECT_EQ(session.state->operationStatusText(), "");

    // Told once: the start after that has nothing to say.
    session.state.reset();
    session.dialogs.alerts.clear();
    session.start();
    EXPECT_TRUE(session.dialogs.alerts.isEmpty());
}

// A library that cannot be written (mounted read-only; root passes by
// permissions but not by that) holds a stopped import: the start says that
// it could not be finished and why, once, and leaves the library as it is.
TEST(StoppedImportAtStart, AnImportAReadOnlyLibraryKeepsIsToldOnceAndTheLibraryIsLeftAsItIs)
{
    ImportSession session;
    ASSERT_NO_FATAL_FAILURE(importStoppedAtTheThirdFile(session));

    // Every helper run of the next starts sees the library mounted read-only.
    const QString helper = testTempFolder() + "/read-only-helper";
    writeFile(helper, "#!/bin/sh\nexec unshare -Urm sh -c 'mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" "
                      "|| exit 97; exec \"$@\"' '" + session.library.toUtf8() + "' '" +
                          session.state->coreHelper().bundleHelperPath().toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    QProcess probe;
    probe.start("unshare", {"-Urm", "true"});
    if (!probe.waitForFinished() || probe.exitCode() != 0) {
        GTEST_SKIP() << "this system mounts nothing read-only for a test";
    }
    const auto tree = [&session] {
        QStringList entries;
        QDirIterator it(session.library, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            entries << entry.filePath() + " " + QString::number(entry.size());
        }
        entries.sort();
        return entries;
    };
    const QStringList before = tree();
    session.state.reset();
    writeSessionSettings({{"libraryFolderPath", session.library}, {"scanOnStartup", false}});
    qputenv("BRIMWELL_CLI_PATH", helper.toUtf8());
    session.dialogs.alerts.clear();
    session.start();

    ASSERT_EQ(session.dialogs.alerts.size(), 1) << session.console.lines().join("\n").toStdString();
    EXPECT_EQ(session.dialogs.alerts.first().message, "Import Not Finished");
    EXPECT_EQ(session.dialogs.alerts.first().informativeText.toStdString(),
              "Brimwell could not finish an import that was stopped; the library was left as it is.\n\n"
              "- a.stl, b.stl, c.stl and 2 more: an import that was stopped could not be finished: Read-only file system");
    EXPECT_EQ(tree(), before);

    session.state.reset();
    session.dialogs.alerts.clear();
    session.start();
    qunsetenv("BRIMWELL_CLI_PATH");
    EXPECT_TRUE(session.dialogs.alerts.isEmpty()) << "told again";
}
