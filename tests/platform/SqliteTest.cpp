/*
 * Runs a thin layer over SQLite through a full cycle: create a database, write in transactions,
 * close it, reopen it read-only and read back. Statements are prepared, bound and run or stepped,
 * and failures arrive as exceptions. A transaction that leaves its scope without a commit is
 * undone.
 */
#include "platform/Sqlite.h"

#include <QFile>
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace brimwell;

TEST(Sqlite, WritesReadsAndRollsBackUncommittedTransactions)
{
    // In an SQLite URI "?", "#" and "%" have a meaning of their own, so this name shows that the
    // path is taken literally.
    const QString path = test::testTempFolder() + "/odd ?#% name.db";
    {
        auto db = SqliteDatabase::openReadWrite(path, true);
        db.exec("CREATE TABLE T (Id TEXT PRIMARY KEY, N INTEGER, D REAL, B BLOB);");
        {
            SqliteTransaction tx(db);
            // Parameters are numbered from 1, whereas the result columns read further down are
            // numbered from 0.
            db.prepare("INSERT INTO T VALUES (?1, ?2, ?3, ?4);")
                .bind(1, QString("é"))
                .bind(2, qint64(5))
                .bind(3, 2.5)
                .bindBlob(4, QByteArray("\0x", 2))
                .run();
            tx.commit();
        }
        {
            // No commit here: the end of the scope rolls the row back, and the second step() below
            // finds nothing more.
            SqliteTransaction tx(db);
            db.prepare("INSERT INTO T (Id) VALUES ('dropped');").run();
        }
        // Table names match in any case, and column names come back in lower case.
        EXPECT_TRUE(db.tableExists("t"));
        EXPECT_EQ(db.columnNames("T"), (QSet<QString>{"id", "n", "d", "b"}));
        EXPECT_TRUE(db.columnNames("Missing").isEmpty());
    }
    auto ro = SqliteDatabase::openReadOnly(path);
    // The literal NULL gives a column without a value, which must read as absent and not as an
    // empty text.
    auto st = ro.prepare("SELECT Id, N, D, B, NULL FROM T;");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnText(0), "é");
    EXPECT_EQ(st.columnInt64(1), 5);
    EXPECT_DOUBLE_EQ(st.columnDouble(2), 2.5);
    EXPECT_EQ(st.columnBlob(3), QByteArray("\0x", 2));
    EXPECT_FALSE(st.columnOptionalText(4).has_value());
    EXPECT_FALSE(st.step());
    EXPECT_THROW(ro.exec("INSERT INTO T (Id) VALUES ('x');"), SqliteError);
}

TEST(Sqlite, ReadOnlyOpenOfMissingFileFailsWithoutCreatingIt)
{
    const QString path = test::testTempFolder() + "/missing.db";
    // SQLite can create a missing database on opening, so the test also looks for a stray file.
    EXPECT_THROW(SqliteDatabase::openReadOnly(path), SqliteError);
    EXPECT_FALSE(QFile::exists(path));
}
