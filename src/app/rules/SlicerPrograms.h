#pragma once

#include "platform/LaunchedProgram.h"
#include "services/library/AppSettings.h"

#include <QString>
#include <QUrl>

namespace brimwell {

// A program opened with a file. `application` is a desktop entry's program
// (started from its Exec line); `process` is a plain executable or AppImage
// started with the file's path as its one argument. Either way the program
// runs detached and is followed by its process until it quits.
struct SlicerProcessSession {
    enum class Kind {
        application,
        process,
    };
    Kind kind = Kind::process;
    LaunchedProgram program;
    // What was started: the executable's path, or the desktop entry's command
    // (a path or a name looked up in PATH).
    QString programPath;

    bool isRunning() const { return program.isRunning(); }
};

// "FDM", "Resin" or "CNC": the model's own project type when it names one,
// else the default slicer mode when that is Resin, else FDM (a CNC default
// included: a model without a type is not sent to CNC software by default).
QString effectiveProjectType(const QString& projectType, const QString& defaultSlicerMode);

// The program slot that serves an effective project type, and the words that
// name it in messages ("resin slicer", "CNC software", "FDM slicer").
AppSettings::ProgramSlot programSlotFor(const QString& effectiveProjectType);
QString programSlotWording(const QString& effectiveProjectType);

// The program's name: its file name without the extension; for a desktop
// entry named by a reverse-domain id (org.example.Slicer.desktop) the id's
// last part.
QString programBaseName(const QString& programPath);

// The name lower-cased without spaces, "-" and "_" (Orca_Slicer, orca-slicer
// give orcaslicer): what slicer-specific rules match against.
QString programKey(const QString& programPath);
bool programKeyIsOrcaSlicer(const QString& programPath);
bool programKeyIsPrusaSlicer(const QString& programPath);
bool programKeyIsBambuStudio(const QString& programPath);

// How a slicer is named to the user and to the Core helper: the known
// slicers by their exact lower-cased names, anything else by its own name.
QString slicerDisplayName(const QUrl& programURL);

// Opens `fileURL` with the program: a ".desktop" file (any letter case) is
// started from its Exec line with the file, anything else as an executable
// with the file's path as its only argument. Throws ProgramLaunchError when
// the program does not start (so a failed launch is never taken for a send).
SlicerProcessSession openWithProgram(const QUrl& fileURL, const QUrl& programURL);

} // namespace brimwell
