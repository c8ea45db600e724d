/*
 * Starts detached programs and tells later whether they still run. start hands the new process id
 * to follow, which notes the start time the kernel reports for it. isRunning reads /proc again on
 * each call and compares that time, so it keeps no state of its own and needs no signal when the
 * process ends.
 */
#include "LaunchedProgram.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <optional>
#include <csignal>

namespace brimwell {

namespace {

struct ProcessStat {
    // The one-letter process state as /proc writes it.
    char state = 0;
    // Clock ticks from boot to the start of the process.
    quint64 startTicks = 0;
};

// Field 3 (state) and field 22 (start time) of /proc/<pid>/stat. The command
// name in field 2 may hold spaces and parentheses, so fields are counted from
// its closing parenthesis.
std::optional<ProcessStat> readProcessStat(qint64 processID)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(processID));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    // The last parenthesis is the right one, because the name itself may contain ")" and the
    // fields after it are plain values.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // After the name: state is the first field, start time the twentieth.
    if (fields.size() < 20 || fields[0].isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // Counting from field 3 at index 0, field 22 is at index 19.
    const quint64 start = fields[19].toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return ProcessStat{fields[0].at(0), start};
}

} // namespace

LaunchedProgram LaunchedProgram::start(const QString& program, const QStringList& arguments,
                                       const QString& workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    qint64 processID = 0;
    if (!process.startDetached(&processID) || processID <= 0) {
        const QString name = QFileInfo(program).fileName();
        QString reason = process.errorString();
        // An empty or generic reason would tell the user nothing, so a plain sentence takes its
        // place.
        if (reason.isEmpty() || reason == QLatin1String("Unknown error")) {
            reason = QStringLiteral("it could not be started");
        }
        throw ProgramLaunchError(QStringLiteral("Could not open %1: %2").arg(name, reason));
    }
    return follow(processID);
}

LaunchedProgram LaunchedProgram::follow(qint64 processID)
{
    LaunchedProgram launched;
    launched.m_processID = processID;
    // If the process has already gone or its entry can't be read, the start time stays 0, which
    // isRunning takes as unknown.
    if (const auto stat = readProcessStat(processID)) {
        launched.m_startTicks = stat->startTicks;
    }
    return launched;
}

bool LaunchedProgram::isRunning() const
{
    if (m_processID <= 0) {
        return false;
    }
    const auto stat = readProcessStat(m_processID);
    if (!stat) {
        // No /proc entry: ask the kernel directly.
        return ::kill(static_cast<pid_t>(m_processID), 0) == 0 || errno == EPERM;
    }
    // A zombie ('Z') or dead ('X') process keeps its /proc entry for a while but no longer runs.
    if (stat->state == 'Z' || stat->state == 'X') {
        return false;
    }
    // With a noted start of 5000 ticks, an entry for the same id showing 9000 is another process,
    // and the answer is false. An unknown start time leaves only the id to go by.
    return m_startTicks == 0 || stat->startTicks == m_startTicks;
}

} // namespace brimwell
