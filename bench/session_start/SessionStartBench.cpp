// Starts a library session on a generated library of N models (default
// 100,000): from constructing the controller to the library applied (folders,
// models, visible list, selection), and, in the same run, the reader's
// snapshot load of the same database alone. Prints the times and last
// "ratio=<session start / reader load>" (best of several rounds each).
//
//   bench_session_start [models]
//
// Runs with its own temporary HOME and XDG folders; the connector listens on a
// free loopback port.

#include "../library_reader/LibraryDatabaseGenerator.h"
#include "../library_reader/ReturningUserSettings.h"
#include "ProgramArguments.h"

#include "app/state/AppState.h"
#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

using namespace brimwell;

namespace {

double milliseconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    // Nothing of the user's own home is read or written.
    qputenv("HOME", QFile::encodeName(scratch.path() + "/home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path() + "/home/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path() + "/home/.config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.path() + "/home/.cache"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ProgramArguments arguments(QStringLiteral("Starts the controller's session on a generated library against the reader's load alone."));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models (default 100000)."), QStringLiteral("[models]"));
    arguments.process(app);
    const int modelCount = arguments.count(0, 100000);

    const QString libraryRoot = scratch.path() + "/Library";
    const LocalLibraryReader reader{QUrl::fromLocalFile(libraryRoot), std::nullopt, QString(), std::nullopt};
    QElapsedTimer generation;
    generation.start();
    bench::generateLibraryDatabase(reader.databaseFilePath(), modelCount);
    std::printf("generated %d models in %.0f ms\n", modelCount, milliseconds(generation));
    bench::writeReturningUserSettings(scratch.path() + "/home/.local/share", libraryRoot, {{"watchLibraryFolder", false}});

    // Warm the file cache.
    (void)reader.readSnapshot();

    double bestReader = 1e300;
    double bestSession = 1e300;
    qsizetype appliedModels = 0;
    qsizetype visibleModels = 0;
    for (int round = 0; round < 4; ++round) {
        {
            QElapsedTimer timer;
            timer.start();
            const LibrarySnapshot snapshot = QCoro::waitFor(reader.loadSnapshot());
            bestReader = std::min(bestReader, milliseconds(timer));
            if (snapshot.models.size() != modelCount) {
                std::printf("reader loaded %lld models\n", static_cast<long long>(snapshot.models.size()));
                return 1;
            }
        }
        {
            QElapsedTimer timer;
            timer.start();
            AppState state;
            state.localConnectorOptions.port = 0;
            QCoro::waitFor(state.startLibrarySession());
            const double elapsed = milliseconds(timer);
            bestSession = std::min(bestSession, elapsed);
            appliedModels = state.models().size();
            visibleModels = static_cast<qsizetype>(state.visibleModelIndices().size());
            if (appliedModels != modelCount || !state.selectedModel()) {
                std::printf("session applied %lld models\n", static_cast<long long>(appliedModels));
                return 1;
            }
        }
    }
    std::printf("models=%lld visible=%lld\n", static_cast<long long>(appliedModels), static_cast<long long>(visibleModels));
    std::printf("reader snapshot load: %.1f ms (best of 4)\n", bestReader);
    std::printf("session start to library applied: %.1f ms (best of 4)\n", bestSession);
    std::printf("ratio=%.3f\n", bestSession / bestReader);
    return 0;
}
