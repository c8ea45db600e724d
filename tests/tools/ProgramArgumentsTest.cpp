// The benchmark and tool programs read their command lines strictly: a
// mistyped flag must never be taken for a folder and filled with data.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Outcome {
    // Stays apart from the codes the cases expect, 0 and 2, so a crashed or killed program cannot
    // pass for either.
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the program to its end inside the given folder, so relative paths on its command line land
// there, and collects both output streams separately.
Outcome run(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // After 60 seconds the program is killed; the second wait lets it end before its exit status
    // and remaining output are read.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

TEST(ProgramArguments, RefusedCommandLinesWriteNothingAndShowTheUsage)
{
    const QString bin = QStringLiteral(BRIMWELL_BINARY_DIR "/bin/");
    struct Case {
        const char* program;
        QStringList arguments;
        int exitCode;
    };
    // Asking for help counts as success, 0, while a command line that is refused gives 2. The
    // refused ones cover unknown flags, a flag ahead of a valid folder, a count that is not a
    // number or is zero, and a surplus argument.
    const Case cases[] = {
        {"bench_library_generator", {"--help"}, 0},
        {"bench_library_generator", {"--bogus"}, 2},
        {"bench_library_generator", {"-x", "Library"}, 2},
        {"bench_library_generator", {"Library", "many"}, 2},
        {"bench_library_generator", {"Library", "10", "extra"}, 2},
        {"bench_library_reader", {"--libary", "Library"}, 2},
        {"bench_helper_scan", {"--help"}, 0},
        {"bench_helper_scan", {"0"}, 2},
        {"bench_connector_upload", {"--bogus"}, 2},
        {"bench_helper_preview", {"--bogus"}, 2},
        {"brimwell_screenshots", {"--help"}, 0},
        {"brimwell_screenshots", {"--bogus"}, 2},
    };
    for (const Case& c : cases) {
        const QString program = bin + QString::fromLatin1(c.program);
        if (!QFileInfo(program).isExecutable()) {
            continue; // benchmarks are optional in a build
        }
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.program, c.arguments.join(' ')).toStdString());
        // Made anew for each case, so whatever one program leaves behind cannot fail the next.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const Outcome outcome = run(program, c.arguments, folder.path());
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.errors.toStdString();
        // The usage text belongs on standard output when it was asked for and on standard error
        // when the command line was refused.
        EXPECT_TRUE((c.exitCode == 0 ? outcome.output : outcome.errors).contains(QStringLiteral("Usage:")))
            << outcome.output.toStdString() << outcome.errors.toStdString();
        // Hidden entries count too, so even a dot file left by the program fails the case.
        EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << "the program wrote into its working folder";
    }
}

} // namespace
