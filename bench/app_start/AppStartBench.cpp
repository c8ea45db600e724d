// Starts the real brimwell program on a library of 100,000 models, each with
// its thumbnail, with the settings of a returning user, and measures from exec
// to the first painted grid whose visible tiles all show their pictures. The
// bare limit in the same run: an empty Qt Widgets program that shows one
// window and then reads the same rows with the bare sqlite3 loop. Also the
// program's resident memory once settled, against the loaded text as held.
// Prints the figures and last "ratio=<program start / bare limit>".
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench_app_start [models]
//
// Every program runs with the benchmark's own temporary HOME and XDG folders.

#include "LibraryDatabaseGenerator.h"
#include "ReturningUserSettings.h"
#include "LibraryLoadMeasures.h"
#include "ProgramArguments.h"

#include "services/library/LocalLibraryReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace brimwell;

namespace {

struct Start {
    double ms = -1;
    quint64 residentKb = 0;
};

// Runs `program` until it prints a line starting with `readyLine`; gives the
// time from exec to that line and, after `settleMs`, its resident size (or the
// one it printed itself as "rss_kb=").
Start measure(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
              const QByteArray& readyLine, int settleMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    Start start;
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(program));
        return start;
    }
    while (timer.elapsed() < 180000) {
        if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running) {
            break;
        }
        output += process.readAllStandardOutput();
        bool ready = false;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("rss_kb=")) {
                start.residentKb = line.mid(7).toULongLong();
            }
            if (line.startsWith(readyLine)) {
                ready = true;
            }
        }
        if (ready) {
            start.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (start.ms >= 0 && settleMs > 0) {
        QThread::msleep(static_cast<unsigned long>(settleMs));
        start.residentKb = bench::procStatusKilobytes("VmRSS:", QStringLiteral("/proc/%1/status").arg(process.processId()));
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    if (start.ms < 0) {
        std::fprintf(stderr, "%s never printed \"%s\"\n", qPrintable(program), readyLine.constData());
    }
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramArguments arguments(
        QStringLiteral("The brimwell program's start to its first grid with pictures, against an empty window and a bare load."));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models (default 100000)."), QStringLiteral("[models]"));
    arguments.process(app);
    const int modelCount = arguments.count(0, 100000);

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "bench_app_start: no temporary folder\n");
        return 1;
    }
    const QString home = scratch.path() + "/home";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
    QDir().mkpath(home);

    const QString libraryRoot = scratch.path() + "/Library";
    const LocalLibraryReader reader{QUrl::fromLocalFile(libraryRoot), std::nullopt, QString(), std::nullopt};
    const QString database = reader.databaseFilePath();
    bench::generateLibraryDatabase(database, modelCount, 20261214, true);
    bench::writeReturningUserSettings(home + "/.local/share", libraryRoot);

    bench::TextSize text;
    {
        const LibrarySnapshot snapshot = reader.readSnapshot();
        text = bench::loadedText(snapshot);
    }
    (void)bench::bareRead(database); // the file cache starts warm for both

    const QString bin = QCoreApplication::applicationDirPath();
    QProcessEnvironment programEnvironment = environment;
    programEnvironment.insert("BRIMWELL_REPORT_FIRST_GRID", "1");
    std::vector<double> programMs, bareMs, programKb, emptyKb;
    for (int round = 0; round < 3; ++round) {
        const Start bare = measure(bin + "/bench_app_start_baseline", {database}, environment, "ready", 0);
        const Start program = measure(bin + "/brimwell", {}, programEnvironment, "first grid drawn", 2000);
        if (bare.ms < 0 || program.ms < 0) {
            return 1;
        }
        bareMs.push_back(bare.ms);
        emptyKb.push_back(static_cast<double>(bare.residentKb));
        programMs.push_back(program.ms);
        programKb.push_back(static_cast<double>(program.residentKb));
    }

    const double program = median(programMs);
    const double bare = median(bareMs);
    const double programMb = median(programKb) * 1024 / 1e6;
    const double emptyMb = median(emptyKb) * 1024 / 1e6;
    const double textMb = static_cast<double>(text.utf16Bytes) / 1e6;
    std::printf("models=%d runs=3 (medians)\n", modelCount);
    std::printf("brimwell exec to first grid with its pictures: %.0f ms\n", program);
    std::printf("empty window shown, then bare sqlite3 load: %.0f ms\n", bare);
    std::printf("loaded text as held (UTF-16): %.1f MB\n", textMb);
    std::printf("brimwell resident once settled: %.1f MB; empty window program: %.1f MB\n", programMb, emptyMb);
    std::printf("memory_ratio=%.2f ((resident - empty program) / loaded text; goal <= 2.5)\n", (programMb - emptyMb) / textMb);
    std::printf("ratio=%.3f\n", program / bare);
    return 0;
}
