/*
 * Tests how detected manufacturing programs become picker choices, a preselected path and, once
 * the sheet is applied, stored settings. The first test calls the choice functions directly on a
 * fixed list of detected programs; the others drive the real view with clicks and keys through a
 * fixture that owns the AppState and the dialog. The sheet put into AppState feeds the view, and
 * Apply or Cancel clears it there again and hides the dialog.
 */
#include "views/OptionsFixtures.h"

#include "app/state/AppState.h"
#include "views/options/DetectedProgramChoices.h"
#include "views/options/DetectedProgramsView.h"

#include <QDialog>
#include <QVBoxLayout>

using namespace brimwell;
using namespace brimwell::test;

namespace {

DetectedMacManufacturingProgram program(const QString& id, const QString& name, const QString& type, const QString& path)
{
    return {id, name, type, QUrl::fromLocalFile(path)};
}

// OrcaSlicer (FDM only), PrusaSlicer (FDM and resin), two resin-only slicers
// and no CNC program.
QList<DetectedMacManufacturingProgram> detected()
{
    // Each entry stands for one program and one type, so PrusaSlicer appears twice with the same
    // id and path. The order is not alphabetical, which lets the title checks below show that the
    // choices come out sorted.
    return {
        program("prusa-slicer", "PrusaSlicer", "FDM", "/apps/PrusaSlicer.AppImage"),
        program("prusa-slicer", "PrusaSlicer", "Resin", "/apps/PrusaSlicer.AppImage"),
        program("orca-slicer", "OrcaSlicer", "FDM", "/apps/OrcaSlicer.AppImage"),
        program("lychee-slicer", "Lychee Slicer", "Resin", "/apps/Lychee.AppImage"),
        program("chitubox", "CHITUBOX", "Resin", "/apps/CHITUBOX.AppImage"),
    };
}

QStringList programTitles(const QList<DetectedProgramChoice>& choices)
{
    QStringList result;
    for (const DetectedProgramChoice& choice : choices) {
        result << choice.title;
    }
    return result;
}

// The sheet in a dialog of its own, as the main window presents it.
struct ProgramsSheetFixture {
    ProgramsSheetFixture()
    {
        // The sheet has to be in the state before the view is built, because the constructor call
        // below dereferences the optional.
        state.setDetectedProgramsSheet(DetectedMacProgramsSheet{QUuid::createUuid(), detected()});
        dialog = new QDialog;
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new DetectedProgramsView(state, *state.detectedProgramsSheet(), dialog);
        layout->addWidget(view);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    // Deleting the dialog deletes its child view too, and it happens before the members are
    // destroyed, so the view does not outlive the state it refers to.
    ~ProgramsSheetFixture() { delete dialog; }

    QComboBox* picker(AppSettings::ProgramSlot slot) const { return view->picker(slot); }

    AppState state;
    QDialog* dialog = nullptr;
    DetectedProgramsView* view = nullptr;
};

} // namespace

TEST(DetectedPrograms, ChoicesPerSlot)
{
    EXPECT_EQ(programTitles(detectedProgramChoices(detected(), "FDM", "")),
              (QStringList{"Not detected", "OrcaSlicer", "PrusaSlicer"}));
    // A stored path that is not among the detected ones gets its own entry after "Not detected",
    // titled by its file name without the ending.
    EXPECT_EQ(programTitles(detectedProgramChoices(detected(), "Resin", "/Applications/MySlicer.app")),
              (QStringList{"Not detected", "Current: MySlicer", "CHITUBOX", "Lychee Slicer", "PrusaSlicer"}));
    EXPECT_EQ(programTitles(detectedProgramChoices(detected(), "Resin", "/apps/Lychee.AppImage")),
              (QStringList{"Not detected", "CHITUBOX", "Lychee Slicer", "PrusaSlicer"}));
    EXPECT_EQ(programTitles(detectedProgramChoices(detected(), "CNC", "")), QStringList{"Not detected"});
    EXPECT_EQ(programTitles(detectedProgramChoices(detected(), "CNC", "/opt/Carve.AppImage")),
              (QStringList{"Not detected", "Current: Carve"}));
    // One spelling of an accented name matches the other.
    const QList<DetectedMacManufacturingProgram> accented{
        program("carveco-maker", "Carveco Maker", "CNC", QString::fromUtf8("/apps/Caf\u00e9.AppImage"))};
    // U+00E9 and e followed by U+0301 are the same letter in two forms. Compared unit by unit they
    // differ, and the stored path would get a "Current:" entry beside the detected program.
    EXPECT_EQ(programTitles(detectedProgramChoices(accented, "CNC", QString::fromUtf8("/apps/Cafe\u0301.AppImage"))),
              (QStringList{"Not detected", "Carveco Maker"}));

    // Preselection: only an empty slot that exactly one preferred program fits.
    EXPECT_EQ(preselectedProgramPath(detected(), "FDM", ""), "/apps/OrcaSlicer.AppImage");
    // Three detected programs handle resin and no single one stands out, so the slot stays empty.
    EXPECT_EQ(preselectedProgramPath(detected(), "Resin", ""), "");
    EXPECT_EQ(preselectedProgramPath(detected(), "CNC", ""), "");
    EXPECT_EQ(preselectedProgramPath(detected(), "FDM", "/mine"), "/mine");
}

TEST(DetectedPrograms, SheetProposesAndAppliesOnlyWhatItShows)
{
    {
        ProgramsSheetFixture f;
        EXPECT_EQ(f.picker(AppSettings::ProgramSlot::fdm)->currentText(), "OrcaSlicer");
        EXPECT_EQ(f.picker(AppSettings::ProgramSlot::resin)->currentText(), "Not detected");
        EXPECT_EQ(f.picker(AppSettings::ProgramSlot::cnc)->currentText(), "Not detected");
        choose(f.picker(AppSettings::ProgramSlot::resin), "Lychee Slicer");
        QTest::mouseClick(f.view->applyButton(), Qt::LeftButton);
        // The FDM picker was not touched: its proposal counts as a choice and is stored on Apply.
        EXPECT_EQ(f.state.settings().slicerPath(), "/apps/OrcaSlicer.AppImage");
        EXPECT_EQ(f.state.settings().resinProgramPath(), "/apps/Lychee.AppImage");
        EXPECT_EQ(f.state.settings().cncProgramPath(), "");
        EXPECT_EQ(settingsFile()["resinProgramPath"].toString(), "/apps/Lychee.AppImage");
        EXPECT_EQ(f.state.statusText(), "Detected software applied");
        EXPECT_FALSE(f.state.detectedProgramsSheet().has_value());
        EXPECT_FALSE(f.dialog->isVisible());
    }
}

TEST(DetectedPrograms, StoredPathsAreKeptAndNotDetectedWritesNothing)
{
    // Written before the fixture, whose AppState takes its settings from this file.
    writeSettingsFile(QJsonObject{{"resinProgramPath", "/Applications/MySlicer.app"}, {"slicerPath", "/apps/PrusaSlicer.AppImage"}});
    ProgramsSheetFixture f;
    EXPECT_EQ(f.picker(AppSettings::ProgramSlot::fdm)->currentText(), "PrusaSlicer");
    EXPECT_EQ(f.picker(AppSettings::ProgramSlot::resin)->currentText(), "Current: MySlicer");
    choose(f.picker(AppSettings::ProgramSlot::fdm), "Not detected");
    QTest::keyClick(f.view, Qt::Key_Return);
    // For a slot that already has a path, "Not detected" means leave it alone; it does not clear
    // the setting.
    EXPECT_EQ(f.state.settings().slicerPath(), "/apps/PrusaSlicer.AppImage");
    EXPECT_EQ(f.state.settings().resinProgramPath(), "/Applications/MySlicer.app");
    EXPECT_FALSE(f.state.detectedProgramsSheet().has_value());
}

TEST(DetectedPrograms, NothingChosenOrCancelledChangesNothing)
{
    {
        ProgramsSheetFixture f;
        choose(f.picker(AppSettings::ProgramSlot::fdm), "Not detected");
        QTest::mouseClick(f.view->applyButton(), Qt::LeftButton);
        EXPECT_EQ(f.state.settings().slicerPath(), "");
        // With all three pickers at "Not detected" there is nothing to apply, so the sheet closes
        // without the "Detected software applied" message.
        EXPECT_EQ(f.state.statusText(), "");
        EXPECT_FALSE(f.state.detectedProgramsSheet().has_value());
        EXPECT_FALSE(f.dialog->isVisible());
    }
    ProgramsSheetFixture f;
    ASSERT_EQ(f.picker(AppSettings::ProgramSlot::fdm)->currentText(), "OrcaSlicer");
    QTest::mouseClick(f.view->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(f.state.settings().slicerPath(), "");
    EXPECT_FALSE(f.state.detectedProgramsSheet().has_value());
    EXPECT_FALSE(f.dialog->isVisible());
}
