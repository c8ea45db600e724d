/*
 * Decides what kind of file a model is and where an archive entry lives. modelFileType prefers the
 * recorded type and falls back on the file name; isArchiveModel starts from that answer and then
 * tests the suffixes of three names. archiveLocation works apart from them, from two dedicated
 * fields or a joined path. The type lists are static locals, built on first use and returned by
 * reference.
 */
#include "ModelFileTypes.h"

#include <QFileInfo>

#include <algorithm>

namespace brimwell {

namespace {

const QStringList& archiveTypes()
{
    static const QStringList types = {
        QStringLiteral("zip"), QStringLiteral("rar"),    QStringLiteral("7z"),      QStringLiteral("tar"),
        QStringLiteral("tar.gz"), QStringLiteral("tgz"), QStringLiteral("tar.bz2"), QStringLiteral("tbz2"),
    };
    return types;
}

bool endsInArchiveSuffix(const QString& text)
{
    const QString lower = text.toLower();
    // The added dot keeps a name such as "myzip" from counting as an archive, while "parts.TAR.GZ"
    // does count.
    return std::any_of(archiveTypes().cbegin(), archiveTypes().cend(),
                       [&](const QString& type) { return lower.endsWith(QLatin1Char('.') + type); });
}

} // namespace

const QStringList& slicerReadyFileTypes()
{
    static const QStringList types = {
        QStringLiteral("stl"),  QStringLiteral("3mf"),  QStringLiteral("obj"),   QStringLiteral("amf"),    QStringLiteral("step"),
        QStringLiteral("stp"), QStringLiteral("gcode"), QStringLiteral("gco"), QStringLiteral("bgcode"),
    };
    return types;
}

QString modelFileType(const ModelItem& model)
{
    QString type = model.fileType.trimmed();
    qsizetype begin = 0;
    qsizetype end = type.size();
    while (begin < end && type.at(begin) == QLatin1Char('.')) {
        ++begin;
    }
    while (end > begin && type.at(end - 1) == QLatin1Char('.')) {
        --end;
    }
    // A recorded type of " .STL" has become "stl" here; one made only of dots or white space is
    // empty and falls through to the file name.
    type = type.mid(begin, end - begin).toLower();
    if (!type.isEmpty()) {
        return type;
    }
    // suffix() takes only what follows the last dot, so "a.tar.gz" gives "gz", which is no archive
    // type. isArchiveModel therefore tests the whole name as well.
    return QFileInfo(model.fileName).suffix().toLower();
}

bool isArchiveModel(const ModelItem& model)
{
    return archiveTypes().contains(modelFileType(model)) || endsInArchiveSuffix(model.fileName)
        || endsInArchiveSuffix(model.relativePath) || endsInArchiveSuffix(model.archiveRelativePath);
}

std::optional<std::pair<QString, QString>> archiveLocation(const ModelItem& model)
{
    // Both fields are required; with one alone the joined form below is tried. Trimming serves the
    // test only, and the values are returned untrimmed.
    if (!model.archiveRelativePath.trimmed().isEmpty() && !model.archiveEntryPath.trimmed().isEmpty()) {
        return std::pair{model.archiveRelativePath, model.archiveEntryPath};
    }
    const qsizetype separator = model.relativePath.indexOf(QLatin1String("::"));
    if (separator >= 0) {
        // Splits at the first "::" and skips its two characters: "a.zip::b/c.stl" gives "a.zip"
        // and "b/c.stl".
        return std::pair{model.relativePath.left(separator), model.relativePath.mid(separator + 2)};
    }
    return std::nullopt;
}

} // namespace brimwell
