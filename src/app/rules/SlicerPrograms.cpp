/*
 * Chooses the kind of program a model goes to, recognises known slicers by name and starts a
 * program with a file. effectiveProjectType comes first, since its result is what the slot and
 * wording lookups expect. The name checks all start from programBaseName, which reduces a path to
 * a bare program name. openWithProgram then starts either the executable itself or the command
 * that a desktop entry describes, and an unusable entry ends in an exception rather than an empty
 * session.
 */
#include "app/rules/SlicerPrograms.h"

#include "platform/DesktopEntry.h"
#include "services/library/LibraryRecords.h"

#include <QFileInfo>

namespace brimwell {

namespace {

bool isDesktopEntry(const QString& path)
{
    return path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
}

QString nameWithoutExtension(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes, so "Slicer-2.1.AppImage" gives "Slicer-2.1". A dot at position
    // 0 is no extension, so ".slicer" stays whole.
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

QString effectiveProjectType(const QString& projectType, const QString& defaultSlicerMode)
{
    if (const QString own = normalizedProjectType(projectType); !own.isEmpty()) {
        return own;
    }
    if (normalizedProjectType(defaultSlicerMode) == QStringLiteral("Resin")) {
        return QStringLiteral("Resin");
    }
    return QStringLiteral("FDM");
}

AppSettings::ProgramSlot programSlotFor(const QString& effectiveProjectType)
{
    // The comparison is exact, so a type that has not been through effectiveProjectType, such as
    // "resin" in lower case, would end in the FDM slot.
    if (effectiveProjectType == QLatin1String("Resin")) {
        return AppSettings::ProgramSlot::resin;
    }
    if (effectiveProjectType == QLatin1String("CNC")) {
        return AppSettings::ProgramSlot::cnc;
    }
    return AppSettings::ProgramSlot::fdm;
}

QString programSlotWording(const QString& effectiveProjectType)
{
    if (effectiveProjectType == QLatin1String("Resin")) {
        return QStringLiteral("resin slicer");
    }
    if (effectiveProjectType == QLatin1String("CNC")) {
        return QStringLiteral("CNC software");
    }
    return QStringLiteral("FDM slicer");
}

QString programBaseName(const QString& programPath)
{
    QString name = nameWithoutExtension(programPath);
    // The ".desktop" ending is already gone here: "org.example.Slicer.desktop" became
    // "org.example.Slicer" and now becomes "Slicer". A name that ends in a dot is kept whole, as
    // its last part would be empty. Other programs skip this step, so dots in a version number
    // survive.
    if (isDesktopEntry(programPath)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && dot + 1 < name.size()) {
            name = name.mid(dot + 1);
        }
    }
    return name;
}

QString programKey(const QString& programPath)
{
    QString key = programBaseName(programPath).toLower();
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char('-'));
    key.remove(QLatin1Char('_'));
    return key;
}

bool programKeyIsOrcaSlicer(const QString& programPath)
{
    // A substring test lets names with additions match: "Orca-Slicer_Linux.AppImage" has the key
    // "orcaslicerlinux".
    return programKey(programPath).contains(QLatin1String("orcaslicer"));
}

bool programKeyIsPrusaSlicer(const QString& programPath)
{
    return programKey(programPath).contains(QLatin1String("prusaslicer"));
}

bool programKeyIsBambuStudio(const QString& programPath)
{
    return programKey(programPath).contains(QLatin1String("bambustudio"));
}

QString slicerDisplayName(const QUrl& programURL)
{
    const QString name = programBaseName(programURL.toLocalFile());
    const QString lower = name.toLower();
    static const struct {
        const char* names[3];
        const char* displayName;
    } knownSlicers[] = {
        {{"orcaslicer", "orca-slicer", "orca slicer"}, "Orca Slicer"},
        {{"bambu studio", "bambu-studio", "bambustudio"}, "Bambu Studio"},
        {{"prusaslicer", "prusa-slicer", "prusa slicer"}, "Prusa Slicer"},
        {{"cura", "ultimaker cura", "ultimaker-cura"}, "Cura"},
        {{"superslicer", "super-slicer", "super slicer"}, "SuperSlicer"},
        {{"crealityprint", "creality-print", "creality print"}, "Creality Print"},
    };
    for (const auto& slicer : knownSlicers) {
        for (const char* known : slicer.names) {
            // The whole name must match here, unlike in the programKeyIs tests: "OrcaSlicer_Linux"
            // is shown under its own name although programKeyIsOrcaSlicer accepts it.
            if (lower == QLatin1String(known)) {
                return QLatin1String(slicer.displayName);
            }
        }
    }
    return name;
}

SlicerProcessSession openWithProgram(const QUrl& fileURL, const QUrl& programURL)
{
    const QString filePath = fileURL.toLocalFile();
    const QString programPath = programURL.toLocalFile();
    if (!isDesktopEntry(programPath)) {
        return {SlicerProcessSession::Kind::process, LaunchedProgram::start(programPath, {filePath}), programPath};
    }
    const auto entry = DesktopEntry::read(programPath);
    const QString entryName = QFileInfo(programPath).fileName();
    // Both failures are raised before anything is started, and the messages name the entry's file
    // rather than its full path.
    if (!entry) {
        throw ProgramLaunchError(QStringLiteral("Could not open %1: the desktop entry cannot be read").arg(entryName));
    }
    const auto arguments =
        expandDesktopEntryExec(entry->exec, {filePath}, DesktopEntryExecContext{entry->icon, entry->name, programPath});
    if (!arguments) {
        throw ProgramLaunchError(
            QStringLiteral("Could not open %1: the desktop entry has no valid command line").arg(entryName));
    }
    // The first expanded argument is the command and the rest are its parameters; the session
    // records that command, not the path of the desktop entry.
    return {SlicerProcessSession::Kind::application,
            LaunchedProgram::start(arguments->first(), arguments->mid(1), entry->workingDirectory), arguments->first()};
}

} // namespace brimwell
