/*
 * Runs a program to its end as a child process and takes the wall time from just before the launch
 * until its exit is noticed, so the cost of starting the process is part of the figure.
 */
#include "TimedProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace brimwell::bench {

double secondsToRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start();
    // A program that could not be started ends up here too, since waitForFinished then returns
    // false.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s %s failed\n", qPrintable(QCoreApplication::applicationName()), qPrintable(program),
                     qPrintable(arguments.mid(0, 2).join(QLatin1Char(' '))));
        std::exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace brimwell::bench
