// BrimwellCoreHelper: keeps a Brimwell library. One command per run; the answer
// is one JSON object on standard output, diagnostics go to standard error.

#include "AnswerWriter.h"
#include "BuildInfo.h"
#include "Dispatcher.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>
#include <new>

int main(int argc, char** argv)
{
    // Without TZ, the C library checks /etc/localtime again on every local
    // time conversion: archives convert one time per entry, and a listing of
    // ten thousand entries spent a fifth of its time there. Naming the same
    // zone file once keeps the zone and lets the library keep what it read.
    if (brimwell::answerVersionOption(argc, argv, "BrimwellCoreHelper")) {
        return 0;
    }
    setenv("TZ", ":/etc/localtime", 0);
    brimwell::helper::reserveStandardOutput();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrimwellCoreHelper"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIMWELL_VERSION));

    // Taken from argv directly so that nothing is ever interpreted by Qt.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const brimwell::helper::CommandOutcome outcome = brimwell::helper::runCommandLine(arguments);
    try {
        if (!brimwell::helper::writeAnswer(outcome.answer, outcome.written)) {
            return 1; // no one got the answer: the work is done, but it was no success
        }
    } catch (const std::bad_alloc&) {
        // The answer itself did not fit in what the run may take.
        brimwell::helper::writeAnswer({{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Out of memory.")}});
        return 1;
    }
    return outcome.exitCode;
}
