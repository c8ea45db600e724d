#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>

#include <memory>

namespace brimwell::test {

// One run of the real BrimwellCoreHelper from the build tree.
struct HelperRun {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QJsonObject answer; // standard output parsed as one JSON object (empty when it is not)
    bool answerIsOneObject = false;
};

QString helperProgramPath();

// Runs the helper with the given arguments (after the program name) and waits.
HelperRun runHelper(const QStringList& arguments);

// Starts the helper with the given arguments without waiting for it.
std::unique_ptr<QProcess> startHelper(const QStringList& arguments);

// The database the helper keeps for the library at `root`.
QString libraryDatabasePath(const QString& root);

// The texts of a JSON array in an answer (non-texts give empty texts).
QStringList strings(const QJsonValue& value);

} // namespace brimwell::test
