/*
 * Wraps the SQLite C API so that handles are released by destructors and most failing calls become
 * SqliteError. A SqliteDatabase opens the connection and prepares SqliteStatement objects, which
 * are bound, stepped and read column by column, and can be used again after reset. Statements keep
 * the raw connection pointer to fetch error messages. SqliteTransaction runs its begin statement
 * on construction and rolls back on destruction unless commit succeeded.
 */
#include "Sqlite.h"

#include <QUrl>

#include <sqlite3.h>

#include <utility>

namespace brimwell {

SqliteError::SqliteError(int code, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_code(code)
{
}

QString SqliteError::message() const
{
    return QString::fromStdString(what());
}

namespace {

// Call this before anything else uses the connection, because sqlite3_errmsg describes the most
// recent call on it.
[[noreturn]] void throwFor(sqlite3* db, int rc)
{
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw SqliteError(rc, QString::fromUtf8(text ? text : sqlite3_errstr(rc)));
}

} // namespace

SqliteDatabase::SqliteDatabase(sqlite3* db)
    : m_db(db)
{
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept
{
    if (this != &other) {
        // The connection held so far is closed before the other is taken over; without the
        // self-check, assigning an object to itself would close its own connection.
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

void SqliteDatabase::close()
{
    if (m_db) {
        // The v2 close accepts a connection that still has unfinalised statements: SQLite keeps it
        // alive until the last of them is finalised, so destruction order does not matter here.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

QString SqliteDatabase::fileUri(const QString& path, const QString& query)
{
    // Percent-encode everything that could be read as URI syntax ('?', '#', '%').
    const QByteArray encoded = QUrl::toPercentEncoding(path, "/");
    // With the query "mode=ro", the path "/data/a?b.db" becomes "file:/data/a%3Fb.db?mode=ro". The
    // query itself is appended unencoded, so it must already be valid URI text.
    QString uri = QStringLiteral("file:") + QString::fromLatin1(encoded);
    if (!query.isEmpty()) {
        uri += QLatin1Char('?') + query;
    }
    return uri;
}

SqliteDatabase SqliteDatabase::open(const QString& fileNameOrUri, int flags)
{
    sqlite3* db = nullptr;
    const QByteArray name = fileNameOrUri.toUtf8();
    const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. It holds the message, so that is copied out
        // before the handle is closed.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw SqliteError(rc, message);
    }
    // From here on errors carry extended codes, such as 517 (SQLITE_BUSY_SNAPSHOT) instead of
    // plain 5 (SQLITE_BUSY); code() & 0xff gives the primary code.
    sqlite3_extended_result_codes(db, 1);
    return SqliteDatabase(db);
}

SqliteDatabase SqliteDatabase::openReadOnly(const QString& path, int busyTimeoutMs)
{
    SqliteDatabase db = open(fileUri(path, QStringLiteral("mode=ro")), SQLITE_OPEN_READONLY);
    db.setBusyTimeout(busyTimeoutMs);
    return db;
}

SqliteDatabase SqliteDatabase::openReadWrite(const QString& path, bool create)
{
    int flags = SQLITE_OPEN_READWRITE;
    if (create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    // Without SQLITE_OPEN_CREATE a missing file is an error. Unlike openReadOnly, this sets no
    // busy timeout.
    return open(fileUri(path, {}), flags);
}

void SqliteDatabase::exec(std::string_view sql)
{
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
        // SQLite allocated this text, so it is freed here, after the copy and before the throw.
        sqlite3_free(error);
        throw SqliteError(rc, message);
    }
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql)
{
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so the text needs no terminator. Only the first statement in it is
    // compiled.
    const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        throwFor(m_db, rc);
    }
    return SqliteStatement(m_db, stmt);
}

void SqliteDatabase::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}

bool SqliteDatabase::tableExists(const QString& table)
{
    // NOCASE matches the way SQLite compares table names, ignoring ASCII case; views are not
    // counted.
    auto statement = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE LIMIT 1;");
    statement.bind(1, table);
    return statement.step();
}

QSet<QString> SqliteDatabase::columnNames(const QString& table)
{
    QSet<QString> names;
    // pragma_table_info takes the table name as a bound value, never spliced into SQL.
    auto statement = prepare("SELECT name FROM pragma_table_info(?1);");
    statement.bind(1, table);
    while (statement.step()) {
        names.insert(statement.columnText(0).toLower());
    }
    return names;
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteDatabase::changes() const
{
    return sqlite3_changes(m_db);
}

QString SqliteDatabase::errorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

SqliteStatement::SqliteStatement(sqlite3* db, sqlite3_stmt* stmt)
    : m_db(db)
    , m_stmt(stmt)
{
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        // Finalising a null statement does nothing, so a default-constructed or moved-from target
        // works too.
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::check(int rc) const
{
    if (rc != SQLITE_OK) {
        throwFor(m_db, rc);
    }
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning; the local buffer is gone by
    // the time the statement is stepped. A null QString binds as empty text, not NULL.
    check(sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view utf8)
{
    // A default-constructed view has a null data pointer, which SQLite binds as NULL; an empty
    // view over real storage binds as empty text.
    check(sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<QString>& value)
{
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindBlob(int index, const QByteArray& value)
{
    check(sqlite3_bind_blob64(m_stmt, index, value.constData(), static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throwFor(m_db, rc);
}

void SqliteStatement::run()
{
    // Steps until SQLite reports completion, discarding any rows on the way.
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    // The result is ignored because sqlite3_reset repeats the error of the last step, which step()
    // has already thrown.
    sqlite3_reset(m_stmt);
    // A reset alone would keep the old values; after this, each parameter is NULL until bound
    // again.
    sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string_view SqliteStatement::columnUtf8(int column) const
{
    // The text is fetched before its size: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

QString SqliteStatement::columnText(int column) const
{
    const std::string_view utf8 = columnUtf8(column);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<QString> SqliteStatement::columnOptionalText(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    return columnText(column);
}

qint64 SqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<qint64> SqliteStatement::columnOptionalInt64(int column) const
{
    // SQLite reads NULL as 0, so the type is checked first to tell a missing value from a stored
    // zero.
    if (isNull(column)) {
        return std::nullopt;
    }
    return columnInt64(column);
}

double SqliteStatement::columnDouble(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QByteArray SqliteStatement::columnBlob(int column) const
{
    const void* data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    // The bytes are copied, so the result outlives the next step. SQLite gives a null pointer for
    // a zero-length blob as well as for NULL, so both come back as an empty array.
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db, std::string_view beginSql)
    : m_db(db)
{
    // The default BEGIN IMMEDIATE takes the write lock at once, so a competing writer is met here
    // rather than midway. If this throws, the destructor does not run and nothing is rolled back.
    m_db.exec(beginSql);
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_open) {
        try {
            m_db.exec("ROLLBACK;");
        } catch (...) {
            // The transaction may already be gone (a failed COMMIT rolls back on its own).
        }
    }
}

void SqliteTransaction::commit()
{
    m_db.exec("COMMIT;");
    // Reached only when COMMIT succeeded; after a failure the flag stays set and the destructor
    // attempts the rollback.
    m_open = false;
}

} // namespace brimwell
