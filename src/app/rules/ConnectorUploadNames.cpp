/*
 * Turns the folder and file names that come with an upload into names the library can store, and
 * lists the folders it already has. connectorUploadDestinationFolder picks the target and passes a
 * requested folder through sanitizedFolderPath; connectorUploadFolderRefusal then judges the
 * finished path. The two belong together: the sanitiser stops reading an overlong path but leaves
 * it one level too deep, so that the refusal still sees the excess. The functions share no state,
 * and each result depends on the arguments, apart from the locale used for a fallback name and the
 * folders found on disk.
 */
#include "app/rules/ConnectorUploadNames.h"

#include "common/ModelTypes.h"
#include "platform/Collation.h"
#include "platform/OutsideNames.h"
#include "services/local/LocalConnectorImportMetadata.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace brimwell {

namespace {

// Strips dots from both ends only, so "..a.b." becomes "a.b". A text of dots alone comes out
// empty, because the second loop stops at `start`.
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

qsizetype utf8Size(const QString& text)
{
    return text.toUtf8().size();
}

// The name's extension as it should survive shortening: an archive's double
// suffix whole, else the part from the last dot; none for a dot-file or an
// "extension" too long to be one.
QString extensionToKeep(const QString& name, qsizetype maxBytes)
{
    static const QStringList doubleSuffixes = {QStringLiteral(".tar.gz"), QStringLiteral(".tar.bz2"),
        QStringLiteral(".tar.xz"), QStringLiteral(".tar.zst")};
    QString extension;
    for (const QString& suffix : doubleSuffixes) {
        // The name must be longer than the suffix, so that something is left as its stem. The
        // match ignores letter case, but the extension is copied from the name and keeps its own
        // spelling.
        if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive)) {
            extension = name.right(suffix.size());
            break;
        }
    }
    if (extension.isEmpty()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot at position 0 marks a dot-file, whose whole name is stem; -1 means there is no dot
        // at all.
        if (dot > 0) {
            extension = name.mid(dot);
        }
    }
    // The half-of-maxBytes limit leaves the stem at least as much room as the extension takes.
    // With maxBytes 240 the limit is 32 bytes, with maxBytes 10 it is 5. A longer extension is
    // given up and cut as part of the stem.
    return utf8Size(extension) <= std::min<qsizetype>(32, maxBytes / 2) ? extension : QString();
}

} // namespace

// Cuts in bytes while walking UTF-16 units. For "abcdefghij.stl" and maxBytes 10 the extension
// takes 4 bytes, the budget for the stem is 6, and the result is "abcdef.stl".
QString shortenedFileName(const QString& name, qsizetype maxBytes)
{
    if (utf8Size(name) <= maxBytes) {
        return name;
    }
    const QString extension = extensionToKeep(name, maxBytes);
    const QString stem = name.left(name.size() - extension.size());
    const qsizetype budget = maxBytes - utf8Size(extension);
    // Whole code points only, so the UTF-8 stays valid.
    qsizetype used = 0;
    // `end` counts UTF-16 units of the stem and `used` counts UTF-8 bytes. They differ as soon as
    // a character is not ASCII, so they must advance separately.
    qsizetype end = 0;
    while (end < stem.size()) {
        // A character beyond U+FFFF is two units in a QString and four bytes in UTF-8; both units
        // are taken or neither. A surrogate without its partner is one unit, counted as three
        // bytes.
        const bool pair = stem.at(end).isHighSurrogate() && end + 1 < stem.size() && stem.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char32_t code = pair ? QChar::surrogateToUcs4(stem.at(end), stem.at(end + 1)) : stem.at(end).unicode();
        const qsizetype bytes = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (used + bytes > budget) {
            break;
        }
        used += bytes;
        end += units;
    }
    QString shortened = stem.left(end);
    // The cut can fall just after a blank or a dot, which would leave "part .stl" or "part..stl".
    while (!shortened.isEmpty() && (shortened.back().isSpace() || shortened.back() == QLatin1Char('.'))) {
        shortened.chop(1);
    }
    return shortened + extension;
}

std::optional<QString> trimmedNonEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// The order matters: dots come off last, so a blank that stood behind a leading dot stays, as in
// ". a", which gives " a".
QString sanitizedPathComponent(const QString& text)
{
    return trimmedDots(replacedOutsideNameCharacters(text, QLatin1Char('-')).trimmed());
}

QString sanitizedFolderPath(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the last character, so that the end of the text closes the final piece as
    // a separator would. "a/../b\c" gives "a/b/c".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) != QLatin1Char('/') && text.at(i) != QLatin1Char('\\')) {
            continue;
        }
        const QStringView piece = QStringView(text).sliced(start, i - start);
        start = i + 1;
        // Dots and blanks alone name nothing; skipped without making them,
        // so that a text of millions of them costs one pass.
        if (std::all_of(piece.begin(), piece.end(), [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); })) {
            continue;
        }
        // A name longer than the disk takes would fail the whole import.
        const QString clean =
            sanitizedPathComponent(shortenedFileName(sanitizedPathComponent(piece.toString()), maximumOutsideNameBytes));
        if (!clean.isEmpty()) {
            pieces.append(clean);
        }
        // One level past the bound is enough for the path to be refused
        // (connectorUploadFolderRefusal); the rest need not be made.
        if (pieces.size() > maximumOutsideFolderLevels) {
            break;
        }
    }
    return pieces.isEmpty() ? QStringLiteral("Unsorted") : pieces.join(QLatin1Char('/'));
}

QString connectorUploadFallbackName(QByteArrayView content, const QDateTime& time)
{
    const std::optional<ModelFileType> type = modelFileTypeForContent(content);
    return QStringLiteral("brimwell-download-") + QLocale().toString(time, QStringLiteral("yyyyMMddHHmmss"))
        + (type ? type->suffix : QStringLiteral(".zip"));
}

QString folderNameFromPath(const QString& path, const QString& fallback)
{
    QString trimmed = path;
    // Without this a path ending in "/" would have an empty last section: "/a/b//" must give "b".
    // A path of slashes alone ends as the fallback.
    while (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const QString name = sanitizedPathComponent(trimmed.section(QLatin1Char('/'), -1));
    return name.isEmpty() ? fallback : name;
}

QString connectorUploadDestinationFolder(const LocalConnectorImportMetadata& metadata, const QString& requestFolder)
{
    const QString review = QStringLiteral("Imports to Review");
    // Either sign of a wanted review, the flag or the disposition, is tested before any folder is
    // read, so a requested folder cannot bypass it.
    if (metadata.reviewRequired) {
        return review;
    }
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

std::optional<QString> connectorUploadFolderRefusal(const QString& destination)
{
    const std::optional<QString> refusal = outsideFolderPathRefusal(destination);
    if (!refusal) {
        return std::nullopt;
    }
    return QStringLiteral("Upload folder refused: %1.").arg(*refusal);
}

QStringList listLibrarySubfolders(const QString& libraryRoot)
{
    // Both the root and each found path are cleaned, so that cutting off root.size() characters
    // leaves just the relative part: "/lib" and "/lib/a/b" leave "/a/b", whose leading slash the
    // split drops.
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
        // Each component is tested, not just the last, since an ordinary folder may lie below a
        // hidden one.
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
