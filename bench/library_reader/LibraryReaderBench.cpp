// Loads a generated library of N models (default 100,000) with LocalLibraryReader
// and, in the same run, reads the same rows with a bare sqlite3 loop that only
// touches the columns. Prints the times, the peak memory of a load against the
// text it loaded, and last "ratio=<reader time / bare time>".
//
//   bench_library_reader [models] [--library <folder>]   (made once, then reused)

#include "LibraryDatabaseGenerator.h"
#include "LibraryLoadMeasures.h"
#include "ProgramArguments.h"

#include "platform/Sqlite.h"
#include "services/library/LocalLibraryReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

using namespace brimwell;
using namespace brimwell::bench;

namespace {

// Goes through nanoseconds to keep fractions: 1,500,000 ns gives 1.5, where elapsed() would give
// whole milliseconds.
double milliseconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramArguments arguments(QStringLiteral("Loads a library of generated models with the reader and with a bare sqlite3 loop."));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models to generate (default 100000)."), QStringLiteral("[models]"));
    arguments.addValueOption(QStringLiteral("library"), QStringLiteral("Read this library instead of a generated one."), QStringLiteral("folder"));
    arguments.process(app);
    QString libraryRoot = arguments.value(QStringLiteral("library"));
    const int modelCount = arguments.count(0, 100000);

    QTemporaryDir scratch;
    if (libraryRoot.isEmpty()) {
        // The scratch folder is deleted when main returns, so a library made here lasts for one
        // run; one made under --library stays for the next.
        libraryRoot = scratch.path() + "/Library";
    }
    const LocalLibraryReader reader{QUrl::fromLocalFile(libraryRoot), std::nullopt, QString(), std::nullopt};
    const QString databasePath = reader.databaseFilePath();
    // An existing database is used as it is, whatever model count was asked for. The count printed
    // at the end therefore comes from the snapshot.
    if (!QFileInfo::exists(databasePath)) {
        QElapsedTimer generation;
        generation.start();
        bench::generateLibraryDatabase(databasePath, modelCount);
        std::printf("generated %d models in %.0f ms (%.1f MB database)\n", modelCount, milliseconds(generation),
                    static_cast<double>(QFileInfo(databasePath).size()) / 1e6);
    }

    // Warm the file cache so both readers start from the same place.
    const quint64 checksum = bareRead(databasePath);

    // Taken after the warm-up read, so memory that sqlite3 still holds from it is not charged to
    // the load. The kernel counts in units of 1024 bytes.
    const quint64 residentBefore = procStatusKilobytes("VmRSS:") * 1024;
    const bool peakReset = resetPeakResidentSize();
    TextSize text;
    qsizetype models = 0;
    quint64 peak = 0;
    double firstLoad = 0;
    {
        QElapsedTimer timer;
        timer.start();
        // The first load has a block of its own: its snapshot is freed before the timed rounds,
        // which then need not hold two libraries at once.
        const LibrarySnapshot snapshot = reader.readSnapshot();
        firstLoad = milliseconds(timer);
        // Read while the snapshot is alive and before loadedText, whose UTF-8 copies of each
        // string could raise the peak.
        peak = procStatusKilobytes("VmHWM:") * 1024;
        models = snapshot.models.size();
        text = loadedText(snapshot);
    }

    // Larger than any real time, so the first round replaces it.
    double bestBare = 1e300;
    double bestReader = 1e300;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        // The sum must match the warm-up read; a different one means the rows changed and the
        // times no longer compare. The measured time includes opening and closing the database.
        if (bareRead(databasePath) != checksum) {
            std::fprintf(stderr, "bare read changed\n");
            return 1;
        }
        bestBare = std::min(bestBare, milliseconds(timer));
        timer.restart();
        const LibrarySnapshot snapshot = reader.readSnapshot();
        // The time is taken before the snapshot goes out of scope, so freeing it is not counted.
        bestReader = std::min(bestReader, milliseconds(timer));
        if (snapshot.models.size() != models) {
            std::fprintf(stderr, "reader changed\n");
            return 1;
        }
    }

    // The values are unsigned, so a peak below the starting size would wrap to a huge number; it
    // counts as no growth instead.
    const double peakGrowth = peak > residentBefore ? static_cast<double>(peak - residentBefore) : 0.0;
    std::printf("models=%lld\n", static_cast<long long>(models));
    std::printf("bare_sqlite_ms=%.1f (best of 5)\n", bestBare);
    std::printf("reader_ms=%.1f (first load, into fresh memory: %.1f)\n", bestReader, firstLoad);
    std::printf("loaded_text_utf16_mb=%.1f loaded_text_utf8_mb=%.1f\n", static_cast<double>(text.utf16Bytes) / 1e6,
                static_cast<double>(text.utf8Bytes) / 1e6);
    if (peakReset) {
        std::printf("peak_memory_growth_mb=%.1f\n", peakGrowth / 1e6);
        // A growth of 300 MB for 200 MB of UTF-16 text gives 1.50; what lies above 1 is memory
        // beyond the text.
        std::printf("memory_ratio=%.2f (peak growth / loaded text as held, UTF-16)\n", peakGrowth / static_cast<double>(text.utf16Bytes));
    } else {
        std::printf("memory_ratio=unavailable (cannot reset the peak resident size)\n");
    }
    // Best against best: 600 ms for the reader and 400 ms for the bare loop give 1.50.
    std::printf("ratio=%.2f\n", bestReader / bestBare);
    return 0;
}
