#include "support/ChildProcesses.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <unistd.h>

namespace brimwell::test {

namespace {

QByteArray procFile(pid_t pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of /proc/<pid>/stat after the command's name (which may hold
// spaces and parentheses): the state first, then the parent.
QList<QByteArray> statFieldsAfterName(pid_t pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype nameEnd = stat.lastIndexOf(')');
    return nameEnd < 0 ? QList<QByteArray>() : stat.mid(nameEnd + 2).split(' ');
}

} // namespace

QList<pid_t> childProcessesOf(const QString& program)
{
    // Each thread's children are listed beside it: the few threads of this
    // process are read, not every process on the machine.
    QList<pid_t> children;
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        QFile list(QStringLiteral("/proc/self/task/%1/children").arg(thread));
        if (!list.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& entry : list.readAll().split(' ')) {
            bool number = false;
            const auto pid = pid_t(entry.trimmed().toInt(&number));
            if (!number) {
                continue;
            }
            // The name it was started as: an ended child has no command line
            // left, but keeps its name (cut to 15 bytes) in its state.
            const QByteArray commandLine = procFile(pid, "cmdline");
            const QString started = commandLine.isEmpty()
                ? QString::fromLocal8Bit(procFile(pid, "comm").trimmed())
                : QFileInfo(QString::fromLocal8Bit(commandLine.left(commandLine.indexOf('\0')))).fileName();
            if (!started.isEmpty() && (started == program || (commandLine.isEmpty() && program.startsWith(started)))) {
                children.append(pid);
            }
        }
    }
    return children;
}

qint64 childrenProcessorMilliseconds(const QString& program)
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    qint64 milliseconds = 0;
    for (const pid_t pid : childProcessesOf(program)) {
        // utime and stime are the 14th and 15th fields, the 12th and 13th after the state.
        const QList<QByteArray> fields = statFieldsAfterName(pid);
        if (fields.size() > 12) {
            milliseconds += (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ticks;
        }
    }
    rusage finished {};
    ::getrusage(RUSAGE_CHILDREN, &finished);
    milliseconds += qint64(finished.ru_utime.tv_sec + finished.ru_stime.tv_sec) * 1000
        + (finished.ru_utime.tv_usec + finished.ru_stime.tv_usec) / 1000;
    return milliseconds;
}

} // namespace brimwell::test
