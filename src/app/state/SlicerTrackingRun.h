#pragma once

#include "app/rules/SlicerPrograms.h"
#include "services/corehelper/CoreHelperClient.h"
#include "services/local/ProgramInstanceFollower.h"
#include "services/local/SlicerOutputTrackingService.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace brimwell {

// What one slicer-output tracking run works with, fixed when it starts.
struct SlicerTrackingRun {
    QUuid runID;
    // The sent model's id in the loaded library, and its title.
    QString modelID;
    QString modelTitle;
    // The model's id in the database the result is written to (a watched
    // folder's own index for a watched-folder model) and that database's root.
    QString sourceModelID;
    QString libraryRoot;
    // The application's Settings folder, for watched-folder models only.
    std::optional<QString> externalSettingsFolder;
    // The local file the program opened, and when.
    QString sourceModelFile;
    QDateTime sendTime;
    SlicerProcessSession launched;
    QString slicerName;
    // The slicers' own work folders to search as well.
    QStringList extraFolders;
    SlicerOutputTrackingService tracker;
    CoreHelperClient coreHelper;
    // The launched program, and after it the instance it handed the file to.
    ProgramInstanceFollower program;
};

// The folders a slicer keeps exported or temporary G-code in, beyond those
// every run searches: OrcaSlicer's "orcaslicer_model" and Bambu Studio's
// "bamboo_model" below the temporary folder, and the temporary folder itself
// for PrusaSlicer; none for other programs or without a temporary folder.
QStringList slicerTrackingExtraFolders(const QString& programPath, const QString& temporaryFolder);

// The sends tracked beside the run `ownRun` (all of `sends` but its own), each
// marked with whether its program still runs: a send whose run is among
// `currentRuns` is followed still, any other has ended. Ended sends still
// claim output named after their model; only running ones compete by time
// for output named after none (see outputBelongsToSend).
QList<TrackedSlicerSend> slicerSendsBeside(const QHash<QUuid, TrackedSlicerSend>& sends, const QUuid& ownRun,
                                           const QList<QUuid>& currentRuns);

// The Core helper command that stores one output file as the model's slicer result.
QStringList slicerResultCommandLine(const SlicerTrackingRun& run, const QString& outputPath);

} // namespace brimwell
