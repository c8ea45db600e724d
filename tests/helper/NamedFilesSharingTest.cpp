// Whether another model names a file a moving model would take: the answer,
// and its cost, which must not grow with how many models share the file.

#include "LibraryDatabase.h"
#include "import/ModelRows.h"
#include "import/NamedFilesRecord.h"

#include "platform/Sqlite.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using brimwell::SqliteDatabase;
using brimwell::SqliteStatement;
using brimwell::helper::filesNamedByOtherModels;

namespace {

// A library's database in memory, with the schema the helper keeps.
SqliteDatabase sharingRecordDatabase()
{
    SqliteDatabase db = SqliteDatabase::open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    brimwell::helper::LibraryDatabase::migrate(db);
    return db;
}

void recordNames(SqliteDatabase& db, const QString& modelId, const QString& path)
{
    SqliteStatement insert = db.prepare("INSERT INTO ModelNamedFiles (ModelId, NamedPath) VALUES (?1, ?2);");
    insert.bind(1, modelId).bind(2, path).run();
}

// Counts, in hundreds, the virtual machine steps SQLite takes on `db` while it is alive.
class SqliteStepCounter {
public:
    explicit SqliteStepCounter(SqliteDatabase& db)
        : m_db(db)
    {
        sqlite3_progress_handler(m_db.handle(), 100, &SqliteStepCounter::count, this);
    }
    ~SqliteStepCounter() { sqlite3_progress_handler(m_db.handle(), 0, nullptr, nullptr); }
    SqliteStepCounter(const SqliteStepCounter&) = delete;
    SqliteStepCounter& operator=(const SqliteStepCounter&) = delete;

    int hundreds() const { return m_hundreds; }

private:
    static int count(void* self)
    {
        ++static_cast<SqliteStepCounter*>(self)->m_hundreds;
        return 0;
    }

    SqliteDatabase& m_db;
    int m_hundreds = 0;
};

} // namespace

TEST(NamedFilesSharing, TheAnswerIsTheSameHoweverManyModelsShareAFileAndCostsNoMore)
{
    // "mover" (whose id sorts before the others, so its own row comes first
    // in the index) names three files: one that `sharers` other models name,
    // one nobody else names, and one a single other model names.
    struct Case {
        int sharers;
        bool anotherMayNameAnyFile; // a model naming more files than are read
    };
    const Case cases[] = {{1, false}, {200, false}, {10'000, false}, {10'000, true}};
    const QStringList moving = {QStringLiteral("Parts/common.mtl"), QStringLiteral("Parts/own.mtl"),
                                QStringLiteral("Parts/pair.mtl")};
    int cheapest = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sharers << " sharers" << (c.anotherMayNameAnyFile ? ", one naming any file" : ""));
        SqliteDatabase db = sharingRecordDatabase();
        {
            brimwell::SqliteTransaction transaction(db);
            for (const QString& path : moving) {
                recordNames(db, QStringLiteral("0-mover"), path);
            }
            for (int i = 0; i < c.sharers; ++i) {
                recordNames(db, QStringLiteral("other-%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Parts/common.mtl"));
            }
            recordNames(db, QStringLiteral("pairing"), QStringLiteral("Parts/pair.mtl"));
            if (c.anotherMayNameAnyFile) {
                recordNames(db, QStringLiteral("greedy"), QString());
            }
            transaction.commit();
        }

        const SqliteStepCounter steps(db);
        const QSet<QString> shared = filesNamedByOtherModels(db, QStringLiteral("0-mover"), moving);
        const QSet<QString> expected = c.anotherMayNameAnyFile
            ? QSet<QString>(moving.cbegin(), moving.cend())
            : QSet<QString>{QStringLiteral("Parts/common.mtl"), QStringLiteral("Parts/pair.mtl")};
        EXPECT_EQ(shared, expected);
        if (cheapest < 0) {
            cheapest = steps.hundreds();
        }
        // An indexed look per file that stops at the first other model:
        // the same few steps for one sharer as for ten thousand.
        EXPECT_LE(steps.hundreds(), cheapest + 2) << "hundreds of steps, against " << cheapest << " for one sharer";
    }
}

// Each model a batch moves asks for the entries of a kept archive at its
// path: a library of ten thousand other models costs what one of ten does.
TEST(NamedFilesSharing, AMovedFileFindsItsArchiveEntriesWithoutReadingTheOtherModels)
{
    int cheapest = -1;
    for (const int others : {10, 10'000}) {
        SCOPED_TRACE(testing::Message() << others << " other models");
        SqliteDatabase db = sharingRecordDatabase();
        {
            brimwell::SqliteTransaction transaction(db);
            SqliteStatement insert = db.prepare("INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType, "
                                                "StorageKind, ArchiveRelativePath, ArchiveEntryPath) "
                                                "VALUES (?1, ?1, 'Kits', ?1, ?2, 'STL', ?3, ?4, ?5);");
            insert.bind(1, QStringLiteral("kit.zip")).bind(2, QStringLiteral("Kits/kit.zip")).bind(3, QStringLiteral("File"));
            insert.run();
            for (const QString& entry : {QStringLiteral("a.stl"), QStringLiteral("b.stl")}) {
                SqliteStatement row = db.prepare("INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType, "
                                                 "StorageKind, ArchiveRelativePath, ArchiveEntryPath) "
                                                 "VALUES (?1, ?1, 'Kits', ?1, ?2, 'STL', ?3, 'Kits/kit.zip', ?1);");
                row.bind(1, entry).bind(2, QStringLiteral("Kits/kit.zip::") + entry).bind(3, brimwell::helper::kArchiveEntryStorageKind);
                row.run();
            }
            for (int i = 0; i < others; ++i) {
                SqliteStatement row = db.prepare("INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType) "
                                                 "VALUES (?1, ?1, 'Parts', ?1, ?2, 'STL');");
                row.bind(1, QStringLiteral("m-%1.stl").arg(i)).bind(2, QStringLiteral("Parts/m-%1.stl").arg(i));
                row.run();
            }
            transaction.commit();
        }

        const SqliteStepCounter steps(db);
        QStringList entries;
        for (const brimwell::helper::ModelRow& row : brimwell::helper::archiveEntryRows(db, QStringLiteral("Kits/kit.zip"))) {
            entries.append(row.archiveEntryPath);
        }
        EXPECT_EQ(entries, (QStringList{QStringLiteral("a.stl"), QStringLiteral("b.stl")}));
        EXPECT_TRUE(brimwell::helper::archiveEntryRows(db, QStringLiteral("Parts/m-7.stl")).isEmpty());
        if (cheapest < 0) {
            cheapest = steps.hundreds();
        }
        EXPECT_LE(steps.hundreds(), cheapest + 2) << "hundreds of steps, against " << cheapest << " beside ten models";
    }
}
