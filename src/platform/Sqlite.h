#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace brimwell {

// A failed SQLite call, with the result code and the database's message.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const QString& message);
    int code() const { return m_code; }
    QString message() const;

private:
    int m_code;
};

class SqliteStatement;

// One connection, closed when the object goes away. Move-only.
class SqliteDatabase {
public:
    // Opens with sqlite3_open_v2 flags (SQLITE_OPEN_URI is always added).
    static SqliteDatabase open(const QString& fileNameOrUri, int flags);
    // Opens an existing database read-only with normal locking, waiting up to
    // `busyTimeoutMs` for a writer: reads inside one transaction see one
    // committed state however the helper writes meanwhile.
    static SqliteDatabase openReadOnly(const QString& path, int busyTimeoutMs = 10000);
    // Opens (creating when asked) for reading and writing.
    static SqliteDatabase openReadWrite(const QString& path, bool create);

    // "file:" URI of a path with the given query, percent-encoding what needs it.
    static QString fileUri(const QString& path, const QString& query);

    SqliteDatabase() = default;
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    void exec(std::string_view sql);
    SqliteStatement prepare(std::string_view sql);
    void setBusyTimeout(int milliseconds);

    bool tableExists(const QString& table);
    // Column names of a table, lower-cased; empty when the table does not exist.
    QSet<QString> columnNames(const QString& table);

    qint64 lastInsertRowId() const;
    int changes() const;
    QString errorMessage() const;

private:
    explicit SqliteDatabase(sqlite3* db);
    void close();

    sqlite3* m_db = nullptr;
};

// One prepared statement, finalised when the object goes away. Move-only.
// Parameter and column indexes: bind is 1-based, columns are 0-based (as in SQLite).
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, std::string_view utf8);
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, const std::optional<QString>& value);
    SqliteStatement& bindBlob(int index, const QByteArray& value);
    SqliteStatement& bindNull(int index);

    // Advances: true when a row is ready, false when done. Throws on error.
    bool step();
    // Runs a statement that gives no rows.
    void run();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    QString columnText(int column) const;
    std::optional<QString> columnOptionalText(int column) const;
    // The UTF-8 bytes of a text column, valid until the next step or reset.
    std::string_view columnUtf8(int column) const;
    qint64 columnInt64(int column) const;
    std::optional<qint64> columnOptionalInt64(int column) const;
    double columnDouble(int column) const;
    QByteArray columnBlob(int column) const;

    sqlite3_stmt* handle() const { return m_stmt; }

private:
    friend class SqliteDatabase;
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt);
    void check(int rc) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// A transaction that rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db, std::string_view beginSql = "BEGIN IMMEDIATE;");
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();

    void commit();

private:
    SqliteDatabase& m_db;
    bool m_open = true;
};

} // namespace brimwell
