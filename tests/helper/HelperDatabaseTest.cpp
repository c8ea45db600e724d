// The database the helper creates and the files it finds already there.

#include "HelperFixtures.h"
#include "HelperProcess.h"

#include "LibraryDatabase.h"

#include "platform/Sqlite.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using brimwell::SqliteDatabase;
using brimwell::SqliteStatement;
using namespace brimwell::test;

TEST(HelperDatabase, AnOlderDatabaseGainsNewColumnsAndKeepsItsRows)
{
    const QString root = testTempFolder() + "/Library";
    // The scan below is given just the library root, so this has to be the place where the helper
    // looks for its database.
    const QString database = root + "/.brimwell/brimwell.db";
    QDir().mkpath(root + "/.brimwell");
    writeFile(root + "/a.stl", asciiStlTetrahedron());
    {
        // The first form of the table, before the scan bookkeeping columns.
        SqliteDatabase db = SqliteDatabase::openReadWrite(database, true);
        // The row's RelativePath matches the a.stl written above, which lets the scan recognise
        // the file. ContentHash is left out and so starts as NULL. The enclosing block closes this
        // connection before the helper process opens the same database.
        db.exec("CREATE TABLE Models (Id TEXT PRIMARY KEY NOT NULL, Title TEXT NOT NULL DEFAULT '', Author TEXT, AuthorUrl TEXT,"
                " Folder TEXT NOT NULL DEFAULT '', FileName TEXT NOT NULL DEFAULT '', RelativePath TEXT NOT NULL DEFAULT '',"
                " SourceUrl TEXT, ThumbnailImageBase64 TEXT, Summary TEXT, Description TEXT, Tags TEXT, PrintSettingsJson TEXT,"
                " PackageInfo TEXT, FileType TEXT NOT NULL DEFAULT '', FileSizeBytes INTEGER NOT NULL DEFAULT 0,"
                " PrintedStatus INTEGER NOT NULL DEFAULT 0, IndexedUtc TEXT, ContentHash TEXT, IsPackage INTEGER NOT NULL DEFAULT 0);"
                "INSERT INTO Models (Id, Title, Author, RelativePath, FileName, FileType) VALUES ('old-id', 'Old title', 'Ann', 'a.stl', 'a.stl', 'STL');");
    }

    const HelperRun run = runHelper({"library", "scan", "--library-root", root, "--no-thumbnails"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // Zero added means that the file was matched to the old row instead of getting a new one.
    EXPECT_EQ(run.answer.value("addedCount").toInteger(), 0);

    SqliteDatabase db = SqliteDatabase::openReadOnly(database);
    const QSet<QString> columns = db.columnNames("Models");
    for (const char* column : {"projecttype", "archivereviewstatus", "storagekind", "archiverelativepath", "archiveentrypath",
                               "modifiedutc", "filemodifiedns", "thumbnailcheckedns"}) {
        EXPECT_TRUE(columns.contains(column)) << column;
    }
    for (const char* table : {"ModelImages", "SlicerResults", "ModelPreviewSettings", "VanishedModels", "SuspectContent"}) {
        EXPECT_TRUE(db.tableExists(table)) << table;
    }
    // No filter or order is needed, since exactly one row is expected; the last step below fails
    // if the scan inserted a duplicate beside the old one.
    SqliteStatement row = db.prepare("SELECT Id, Title, Author, ContentHash FROM Models;");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnText(0), "old-id");
    EXPECT_EQ(row.columnText(1), "Old title");
    EXPECT_EQ(row.columnText(2), "Ann");
    EXPECT_EQ(row.columnText(3).size(), 64); // hashed now
    EXPECT_FALSE(row.step());
}

TEST(HelperDatabase, OpeningAnUpToDateDatabaseDoesNotWrite)
{
    const QString root = testTempFolder() + "/Library";
    const QString database = root + "/.brimwell/brimwell.db";
    { SqliteDatabase created = brimwell::helper::LibraryDatabase::open(database); }
    // Each handle is closed by its own block before the file is read. Raw bytes are compared
    // because SQLite keeps a change counter in the file header, so a committed write that leaves
    // the schema and rows alike would usually still show.
    const QByteArray before = readFile(database);
    { SqliteDatabase reopened = brimwell::helper::LibraryDatabase::open(database); }
    EXPECT_EQ(readFile(database), before);
}

TEST(HelperDatabase, TimesHaveOneFixedUtcForm)
{
    // The zone is 3600 seconds ahead of UTC, so 06:00:00.123 becomes 05:00:00Z: the hour is
    // converted and the milliseconds do not appear.
    const QDateTime time(QDate(2026, 12, 14), QTime(6, 0, 0, 123), QTimeZone(3600));
    EXPECT_EQ(brimwell::helper::utcTimestamp(time), "2026-12-14T05:00:00Z");
}
