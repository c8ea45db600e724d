/*
 * Answers what kind of file a model is, where it lies inside an archive, and how paths are split,
 * made portable and logged. The answers come from the text of the model's fields; only
 * fileDiagnosticsText asks the disk. Paths are split at both "/" and "\", whatever the platform,
 * and file types are compared in lower case without a leading dot.
 */
#include "app/rules/ModelFileTypes.h"

#include "common/ModelTypes.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace brimwell {

namespace {


bool endsInArchiveSuffix(const QString& text)
{
    // Tests the end of the name and not its last extension, so a listed type that itself holds a
    // dot can match too. Only the last component counts: a folder named like an archive does not
    // make its files archives.
    const QString lower = lastPathComponent(text).toLower();
    return std::any_of(archiveFileTypes().cbegin(), archiveFileTypes().cend(),
                       [&](const QString& type) { return lower.endsWith(QLatin1Char('.') + type); });
}

// The text after the last "." of a name's last component; a name that only
// begins with "." (".hidden") has none.
QString pathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Above 0 rules out both no dot (-1) and a leading one (0). "a.tar.gz" gives "gz", and "part."
    // gives an empty text.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

bool hasText(const QString& text)
{
    return !text.trimmed().isEmpty();
}

bool hasData(const std::optional<QString>& text)
{
    // Unlike hasText this does not trim: any character counts as data.
    return text && !text->isEmpty();
}

} // namespace

const QStringList& slicerReadyFileTypes()
{
    // Lower case without dots, the form modelFileType returns; other spellings must be brought to
    // that form before they are looked up.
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
    // Dots are taken off both ends but not from the middle: " .STL. " becomes "stl". A type of
    // dots alone ends up empty, and the file name then decides.
    while (begin < end && type.at(begin) == QLatin1Char('.')) {
        ++begin;
    }
    while (end > begin && type.at(end - 1) == QLatin1Char('.')) {
        --end;
    }
    type = type.mid(begin, end - begin).toLower();
    if (!type.isEmpty()) {
        return type;
    }
    return pathExtension(model.fileName).toLower();
}

bool isArchiveModel(const ModelItem& model)
{
    // One match is enough. As the archive's own path is among the tests, a file inside an archive,
    // such as an STL, counts here too when that path ends in a listed type.
    return archiveFileTypes().contains(model.fileType.trimmed().toLower()) || endsInArchiveSuffix(model.fileName)
        || endsInArchiveSuffix(model.relativePath) || endsInArchiveSuffix(model.archiveRelativePath);
}

std::optional<std::pair<QString, QString>> archiveLocation(const ModelItem& model)
{
    const QString archive = model.archiveRelativePath.trimmed();
    const QString entry = model.archiveEntryPath.trimmed();
    // The two fields count only as a pair; when one is blank both are passed over and the relative
    // path is tried.
    if (!archive.isEmpty() && !entry.isEmpty()) {
        return std::pair{archive, entry};
    }
    // The first "::" divides the path and later ones stay in the entry: "packs/a.zip::parts/b.stl"
    // gives "packs/a.zip" and "parts/b.stl".
    const qsizetype separator = model.relativePath.indexOf(QLatin1String("::"));
    if (separator < 0) {
        return std::nullopt;
    }
    const QString archivePart = model.relativePath.left(separator).trimmed();
    const QString entryPart = model.relativePath.mid(separator + 2).trimmed();
    if (archivePart.isEmpty() || entryPart.isEmpty()) {
        return std::nullopt;
    }
    return std::pair{archivePart, entryPart};
}

bool isModelPack(const ModelItem& model)
{
    // Any single piece of information or image is enough, and so is an archive still waiting for
    // review.
    return hasText(model.packageInfo) || hasText(model.sourceUrl) || hasText(model.author) || hasText(model.authorUrl)
        || hasText(model.summary) || hasText(model.description) || hasText(model.richDescription)
        || !model.tags.isEmpty() || !model.extraImages.isEmpty() || hasData(model.thumbnailImageBase64)
        || hasData(model.storedThumbnailImageBase64) || model.unreadThumbnail
        || model.archiveReviewStatus.compare(QLatin1String("NeedsReview"), Qt::CaseInsensitive) == 0;
}

QStringList splitPathComponents(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Empty pieces are dropped, so slashes at the ends or in a row do no harm: "/a//b\c/" gives a,
    // b, c.
    return text.split(separators, Qt::SkipEmptyParts);
}

QString lastPathComponent(const QString& text)
{
    const QStringList components = splitPathComponents(text);
    // A text that is empty or only slashes has no components, and last() must not be called on an
    // empty list.
    return components.isEmpty() ? QString() : components.last();
}

QString portablePathComponent(const QString& component)
{
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*]"));
    QString result = component;
    // Each forbidden character becomes one underscore, so the length stays the same: "a:b?.stl"
    // gives "a_b_.stl". Both slashes are among them, so pass one component and not a whole path,
    // which would be folded into a single name.
    return result.replace(forbidden, QStringLiteral("_"));
}

QString fileDiagnosticsText(const QUrl& fileURL)
{
    // For a URL that is not a local file only the path part is used; the scheme and host are left
    // out of the line.
    const QString path = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.path();
    const QFileInfo info(path);
    const bool exists = info.exists();
    const bool directory = exists && info.isDir();
    // A size is given for existing files only; folders and missing paths say "unknown".
    const QString size = exists && !directory ? QString::number(info.size()) : QStringLiteral("unknown");
    const auto word = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // All five values go in with one call, so a "%2" in the path is logged as it stands.
    return QStringLiteral("path=%1 ext=%2 exists=%3 directory=%4 sizeBytes=%5")
        .arg(path, pathExtension(path).toLower(), word(exists), word(directory), size);
}

} // namespace brimwell
