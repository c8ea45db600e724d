/*
 * Remembers in a JSON object, keyed by library root, which unfinished imports the user has been
 * told of, and filters a new list against it. Each call reads the whole file, replaces one
 * library's entry and writes everything back, so other libraries' entries survive.
 */
#include "app/state/ToldUnfinishedImports.h"

#include "services/library/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace brimwell {

namespace {

// A few names per library; anything larger was not written here.
constexpr qint64 toldUnfinishedImportsFileLimit = 4 * 1024 * 1024;

QJsonObject readToldUnfinishedImports(const QString& path)
{
    QFile file(path);
    if (file.size() > toldUnfinishedImportsFileLimit || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Malformed text gives a null document, whose object is empty, so everything counts as untold.
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

QString toldUnfinishedImportsFilePath()
{
    return applicationSupportFolderPath() + QStringLiteral("/Unfinished Imports Told.json");
}

QStringList takeUntoldUnfinishedImports(const QString& path, const QString& libraryRoot, const QStringList& folders)
{
    QJsonObject told = readToldUnfinishedImports(path);
    const QString key = QDir::cleanPath(libraryRoot);
    QSet<QString> before;
    for (const QJsonValue& folder : told.value(key).toArray()) {
        before.insert(folder.toString());
    }
    QStringList untold;
    for (const QString& folder : folders) {
        if (!before.contains(folder)) {
            untold.append(folder);
        }
    }
    if (folders.isEmpty()) {
        told.remove(key);
    } else {
        // Replaced, not merged: with A and B stored and B and C met now, C is returned and B and C
        // are kept. A would be told again if it came back.
        told.insert(key, QJsonArray::fromStringList(folders));
    }
    if (told.isEmpty() && !QFileInfo::exists(path)) {
        return untold;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(told).toJson(QJsonDocument::Compact));
        file.commit();
    }
    return untold;
}

} // namespace brimwell
