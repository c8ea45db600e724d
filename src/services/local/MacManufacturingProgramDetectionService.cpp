/*
 * Finds installed slicers and CAM programs by comparing the names of desktop entries, AppImages
 * and executables with a fixed table. Detection runs through these three sources in that order,
 * and the earlier ones leave sets behind that keep the later ones from reporting the same program
 * again. Each hit then becomes one record per project type of its definition. The two static list
 * functions work on such records afterwards and use the table again to favour programs made for a
 * single type. A cancelled detection gives an empty list.
 */
#include "services/local/MacManufacturingProgramDetectionService.h"

#include "platform/Collation.h"
#include "services/local/NormalisedName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace brimwell {

namespace {

// One known program. The id links detection results back to this table, and applicationNames holds
// the spellings that an installed name is compared with. A program with several project types is
// reported once for each of them.
struct ProgramDefinition {
    QString id;
    QString displayName;
    QStringList projectTypes;
    QStringList applicationNames;
};

// Order matters: the first definition a name fits wins. Never destroyed: a
// detection still running as the program ends reads it.
const QList<ProgramDefinition>& definitions()
{
    // Built once on first use, which C++ makes thread-safe. Since the table is neither changed nor
    // freed, pointers to its elements stay valid until the process ends.
    static const auto* table = new QList<ProgramDefinition>{
        {"orca-slicer", "OrcaSlicer", {"FDM"}, {"OrcaSlicer", "Orca Slicer"}},
        {"bambu-studio", "Bambu Studio", {"FDM"}, {"BambuStudio", "Bambu Studio"}},
        {"prusa-slicer", "PrusaSlicer", {"FDM", "Resin"}, {"PrusaSlicer"}},
        {"cura", "UltiMaker Cura", {"FDM"}, {"UltiMaker Cura", "Ultimaker Cura", "Cura"}},
        {"super-slicer", "SuperSlicer", {"FDM"}, {"SuperSlicer"}},
        {"chitubox", "CHITUBOX", {"Resin"}, {"CHITUBOX", "CHITUBOX Basic", "CHITUBOX Pro"}},
        {"lychee-slicer", "Lychee Slicer", {"Resin"}, {"LycheeSlicer", "Lychee Slicer"}},
        {"anycubic-photon-workshop", "Anycubic Photon Workshop", {"Resin"}, {"Anycubic Photon Workshop", "Photon Workshop"}},
        {"voxeldance-tango", "Voxeldance Tango", {"Resin"}, {"Voxeldance Tango"}},
        {"makera-cam", "Makera CAM", {"CNC"}, {"Makera CAM", "Makera Studio"}},
        {"carbide-create", "Carbide Create", {"CNC"}, {"Carbide Create"}},
        {"carveco-maker", "Carveco Maker", {"CNC"}, {"Carveco Maker"}},
    };
    return *table;
}

// Null for an id that the table does not hold; callers with ids from elsewhere must check for it.
const ProgramDefinition* definitionWithID(const QString& id)
{
    for (const ProgramDefinition& definition : definitions()) {
        if (definition.id == id) {
            return &definition;
        }
    }
    return nullptr;
}

// True for a program listed under exactly one project type: cura (FDM) is, prusa-slicer (FDM and
// Resin) is not. An unknown id gives false.
bool isSingleType(const QString& definitionID)
{
    const ProgramDefinition* definition = definitionWithID(definitionID);
    return definition && definition->projectTypes.size() == 1;
}

// Only folders up to this many levels below a search folder are looked at.
constexpr int maxDepth = 4;

// Walks depth first in name order and appends to `files`. Cancellation is checked on entering each
// folder, so the list may be left partial and the caller has to check the token itself.
void collectFiles(const QString& folder, int level, QStringList& files, const CancellationToken& cancel)
{
    if (cancel.isCancelled()) {
        return;
    }
    // Hidden entries are skipped and symbolic links to folders not followed.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // Direct children are level 1, so files in a folder three levels down are still listed
            // at level 4, and folders found at that level are not entered. Skipping linked folders
            // also prevents endless loops.
            if (level < maxDepth && !entry.isSymLink()) {
                collectFiles(entry.absoluteFilePath(), level + 1, files, cancel);
            }
        } else {
            files.push_back(entry.absoluteFilePath());
        }
    }
}

// Every file below `root` at most maxDepth levels down (1 is a direct child);
// fewer when the walk is cancelled.
QStringList filesBelow(const QString& root, const CancellationToken& cancel)
{
    QStringList files;
    collectFiles(QDir::cleanPath(root), 1, files, cancel);
    return files;
}

// The defaults describe an entry that detection ignores, which is also what an unreadable file
// gives.
struct DesktopEntry {
    QString name;
    QString exec;
    bool isApplication = false;
    bool hidden = false;
};

// The few keys of a desktop entry's main group that detection needs.
DesktopEntry readDesktopEntry(const QString& path)
{
    DesktopEntry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return entry;
    }
    bool inMainGroup = false;
    bool sawType = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Other groups, such as desktop actions, have their own Name and Exec keys, which must not
        // replace those of the main group.
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign and lines with nothing before it.
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Keys must match exactly, so translated names such as Name[de] are passed over. If a key
        // is repeated, the last value stays.
        if (key == QLatin1String("Name")) {
            entry.name = value;
        } else if (key == QLatin1String("Exec")) {
            entry.exec = value;
        } else if (key == QLatin1String("Type")) {
            sawType = true;
            entry.isApplication = value == QLatin1String("Application");
        } else if (key == QLatin1String("Hidden")) {
            entry.hidden = value == QLatin1String("true");
        }
    }
    if (!sawType) {
        entry.isApplication = false;
    }
    return entry;
}

// The program an Exec line starts: its first word, unquoted.
QString execProgram(const QString& exec)
{
    QString program;
    bool quoted = false;
    // Quotes are dropped and only switch whether a space ends the word: "/opt/My App/run" --new %U
    // gives /opt/My App/run, while cura %F gives cura.
    for (const QChar c : exec.trimmed()) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (c.isSpace() && !quoted) {
            break;
        }
        program += c;
    }
    return program;
}

bool isAppImageName(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive);
}

} // namespace

// Joins project type and path, as in FDM|/usr/bin/cura. A program with two types therefore has two
// ids for one path, and the same file found twice has the same id.
QString DetectedMacManufacturingProgram::id() const
{
    return projectType + QLatin1Char('|') + applicationURL.path();
}

// Builds the search lists from the environment, with the usual defaults where a variable is unset
// or empty. The order of applicationFolders matters: the user's data folder comes first, so its
// entries hide those with the same id in system folders.
ProgramSearchFolders ProgramSearchFolders::standard()
{
    ProgramSearchFolders folders;
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) {
        dataHome = home + QStringLiteral("/.local/share");
    }
    QStringList dataFolders{dataHome, dataHome + QStringLiteral("/flatpak/exports/share")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    dataFolders += dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    dataFolders.push_back(QStringLiteral("/var/lib/flatpak/exports/share"));
    for (const QString& data : dataFolders) {
        const QString applications = QDir::cleanPath(data + QStringLiteral("/applications"));
        // A folder named twice keeps its first, stronger place.
        if (!folders.applicationFolders.contains(applications)) {
            folders.applicationFolders.push_back(applications);
        }
    }

    folders.appImageFolders.push_back(home + QStringLiteral("/Applications"));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt can answer with the home folder itself when no download folder is set up; searching that
    // would walk the user's whole home, so ~/Downloads is taken instead.
    folders.appImageFolders.push_back(downloads.isEmpty() || downloads == home ? home + QStringLiteral("/Downloads")
                                                                               : downloads);

    for (const QString& folder : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString clean = QDir::cleanPath(folder);
        // PATH order is kept, since the first executable of a given name is the one that counts.
        if (!folders.executableFolders.contains(clean)) {
            folders.executableFolders.push_back(clean);
        }
    }
    return folders;
}

MacManufacturingProgramDetectionService::MacManufacturingProgramDetectionService()
    : MacManufacturingProgramDetectionService(ProgramSearchFolders::standard())
{
}

// Takes the folders to search from the caller, in place of those read from the environment.
MacManufacturingProgramDetectionService::MacManufacturingProgramDetectionService(ProgramSearchFolders folders)
    : m_folders(std::move(folders))
{
}

// Gives the id of the first definition with an application name whose words are contained in the
// installed name, or an empty string when none fits. Table order decides between several fits.
QString MacManufacturingProgramDetectionService::matchProgramDefinition(const QString& installedName)
{
    const NormalisedName name(installedName);
    for (const ProgramDefinition& definition : definitions()) {
        for (const QString& applicationName : definition.applicationNames) {
            if (name.containsWords(NormalisedName(applicationName))) {
                return definition.id;
            }
        }
    }
    return {};
}

// Collects hits from the three sources into `found`, then expands, deduplicates and sorts them.
// The order of the sources is needed: AppImages are checked against what desktop entries start,
// and executables against both earlier sources.
QList<DetectedMacManufacturingProgram> MacManufacturingProgramDetectionService::detectManufacturingPrograms(
    const CancellationToken& cancel) const
{
    struct Found {
        QString definitionID;
        QString path;
    };
    std::vector<Found> found;
    // Filled by desktop entries and AppImages, and read by the PATH search to leave out programs
    // they already account for.
    QSet<QString> definitionsFound;
    // Programs that a desktop entry already starts, so they are not counted twice.
    QSet<QString> startedByEntries;
    // Exec lines may hold a bare name instead of a path; these are compared with file names on
    // PATH.
    QSet<QString> startedByEntryNames;

    // Desktop entries: an entry id (its path below the folder) seen in an
    // earlier folder hides the same id in later ones, as on the desktop.
    QSet<QString> entryIDs;
    for (const QString& folder : m_folders.applicationFolders) {
        // The cleaned path has the same form as the paths from the walk, which the cut by length
        // below depends on.
        const QString base = QDir::cleanPath(folder);
        for (const QString& path : filesBelow(base, cancel)) {
            if (cancel.isCancelled()) {
                return {};
            }
            if (!path.endsWith(QLatin1String(".desktop"))) {
                continue;
            }
            // With the base /usr/share/applications, the file kde/cura.desktop below it gets the
            // id kde-cura.desktop.
            const QString entryID = path.mid(base.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (entryIDs.contains(entryID)) {
                continue;
            }
            // Recorded before the entry is read, so an entry marked Hidden in the user's folder
            // also hides the system entry with the same id.
            entryIDs.insert(entryID);
            const DesktopEntry entry = readDesktopEntry(path);
            if (!entry.isApplication || entry.hidden) {
                continue;
            }
            QString definitionID = matchProgramDefinition(entry.name);
            if (definitionID.isEmpty()) {
                // Flatpak entries are named after their application id (com.example.Slicer).
                definitionID = matchProgramDefinition(QFileInfo(path).completeBaseName());
            }
            if (definitionID.isEmpty()) {
                continue;
            }
            found.push_back({definitionID, path});
            definitionsFound.insert(definitionID);
            const QString program = execProgram(entry.exec);
            // An absolute path is compared as a whole, a bare name by name only, as its folder
            // depends on PATH.
            if (QFileInfo(program).isAbsolute()) {
                startedByEntries.insert(QDir::cleanPath(program));
            } else if (!program.isEmpty()) {
                startedByEntryNames.insert(program);
            }
        }
    }

    for (const QString& folder : m_folders.appImageFolders) {
        for (const QString& path : filesBelow(folder, cancel)) {
            if (cancel.isCancelled()) {
                return {};
            }
            const QString fileName = QFileInfo(path).fileName();
            // An AppImage with a desktop entry of its own is already in `found` under that entry.
            if (!isAppImageName(fileName) || startedByEntries.contains(QDir::cleanPath(path))) {
                continue;
            }
            // Only the last suffix is removed, so Cura-5.2.AppImage is matched as Cura-5.2.
            const QString definitionID = matchProgramDefinition(QFileInfo(path).completeBaseName());
            if (!definitionID.isEmpty()) {
                found.push_back({definitionID, path});
                definitionsFound.insert(definitionID);
            }
        }
    }

    // A program on PATH counts only when nothing else installed it: a packaged
    // program has both a desktop entry and an executable, and is one program.
    QSet<QString> executableNames;
    for (const QString& folder : m_folders.executableFolders) {
        const QDir dir(folder);
        // A folder on PATH that does not exist simply gives no entries.
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Executable, QDir::Name)) {
            if (cancel.isCancelled()) {
                return {};
            }
            const QString name = info.fileName();
            // A name met in an earlier PATH folder shadows later ones, as it does in a shell.
            if (executableNames.contains(name) || startedByEntryNames.contains(name)
                || startedByEntries.contains(QDir::cleanPath(info.absoluteFilePath()))) {
                continue;
            }
            executableNames.insert(name);
            const QString definitionID = matchProgramDefinition(name);
            if (!definitionID.isEmpty() && !definitionsFound.contains(definitionID)) {
                found.push_back({definitionID, info.absoluteFilePath()});
            }
        }
    }

    // A walk cut short would give a partial answer as if it were whole.
    if (cancel.isCancelled()) {
        return {};
    }
    QList<DetectedMacManufacturingProgram> programs;
    QSet<QString> ids;
    for (const Found& item : found) {
        // Not null here, since each stored id came from matchProgramDefinition and thus from the
        // same table.
        const ProgramDefinition* definition = definitionWithID(item.definitionID);
        // A PrusaSlicer hit becomes two records, one for FDM and one for Resin, both with the same
        // path.
        for (const QString& projectType : definition->projectTypes) {
            DetectedMacManufacturingProgram program{definition->id, definition->displayName, projectType,
                                                    QUrl::fromLocalFile(item.path)};
            // Search folders may overlap, for example a download folder inside ~/Applications, and
            // then give the same path twice.
            if (!ids.contains(program.id())) {
                ids.insert(program.id());
                programs.push_back(program);
            }
        }
    }
    // Groups by project type, then by display name. The sort is stable, so several installations
    // of one program keep the order they were found in: desktop entries, AppImages, then
    // executables.
    std::stable_sort(programs.begin(), programs.end(),
                     [](const DetectedMacManufacturingProgram& a, const DetectedMacManufacturingProgram& b) {
                         if (a.projectType != b.projectType) {
                             return a.projectType < b.projectType;
                         }
                         return localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
                     });
    return programs;
}

// Narrows the list to one project type, and to single-type programs if there are any. For Resin,
// CHITUBOX and PrusaSlicer together give only CHITUBOX, while PrusaSlicer alone is kept. The input
// order stays, and no match gives an empty list.
QList<DetectedMacManufacturingProgram> MacManufacturingProgramDetectionService::detectedProgramsByProjectType(
    const QList<DetectedMacManufacturingProgram>& programs, const QString& projectType)
{
    QList<DetectedMacManufacturingProgram> ofType;
    QList<DetectedMacManufacturingProgram> singleType;
    for (const auto& program : programs) {
        if (program.projectType == projectType) {
            ofType.push_back(program);
            if (isSingleType(program.definitionID)) {
                singleType.push_back(program);
            }
        }
    }
    return singleType.isEmpty() ? ofType : singleType;
}

// Unlike detectedProgramsByProjectType, this keeps every program of the type and only puts the
// single-type ones first. For Resin, CHITUBOX and Lychee Slicer come before PrusaSlicer, with
// names in order inside each group.
QList<DetectedMacManufacturingProgram> MacManufacturingProgramDetectionService::rankedPrograms(
    const QList<DetectedMacManufacturingProgram>& programs, const QString& projectType)
{
    QList<DetectedMacManufacturingProgram> ranked;
    for (const auto& program : programs) {
        if (program.projectType == projectType) {
            ranked.push_back(program);
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const DetectedMacManufacturingProgram& a, const DetectedMacManufacturingProgram& b) {
                         const bool aSingle = isSingleType(a.definitionID);
                         const bool bSingle = isSingleType(b.definitionID);
                         // Names are compared only when both programs are in the same group.
                         if (aSingle != bSingle) {
                             return aSingle;
                         }
                         return localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
                     });
    return ranked;
}

} // namespace brimwell
