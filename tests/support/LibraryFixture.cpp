/*
 * Sets up a library folder with a real SQLite database for a test and fills it through plain SQL.
 * The constructor makes the folder and runs the schema, after which addModel() and addImage()
 * build INSERT statements and pass them to exec(). The fixture holds just the folder path, and
 * each exec() call opens the database anew.
 */
#include "support/LibraryFixture.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

namespace brimwell::test {

// Doubles the single quotes, as SQL literals require: Bob's becomes 'Bob''s'.
QString sqlText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

void LibraryFixture::createDatabase(const QString& path)
{
    QFile schema(QStringLiteral(BRIMWELL_SOURCE_DIR "/helper/schema/LibrarySchema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read the library schema");
    }
    // SQLite does not create missing folders, so the parent has to exist before the database is
    // opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto db = SqliteDatabase::openReadWrite(path, true);
    db.exec(schema.readAll().toStdString());
}

// Eight characters of a random UUID keep fixtures with the same name in separate folders.
LibraryFixture::LibraryFixture(const QString& name)
    : m_root(testTempFolder() + QLatin1Char('/') + name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8))
{
    QDir().mkpath(m_root);
    createDatabase(databasePath());
}

void LibraryFixture::addModel(const QString& id, const std::map<QString, QString>& columns) const
{
    std::map<QString, QString> values{
        {QStringLiteral("Id"), sqlText(id)},
        {QStringLiteral("Title"), sqlText(id)},
        {QStringLiteral("FileName"), sqlText(id + QStringLiteral(".stl"))},
        {QStringLiteral("RelativePath"), sqlText(id + QStringLiteral(".stl"))},
        {QStringLiteral("FileType"), sqlText(QStringLiteral("stl"))},
    };
    // Given columns replace defaults of the same name and go into the statement as they are, so
    // plain text has to pass through sqlText() first.
    for (const auto& [column, value] : columns) {
        values[column] = value;
    }
    QStringList names;
    QStringList literals;
    for (const auto& [column, value] : values) {
        names << column;
        literals << value;
    }
    // Both texts go into one arg() call, so a "%2" inside a column value is not taken for a
    // placeholder.
    exec(QStringLiteral("INSERT INTO Models (%1) VALUES (%2);").arg(names.join(QStringLiteral(", ")), literals.join(QStringLiteral(", "))));
}

void LibraryFixture::addImage(const QString& id, const QString& modelId, const QString& imageBase64, int sortOrder,
                              const std::optional<QString>& caption) const
{
    exec(QStringLiteral("INSERT INTO ModelImages (Id, ModelId, ImageBase64, SortOrder, Caption) VALUES (%1, %2, %3, %4, %5);")
             .arg(sqlText(id), sqlText(modelId), sqlText(imageBase64), QString::number(sortOrder),
                  caption ? sqlText(*caption) : QStringLiteral("NULL")));
}

void LibraryFixture::exec(const QString& sql) const
{
    auto db = open();
    db.exec(sql.toStdString());
}

} // namespace brimwell::test
