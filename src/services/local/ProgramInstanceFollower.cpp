/*
 * Tells from /proc which program a process runs, and uses that to keep answering whether the
 * program runs after its launched process has quit. Construction resolves the started file and
 * notes a first identity; isRunning() renews the identity while the launched process lives, then
 * relies on the instance it follows, and scans /proc only when neither runs. The scan compares
 * with the identity noted last, so a launcher that replaces itself is recognised only if
 * isRunning() is called while the replacement still runs.
 */
#include "services/local/ProgramInstanceFollower.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace brimwell {

namespace {

// How many arguments after the program's name may name its script (an
// interpreter line may carry an option of its own before it).
constexpr qsizetype scriptArgumentReach = 3;

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // A path that does not exist resolves to an empty string; returning it unchanged lets options
    // such as "-u" pass through the argument comparisons harmlessly.
    return resolved.isEmpty() ? path : resolved;
}

QString processExecutable(qint64 processID)
{
    char target[PATH_MAX];
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(processID));
    // readlink() writes no terminating zero, so the returned length sets the end of the name. A
    // process that is gone or may not be inspected gives an empty result.
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0) {
        return {};
    }
    return QFile::decodeName(QByteArray(target, length));
}

QStringList processArguments(qint64 processID)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(processID));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList arguments;
    for (const QByteArray& piece : file.read(64 * 1024).split('\0')) {
        arguments.push_back(QFile::decodeName(piece));
    }
    // Each argument ends with a zero byte, so "python3\0tool.py\0" splits into three pieces, the
    // last of them empty.
    if (!arguments.isEmpty() && arguments.last().isEmpty()) {
        arguments.removeLast();
    }
    return arguments;
}

bool startsAsScript(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

} // namespace

ProgramIdentity programIdentity(const QString& executable, const QStringList& arguments, const QString& startedProgram)
{
    if (executable.isEmpty()) {
        return {};
    }
    ProgramIdentity identity{executable, {}};
    if (startedProgram.isEmpty() || startedProgram == executable) {
        return identity;
    }
    // Argument 0 is the program's own name. For "python3 -u /opt/tool.py" the script is found at
    // index 2.
    for (qsizetype i = 1; i < arguments.size() && i <= scriptArgumentReach; ++i) {
        if (canonical(arguments.at(i)) == startedProgram) {
            identity.script = startedProgram;
            break;
        }
    }
    return identity;
}

bool runsProgram(const QString& executable, const QStringList& arguments, const ProgramIdentity& identity)
{
    // Without the isKnown() test, an unreadable process and an unknown identity would match, both
    // having an empty executable.
    if (!identity.isKnown() || executable != identity.executable) {
        return false;
    }
    if (identity.script.isEmpty()) {
        return true;
    }
    // The same interpreter is not enough: another script run by the same python3 is a different
    // program.
    for (qsizetype i = 1; i < arguments.size() && i <= scriptArgumentReach; ++i) {
        if (canonical(arguments.at(i)) == identity.script) {
            return true;
        }
    }
    return false;
}

ProgramInstanceFollower::ProgramInstanceFollower(LaunchedProgram launched, const QString& startedProgram)
    : m_launched(launched)
{
    QString path = startedProgram;
    // A bare name that PATH does not hold leaves m_startedProgram empty, so the identity can then
    // come only from the launched process.
    if (!path.isEmpty() && !path.contains(QLatin1Char('/'))) {
        path = QStandardPaths::findExecutable(path);
    }
    if (!path.isEmpty()) {
        m_startedProgram = canonical(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    }
    noteIdentity();
    if (!m_identity.isKnown() && !m_startedProgram.isEmpty() && !startsAsScript(m_startedProgram)) {
        // Gone before it could be looked at (a hand-over can take a moment
        // only): a program that is no script runs as itself.
        m_identity.executable = m_startedProgram;
    }
}

void ProgramInstanceFollower::noteIdentity()
{
    const qint64 processID = m_launched.processID();
    if (processID <= 0) {
        return;
    }
    const ProgramIdentity now = programIdentity(processExecutable(processID), processArguments(processID), m_startedProgram);
    // Read while the process still runs: a process that has just quit has no identity to give.
    if (now.isKnown() && m_launched.isRunning()) {
        m_identity = now;
    }
}

bool ProgramInstanceFollower::isRunning()
{
    if (m_launched.isRunning()) {
        noteIdentity();
        return true;
    }
    if (m_instance.isRunning()) {
        return true;
    }
    // Forgets the instance that has quit, so that followedProcessID() does not go on reporting it
    // if the scan finds no other.
    m_instance = LaunchedProgram();
    if (!m_identity.isKnown()) {
        return false;
    }
    const uid_t user = ::getuid();
    const qint64 ownProcess = QCoreApplication::applicationPid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 processID = entry.toLongLong(&numeric);
        if (!numeric || processID == m_launched.processID() || processID == ownProcess) {
            continue;
        }
        struct stat facts {};
        // The owner of a /proc/<pid> folder is the user the process runs as; a failing stat()
        // means that the process has quit since the listing.
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &facts) != 0 || facts.st_uid != user) {
            continue;
        }
        const QString executable = processExecutable(processID);
        // The executable is compared first so that the command line is read only for processes
        // that can still match.
        if (executable != m_identity.executable || !runsProgram(executable, processArguments(processID), m_identity)) {
            continue;
        }
        LaunchedProgram instance = LaunchedProgram::follow(processID);
        // The process may have quit while it was being examined; the scan then goes on to the next
        // one.
        if (instance.isRunning()) {
            m_instance = instance;
            return true;
        }
    }
    return false;
}

} // namespace brimwell
