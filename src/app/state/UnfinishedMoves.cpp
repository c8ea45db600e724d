/*
 * Keeps a note of moves cut off by the program's end as a JSON array, and later compares it with
 * the library to name the models that stayed behind. Reading drops unusable entries, writing
 * replaces the whole note, and modelsLeftByMoves works purely on the lists it is given.
 */
#include "app/state/UnfinishedMoves.h"

#include "services/library/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace brimwell {

namespace {

// A note of a few moves; anything larger was not written here.
constexpr qint64 unfinishedMovesFileLimit = 4 * 1024 * 1024;

// Normalised to composed form because the same name can be spelled in two ways: "é" as one
// character or as "e" plus a combining accent. Compared raw, a model already in its folder would
// be reported as not moved.
QString unfinishedMoveFolderKey(const QString& folder)
{
    return folder.normalized(QString::NormalizationForm_C);
}

} // namespace

QString unfinishedMovesFilePath()
{
    return applicationSupportFolderPath() + QStringLiteral("/Unfinished Moves.json");
}

QList<UnfinishedMove> readUnfinishedMoves(const QString& path)
{
    QFile file(path);
    if (file.size() > unfinishedMovesFileLimit || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<UnfinishedMove> moves;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        UnfinishedMove move;
        move.libraryRoot = entry.value(QStringLiteral("libraryRoot")).toString();
        move.folder = entry.value(QStringLiteral("folder")).toString();
        for (const QJsonValue& id : entry.value(QStringLiteral("modelIDs")).toArray()) {
            if (id.isString()) {
                move.modelIDs.append(id.toString());
            }
        }
        // An empty folder is kept, since it means the library's top folder; an entry without a
        // root or ids has nothing to report.
        if (!move.libraryRoot.isEmpty() && !move.modelIDs.isEmpty()) {
            moves.append(move);
        }
    }
    return moves;
}

bool writeUnfinishedMoves(const QString& path, const QList<UnfinishedMove>& moves)
{
    if (moves.isEmpty()) {
        // Having no file to remove counts as success.
        return !QFileInfo::exists(path) || QFile::remove(path);
    }
    QJsonArray entries;
    for (const UnfinishedMove& move : moves) {
        entries.append(QJsonObject{{QStringLiteral("libraryRoot"), move.libraryRoot},
                                   {QStringLiteral("folder"), move.folder},
                                   {QStringLiteral("modelIDs"), QJsonArray::fromStringList(move.modelIDs)}});
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    // QSaveFile writes to a temporary file and replaces the target only here; commit also returns
    // false if the write before it failed, so that one result covers both.
    return file.commit();
}

// Matches by id alone and ignores libraryRoot, so the caller must pass moves that belong to the
// library in `models`.
QStringList modelsLeftByMoves(const QList<UnfinishedMove>& moves, const QList<ModelItem>& models)
{
    QHash<QString, const ModelItem*> byID;
    for (const ModelItem& model : models) {
        // The pointers refer into `models`, which stays unchanged while they are used.
        byID.insert(model.id, &model);
    }
    QStringList left;
    for (const UnfinishedMove& move : moves) {
        for (const QString& id : move.modelIDs) {
            const ModelItem* model = byID.value(id);
            if (!model || unfinishedMoveFolderKey(model->folder) == unfinishedMoveFolderKey(move.folder)) {
                continue;
            }
            const QString target = move.folder.isEmpty() ? QStringLiteral("the library's top folder") : move.folder;
            // The three-argument arg fills all places in one pass, so a title containing "%2" is
            // not itself expanded.
            left.append(QStringLiteral("%1 (%2): not moved to %3").arg(model->title, model->relativePath, target));
        }
    }
    return left;
}

} // namespace brimwell
