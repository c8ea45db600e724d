// Whether another model names a file a moving model would take: the answer,
// and its cost, which must not grow with how many models share the file.

#include "LibraryDatabase.h"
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
