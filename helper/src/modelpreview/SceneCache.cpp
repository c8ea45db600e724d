#include "modelpreview/SceneCache.h"

#include "HelperError.h"
#include "common/ModelTypes.h"
#include "modelpreview/ModelNamedFiles.h"
#include "platform/FileReplace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>

namespace brimwell::helper {

namespace {

// Bumped whenever what a scene holds for the same file and options changes,
// and whenever what its reader may read for the model does.
constexpr int kSceneBuilderVersion = 10;

// What a file that goes into the scene is now: where, how large, when
// written; a file that is gone has neither size nor time.
QStringList sceneFileParts(const QString& name, const QFileInfo& file)
{
    if (!file.exists()) {
        return {name, QStringLiteral("absent")};
    }
    return {name, QString::number(file.size()), QString::number(file.lastModified().toMSecsSinceEpoch())};
}

// The files the model names (a glTF's buffers and images, an OBJ's
// materials and their textures) make its scene as much as the model does:
// each one there, wherever its reader reaches it, and a named file that is
// not there is simply missing from the list. A model naming more files than
// are read for it has no key that covers them: `whole` comes back false.
// `readable` comes back as the files of these its reader may open
// (readableNamedFiles): none for a model naming more than are read.
QStringList namedFileParts(const QString& modelPath, const QString& readRoot, bool& whole, QStringList& readable)
{
    const std::optional<ModelFileType> type = modelFileTypeForName(QFileInfo(modelPath).fileName());
    if (!type || !canNameFiles(type->fileType)) {
        return {};
    }
    QStringList kept;
    QStringList named;
    try {
        // Read where the preview reads them, and the key covers what it
        // reads. The model need not lie in a library at all.
        named = namedFilesOnDisk(modelPath, type->fileType, readRoot, &kept);
    } catch (const NamedFilesBoundError&) {
        whole = false;
        return {QStringLiteral("more named files than are read")};
    }
    readable = readableFilesBelow(modelPath, named + kept, readRoot);
    const QDir folder(QFileInfo(modelPath).absolutePath());
    QStringList parts;
    for (const QString& relative : named + kept) {
        parts += sceneFileParts(relative, QFileInfo(folder.filePath(relative)));
    }
    return parts;
}

} // namespace

qint64 SceneCache::maxBytes = 2LL << 30;

SceneCache::SceneCache(QString cacheRoot, const QString& modelPath, const QString& readRoot, const QStringList& optionParts)
    : m_root(std::move(cacheRoot))
{
    const QFileInfo model(modelPath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QStringList parts = QStringList{QString::number(kSceneBuilderVersion), readRoot}
                              + sceneFileParts(model.absoluteFilePath(), model)
                              + namedFileParts(modelPath, readRoot, m_keyWhole, m_readable) + optionParts;
    hash.addData(parts.join(QChar(0)).toUtf8());
    const QString key = QString::fromLatin1(hash.result().toHex().left(40));
    if (!QDir().mkpath(m_root)) {
        throw HelperError(QStringLiteral("Could not create the preview scene cache folder %1.").arg(m_root));
    }
    m_scenePath = QDir(m_root).filePath(key + QStringLiteral(".bwscene"));
    m_answerPath = QDir(m_root).filePath(key + QStringLiteral(".json"));
}

std::optional<QJsonObject> SceneCache::lookup() const
{
    QFile file(m_answerPath);
    if (!m_keyWhole || !file.open(QIODevice::ReadOnly) || file.size() > (16 << 20)) {
        return std::nullopt;
    }
    const QJsonObject answer = QJsonDocument::fromJson(file.readAll()).object();
    const qint64 recorded = answer.value(QStringLiteral("sceneBytes")).toInteger(-1);
    if (recorded < 0 || QFileInfo(m_scenePath).size() != recorded) {
        return std::nullopt;
    }
    QJsonObject stored = answer;
    stored.remove(QStringLiteral("sceneBytes"));
    stored.insert(QStringLiteral("scenePath"), m_scenePath);
    return stored;
}

void SceneCache::store(const QJsonObject& answer) const
{
    QJsonObject stored = answer;
    stored.insert(QStringLiteral("sceneBytes"), QFileInfo(m_scenePath).size());
    // Written beside its name and renamed over it, and like the scene not
    // synced to disk: the pair is a cache entry that is made again when it is
    // lost (a lost or short answer is no entry), and the sync cost more than
    // writing the whole scene of a large model.
    const QString partial = partialPathBeside(m_answerPath);
    QFile file(partial);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QByteArray json = QJsonDocument(stored).toJson(QJsonDocument::Compact);
        const bool written = file.write(json) == json.size() && file.flush();
        file.close();
        if (!written || file.error() != QFileDevice::NoError
            || !replaceFileWith(partial, m_answerPath)) {
            QFile::remove(partial);
        }
    }

    // Oldest entries go first once the folder outgrows its bound.
    QFileInfoList entries = QDir(m_root).entryInfoList({QStringLiteral("*.bwscene")}, QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& entry : entries) {
        total += entry.size();
    }
    for (const QFileInfo& entry : entries) {
        if (total <= maxBytes) {
            break;
        }
        if (entry.absoluteFilePath() == QFileInfo(m_scenePath).absoluteFilePath()) {
            continue;
        }
        total -= entry.size();
        QFile::remove(entry.absoluteFilePath());
        QFile::remove(entry.absolutePath() + QLatin1Char('/') + entry.completeBaseName() + QStringLiteral(".json"));
    }
}

} // namespace brimwell::helper
