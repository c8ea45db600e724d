#pragma once

// Libraries on disk, settings files and stand-in helper programs for the
// tests of the library session against the real Core helper.

#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace brimwell::test {

inline QString sessionSettingsPath()
{
    return testDataHome() + QStringLiteral("/Brimwell/Settings/settings.json");
}

// Writes the settings file the controller will read: onboarding done and
// diagnostic mode on, over which `values` are laid.
inline void writeSessionSettings(const QJsonObject& values)
{
    QJsonObject object{{"hasCompletedOnboarding", true}, {"diagnosticMode", true}, {"generateThumbnailOnImport", false}};
    for (auto it = values.begin(); it != values.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    writeFile(sessionSettingsPath(), QJsonDocument(object).toJson());
}

// A small ASCII STL model; `name` makes each file's content (and hash) its own.
inline QByteArray stlModel(const QByteArray& name)
{
    return "solid " + name +
           "\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n   vertex 0 10 0\n  endloop\n endfacet\n"
           " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 0 10 0\n   vertex 0 0 10\n  endloop\n endfacet\n"
           "endsolid " +
           name + "\n";
}

// A fresh folder in the test's scratch space.
inline QString makeDirectory(const QString& name)
{
    const QString path = testTempFolder() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}

// An executable shell script standing in for the Core helper: it sleeps for
// `sleepSeconds` and prints `answer`.
inline QString stubHelper(const QString& name, const QByteArray& answer, double sleepSeconds = 0)
{
    const QString path = testTempFolder() + QStringLiteral("/") + name;
    QByteArray script = "#!/bin/sh\n";
    if (sleepSeconds > 0) {
        script += "sleep " + QByteArray::number(sleepSeconds) + "\n";
    }
    script += "cat <<'ANSWER'\n" + answer + "\nANSWER\n";
    writeFile(path, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return path;
}

} // namespace brimwell::test
