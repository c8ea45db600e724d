#include "archive/ArchiveEntryFiles.h"

#include "HelperError.h"
#include "JsonTextWriter.h"
#include "common/ModelTypes.h"
#include "import/ArchiveNamedEntries.h"
#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "modelpreview/ModelNamedFiles.h"
#include "platform/FileReplace.h"
#include "platform/OutsideNames.h"
#include "safety/LibraryPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>
#include <QUuid>


namespace brimwell::helper {

namespace {

// An entry may unpack to at most this many times the archive's own size
// (beyond a free allowance): real models compress a few times, bombs by
// thousands.
constexpr qint64 kMaxExpansion = 200;
constexpr int kMaxListedEntries = 200000;

QStringList safeComponents(const QString& entryPath)
{
    try {
        return archiveEntryComponents(entryPath);
    } catch (const LibraryPathError&) {
        return {};
    }
}

// Whether the library could not hold `name` as it is: it hides characters
// (control, format, line or paragraph separators) or takes more bytes than a
// file system gives a name.
bool isUnfitName(const QString& name)
{
    return holdsHiddenNameCharacter(name)
        || (name.size() * 3 > maximumOutsideNameBytes && name.toUtf8().size() > maximumOutsideNameBytes);
}

// The components an archive's file is listed and extracted under: as the
// archive's models are indexed; where a name is one the library could not
// hold, that name as the sanitiser of names from outside makes it (hidden
// characters shown as "-", cut to what a file system takes), so that the file
// is still listed and can be opened. Nothing for a path that leaves the
// archive's top or cannot be read.
QStringList listedComponents(const QString& entryPath)
{
    QStringList components = safeComponents(entryPath);
    if (!components.isEmpty()) {
        return components;
    }
    QString fitted;
    fitted.reserve(entryPath.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= entryPath.size(); ++i) {
        if (i < entryPath.size() && entryPath.at(i) != QLatin1Char('/') && entryPath.at(i) != QLatin1Char('\\')) {
            continue;
        }
        const QString name = entryPath.mid(start, i - start);
        fitted += isUnfitName(name) ? sanitizedFileName(name) : name;
        if (i < entryPath.size()) {
            fitted += entryPath.at(i);
        }
        start = i + 1;
    }
    return fitted == entryPath ? QStringList() : safeComponents(fitted);
}

// Why a file whose path listedComponents refused is not listed.
QString unlistedFileReason(const QString& entryPath)
{
    if (entryPath.contains(QChar::ReplacementCharacter)) {
        return QStringLiteral("name could not be read");
    }
    const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString& piece : archiveEntryBelowTop(entryPath).split(separators, Qt::SkipEmptyParts)) {
        if (piece.compare(QStringLiteral(".brimwell"), Qt::CaseInsensitive) == 0) {
            return QStringLiteral("name kept for the library");
        }
    }
    return QStringLiteral("path leads outside the archive");
}

bool isJunk(const QStringList& components)
{
    for (const QString& component : components) {
        if (isJunkPathComponent(component)) {
            return true;
        }
    }
    return false;
}

} // namespace

QString entryFileType(const QString& name)
{
    return fileTypeOfName(name);
}

bool canPreviewFileType(const QString& fileType)
{
    static const QStringList types = {
        QStringLiteral("STL"),  QStringLiteral("3MF"), QStringLiteral("OBJ"),  QStringLiteral("AMF"),
        QStringLiteral("STEP"), QStringLiteral("STP"), QStringLiteral("IGES"), QStringLiteral("IGS"),
        QStringLiteral("PLY"),  QStringLiteral("GLB"), QStringLiteral("GLTF"), QStringLiteral("DAE"),
        QStringLiteral("FBX"),  QStringLiteral("GCODE"), QStringLiteral("GCO"), QStringLiteral("BGCODE"),
        QStringLiteral("PNG"),  QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("GIF"),
        QStringLiteral("BMP"),  QStringLiteral("WEBP"), QStringLiteral("PDF"), QStringLiteral("TXT"),
        QStringLiteral("MD")};
    return types.contains(fileType);
}

bool canSendFileTypeToSlicer(const QString& fileType)
{
    static const QStringList types = {QStringLiteral("STL"),  QStringLiteral("3MF"),   QStringLiteral("OBJ"),
                                      QStringLiteral("AMF"),  QStringLiteral("STEP"),  QStringLiteral("STP"),
                                      QStringLiteral("GCODE"), QStringLiteral("GCO"), QStringLiteral("BGCODE")};
    return types.contains(fileType);
}

void requireArchiveFile(const QString& archivePath)
{
    const QFileInfo info(archivePath);
    if (!info.exists()) {
        throw HelperError(QStringLiteral("The archive %1 does not exist.").arg(archivePath));
    }
    if (!info.isFile()) {
        throw HelperError(QStringLiteral("The archive %1 is not a regular file.").arg(archivePath));
    }
}

void forEachArchiveFile(const QString& archivePath, const std::function<void(const ArchiveEntryFacts&)>& visit,
                        UnlistedArchiveFiles* unlisted)
{
    try {
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        ArchiveEntryFacts facts;
        int listed = 0;
        while (reader.next(header)) {
            if (header.kind != ArchiveEntryHeader::Kind::file) {
                continue;
            }
            const QStringList components = listedComponents(header.path);
            if (components.isEmpty()) {
                if (unlisted) {
                    ++(*unlisted)[unlistedFileReason(header.path)];
                }
                continue;
            }
            if (isJunk(components)) {
                continue;
            }
            if (listed >= kMaxListedEntries) {
                throw HelperError(QStringLiteral("The archive holds more than %1 files.").arg(kMaxListedEntries));
            }
            ++listed;
            facts.entryPath = components.join(QLatin1Char('/')); // as the archive's models are indexed
            facts.fileType = entryFileType(components.last());
            facts.size = header.size;
            facts.canPreview = canPreviewFileType(facts.fileType);
            facts.canSendToSlicer = canSendFileTypeToSlicer(facts.fileType);
            visit(facts);
        }
    } catch (const ArchiveReadError& error) {
        throw HelperError(error.message());
    }
}

QList<ArchiveEntryFacts> listArchiveFiles(const QString& archivePath)
{
    QList<ArchiveEntryFacts> entries;
    forEachArchiveFile(archivePath, [&entries](const ArchiveEntryFacts& facts) { entries.append(facts); });
    return entries;
}

void writeArchiveEntryJson(JsonTextWriter& json, const ArchiveEntryFacts& entry, const QString& modelId)
{
    // Members in key order, as a QJsonObject writes them: the listing stays
    // the text it was when it was built from QJson values.
    json.beginObject();
    json.key(QLatin1StringView("canPreview"));
    json.value(entry.canPreview);
    json.key(QLatin1StringView("canSendToSlicer"));
    json.value(entry.canSendToSlicer);
    json.key(QLatin1StringView("entryPath"));
    json.value(entry.entryPath);
    if (entry.size >= 0) {
        json.key(QLatin1StringView("fileSizeBytes"));
        json.value(entry.size);
    }
    json.key(QLatin1StringView("fileType"));
    json.value(entry.fileType);
    json.key(QLatin1StringView("id"));
    json.value(modelId, u':', entry.entryPath);
    json.key(QLatin1StringView("modelId"));
    json.value(modelId);
    json.endObject();
}

namespace {

// The files an extracted model names (a glTF's buffers and images, an OBJ's
// materials and textures) follow it into its folder, at the places it names
// them, so the model opens whole. A file that cannot be written is left out:
// the model then opens as far as it can without it. A model whose reader
// follows ".." first moves into a copy of its folders in the archive below
// `targetFolder` (`target` says where it is then), so that what it reaches
// so within the archive lies where it looks, whether the model names it or
// a material library of its does (which is known only once the library is
// read); nothing is written outside `targetFolder`. The model is judged as
// the listing of a kept archive judges it: one that would read another
// model's file (the archive holds two of the name), or one whose reader does
// not follow ".." and names a file beside its folder, is refused: its reason
// is given.
std::optional<QString> extractNamedFiles(const QString& archivePath, const QStringList& entryComponents, QString& target,
                                         const QString& targetFolder, qint64 limit)
{
    const auto type = modelFileTypeForName(entryComponents.last());
    if (!type || !canNameFiles(type->fileType)) {
        return std::nullopt;
    }
    QStringList climbing;
    QStringList named;
    try {
        named = namedFilesOfModelFile(target, type->fileType, &climbing);
    } catch (const NamedFilesBoundError& error) {
        return error.message();
    }
    if (named.isEmpty() && climbing.isEmpty()) {
        return std::nullopt;
    }
    const QString entryFolder = entryComponents.mid(0, entryComponents.size() - 1).join(QLatin1Char('/'));
    const bool climbingWritten = followsClimbingReferences(type->fileType);
    if (climbingWritten && !entryFolder.isEmpty()) {
        const QString placed = QDir(targetFolder).filePath(entryFolder + QLatin1Char('/') + QFileInfo(target).fileName());
        if (!QDir().mkpath(QFileInfo(placed).absolutePath()) || !replaceFileWith(target, placed)) {
            throw HelperError(QStringLiteral("Could not write %1.").arg(placed));
        }
        target = placed;
    }
    const QString folder = QFileInfo(target).absolutePath();
    QList<NamedEntryRequest> requests{{entryFolder, named, {}, {}, climbing, {}, climbingWritten}};
    qint64 written = 0;
    try {
        extractNamedEntries(archivePath, requests, [&](qsizetype, const QString& reference, ArchiveReader& reader) -> QString {
            const QString path = QDir::cleanPath(folder + QLatin1Char('/') + reference);
            if (!path.startsWith(QDir::cleanPath(targetFolder) + QLatin1Char('/')) || !QDir().mkpath(QFileInfo(path).absolutePath())) {
                return {};
            }
            const QString staged = QFileInfo(path).absolutePath() + QStringLiteral("/.partial-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces);
            QFile out(staged);
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                return {};
            }
            bool ok = true;
            reader.readData([&](const char* data, qsizetype size) {
                written += size;
                ok = written <= limit && out.write(data, size) == size;
                return ok;
            });
            out.close();
            if (!ok || !replaceFileWith(staged, path)) {
                QFile::remove(staged);
                return {};
            }
            return path;
        });
    } catch (const ArchiveReadError&) {
        // The model itself was extracted; what it names could not all be read.
    }
    return namedEntryRefusal(requests.first());
}

} // namespace

QString extractArchiveEntry(const QString& archivePath, const QString& entryPath, const QString& folder,
                            qint64 freeBytes)
{
    QStringList components;
    try {
        components = archiveEntryComponents(entryPath);
    } catch (const LibraryPathError& error) {
        throw HelperError(error.message());
    }
    requireArchiveFile(archivePath);
    const QFileInfo archive(archivePath);
    const qint64 limit = freeBytes + kMaxExpansion * archive.size();

    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(archive.absoluteFilePath().toUtf8());
    digest.addData(QByteArray::number(archive.lastModified().toMSecsSinceEpoch()));
    digest.addData(QByteArray(1, '\0'));
    digest.addData(entryPath.toUtf8());
    const QString key = QString::fromLatin1(digest.result().toHex().left(24));
    QString name = sanitizedFileName(components.last());
    if (name.isEmpty()) {
        name = QStringLiteral("entry");
    }
    // The entry keeps its own file name, which the program that gets it shows
    // (as a title, a project name, the name offered for its output); the
    // folder of its own keeps entries of the same name apart.
    const QString targetFolder = QDir(folder).filePath(key);
    const QString targetName = name;
    const bool folderExisted = QFileInfo(targetFolder).isDir();
    if (!QDir().mkpath(targetFolder)) {
        throw HelperError(QStringLiteral("Could not create the folder %1.").arg(targetFolder));
    }
    // A failed extraction leaves no empty folder behind.
    auto dropNewFolder = qScopeGuard([&] {
        if (!folderExisted) {
            QDir().rmdir(targetFolder);
        }
    });
    const QString target = QDir(targetFolder).filePath(targetName);
    const QString staged = QDir(targetFolder).filePath(QStringLiteral(".partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces));

    // Names are compared in one normal form, as the index compares them.
    const QString matchingName = archiveMatchingName(components.join(QLatin1Char('/')));
    const auto sameName = [&matchingName](const ArchiveEntryHeader& header) {
        return archiveMatchingName(listedComponents(header.path).join(QLatin1Char('/'))) == matchingName;
    };
    try {
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        while (reader.next(header)) {
            // Named as the listing and the index name it: from the archive's top.
            if (!sameName(header)) {
                continue;
            }
            if (header.kind != ArchiveEntryHeader::Kind::file) {
                throw HelperError(QStringLiteral("The archive entry %1 is not a file.").arg(entryPath));
            }
            QFile out(staged);
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                throw HelperError(QStringLiteral("Could not write %1: %2").arg(staged, out.errorString()));
            }
            qint64 written = 0;
            bool tooLarge = false;
            bool failed = false;
            try {
                reader.readData([&](const char* data, qsizetype size) {
                    written += size;
                    if (written > limit) {
                        tooLarge = true;
                        return false;
                    }
                    if (out.write(data, size) != size) {
                        failed = true;
                        return false;
                    }
                    return true;
                });
            } catch (const ArchiveReadError& error) {
                out.remove();
                throw HelperError(QStringLiteral("Could not extract %1: %2").arg(entryPath, error.message()));
            }
            out.close();
            if (tooLarge) {
                QFile::remove(staged);
                throw HelperError(QStringLiteral("The archive entry %1 unpacks to far more data than the archive holds; "
                                                 "it was not extracted.")
                                      .arg(entryPath));
            }
            if (failed || out.error() != QFileDevice::NoError) {
                QFile::remove(staged);
                throw HelperError(QStringLiteral("Could not write %1: %2").arg(target, out.errorString()));
            }
            if (!replaceFileWith(staged, target)) {
                QFile::remove(staged);
                throw HelperError(QStringLiteral("Could not write %1.").arg(target));
            }
            // Another entry of the name that holds something else: which one
            // is meant cannot be told, so neither is shown.
            while (reader.next(header)) {
                if (header.kind == ArchiveEntryHeader::Kind::file && sameName(header) && !entryHoldsFile(reader, target)) {
                    QDir(targetFolder).removeRecursively();
                    throw HelperError(QStringLiteral("%1 cannot be opened from the archive: the archive holds another file "
                                                     "of the same name with different contents")
                                          .arg(entryPath));
                }
            }
            QString opened = target;
            if (const std::optional<QString> refusal = extractNamedFiles(archivePath, components, opened, targetFolder, limit)) {
                QDir(targetFolder).removeRecursively();
                throw HelperError(QStringLiteral("%1 cannot be opened from the archive: %2").arg(entryPath, *refusal));
            }
            dropNewFolder.dismiss();
            return opened;
        }
    } catch (const ArchiveReadError& error) {
        QFile::remove(staged);
        throw HelperError(error.message());
    }
    throw HelperError(QStringLiteral("The archive does not hold the entry %1.").arg(entryPath));
}

} // namespace brimwell::helper
