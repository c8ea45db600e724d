#include "edit/CarriedFiles.h"

#include "HelperError.h"
#include "edit/BatchNamedFiles.h"
#include "edit/ModelFiles.h"
#include "common/ModelTypes.h"
#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <exception>

namespace brimwell::helper {

namespace {

bool sameContent(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size()) {
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        if (first.read(kChunk) != second.read(kChunk)) {
            return false;
        }
    }
    return true;
}

} // namespace

CarriedFiles carriedFilesOf(const LibraryRoot& root, SqliteDatabase& db, const ModelRow& row, const QString& modelPath,
                            BatchNamedFiles& batch)
{
    CarriedFiles files;
    if (!canNameFiles(row.fileType)) {
        return files;
    }
    files.sourceFolder = QFileInfo(modelPath).canonicalPath();
    QStringList named;
    for (const QString& relative : namedFilesOnDisk(modelPath, row.fileType, &files.kept, &batch.reads())) {
        if (!isIndexedFileName(QFileInfo(relative).fileName())) { // else a model of its own, with its own row
            named.append(relative);
        }
    }
    if (named.isEmpty()) {
        return files;
    }
    const QString modelFolder = root.relativePath(files.sourceFolder);
    QStringList folders;
    for (const QString& relative : std::as_const(named)) {
        const QString folder = joinedLibraryPath(modelFolder, parentOfLibraryPath(relative));
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    // What the other models name, those they reach through ".." or a link as well.
    QSet<QString> shared;
    for (const ModelRow& other : modelsInOrAboveFolders(db, folders, fileTypesNamingFiles())) {
        if (other.id != row.id) {
            for (const QString& file : batch.namedBy(root, other)) {
                shared.insert(file);
            }
        }
    }
    for (const QString& relative : std::as_const(named)) {
        const QString path = QFileInfo(files.sourceFolder + QLatin1Char('/') + relative).canonicalFilePath();
        (shared.contains(path) ? files.copied : files.moved).append(relative);
    }
    return files;
}

void checkKeptFilesReached(const LibraryRoot& root, const CarriedFiles& files, const QString& targetPath)
{
    for (const QString& relative : files.kept) {
        const QString here = files.sourceFolder + QLatin1Char('/') + relative;
        const QString file = QFileInfo(here).canonicalFilePath();
        if (!file.isEmpty() && QFileInfo(targetPath + QLatin1Char('/') + relative).canonicalFilePath() == file) {
            continue; // found from there just the same
        }
        // Only a link leads out of the folder without "..".
        const bool climbing = relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
        const QString shown = climbing ? file : here;
        throw HelperError(QStringLiteral("the file it names, %1, cannot come with it (%2)")
                              .arg(shown.startsWith(root.path() + QLatin1Char('/')) ? root.relativePath(shown) : relative,
                                   climbing ? QStringLiteral("it lies outside the model's folder")
                                            : QStringLiteral("it is a link")));
    }
}

void PlacedFiles::undo() noexcept
{
    for (auto it = m_renamed.crbegin(); it != m_renamed.crend(); ++it) {
        try {
            moveWithoutReplacing(it->second, it->first, it->first);
        } catch (const std::exception&) {
            // Nothing better to do: the file is still in the library.
        }
    }
    for (const QString& copy : std::as_const(m_copies)) {
        QFile::remove(copy);
    }
    m_renamed.clear();
    m_copies.clear();
    m_oldDuplicates.clear();
}

void PlacedFiles::finish() noexcept
{
    for (const QString& old : std::as_const(m_oldDuplicates)) {
        QFile::remove(old); // should it stay, it is a spare copy, and the model has what it names
    }
    m_renamed.clear();
    m_copies.clear();
    m_oldDuplicates.clear();
}

PlacedFiles carryFiles(const LibraryRoot& root, const CarriedFiles& files, const QString& targetFolder)
{
    PlacedFiles placed;
    const auto carry = [&](const QString& relative, bool move) {
        const QString source = files.sourceFolder + QLatin1Char('/') + relative;
        QString shown = relative;
        try {
            shown = root.relativePath(source);
            const QString folder = root.ensureFolder(
                joinedLibraryPath(targetFolder, normalizedLibraryFolder(parentOfLibraryPath(relative))));
            const QString destination = folder + QLatin1Char('/') + lastComponentOfLibraryPath(relative);
            const QFileInfo there(destination);
            if (there.exists() || there.isSymLink()) {
                if (there.isSymLink() || !there.isFile() || !sameContent(source, destination)) {
                    throw HelperError(QStringLiteral("a different file of that name is already in ")
                                      + root.relativePath(folder));
                }
                // The same file is already there: the model has what it names.
                if (move) {
                    placed.m_oldDuplicates.append(source);
                }
                return;
            }
            if (move) {
                moveWithoutReplacing(source, destination, QStringLiteral("it"));
                placed.m_renamed.append({source, destination});
            } else if (QFile::copy(source, destination)) {
                placed.m_copies.append(destination);
            } else {
                throw HelperError(QStringLiteral("it could not be copied"));
            }
        } catch (const std::exception& error) {
            placed.undo();
            throw HelperError(QStringLiteral("the file it names, %1, cannot come with it (%2)")
                                  .arg(shown, QString::fromUtf8(error.what())));
        }
    };
    for (const QString& relative : files.moved) {
        carry(relative, true);
    }
    for (const QString& relative : files.copied) {
        carry(relative, false);
    }
    return placed;
}

} // namespace brimwell::helper
