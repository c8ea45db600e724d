/*
 * Supplies a tracking run with its inputs and its final command: the extra folders to search, the
 * other sends that may claim the same output, and the helper's arguments for storing a result.
 */
#include "app/state/SlicerTrackingRun.h"

#include <QDir>

namespace brimwell {

QStringList slicerTrackingExtraFolders(const QString& programPath, const QString& temporaryFolder)
{
    // QDir takes an empty path as the current directory, so going on would add folders there.
    if (temporaryFolder.isEmpty()) {
        return {};
    }
    const QDir temporary(temporaryFolder);
    QStringList folders;
    if (programKeyIsOrcaSlicer(programPath)) {
        folders << temporary.filePath(QStringLiteral("orcaslicer_model"));
    }
    if (programKeyIsPrusaSlicer(programPath)) {
        folders << temporary.path();
    }
    if (programKeyIsBambuStudio(programPath)) {
        folders << temporary.filePath(QStringLiteral("bamboo_model"));
    }
    return folders;
}

QList<TrackedSlicerSend> slicerSendsBeside(const QHash<QUuid, TrackedSlicerSend>& sends, const QUuid& ownRun,
                                           const QList<QUuid>& currentRuns)
{
    QList<TrackedSlicerSend> beside;
    for (auto it = sends.cbegin(); it != sends.cend(); ++it) {
        if (it.key() != ownRun) {
            // A copy is marked, so the caller's hash keeps its own value. QHash has no fixed
            // order, so neither has the result.
            TrackedSlicerSend send = it.value();
            send.programRunning = currentRuns.contains(it.key());
            beside.push_back(send);
        }
    }
    return beside;
}

QStringList slicerResultCommandLine(const SlicerTrackingRun& run, const QString& outputPath)
{
    QStringList arguments{QStringLiteral("library"), QStringLiteral("slicer-result"),
                          QStringLiteral("--library-root"), run.libraryRoot,
                          QStringLiteral("--model-id"), run.sourceModelID,
                          QStringLiteral("--source-model-path"), run.sourceModelFile,
                          QStringLiteral("--output-path"), outputPath};
    if (!run.slicerName.isEmpty()) {
        arguments << QStringLiteral("--slicer-name") << run.slicerName;
    }
    // Decided by presence, not content: a set but empty folder is still passed, whereas an empty
    // slicer name above is left out.
    if (run.externalSettingsFolder) {
        arguments << QStringLiteral("--external-settings-folder") << *run.externalSettingsFolder;
    }
    return arguments;
}

} // namespace brimwell
