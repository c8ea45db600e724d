#pragma once

#include "platform/CancellationToken.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace brimwell {

// One installed slicer or CNC program and one project type it serves. The
// application URL is the file the program is started through: its desktop
// entry, its AppImage or its executable.
struct DetectedMacManufacturingProgram {
    QString definitionID;
    QString displayName;
    QString projectType; // "FDM", "Resin" or "CNC"
    QUrl applicationURL;

    // "<projectType>|<application path>"
    QString id() const;
    bool operator==(const DetectedMacManufacturingProgram&) const = default;
};

// Where installed programs are looked for.
struct ProgramSearchFolders {
    // Folders of desktop entries (XDG "applications" folders, flatpak exports
    // included), in precedence order: an entry id found earlier hides later ones.
    QStringList applicationFolders;
    // Folders where AppImages are kept.
    QStringList appImageFolders;
    // Folders of executables (PATH).
    QStringList executableFolders;

    // The user's and the system's folders as the environment gives them now.
    static ProgramSearchFolders standard();
};

// Finds which known slicers and CNC programs are installed, by the names of
// their desktop entries, AppImages and executables. It never starts a program.
class MacManufacturingProgramDetectionService {
public:
    MacManufacturingProgramDetectionService();
    explicit MacManufacturingProgramDetectionService(ProgramSearchFolders folders);

    const ProgramSearchFolders& searchFolders() const { return m_folders; }

    // Blocking (walks the folders); callers run it off the main thread. One
    // record per program found and project type, without duplicates, sorted
    // by project type and then display name. A walk whose token is cancelled
    // stops at its next file or folder and finds nothing.
    QList<DetectedMacManufacturingProgram> detectManufacturingPrograms(const CancellationToken& cancel = {}) const;

    // The records of the project type, narrowed to programs that serve only
    // that type when there are any.
    static QList<DetectedMacManufacturingProgram> detectedProgramsByProjectType(
        const QList<DetectedMacManufacturingProgram>& programs, const QString& projectType);

    // The records of the project type: single-type programs first, each group
    // in display-name order.
    static QList<DetectedMacManufacturingProgram> rankedPrograms(const QList<DetectedMacManufacturingProgram>& programs,
                                                                 const QString& projectType);

    // The id of the known program an installed name belongs to (a desktop
    // entry's name or id, an AppImage's or executable's file name), or empty.
    static QString matchProgramDefinition(const QString& installedName);

private:
    ProgramSearchFolders m_folders;
};

} // namespace brimwell
