/*
 * Finds the file a slicer wrote for a model by comparing the candidate folders with a baseline
 * taken earlier. Files that are new or changed since then are narrowed by modification time, by a
 * nearby origin.txt and by the claims of other sends, and the newest one left is the answer. The
 * baseline has to be taken before the slicer writes, and with the same model and authorised
 * folders, because files are looked up in it by the path the folder walk gives. stableSnapshot()
 * separately tells whether a file has stopped changing.
 */
#include "services/local/SlicerOutputTrackingService.h"

#include "platform/StandardFolders.h"
#include "services/local/NormalisedName.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace brimwell {

namespace {

// Output that an earlier scan missed by a little still counts: a slicer may
// write with a modification time a moment before the send was noted.
constexpr qint64 sendTimeSlackMs = 2000;
// "origin.txt" is looked for in the output's folder and this many folders in all.
constexpr int originSearchDepth = 5;

// Makes the path absolute and tidy without resolving symbolic links, so it also works for files
// that do not exist.
QString standardisedPath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QDateTime OutputSnapshot::distantPast()
{
    // Stands in for a missing modification time and sorts before any real send, so such a file is
    // never taken for new output.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString normalisedOutputPath(const QString& path)
{
    QString standard = standardisedPath(path);
    if (standard.startsWith(QLatin1String("/private/"))) {
        // Removes "/private" but keeps the slash after it: "/private/tmp/a.gcode" becomes
        // "/tmp/a.gcode", so both spellings compare equal.
        standard.remove(0, 8);
    }
    return standard;
}

QList<SlicerOutputFolder> SlicerOutputTrackingService::candidateFolders(const QString& modelFile,
                                                                        const QStringList& authorisedFolders) const
{
    const QString home = homeFolder.isEmpty() ? StandardFolders::home() : homeFolder;
    const QString temporary = temporaryFolder.isEmpty() ? StandardFolders::temporary() : temporaryFolder;
    const QString normalisedTemporary = normalisedOutputPath(temporary);

    QList<SlicerOutputFolder> gathered;
    const auto append = [&gathered](const QString& path, bool recursive) {
        if (!path.isEmpty() && QFileInfo(path).isDir()) {
            gathered.push_back({path, recursive});
        }
    };
    append(QFileInfo(modelFile).absolutePath(), false);
    for (const QString& folder : authorisedFolders) {
        // The temporary folder is searched flat even when it is authorised; only the named model
        // folders inside it, added below, are walked in depth.
        append(folder, normalisedOutputPath(folder) != normalisedTemporary);
    }
    for (const char* name : {"Desktop", "Documents", "Downloads"}) {
        append(QDir(home).filePath(QLatin1String(name)), false);
    }
    for (const char* name : {"orcaslicer_model", "bamboo_model", "crealityprint_model"}) {
        append(QDir(temporary).filePath(QLatin1String(name)), true);
    }
    append(temporary, false);

    QList<SlicerOutputFolder> folders;
    QSet<QString> seen;
    // The first entry for a path wins together with its recursive flag, so the order of the append
    // calls above matters: the model's own folder stays flat even if it is authorised as well.
    for (const SlicerOutputFolder& folder : gathered) {
        if (!seen.contains(standardisedPath(folder.path))) {
            seen.insert(standardisedPath(folder.path));
            folders.push_back(folder);
        }
    }
    return folders;
}

QStringList SlicerOutputTrackingService::outputFiles(const SlicerOutputFolder& folder) const
{
    const auto matches = [this](const QString& path) {
        // Only the last suffix counts, in lower case: "Part.GCODE" is looked up as "gcode" and
        // "part.gcode.3mf" as "3mf". Entries of outputExtensions must therefore be lower case and
        // without a dot.
        return outputExtensions.contains(QFileInfo(path).suffix().toLower());
    };
    QStringList files;
    // Folders are listed too, so one named like an output file can get through here; snapshot()
    // reports it as not existing, and detectNewOutputs() then drops it.
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (folder.recursive) {
        // Symbolic links to folders are not followed, so a link cannot make the walk loop.
        QDirIterator it(folder.path, filters, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (matches(path)) {
                files.push_back(path);
            }
        }
    } else {
        const QDir dir(folder.path);
        for (const QString& name : dir.entryList(filters, QDir::Name)) {
            const QString path = dir.filePath(name);
            if (matches(path)) {
                files.push_back(path);
            }
        }
    }
    return files;
}

OutputSnapshot SlicerOutputTrackingService::snapshot(const QString& filePath)
{
    QFileInfo info(filePath);
    info.setCaching(false);
    OutputSnapshot result;
    if (!info.exists()) {
        result.lastModified = OutputSnapshot::distantPast();
        return result;
    }
    // True for regular files only. A folder still gets a length and a time, so callers have to
    // test exists before using them.
    result.exists = info.isFile();
    result.length = info.size();
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
    result.lastModified = modified.isValid() ? modified.toUTC() : OutputSnapshot::distantPast();
    return result;
}

OutputBaseline SlicerOutputTrackingService::baselineSnapshots(const QString& modelFile,
                                                             const QStringList& authorisedFolders) const
{
    OutputBaseline baseline;
    for (const SlicerOutputFolder& folder : candidateFolders(modelFile, authorisedFolders)) {
        for (const QString& file : outputFiles(folder)) {
            baseline.insert(file, snapshot(file));
        }
    }
    return baseline;
}

std::optional<QString> SlicerOutputTrackingService::detectNewOutputs(const QString& modelFile,
                                                                     const QStringList& authorisedFolders,
                                                                     const OutputBaseline& baseline,
                                                                     const QDateTime& sendTime,
                                                                     const QList<TrackedSlicerSend>& otherSends) const
{
    // A send noted at 12:00:05 accepts files modified from 12:00:03 on.
    const QDateTime earliest = sendTime.addMSecs(-sendTimeSlackMs);
    const TrackedSlicerSend own{modelFile, sendTime};
    struct Kept {
        QString path;
        QDateTime modified;
    };
    QList<Kept> kept;
    for (const SlicerOutputFolder& folder : candidateFolders(modelFile, authorisedFolders)) {
        for (const QString& file : outputFiles(folder)) {
            const OutputSnapshot current = snapshot(file);
            if (!current.exists || current.lastModified < earliest) {
                continue;
            }
            const auto known = baseline.constFind(file);
            // A path known from the baseline is passed over only while its snapshot is unchanged,
            // so a file the slicer overwrites counts as new output.
            if (known != baseline.cend() && *known == current) {
                continue;
            }
            // Comes after the time and baseline tests because it may open and read a file for each
            // output.
            if (!originMatchesModel(file, modelFile)) {
                continue;
            }
            if (!outputBelongsToSend(file, current.lastModified, own, otherSends)) {
                continue;
            }
            kept.push_back({file, current.lastModified});
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    // Newest first; files with equal times keep the order of the candidate folders.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.modified > b.modified; });
    return kept.first().path;
}

// The parameters are taken by value because the coroutine resumes after the wait, when the
// caller's own arguments may be gone.
QCoro::Task<std::optional<OutputSnapshot>> SlicerOutputTrackingService::stableSnapshot(QString filePath,
                                                                                      CancellationToken token,
                                                                                      std::chrono::milliseconds wait)
{
    const OutputSnapshot first = snapshot(filePath);
    auto sleeping = cancellableSleep(token, wait);
    const bool waitedFully = co_await std::move(sleeping);
    if (!waitedFully) {
        // Comparing at once would take a file the slicer is still writing for finished.
        co_return std::nullopt;
    }
    const OutputSnapshot second = snapshot(filePath);
    // An empty file never counts as finished, even if it stays unchanged, since a program may
    // create its output before filling it.
    if (second.exists && second.length >= 1 && first.exists && first.length == second.length
        && first.lastModified == second.lastModified) {
        co_return first;
    }
    co_return std::nullopt;
}

// The nearest origin.txt alone decides. If it cannot be read, is not valid UTF-8 or is blank, the
// output is rejected; if none is found, nothing speaks against the model and the output is
// accepted.
bool SlicerOutputTrackingService::originMatchesModel(const QString& outputFile, const QString& modelFile)
{
    // Walked as paths, so folders that are gone by now are passed over too.
    QString folder = QFileInfo(outputFile).absolutePath();
    // For "/a/b/c/d/e/f.gcode" the folders examined run from "/a/b/c/d/e" up to "/a".
    for (int examined = 0; examined < originSearchDepth; ++examined) {
        const QString origin = QDir(folder).filePath(QStringLiteral("origin.txt"));
        if (QFileInfo::exists(origin)) {
            QFile file(origin);
            if (!file.open(QIODevice::ReadOnly)) {
                return false;
            }
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder.decode(file.readAll());
            if (decoder.hasError()) {
                return false;
            }
            const QString named = text.trimmed();
            if (named.isEmpty()) {
                return false;
            }
            return normalisedOutputPath(named) == normalisedOutputPath(modelFile);
        }
        const QString parent = QFileInfo(folder).absolutePath();
        // The root is its own parent, which ends the walk early for shallow paths.
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    return true;
}

bool outputBelongsToSend(const QString& outputFile, const QDateTime& outputModified, const TrackedSlicerSend& own,
                         const QList<TrackedSlicerSend>& otherSends)
{
    // The own send stays at index 0; the tests on nameLengths.first() and the loop over contenders
    // from 1 depend on that.
    QList<TrackedSlicerSend> sends{own};
    for (const TrackedSlicerSend& other : otherSends) {
        // Another send of the same model is no rival, since the output belongs to that model
        // either way.
        if (normalisedOutputPath(other.modelFilePath) != normalisedOutputPath(own.modelFilePath)) {
            sends.push_back(other);
        }
    }
    if (sends.size() == 1) {
        return true;
    }

    // The models whose names the output's name holds, longest name first.
    const NormalisedName outputName(QFileInfo(outputFile).completeBaseName());
    qsizetype longest = 0;
    QList<qsizetype> nameLengths;
    for (const TrackedSlicerSend& send : sends) {
        const NormalisedName modelName(QFileInfo(send.modelFilePath).completeBaseName());
        // For the output "bracket_left_plate1", the model "bracket" scores 7 and "bracket-left"
        // scores 11, so the more specific name wins. A model not named in the output scores 0.
        const qsizetype length = outputName.containsWords(modelName) ? modelName.text().size() : 0;
        nameLengths.push_back(length);
        longest = std::max(longest, length);
    }
    QList<TrackedSlicerSend> contenders;
    for (qsizetype i = 0; i < sends.size(); ++i) {
        if (nameLengths[i] == longest) {
            contenders.push_back(sends[i]);
        }
    }
    // If no model is named in the output, every length is 0, all sends stay contenders and the
    // send times decide.
    if (nameLengths.first() != longest) {
        return false;
    }

    // Among those, the send last before the file was written.
    const QDateTime latestSend = outputModified.addMSecs(sendTimeSlackMs);
    for (qsizetype i = 1; i < contenders.size(); ++i) {
        // A send whose program has quit cannot win on time, though its name has already counted in
        // the length comparison above.
        if (!contenders[i].programRunning) {
            continue;
        }
        const QDateTime& other = contenders[i].sendTime;
        // With the own send at 10:00 and a rival at 10:05, a file written at 10:07 goes to the
        // rival and one written at 10:03 stays with the own send. Equal send times do not rule the
        // own send out.
        if (other > own.sendTime && other <= latestSend) {
            return false;
        }
    }
    return true;
}

} // namespace brimwell
