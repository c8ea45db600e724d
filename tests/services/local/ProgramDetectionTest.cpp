/*
 * Checks how installed manufacturing programs are found and then narrowed for a project type. A
 * search over desktop entries, AppImages and executables matches names against known program
 * definitions and gives one row per program file and project type, so a program that serves two
 * types appears twice. Those rows are the input of rankedPrograms and
 * detectedProgramsByProjectType, which order or filter them without searching again. The tests
 * build their programs as small files below the test home and pass those folders to the service,
 * so the machine's own programs stay out of the results.
 */
#include "services/local/MacManufacturingProgramDetectionService.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Two names are bait: the translated Name[de] and the Name in the second group. A reader that took
// the last Name it met would get "Curator", which matches no known program. The three values are
// filled in by one arg() call, so field codes such as %F in the Exec text are left alone.
void writeDesktopEntry(const QString& path, const QString& name, const QString& exec, const QString& extra = {})
{
    writeFile(path, QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nName[de]=Ignored\nExec=%2\n%3"
                                   "\n[Desktop Action new]\nName=Curator\n")
                        .arg(name, exec, extra)
                        .toUtf8());
}

void writeExecutable(const QString& path)
{
    writeFile(path, "#!/bin/sh\nexit 0\n");
    // The execute bit is what makes the file count: superslicer, written further down without it,
    // must not be reported.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList summary(const QList<DetectedMacManufacturingProgram>& programs, const QString& root)
{
    QStringList lines;
    for (const auto& program : programs) {
        // Paths are cut to the part below the root, with 1 more for the slash, so the expected
        // lines hold wherever the test home lies.
        lines << program.projectType + QLatin1Char(' ') + program.displayName + QLatin1Char(' ')
                + program.applicationURL.toLocalFile().mid(root.size() + 1);
    }
    return lines;
}

// A fake set of installed programs in the test's home: desktop entries of
// the user, of the system and of flatpak, AppImages and executables on a PATH.
struct InstalledPrograms {
    // Members are initialised in the order they are declared, so root must stay first; the others
    // are built from it. The paths are only named here, and a folder exists once a test writes
    // into it.
    QString root = testHome();
    QString userApplications = root + QStringLiteral("/.local/share/applications");
    QString systemApplications = root + QStringLiteral("/usr/share/applications");
    QString flatpakApplications = root + QStringLiteral("/var/lib/flatpak/exports/share/applications");
    QString applications = root + QStringLiteral("/Applications");
    QString downloads = root + QStringLiteral("/Downloads");
    QString bin = root + QStringLiteral("/bin");

    MacManufacturingProgramDetectionService service() const
    {
        // The user's folder comes before the system's. The hidden lychee.desktop case below relies
        // on both being searched in one run.
        return MacManufacturingProgramDetectionService(ProgramSearchFolders{
            {userApplications, systemApplications, flatpakApplications}, {applications, downloads}, {bin}});
    }
};

} // namespace

TEST(ProgramNames, MatchWholeWordsOfTheKnownNames)
{
    // Names are split into words at punctuation and at changes of letter case, so "OrcaSlicer" and
    // "orca-slicer" come out alike, and extra words such as a version do no harm. "Curator" and
    // "Securacam" contain the letters of cura but not as a word. Part of a name is not enough
    // either: "Prusa GCode viewer" gives an empty result.
    const struct {
        const char* installed;
        const char* definition;
    } cases[] = {
        {"OrcaSlicer", "orca-slicer"},
        {"Orca Slicer Nightly", "orca-slicer"},
        {"io.github.softfever.OrcaSlicer", "orca-slicer"},
        {"ORCASLICER", "orca-slicer"},
        {"orca-slicer", "orca-slicer"},
        {"bambu-studio", "bambu-studio"},
        {"PrusaSlicer-2.8.1+linux-x64-GTK3", "prusa-slicer"},
        {"com.prusa3d.PrusaSlicer", "prusa-slicer"},
        {"UltiMaker-Cura-5.7.2-linux-X64", "cura"},
        {"cura", "cura"},
        {"CHITUBOX Basic", "chitubox"},
        {"Photon Workshop", "anycubic-photon-workshop"},
        {"Makera Studio", "makera-cam"},
        {"Curator", ""},
        {"Securacam", ""},
        {"Prusa GCode viewer", ""},
        {"Creality Print", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MacManufacturingProgramDetectionService::matchProgramDefinition(QString::fromUtf8(c.installed)),
                  QLatin1String(c.definition))
            << c.installed;
    }
}

TEST(ProgramDetection, FindsDesktopEntriesAppImagesAndExecutablesOnce)
{
    const InstalledPrograms installed;
    // A packaged program: its desktop entry and the executable it starts.
    writeDesktopEntry(installed.systemApplications + QStringLiteral("/PrusaSlicer.desktop"), QStringLiteral("PrusaSlicer"),
                      QStringLiteral("prusa-slicer %F"));
    // This file must not get a row of its own, since the desktop entry above already starts it by
    // that name.
    writeExecutable(installed.bin + QStringLiteral("/prusa-slicer"));
    // A flatpak export, named by its application id.
    writeDesktopEntry(installed.flatpakApplications + QStringLiteral("/com.bambulab.BambuStudio.desktop"),
                      QStringLiteral("Slicer for Bambu printers"), QStringLiteral("/usr/bin/flatpak run com.bambulab.BambuStudio"));
    // An AppImage with a desktop entry made for it, and one without.
    const QString orca = installed.applications + QStringLiteral("/OrcaSlicer_Linux_V2.1.1.AppImage");
    writeExecutable(orca);
    // The path is quoted and followed by a field code. Both have to be stripped before it can be
    // recognised as the AppImage in Applications; otherwise OrcaSlicer would be listed twice.
    writeDesktopEntry(installed.userApplications + QStringLiteral("/appimagekit-orca.desktop"), QStringLiteral("OrcaSlicer"),
                      QLatin1Char('"') + orca + QStringLiteral("\" %U"));
    writeExecutable(installed.downloads + QStringLiteral("/CHITUBOX_Basic_Linux_x64_V2.0.AppImage"));
    // Found only on PATH.
    writeExecutable(installed.bin + QStringLiteral("/cura"));
    // Not programs of ours, hidden, not applications, too deep or not AppImages.
    writeExecutable(installed.bin + QStringLiteral("/curator"));
    writeFile(installed.bin + QStringLiteral("/superslicer"), "not executable");
    writeDesktopEntry(installed.userApplications + QStringLiteral("/lychee.desktop"), QStringLiteral("Lychee Slicer"),
                      QStringLiteral("lychee"));
    writeDesktopEntry(installed.systemApplications + QStringLiteral("/lychee.desktop"), QStringLiteral("Lychee Slicer"),
                      QStringLiteral("lychee"));
    QFile::remove(installed.userApplications + QStringLiteral("/lychee.desktop"));
    // The user's entry now says Hidden=true. It also keeps out the system entry of the same file
    // name, which is an ordinary, visible one, so no Lychee Slicer may appear below.
    writeFile(installed.userApplications + QStringLiteral("/lychee.desktop"),
              "[Desktop Entry]\nType=Application\nName=Lychee Slicer\nHidden=true\n");
    writeFile(installed.systemApplications + QStringLiteral("/carbide.desktop"),
              "[Desktop Entry]\nType=Link\nName=Carbide Create\nURL=https://example.invalid\n");
    // These two lines mark the depth limit: an AppImage three folders below Applications is found,
    // one four folders below is not.
    writeExecutable(installed.applications + QStringLiteral("/a/b/c/Voxeldance Tango.AppImage"));
    writeExecutable(installed.applications + QStringLiteral("/a/b/c/d/Carveco Maker.AppImage"));
    writeExecutable(installed.downloads + QStringLiteral("/Makera CAM.zip"));

    const QList<DetectedMacManufacturingProgram> programs = installed.service().detectManufacturingPrograms();
    // Rows are sorted by project type and then by display name. That name comes from the matched
    // definition and not from the file: bin/cura shows as UltiMaker Cura, and the entry called
    // "Slicer for Bambu printers" as Bambu Studio. PrusaSlicer has a row under FDM and one under
    // Resin, both for the same desktop entry.
    EXPECT_EQ(summary(programs, installed.root),
              (QStringList{
                  QStringLiteral("FDM Bambu Studio var/lib/flatpak/exports/share/applications/com.bambulab.BambuStudio.desktop"),
                  QStringLiteral("FDM OrcaSlicer .local/share/applications/appimagekit-orca.desktop"),
                  QStringLiteral("FDM PrusaSlicer usr/share/applications/PrusaSlicer.desktop"),
                  QStringLiteral("FDM UltiMaker Cura bin/cura"),
                  QStringLiteral("Resin CHITUBOX Downloads/CHITUBOX_Basic_Linux_x64_V2.0.AppImage"),
                  QStringLiteral("Resin PrusaSlicer usr/share/applications/PrusaSlicer.desktop"),
                  QStringLiteral("Resin Voxeldance Tango Applications/a/b/c/Voxeldance Tango.AppImage"),
              }));
    // The project type is part of the id because the path alone would give both PrusaSlicer rows
    // the same one.
    EXPECT_EQ(programs[2].id(), QStringLiteral("FDM|") + installed.systemApplications + QStringLiteral("/PrusaSlicer.desktop"));
    EXPECT_EQ(programs[5].id(), QStringLiteral("Resin|") + installed.systemApplications + QStringLiteral("/PrusaSlicer.desktop"));

    using Service = MacManufacturingProgramDetectionService;
    QStringList rankedFDM;
    // Ranking keeps the two-type PrusaSlicer but moves it behind UltiMaker Cura, although the
    // detected list has it ahead.
    for (const auto& program : Service::rankedPrograms(programs, QStringLiteral("FDM"))) {
        rankedFDM << program.displayName;
    }
    EXPECT_EQ(rankedFDM, (QStringList{QStringLiteral("Bambu Studio"), QStringLiteral("OrcaSlicer"),
                                      QStringLiteral("UltiMaker Cura"), QStringLiteral("PrusaSlicer")}));
    QStringList resin;
    // Here PrusaSlicer is left out altogether, as there are programs that serve Resin alone.
    for (const auto& program : Service::detectedProgramsByProjectType(programs, QStringLiteral("Resin"))) {
        resin << program.displayName;
    }
    EXPECT_EQ(resin, (QStringList{QStringLiteral("CHITUBOX"), QStringLiteral("Voxeldance Tango")}));
}

TEST(ProgramDetection, SameProgramInTwoPlacesAndTwoTypeProgramAlone)
{
    const InstalledPrograms installed;
    writeExecutable(installed.applications + QStringLiteral("/OrcaSlicer.AppImage"));
    writeExecutable(installed.downloads + QStringLiteral("/OrcaSlicer.AppImage"));
    writeExecutable(installed.bin + QStringLiteral("/prusa-slicer"));

    const auto programs = installed.service().detectManufacturingPrograms();
    // Two OrcaSlicer files give one FDM row each, and prusa-slicer gives one for FDM and one for
    // Resin. The OrcaSlicers sort first, so indexes 0 and 1 are the pair with equal names and
    // different paths.
    ASSERT_EQ(programs.size(), 4);
    EXPECT_NE(programs[0].id(), programs[1].id());
    EXPECT_EQ(programs[0].displayName, programs[1].displayName);

    using Service = MacManufacturingProgramDetectionService;
    const auto resin = Service::detectedProgramsByProjectType(programs, QStringLiteral("Resin"));
    // No program found here is for Resin alone, so the two-type PrusaSlicer stays instead of
    // leaving the user with an empty list.
    ASSERT_EQ(resin.size(), 1);
    EXPECT_EQ(resin[0].definitionID, QStringLiteral("prusa-slicer"));
    // Two FDM programs but only one is single-type: the narrowed list keeps the two OrcaSlicers.
    EXPECT_EQ(Service::detectedProgramsByProjectType(programs, QStringLiteral("FDM")).size(), 2);
}

TEST(ProgramDetection, NothingInstalledGivesEmptyLists)
{
    const InstalledPrograms installed;
    QDir().mkpath(installed.bin);
    // An executable that matches no definition is present, so the search has something to reject.
    writeExecutable(installed.bin + QStringLiteral("/ls"));
    const auto programs = installed.service().detectManufacturingPrograms();
    EXPECT_TRUE(programs.isEmpty());
    for (const char* type : {"FDM", "Resin", "CNC"}) {
        EXPECT_TRUE(MacManufacturingProgramDetectionService::rankedPrograms(programs, QLatin1String(type)).isEmpty());
        EXPECT_TRUE(MacManufacturingProgramDetectionService::detectedProgramsByProjectType(programs, QLatin1String(type)).isEmpty());
    }
}

TEST(ProgramDetection, StandardFoldersComeFromTheEnvironment)
{
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray path = qgetenv("PATH");
    qputenv("XDG_DATA_DIRS", QByteArray("/opt/share:/usr/share"));
    // The last folder repeats the first with a trailing slash. The two must be seen as one, which
    // is why /opt/bin is expected once.
    qputenv("PATH", QByteArray("/opt/bin:/usr/bin:/opt/bin/"));
    const ProgramSearchFolders folders = ProgramSearchFolders::standard();
    // standard() has already read both variables into its result, so they can be put back before
    // the checks and later tests see the usual values.
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("PATH", path);
    // Order matters here: the user's own folders come first, then those of XDG_DATA_DIRS as
    // listed, and the system's flatpak folder last.
    EXPECT_EQ(folders.applicationFolders,
              (QStringList{testDataHome() + QStringLiteral("/applications"),
                           testDataHome() + QStringLiteral("/flatpak/exports/share/applications"),
                           QStringLiteral("/opt/share/applications"), QStringLiteral("/usr/share/applications"),
                           QStringLiteral("/var/lib/flatpak/exports/share/applications")}));
    EXPECT_EQ(folders.appImageFolders.first(), testHome() + QStringLiteral("/Applications"));
    EXPECT_EQ(folders.executableFolders, (QStringList{QStringLiteral("/opt/bin"), QStringLiteral("/usr/bin")}));
}

// A program that ends cancels a detection still walking the disk: it stops and
// gives nothing, never the part it had walked as if it were all.
TEST(ProgramDetection, CancelledWalkFindsNothing)
{
    const InstalledPrograms installed;
    writeDesktopEntry(installed.systemApplications + QStringLiteral("/PrusaSlicer.desktop"), QStringLiteral("PrusaSlicer"),
                      QStringLiteral("prusa-slicer %F"));
    writeExecutable(installed.downloads + QStringLiteral("/OrcaSlicer.AppImage"));
    writeExecutable(installed.bin + QStringLiteral("/cura"));
    const MacManufacturingProgramDetectionService service = installed.service();
    // This run without a token proves that the empty list below comes from the cancellation. Four
    // rows are right for three programs, as PrusaSlicer counts for both FDM and Resin.
    ASSERT_EQ(service.detectManufacturingPrograms().size(), 4) << "the programs are there to be found";

    const CancellationToken cancelled;
    // The token is cancelled before the search begins, so the outcome does not depend on timing.
    cancelled.cancel();
    EXPECT_TRUE(service.detectManufacturingPrograms(cancelled).isEmpty());
}
