// The details column's Open Archive and the archive contents sheet over a
// kit archive indexed by the real Core helper: the entries are listed by the
// helper and opened, previewed and sent to a slicer through the controller's
// own actions.

#include "app/state/OrganiseFixture.h"

#include "platform/Workspace.h"
#include "preview/ModelPreviewer.h"
#include "support/ArchiveFixture.h"
#include "support/WidgetGrab.h"
#include "views/details/ArchiveContentsView.h"
#include "views/details/DetailsPanelView.h"

#include <QFile>
#include <QListView>
#include <QPushButton>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Puts a controller, the details panel and the contents sheet over a library on disk, and catches
// the two ways out of the program: files handed to the desktop end up in a list, and the slicer is
// a small script that notes its argument. The tests compare those records with the archive's
// contents.
class ArchiveSheetOnLibrary : public OrganiseTest {
protected:
    void SetUp() override
    {
        OrganiseTest::SetUp();
        // Takes the place of the desktop for the whole test. Only open requests are noted, but
        // each action is answered with true, so no real application has to start.
        Workspace::setHandler([this](Workspace::Action action, const QString& target) {
            if (action == Workspace::Action::open) {
                opened.append(target);
            }
            return true;
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture and appends to its list, so it has to be gone before
        // the fixture is destroyed.
        Workspace::setHandler(nullptr);
        for (QWidget* window : ModelPreviewer::shared().windows()) {
            window->close();
        }
    }

    // A stand-in slicer that writes the file it was given.
    QString writeSlicer()
    {
        const QString script = makeDirectory(QStringLiteral("Programs")) + QStringLiteral("/fake-slicer");
        sentFileRecord = script + QStringLiteral(".sent");
        // The redirection target is filled in by arg(), which leaves %s alone because it is not a
        // numbered marker. printf adds no newline, so the record is exactly the path the script
        // was given.
        writeFile(script, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(sentFileRecord).toUtf8());
        // The owner's execute bit lets the script be started as a program. setPermissions replaces
        // the whole set, so read and write are named again.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    // Finds the entry's id by its path, since the test knows only the paths it packed. An unknown
    // path fails the test without stopping it, and the earlier selection stays.
    void selectRow(ArchiveContentsView& sheet, const QString& entryPath)
    {
        for (const ArchiveEntryItem& entry : sheet.archive().entries) {
            if (entry.entryPath == entryPath) {
                sheet.setSelectedEntryID(entry.id);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << entryPath.toStdString();
    }

    QStringList opened;
    // Empty until writeSlicer has run, so that call must come before any wait on this path.
    QString sentFileRecord;
};

TEST_F(ArchiveSheetOnLibrary, EntriesOpenPreviewAndGoToTheSlicer)
{
    // The kit is on disk before start() runs. Each STL is made from its own name, so the last
    // check can tell base from lid.
    writeFixtureArchive(library + QStringLiteral("/Kits/Desk Kit.zip"), FixtureFormat::zip,
                        {{QStringLiteral("parts/base.stl"), stlText(QStringLiteral("base"))},
                         {QStringLiteral("parts/lid.stl"), stlText(QStringLiteral("lid"))},
                         {QStringLiteral("readme.txt"), "Print the base first.\n"}});
    const QString slicer = writeSlicer();
    start({{QStringLiteral("slicerPath"), slicer}, {QStringLiteral("trackSlicerResults"), false}});
    std::optional<ModelItem> kit;
    for (const ModelItem& item : state->models()) {
        if (item.isPackage) {
            kit = item;
        }
    }
    ASSERT_TRUE(kit.has_value());
    state->selectModel(*kit);

    DetailsPanelView panel(*state);
    panel.resize(DetailsPanelView::columnWidth, 900);
    panel.show();
    auto* openArchive = panel.findChild<QPushButton*>(QStringLiteral("openArchiveButton"));
    ASSERT_NE(openArchive, nullptr);
    ASSERT_TRUE(openArchive->isEnabled());
    QTest::mouseClick(openArchive, Qt::LeftButton);
    // The click only starts the listing; the sheet turns up in the state later, so the test polls
    // for it and prints the status text if it never comes.
    ASSERT_TRUE(waitUntil([&] { return state->archiveContentsSheet().has_value(); }))
        << state->statusText().toStdString();

    auto sheet = std::make_unique<ArchiveContentsView>(*state, *state->archiveContentsSheet());
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    QStringList paths;
    for (const ArchiveEntryItem& entry : sheet->archive().entries) {
        paths.append(entry.entryPath);
    }
    // Sorted so that the order of listing does not matter. The exact match also rules out a
    // separate row for the parts folder.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"parts/base.stl", "parts/lid.stl", "readme.txt"}));
    grabWidgetToPng(sheet.get(), QStringLiteral("archive-sheet-on-library"));

    // Open hands the extracted entry to its default application; the sheet stays.
    selectRow(*sheet, QStringLiteral("readme.txt"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("openButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); })) << state->statusText().toStdString();
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral("readme.txt"))) << opened.first().toStdString();
    EXPECT_EQ(state->statusText(), QStringLiteral("Opened readme.txt"));
    EXPECT_TRUE(state->archiveContentsSheet().has_value());

    // Preview opens a preview window and dismisses the sheet.
    const qsizetype windowsBefore = ModelPreviewer::shared().windows().size();
    selectRow(*sheet, QStringLiteral("parts/lid.stl"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("previewButton")), Qt::LeftButton);
    // Checked without waiting: the sheet must be dismissed within the click itself, while the
    // preview window may follow later.
    EXPECT_FALSE(state->archiveContentsSheet().has_value());
    ASSERT_TRUE(waitUntil([&] { return ModelPreviewer::shared().windows().size() > windowsBefore; }))
        << state->statusText().toStdString();

    // Send extracts the entry and starts the slicer with it.
    state->setArchiveContentsSheet(sheet->archive());
    // Preview has cleared the sheet, so it was put back first; otherwise the dismissal check after
    // this click would pass by itself.
    selectRow(*sheet, QStringLiteral("parts/base.stl"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
    EXPECT_FALSE(state->archiveContentsSheet().has_value());
    // The shell creates the record empty before printf fills it, so existence alone is not enough
    // to read a path from it.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(sentFileRecord) && !readFile(sentFileRecord).isEmpty(); }))
        << state->statusText().toStdString();
    // The slicer gets the extracted copy of that entry.
    const QString sentFile = QString::fromUtf8(readFile(sentFileRecord));
    EXPECT_EQ(readFile(sentFile), stlText(QStringLiteral("base"))) << sentFile.toStdString();
    // The slicer can write its record before the controller reports the sending, so the status
    // text gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return state->statusText().startsWith(QStringLiteral("Sent ")); }))
        << state->statusText().toStdString();
}

} // namespace
