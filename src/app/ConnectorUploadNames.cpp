/*
 * Turns folder names supplied with an upload into library-relative paths, and lists the folders a
 * library already has. sanitizedPathComponent is the base: it cleans one name, sanitizedFolderPath
 * applies it to every piece of a path and folderNameFromPath to the last piece.
 * connectorUploadDestinationFolder puts review ahead of any requested folder and sends the rest
 * through sanitizedFolderPath. No state is kept between calls, and only listLibrarySubfolders
 * reads the disk.
 */
#include "app/ConnectorUploadNames.h"

#include "platform/Collation.h"
#include "services/local/LocalConnectorImportMetadata.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace brimwell {

namespace {

bool isForbiddenNameCharacter(QChar c)
{
    switch (c.unicode()) {
    case '/':
    case '\\':
    case '?':
    case '%':
    case '*':
    case '|':
    case '"':
    case '<':
    case '>':
    case ':':
        return true;
    default:
        return c.category() == QChar::Other_Control;
    }
}

// Removes dots at the ends only: "..a.b." gives "a.b", and a text made of dots alone gives an
// empty one, which is how ".." disappears from folder paths.
QString trimmedDots(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char('.')) {
        ++start;
    }
    while (end > start && text.at(end - 1) == QLatin1Char('.')) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

std::optional<QString> trimmedNonEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QString sanitizedPathComponent(const QString& text)
{
    QString replaced = text;
    // Replacement comes before trimming, so a tab or line break at an end turns into "-" and
    // stays: "a:b" followed by a line break gives "a-b-".
    for (QChar& c : replaced) {
        if (isForbiddenNameCharacter(c)) {
            c = QLatin1Char('-');
        }
    }
    return trimmedDots(replaced.trimmed());
}

QString sanitizedFolderPath(const QString& text)
{
    QString unified = text;
    // Must happen before the split; otherwise the cleaning of each piece would turn "\" into "-"
    // and merge two folders into one. For example "Toys\..\Cars" gives "Toys/Cars".
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList pieces;
    for (const QString& piece : unified.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString clean = sanitizedPathComponent(piece);
        if (!clean.isEmpty()) {
            pieces.append(clean);
        }
    }
    return pieces.isEmpty() ? QStringLiteral("Unsorted") : pieces.join(QLatin1Char('/'));
}

QString folderNameFromPath(const QString& path, const QString& fallback)
{
    QString trimmed = path;
    // Trailing slashes would leave the last section empty: "/a/Gears//" gives "Gears". A path of
    // slashes alone ends at the fallback, which is returned without being sanitised.
    while (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const QString name = sanitizedPathComponent(trimmed.section(QLatin1Char('/'), -1));
    return name.isEmpty() ? fallback : name;
}

QString connectorUploadDestinationFolder(const LocalConnectorImportMetadata& metadata, const QString& requestFolder)
{
    const QString review = QStringLiteral("Imports to Review");
    if (metadata.reviewRequired) {
        return review;
    }
    // The disposition is optional text; " Review " counts as "review", since white space and
    // letter case are ignored.
    if (metadata.importDisposition &&
        metadata.importDisposition->trimmed().compare(QLatin1String("review"), Qt::CaseInsensitive) == 0) {
        return review;
    }
    const QString requested = requestFolder.isEmpty() ? metadata.folder : requestFolder;
    if (!requested.trimmed().isEmpty()) {
        return sanitizedFolderPath(requested);
    }
    return QStringLiteral("Unsorted");
}

QStringList listLibrarySubfolders(const QString& libraryRoot)
{
    // Cleaning removes a trailing "/", so cutting root.size() characters below leaves exactly the
    // relative part: with root "/lib", "/lib/A/B" becomes "A\B".
    const QString root = QDir::cleanPath(libraryRoot);
    QStringList folders;
    // Hidden folders (the index folder among them) are skipped with all they hold.
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        const QString relative = path.mid(root.size());
        QStringList components = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (components.isEmpty()) {
            continue;
        }
        // Tests every component and not just the last, so "a/.b/c" is dropped because of its
        // middle folder.
        const bool insideHidden = std::any_of(components.cbegin(), components.cend(), [](const QString& c) {
            return c.startsWith(QLatin1Char('.')) || c.compare(QLatin1String(".brimwell"), Qt::CaseInsensitive) == 0;
        });
        if (insideHidden) {
            continue;
        }
        folders.append(components.join(QLatin1Char('\\')));
    }
    folders.removeDuplicates();
    const LibraryCollator collator;
    std::stable_sort(folders.begin(), folders.end(),
                     [&collator](const QString& a, const QString& b) { return collator.lessThan(a, b); });
    return folders;
}

} // namespace brimwell
