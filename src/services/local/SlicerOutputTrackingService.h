#pragma once

#include "platform/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace brimwell {

// The state of one output file at one moment.
struct OutputSnapshot {
    bool exists = false;     // true only for a regular file
    qint64 length = 0;       // 0 when unknown
    QDateTime lastModified;  // distantPast() when unknown

    static QDateTime distantPast();
    bool operator==(const OutputSnapshot&) const = default;
};

// Output file path (as the folder listing gave it) -> its snapshot.
using OutputBaseline = QHash<QString, OutputSnapshot>;

// A model handed to a slicer: the file that was sent and when, and whether
// the program it went to still runs.
struct TrackedSlicerSend {
    QString modelFilePath;
    QDateTime sendTime;
    bool programRunning = true;
};

// One folder to search for slicer output.
struct SlicerOutputFolder {
    QString path;
    bool recursive = false;

    bool operator==(const SlicerOutputFolder&) const = default;
};

// The file-system half of capturing a slicer's G-code for a model: which
// folders to look in, the baseline of outputs that already existed at the
// send, the newest output that appeared or changed since, and whether a file
// has stopped growing. It keeps no state; the tracking run owns the baseline.
struct SlicerOutputTrackingService {
    // Seconds between two scans of a tracking run (read by the run only).
    double pollInterval = 5.0;
    // Lower-case extensions, without the dot, that count as slicer output.
    QSet<QString> outputExtensions;
    // The user's home and temporary folders; empty means the platform's.
    QString homeFolder;
    QString temporaryFolder;

    static constexpr std::chrono::milliseconds stabilityWait{2000};

    // The folders searched for a model, in order, without duplicates: the
    // model's own folder (flat), each authorised folder (recursive unless it is
    // the temporary folder), Desktop, Documents and Downloads in the home
    // (flat), the slicers' work folders in the temporary folder (recursive)
    // and the temporary folder (flat). Folders that are not directories are left out.
    QList<SlicerOutputFolder> candidateFolders(const QString& modelFile, const QStringList& authorisedFolders) const;

    // The snapshot of every output file in the model's folders, taken at the send.
    OutputBaseline baselineSnapshots(const QString& modelFile, const QStringList& authorisedFolders) const;

    // One scan: the newest output file that is new or changed against the
    // baseline, modified no earlier than 2 seconds before the send, not claimed
    // by another model's "origin.txt", and not another model's output among
    // `otherSends` (the models tracked at the same time; see outputBelongsToSend).
    std::optional<QString> detectNewOutputs(const QString& modelFile, const QStringList& authorisedFolders,
                                            const OutputBaseline& baseline, const QDateTime& sendTime,
                                            const QList<TrackedSlicerSend>& otherSends = {}) const;

    // The file's snapshot when it is complete: not empty and unchanged over
    // `wait`. None when it changed, is empty or gone, or when the wait was
    // cancelled (a file whose wait was cut short is never taken as finished).
    static QCoro::Task<std::optional<OutputSnapshot>> stableSnapshot(QString filePath, CancellationToken token = {},
                                                                     std::chrono::milliseconds wait = stabilityWait);

    // A fresh snapshot of one file.
    static OutputSnapshot snapshot(const QString& filePath);

    // The matching files of one folder, in listing order.
    QStringList outputFiles(const SlicerOutputFolder& folder) const;

    // Whether the "origin.txt" nearest to the output (its folder and up to 4
    // folders above) names the model; true when there is none.
    static bool originMatchesModel(const QString& outputFile, const QString& modelFile);
};

// Path form used to compare folders and model paths: cleaned, with a leading
// "/private" dropped from "/private/..." paths.
QString normalisedOutputPath(const QString& path);

// Whether an output file is `own`'s rather than the output of one of the
// other models sent to slicers at about the same time. Slicers name their
// output after the model, so a file whose name holds a model's file name
// (without extension, as whole words) belongs to the model whose name it holds
// (the longest such name when several do), whether or not its program still
// runs. When no name, or several equally, fit, the file belongs to the model
// sent last at or before the file was written (allowing the same 2 seconds as
// the scan), weighing only sends whose program still runs: a program that has
// ended writes nothing more. With no other sends every file belongs to `own`.
bool outputBelongsToSend(const QString& outputFile, const QDateTime& outputModified, const TrackedSlicerSend& own,
                         const QList<TrackedSlicerSend>& otherSends);

} // namespace brimwell
