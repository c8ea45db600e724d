#pragma once

#include "platform/Sqlite.h"

#include <QString>

#include <map>
#include <optional>

namespace brimwell::test {

// A library folder with a database made from the Core helper's own schema.
class LibraryFixture {
public:
    // Creates <root>/.brimwell/brimwell.db (root: a fresh folder in the test's temp folder).
    explicit LibraryFixture(const QString& name = QStringLiteral("Library"));

    const QString& root() const { return m_root; }
    QString databasePath() const { return m_root + QStringLiteral("/.brimwell/brimwell.db"); }
    SqliteDatabase open() const { return SqliteDatabase::openReadWrite(databasePath(), false); }

    // Inserts a Models row: the given columns over defaults (Id = id, Title = id,
    // FileName/RelativePath from the id, FileType "stl"). Values are SQL
    // literals or expressions, e.g. {"Author", "NULL"}, {"Title", "'Gear'"}.
    void addModel(const QString& id, const std::map<QString, QString>& columns = {}) const;
    void addImage(const QString& id, const QString& modelId, const QString& imageBase64, int sortOrder,
                  const std::optional<QString>& caption = std::nullopt) const;
    // Runs SQL on the database (to drop tables or columns for a case).
    void exec(const QString& sql) const;

    // Creates a database from the schema at `path`.
    static void createDatabase(const QString& path);

private:
    QString m_root;
};

// An SQL string literal of `text`.
QString sqlText(const QString& text);

} // namespace brimwell::test
