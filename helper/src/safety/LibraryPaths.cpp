#include "safety/LibraryPaths.h"

#include "common/ModelPlace.h"
#include "platform/OutsideNames.h"

#include <QDir>
#include <QFileInfo>

namespace brimwell::helper {

namespace {

constexpr int maximumNameBytes = 255;

bool hasControlCharacter(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

bool isDrivePrefix(const QString& piece)
{
    return piece.size() == 2 && piece.at(1) == QLatin1Char(':') && piece.at(0).isLetter();
}

// The non-empty pieces between "/" and "\\" separators. Archive listings
// check every entry path, so this avoids a regular expression.
QStringList separatedPieces(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i) == QLatin1Char('/') || text.at(i) == QLatin1Char('\\')) {
            if (i > start) {
                pieces.append(text.mid(start, i - start));
            }
            start = i + 1;
        }
    }
    return pieces;
}

// Whether a name takes more than `limit` bytes as UTF-8. A UTF-16 unit never
// takes more than three, so short names need no conversion.
bool longerInUtf8Than(const QString& name, qsizetype limit)
{
    return name.size() * 3 > limit && name.toUtf8().size() > limit;
}

QString quotedForMessage(const QString& text)
{
    return QStringLiteral("\"") + text + QStringLiteral("\"");
}

} // namespace

LibraryPathError::LibraryPathError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString LibraryPathError::message() const
{
    return QString::fromStdString(what());
}

QStringList libraryPathComponents(const QString& text, const QString& what)
{
    if (hasControlCharacter(text)) {
        throw LibraryPathError(what + QStringLiteral(" contains a control character: ") + quotedForMessage(text.simplified()));
    }
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\'))) {
        throw LibraryPathError(what + QStringLiteral(" must be inside the library, not an absolute path: ") + quotedForMessage(text));
    }
    const QStringList pieces = separatedPieces(text);
    if (!pieces.isEmpty() && isDrivePrefix(pieces.first())) {
        throw LibraryPathError(what + QStringLiteral(" must be inside the library, not an absolute path: ") + quotedForMessage(text));
    }
    for (const QString& piece : pieces) {
        if (piece == QStringLiteral("..") || piece == QStringLiteral(".")) {
            throw LibraryPathError(what + QStringLiteral(" cannot contain ") + quotedForMessage(piece)
                                   + QStringLiteral(" (it would leave its folder): ") + quotedForMessage(text));
        }
        if (piece.compare(QStringLiteral(".brimwell"), Qt::CaseInsensitive) == 0) {
            throw LibraryPathError(what + QStringLiteral(" cannot use the library's reserved folder .brimwell: ")
                                   + quotedForMessage(text));
        }
        if (longerInUtf8Than(piece, maximumNameBytes)) {
            throw LibraryPathError(what + QStringLiteral(" has a name longer than 255 bytes: ") + quotedForMessage(piece.left(40) + QStringLiteral("...")));
        }
    }
    return pieces;
}

QString archiveEntryBelowTop(const QString& entryPath)
{
    const auto isSeparator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
    qsizetype start = 0;
    while (start < entryPath.size() && entryPath.at(start) == QLatin1Char('.')
           && (start + 1 == entryPath.size() || isSeparator(entryPath.at(start + 1)))) {
        start += 1;
        while (start < entryPath.size() && isSeparator(entryPath.at(start))) {
            ++start;
        }
    }
    return entryPath.mid(start);
}

QStringList archiveEntryComponents(const QString& entryPath)
{
    // A name that could not be read holds U+FFFD where its bytes were lost.
    // The library's scan passes over such names, so nothing is placed or
    // recorded under one.
    if (entryPath.contains(QChar::ReplacementCharacter)) {
        throw LibraryPathError(QStringLiteral("Archive entry has a name that is not valid UTF-8: ")
                               + quotedForMessage(entryPath.simplified()));
    }
    return libraryPathComponents(archiveEntryBelowTop(entryPath), QStringLiteral("Archive entry"));
}

QString normalizedLibraryFolder(const QString& text, const QString& what)
{
    return libraryPathComponents(text, what).join(QLatin1Char('/'));
}

QString normalizedLibraryFile(const QString& text, const QString& what)
{
    const QStringList pieces = libraryPathComponents(text, what);
    if (pieces.isEmpty()) {
        throw LibraryPathError(what + QStringLiteral(" is empty"));
    }
    return pieces.join(QLatin1Char('/'));
}

QString checkedName(const QString& name, const QString& what)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        throw LibraryPathError(what + QStringLiteral(" cannot contain a path separator: ") + quotedForMessage(name));
    }
    // A direction override or an invisible character would make the stored
    // file show a name other than its own.
    if (holdsHiddenNameCharacter(name)) {
        throw LibraryPathError(what + QStringLiteral(" contains a control, direction or format character"));
    }
    const QStringList pieces = libraryPathComponents(name, what);
    if (pieces.isEmpty()) {
        throw LibraryPathError(what + QStringLiteral(" is empty"));
    }
    return pieces.first();
}

QString joinedLibraryPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) {
        return name;
    }
    if (name.isEmpty()) {
        return folder;
    }
    return folder + QLatin1Char('/') + name;
}

QString parentOfLibraryPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString lastComponentOfLibraryPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

bool isSameOrBelowFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty()) {
        return true;
    }
    // Compared exactly: names that differ only in letter case or Unicode form
    // are two folders on disk, each holding its own files.
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/'));
}

QString sanitizedFileName(const QString& name)
{
    QString result = replacedOutsideNameCharacters(name, QLatin1Char('-')).trimmed();
    while (result.startsWith(QLatin1Char('.'))) {
        result.remove(0, 1);
    }
    while (result.endsWith(QLatin1Char('.'))) {
        result.chop(1);
    }
    result = result.trimmed();
    // A name of more units than the bound has more bytes too: cut at once, so
    // that a name of tens of thousands of characters costs no more than one.
    if (result.size() > maximumNameBytes) {
        result.truncate(maximumNameBytes);
    }
    while (result.toUtf8().size() > maximumNameBytes) {
        result.chop(1);
    }
    return result;
}

LibraryRoot::LibraryRoot(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) {
        throw LibraryPathError(QStringLiteral("Library folder not found: ") + path);
    }
    m_path = info.canonicalFilePath();
    m_listedPath = QDir::cleanPath(info.absoluteFilePath());
}

bool LibraryRoot::contains(const QString& absolutePath) const
{
    return leadsWithin(absolutePath, m_listedPath, m_path);
}

void LibraryRoot::checkNoEscape(const QString& relativePath) const
{
    // Every existing prefix must stay inside the root once its links are
    // followed; a link inside the library pointing elsewhere in it is fine.
    QString current = m_path;
    for (const QString& piece : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + piece;
        const QFileInfo info(current);
        if (info.isSymLink()) {
            const QString target = info.canonicalFilePath();
            if (target.isEmpty() || !(target == m_path || target.startsWith(m_path + QLatin1Char('/')))) {
                throw LibraryPathError(QStringLiteral("Path leads outside the library through a symbolic link: \"")
                                       + relativePath + QStringLiteral("\""));
            }
        } else if (!info.exists()) {
            return;
        }
    }
}

QString LibraryRoot::absolutePath(const QString& relativePath) const
{
    const QString normalized = normalizedLibraryFolder(relativePath, QStringLiteral("Path"));
    checkNoEscape(normalized);
    return normalized.isEmpty() ? m_path : m_path + QLatin1Char('/') + normalized;
}

namespace {

// The entry of `parent` that is a folder (or a link) named `name` in another
// Unicode form, or nothing. The first in name order when there are several.
QString folderNamedInOtherForm(const QString& parent, const QString& name)
{
    const QString composed = name.normalized(QString::NormalizationForm_C);
    const QStringList siblings =
        QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& sibling : siblings) {
        if (sibling != name && sibling.normalized(QString::NormalizationForm_C) == composed) {
            return sibling;
        }
    }
    return QString();
}

} // namespace

QString LibraryRoot::folderOnDisk(const QString& relativeFolder) const
{
    const QString normalized = normalizedLibraryFolder(relativeFolder);
    QString current = m_path;
    QStringList pieces;
    bool pastDisk = false; // below a folder that is not there, nothing is
    for (QString piece : normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString exact = current + QLatin1Char('/') + piece;
        if (!pastDisk && !QFileInfo::exists(exact) && !QFileInfo(exact).isSymLink()) {
            const QString sibling = folderNamedInOtherForm(current, piece);
            if (sibling.isEmpty()) {
                pastDisk = true;
            } else {
                piece = sibling;
            }
        }
        current += QLatin1Char('/') + piece;
        pieces.append(piece);
    }
    return pieces.join(QLatin1Char('/'));
}

QString LibraryRoot::ensureFolder(const QString& relativeFolder) const
{
    const QString normalized = folderOnDisk(relativeFolder);
    QString current = m_path;
    for (const QString& piece : normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + piece;
        const QFileInfo info(current);
        if (info.isSymLink()) {
            // A link to another folder of the library would give one file two
            // paths (the scan does not follow links): two rows, and deleting
            // either removes the shared file. Files go to the real folder.
            checkNoEscape(relativePath(info.absoluteFilePath()));
            const QString target = info.canonicalFilePath();
            throw LibraryPathError(QStringLiteral("The folder \"") + relativePath(current)
                                   + QStringLiteral("\" is a link to \"") + relativePath(target)
                                   + QStringLiteral("\"; use that folder instead."));
        }
        if (info.exists()) {
            if (!info.isDir()) {
                throw LibraryPathError(QStringLiteral("A file is in the way of the folder \"") + normalized
                                       + QStringLiteral("\""));
            }
            continue;
        }
        // Another import may make the same folder between the look and the
        // mkdir: a folder that is there now is as good as one made here.
        if (!QDir().mkdir(current) && !(QFileInfo(current).isDir() && !QFileInfo(current).isSymLink())) {
            throw LibraryPathError(QStringLiteral("Could not create the folder \"") + normalized + QStringLiteral("\""));
        }
    }
    return current;
}

QString LibraryRoot::relativePath(const QString& absolutePath) const
{
    const QString cleaned = QDir::cleanPath(absolutePath);
    if (cleaned == m_path) {
        return QString();
    }
    if (!cleaned.startsWith(m_path + QLatin1Char('/'))) {
        throw LibraryPathError(QStringLiteral("Path is outside the library: ") + absolutePath);
    }
    return cleaned.mid(m_path.size() + 1);
}

QString uniqueFileName(const QString& absoluteFolder, const QString& fileName)
{
    return freeFileName(fileName, [&](const QString& name) {
        const QFileInfo info(absoluteFolder + QLatin1Char('/') + name);
        return info.exists() || info.isSymLink();
    });
}

QString freeFileName(const QString& fileName, const std::function<bool(const QString&)>& taken)
{
    if (!taken(fileName)) {
        return fileName;
    }
    QString stem = fileName;
    QString suffix;
    static const QStringList doubleSuffixes = {QStringLiteral(".tar.gz"), QStringLiteral(".tar.bz2"),
                                               QStringLiteral(".tar.xz"), QStringLiteral(".tar.zst")};
    bool found = false;
    for (const QString& candidate : doubleSuffixes) {
        if (fileName.size() > candidate.size() && fileName.endsWith(candidate, Qt::CaseInsensitive)) {
            suffix = fileName.right(candidate.size());
            stem = fileName.left(fileName.size() - candidate.size());
            found = true;
            break;
        }
    }
    if (!found) {
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            suffix = fileName.mid(dot);
            stem = fileName.left(dot);
        }
    }
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (") + QString::number(n) + QStringLiteral(")") + suffix;
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

} // namespace brimwell::helper
