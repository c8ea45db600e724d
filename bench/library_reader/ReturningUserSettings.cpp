/*
 * Merges the caller's keys into three defaults and writes the result as JSON, making the folders
 * first.
 */
#include "ReturningUserSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace brimwell::bench {

void writeReturningUserSettings(const QString& dataHome, const QString& libraryRoot, const QJsonObject& more)
{
    QJsonObject settings{{"libraryFolderPath", libraryRoot}, {"hasCompletedOnboarding", true}, {"scanOnStartup", false}};
    // Inserting an existing key replaces its value, so the caller's {"scanOnStartup", true} wins
    // over the false above.
    for (auto it = more.begin(); it != more.end(); ++it) {
        settings.insert(it.key(), it.value());
    }
    QDir().mkpath(dataHome + "/Brimwell/Settings");
    QFile file(dataHome + "/Brimwell/Settings/settings.json");
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(settings).toJson());
    }
}

} // namespace brimwell::bench
