#include "edit/CarriedFiles.h"

#include "HelperError.h"
#include "edit/ModelFiles.h"
#include "common/ModelTypes.h"
#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"

#include <QDir>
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

// Every file the other models of `folder` name.
QSet<QString> namedByOthers(const QString& folder, const QString& modelPath)
{
    QSet<QString> named;
    const QString self = QFileInfo(modelPath).canonicalFilePath();
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.canonicalFilePath() == self) {
            continue;
        }
        const auto type = modelFileTypeForName(entry.fileName());
        if (!type || !canNameFiles(type->fileType)) {
            continue;
        }
        for (const QString& relative : namedFilesOnDisk(entry.absoluteFilePath(), type->fileType)) {
            named.insert(relative);
        }
    }
    return named;
}

} // namespace

CarriedFiles carriedFilesOf(const QString& modelPath, const QString& fileType)
{
    CarriedFiles files;
    if (!canNameFiles(fileType)) {
        return files;
    }
    files.sourceFolder = QFileInfo(modelPath).canonicalPath();
    const QStringList named = namedFilesOnDisk(modelPath, fileType);
    if (named.isEmpty()) {
        return files;
    }
    const QSet<QString> shared = namedByOthers(files.sourceFolder, modelPath);
    for (const QString& relative : named) {
        if (isIndexedFileName(QFileInfo(relative).fileName())) {
            continue; // a model of its own, with its own row
        }
        (shared.contains(relative) ? files.copied : files.moved).append(relative);
    }
    return files;
}

QStringList carryFiles(const LibraryRoot& root, const CarriedFiles& files, const QString& targetFolder)
{
    QStringList leftBehind;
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
                if (move && !QFile::remove(source)) {
                    throw HelperError(QStringLiteral("it could not be removed from its old folder"));
                }
                return;
            }
            if (move) {
                moveWithoutReplacing(source, destination, QStringLiteral("it"));
            } else if (!QFile::copy(source, destination)) {
                throw HelperError(QStringLiteral("it could not be copied"));
            }
        } catch (const std::exception& error) {
            leftBehind.append(shown + QStringLiteral(" (") + QString::fromUtf8(error.what()) + QLatin1Char(')'));
        }
    };
    for (const QString& relative : files.moved) {
        carry(relative, true);
    }
    for (const QString& relative : files.copied) {
        carry(relative, false);
    }
    return leftBehind;
}

QString leftBehindMessage(const QString& done, const QStringList& leftBehind)
{
    return done + QStringLiteral("; files left behind: ") + leftBehind.join(QStringLiteral("; "));
}

} // namespace brimwell::helper
