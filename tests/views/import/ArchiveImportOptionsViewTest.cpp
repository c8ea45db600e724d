// The "Import Archive" window: its choices and what each gives back, the
// preview card's figures, the window's size, and the real window driven
// through its widgets while it runs modally.

#include "views/import/ArchiveImportOptionsState.h"
#include "views/import/ArchiveImportOptionsView.h"
#include "views/import/ArchiveImportWindow.h"
#include "views/style/CardBackground.h"
#include "views/style/ElidedLabel.h"
#include "views/style/Palette.h"
#include "support/WidgetGrab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

using Mode = ManualArchiveImportMode;
using Handling = ManualArchiveFolderHandling;

// The path and the slicer flag are set apart, so a test can describe a model that no slicer takes,
// such as a/robot.FBX with false. An entry without a size stands for one whose size is unknown,
// which the card shows as "-".
ArchiveEntryItem optionsEntry(const QString& path, bool supported, std::optional<qint64> size = 2048)
{
    ArchiveEntryItem item;
    item.entryPath = path;
    item.canSendToSlicer = supported;
    item.fileSizeBytes = size;
    return item;
}

// Each call makes a new id, so two previews of the same entries still differ.
ArchiveImportPreview preview(QList<ArchiveEntryItem> entries, const QString& path = "/in/Benchy Pack.zip")
{
    return ArchiveImportPreview{QUuid::createUuid(), path, std::move(entries)};
}

// What a view's two callbacks have reported. The callbacks hold a reference to it, so it must be
// declared before the view and outlive it.
struct Recorded {
    int cancels = 0;
    QList<ArchiveImportOptionsResult> imports;
};

// `count` is the number of archives in the whole import and is independent of `entries`, which
// describe the one archive previewed. A count above 1 changes the subtitle and adds the "apply to
// all" choice.
std::unique_ptr<ArchiveImportOptionsView> makeView(Recorded& recorded, int count, ManualArchiveImportOptions initial = {},
                                                   QList<ArchiveEntryItem> entries = {optionsEntry("Models/Part.STL", true)})
{
    auto view = std::make_unique<ArchiveImportOptionsView>(
        preview(std::move(entries)), count, initial, [&recorded] { ++recorded.cancels; },
        [&recorded](const ArchiveImportOptionsResult& result) { recorded.imports << result; });
    // The size that the window gets on a roomy screen for one archive, so rows and card are laid
    // out as they are in use.
    view->resize(900, 520);
    return view;
}

// Clicks four pixels from the right edge at half height, not on the text, so a row has to take
// clicks over its full width.
void click(ArchiveImportOptionsView& view, const QString& row)
{
    QAbstractButton* button = view.optionRow(row);
    ASSERT_NE(button, nullptr) << row.toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 4, button->height() / 2));
}

// A row that does not exist counts as not selected, so an expectation that it is selected fails
// instead of following a null pointer.
bool selected(ArchiveImportOptionsView& view, const QString& row)
{
    const QAbstractButton* button = view.optionRow(row);
    return button && button->isChecked();
}

// The callback runs during the click, so its result is already recorded when the click returns.
// Importing does not use the view up: a test can change the rows and press again, and the newest
// result is the one given.
ArchiveImportOptionsResult pressImport(ArchiveImportOptionsView& view, Recorded& recorded)
{
    QTest::mouseClick(view.importButton(), Qt::LeftButton);
    return recorded.imports.isEmpty() ? ArchiveImportOptionsResult{} : recorded.imports.last();
}

} // namespace

TEST(ArchiveImportOptionsState, EveryStartingModeShowsItsChoicesAndImportsUnchanged)
{
    struct Case {
        ManualArchiveImportOptions initial;
        bool showContained;
        bool extract;
        Handling handling;
    };
    // The first four rows start with a folder handling that disagrees with their mode, and the
    // mode wins: extractModelsFlat with preserveArchiveFolders starts at currentFolder. In the
    // last row the handling comes out as it went in.
    const Case cases[] = {
        {{Mode::importArchiveAsSingleModel, false, Handling::preserveArchiveFolders}, false, false, Handling::currentFolder},
        {{Mode::extractModelsFlat, false, Handling::preserveArchiveFolders}, true, true, Handling::currentFolder},
        {{Mode::extractModelsToArchiveFolder, true, Handling::currentFolder}, true, true, Handling::archiveNamedFolder},
        {{Mode::extractModelsPreservingFolders, false, Handling::currentFolder}, true, true, Handling::preserveArchiveFolders},
        {{Mode::keepArchiveAndIndexModels, false, Handling::archiveNamedFolder}, true, false, Handling::archiveNamedFolder},
    };
    for (const Case& c : cases) {
        const auto state = ArchiveImportOptionsState::fromInitialOptions(c.initial, 1);
        EXPECT_EQ(state.showContainedModels, c.showContained) << rawValue(c.initial.mode).toStdString();
        EXPECT_EQ(state.extractArchiveContents, c.extract) << rawValue(c.initial.mode).toStdString();
        EXPECT_EQ(state.selectedFolderHandling, c.handling) << rawValue(c.initial.mode).toStdString();
        // The skip flag is carried over even where the mode keeps no folders: the third row sets
        // it together with extractModelsToArchiveFolder.
        EXPECT_EQ(state.ignoreFirstFolderWhenPreservingFolders, c.initial.ignoreFirstFolderWhenPreservingFolders);
        EXPECT_FALSE(state.applyToAll);
        // Importing at once gives the starting mode back.
        EXPECT_EQ(state.result().options.mode, c.initial.mode);
    }
    // With more than one archive the choice starts switched on; with one, as in the loop above, it
    // starts off.
    EXPECT_TRUE(ArchiveImportOptionsState::fromInitialOptions({}, 2).applyToAll);
}

TEST(ArchiveImportOptionsState, PreviewFiguresCountFoldersNestedArchivesAndShowTwoEntries)
{
    // The folders are "extra" and "Models", and the extensions are matched whatever their case.
    // Models are listed before nested archives, as "extra" would otherwise sort ahead of "Models"
    // when case is ignored.
    const auto figures = archiveImportPreviewFigures(
        {optionsEntry("readme.txt", false), optionsEntry("extra/inner.ZIP", false), optionsEntry("Models/Part.STL", true)});
    EXPECT_EQ(archiveImportCountsLine(figures), "1 supported model file(s), 2 folder(s), 1 nested archive(s)");
    ASSERT_EQ(figures.previewEntries.size(), 2);
    EXPECT_EQ(figures.previewEntries[0].entryPath, "Models/Part.STL");
    EXPECT_EQ(figures.previewEntries[1].entryPath, "extra/inner.ZIP");
    // Three entries less the two listed leave one: readme.txt counts as hidden though it is
    // neither a model nor an archive.
    EXPECT_EQ(figures.hiddenEntryCount, 1);

    // The order ignores case. By character code "B.stl" would come before "a.stl".
    const auto sorted = archiveImportPreviewFigures(
        {optionsEntry("c.stl", true), optionsEntry("B.stl", true), optionsEntry("a.stl", true), optionsEntry("d.stl", true)});
    ASSERT_EQ(sorted.previewEntries.size(), 2);
    EXPECT_EQ(sorted.previewEntries[0].entryPath, "a.stl");
    EXPECT_EQ(sorted.previewEntries[1].entryPath, "B.stl");
    EXPECT_EQ(sorted.hiddenEntryCount, 2);

    const auto unsupported = archiveImportPreviewFigures({optionsEntry("a.txt", false), optionsEntry("b/c.png", false), optionsEntry("d.pdf", false)});
    EXPECT_TRUE(unsupported.previewEntries.isEmpty());
    // Nothing is listed here, so nothing is counted as hidden either, although there are three
    // entries.
    EXPECT_EQ(unsupported.hiddenEntryCount, 0);
    EXPECT_EQ(archiveImportCountsLine(archiveImportPreviewFigures({})), "0 supported model file(s), 0 folder(s), 0 nested archive(s)");

    // Models no slicer takes (FBX, glTF) are still what importing the archive
    // brings in: the window lists them instead of saying there are none.
    const auto scenes = archiveImportPreviewFigures(
        {optionsEntry("b/scene.bin", false), optionsEntry("b/scene.gltf", false), optionsEntry("a/robot.FBX", false)});
    // All three entries have the slicer flag off, so the two counted here are recognised by their
    // extension. The .bin beside the glTF file is not a model.
    EXPECT_EQ(scenes.supportedEntryCount, 2);
    ASSERT_EQ(scenes.previewEntries.size(), 2);
    EXPECT_EQ(scenes.previewEntries[0].entryPath, "a/robot.FBX");
    EXPECT_EQ(scenes.previewEntries[1].entryPath, "b/scene.gltf");

    // Each folder above the file is given with its full path, outermost first. The empty parts
    // that a leading or doubled slash makes are dropped.
    EXPECT_EQ(entryFolderPaths("/x//y/z.stl"), (QStringList{"x", "x/y"}));
    // Backslashes separate folders too, and the paths that come back use forward slashes, so both
    // spellings count as the same folder.
    EXPECT_EQ(entryFolderPaths("a\\b\\c.stl"), (QStringList{"a", "a/b"}));
    EXPECT_TRUE(entryFolderPaths("top.stl").isEmpty());
    // Canonically equivalent folder names are one folder.
    const QString composed = QString::fromUtf8("caf\xc3\xa9/a.stl");
    // Here the accent is a character of its own (U+0301), so this folder name has five characters
    // and the composed one four. Compared as they stand they would count as two folders.
    const QString decomposed = QString::fromUtf8("cafe\xcc\x81/b.stl");
    EXPECT_EQ(archiveImportPreviewFigures({optionsEntry(composed, true), optionsEntry(decomposed, true)}).folderCount, 1);
}

TEST(ArchiveImportOptionsState, WindowSizeFollowsTheScreen)
{
    // Where there is room, several archives get 20 pixels more in height than one. The small
    // screen below gets a window that still fits inside it.
    EXPECT_EQ(archiveImportWindowSize(QSize(1440, 877), 1), QSize(900, 520));
    EXPECT_EQ(archiveImportWindowSize(QSize(1440, 877), 3), QSize(900, 540));
    EXPECT_EQ(archiveImportWindowSize(QSize(800, 500), 1), QSize(720, 480));
    // Without a screen to measure, the size is fixed and the number of archives no longer matters.
    EXPECT_EQ(archiveImportWindowSize(std::nullopt, 1), QSize(880, 520));
    EXPECT_EQ(archiveImportWindowSize(std::nullopt, 2), QSize(880, 520));
}

TEST(ArchiveImportOptionsView, OneArchiveNamesItAndOffersNoApplyToAll)
{
    Recorded recorded;
    auto view = makeView(recorded, 1);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The subtitle shows the file's name without its folder: the preview's path is "/in/Benchy
    // Pack.zip".
    EXPECT_EQ(view->findChild<ElidedLabel*>("archiveImportSubtitle")->text(),
              "Choose how to import Benchy Pack.zip. Some archives are one model package, while others contain several "
              "separate models or folders.");
    // For a single archive the checkbox is absent, not just unchecked, so code that uses it has to
    // allow for null. The result then says false.
    EXPECT_EQ(view->applyToAllCheckBox(), nullptr);
    EXPECT_FALSE(pressImport(*view, recorded).applyToAll);

    // A record of its own keeps this view's imports apart from those of the first.
    Recorded several;
    auto three = makeView(several, 3);
    EXPECT_EQ(three->findChild<ElidedLabel*>("archiveImportSubtitle")->text(),
              "This import contains 3 archives. Choose how Brimwell should handle them.");
    ASSERT_NE(three->applyToAllCheckBox(), nullptr);
    EXPECT_TRUE(three->applyToAllCheckBox()->isChecked());
    // The box starts checked, so one click clears it, and the import that follows must carry that.
    three->applyToAllCheckBox()->click();
    EXPECT_FALSE(pressImport(*three, several).applyToAll);
}

TEST(ArchiveImportOptionsView, RowsChangeTheChoiceAndImportReturnsIt)
{
    Recorded recorded;
    // This start selects one row in each of the three groups: what is shown, how the archive is
    // stored and which folder is used.
    auto view = makeView(recorded, 1, {Mode::keepArchiveAndIndexModels, false, Handling::archiveNamedFolder});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const char* row : {"Show contained models separately", "Keep archive packed", "Folder named after archive"}) {
        EXPECT_TRUE(selected(*view, row)) << row;
    }
    EXPECT_EQ(pressImport(*view, recorded),
              (ArchiveImportOptionsResult{{Mode::keepArchiveAndIndexModels, false, Handling::archiveNamedFolder}, false}));

    click(*view, "Extract supported models");
    click(*view, "Keep folder structure");
    // The checkbox can be used while the folder structure is kept; with one model, further down,
    // it is disabled.
    EXPECT_TRUE(view->skipFirstFolderCheckBox()->isEnabled());
    view->skipFirstFolderCheckBox()->click();
    // The picture is for looking at; nothing here is compared with it.
    test::grabWidgetToPng(view.get(), "archive-import-options-preserve");
    EXPECT_EQ(pressImport(*view, recorded),
              (ArchiveImportOptionsResult{{Mode::extractModelsPreservingFolders, true, Handling::preserveArchiveFolders}, false}));

    // One model: back to the current folder, storage and "Keep folder structure" switched off.
    click(*view, "Show as one model");
    // "Keep folder structure" was selected until now. As that row becomes disabled, the selection
    // has to move to one that stays available.
    EXPECT_TRUE(selected(*view, "Current folder"));
    EXPECT_FALSE(view->optionRow("Keep archive packed")->isEnabled());
    EXPECT_FALSE(view->optionRow("Extract supported models")->isEnabled());
    EXPECT_FALSE(view->optionRow("Keep folder structure")->isEnabled());
    EXPECT_FALSE(view->skipFirstFolderCheckBox()->isEnabled());
    // The skip flag travels whatever the folder handling.
    EXPECT_EQ(pressImport(*view, recorded),
              (ArchiveImportOptionsResult{{Mode::importArchiveAsSingleModel, true, Handling::currentFolder}, false}));

    // The first two folder rows still take clicks; the mode stays one model.
    click(*view, "Folder named after archive");
    EXPECT_EQ(pressImport(*view, recorded),
              (ArchiveImportOptionsResult{{Mode::importArchiveAsSingleModel, true, Handling::archiveNamedFolder}, false}));

    // Showing the contents again keeps the archive packed until extraction is chosen.
    click(*view, "Show contained models separately");
    // Extraction was chosen before the switch to one model, but it is not restored: the switch has
    // put storage back to packed. The folder named after the archive is still selected and does
    // not affect the mode yet.
    EXPECT_EQ(pressImport(*view, recorded).options.mode, Mode::keepArchiveAndIndexModels);
    // Once extraction is chosen, the folder row alone decides the mode: the current folder gives
    // extractModelsFlat, the archive's folder extractModelsToArchiveFolder, and the kept
    // structure, as above, extractModelsPreservingFolders.
    click(*view, "Extract supported models");
    click(*view, "Current folder");
    EXPECT_EQ(pressImport(*view, recorded).options.mode, Mode::extractModelsFlat);
    click(*view, "Folder named after archive");
    EXPECT_EQ(pressImport(*view, recorded).options.mode, Mode::extractModelsToArchiveFolder);
    // None of the imports so far may have called the cancel callback as well.
    EXPECT_EQ(recorded.cancels, 0);
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(recorded.cancels, 1);
}

TEST(ArchiveImportOptionsView, PreviewCardListsEntriesWithTheirSymbolsAndSizes)
{
    Recorded recorded;
    // A model with a known size, a nested archive without one, and a text file that gets no row
    // and appears only in "...and 1 more".
    auto view = makeView(recorded, 1, {},
                         {optionsEntry("Models/Part.STL", true, 1'500'000), optionsEntry("extra/inner.ZIP", false, std::nullopt),
                          optionsEntry("readme.txt", false)});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(view->findChild<ElidedLabel*>("archivePreviewCounts")->text(),
              "1 supported model file(s), 2 folder(s), 1 nested archive(s)");
    // The rows are found by their object name and expected in the order in which the card lists
    // them, the model first.
    const QList<QWidget*> rows = view->findChildren<QWidget*>("archivePreviewEntry");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->property("symbol").toString(), "cube");
    EXPECT_EQ(rows[1]->property("symbol").toString(), "shippingbox");
    EXPECT_EQ(rows[1]->findChild<ElidedLabel*>("archivePreviewEntrySize")->text(), "-");
    // Sizes use decimal units: 1,500,000 bytes are 1.5 MB, where units of 1,048,576 bytes would
    // give 1.4.
    EXPECT_EQ(rows[0]->findChild<ElidedLabel*>("archivePreviewEntrySize")->text(), "1.5 MB");
    // The size shows whole at the row's end.
    const QWidget* size = rows[0]->findChild<ElidedLabel*>("archivePreviewEntrySize");
    // geometry() is relative to the label's parent, so it can be compared with the row's own
    // rectangle as long as the label sits directly in the row.
    EXPECT_TRUE(rows[0]->rect().contains(size->geometry())) << size->x() << " of " << rows[0]->width();
    EXPECT_EQ(view->findChild<ElidedLabel*>("archivePreviewMore")->text(), "...and 1 more");
    // The card fills its slot and cuts the list at its edge; the first row shows whole.
    EXPECT_EQ(view->previewCard()->height(), 84);
    // The row's corner is mapped into the card's coordinates first, since widgets in between may
    // shift it. Later rows may be cut off, so only the first is checked.
    const QRect firstRow(rows[0]->mapTo(view->previewCard(), QPoint(0, 0)), rows[0]->size());
    EXPECT_TRUE(view->previewCard()->rect().contains(firstRow)) << firstRow.y() << "+" << firstRow.height();

    // Without entries to list the card is shorter and centred in its slot.
    Recorded none;
    auto empty = makeView(none, 1, {}, {optionsEntry("a.txt", false)});
    empty->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(empty.get()));
    QWidget* card = empty->previewCard();
    EXPECT_LT(card->height(), 84);
    // The tolerance allows for whole-pixel placement: a card 51 high in a slot of 84 leaves 33, so
    // 16 above and 17 below, and its centre is half a pixel off.
    EXPECT_NEAR(card->y() + card->height() / 2.0, card->parentWidget()->height() / 2.0, 1.0);
    EXPECT_EQ(empty->findChildren<QWidget*>("archivePreviewEntry").size(), 0);
    EXPECT_EQ(empty->findChild<ElidedLabel*>("archivePreviewMore"), nullptr);
    test::grabWidgetToPng(empty.get(), "archive-import-options-no-models");

    // A model the library indexes though no slicer takes it is a model, not a nested archive.
    Recorded indexed;
    // This view is never shown: the rows and their properties exist as soon as it is built.
    auto scenes = makeView(indexed, 1, {}, {optionsEntry("scene.fbx", false), optionsEntry("inner.zip", false)});
    const QList<QWidget*> sceneRows = scenes->findChildren<QWidget*>("archivePreviewEntry");
    ASSERT_EQ(sceneRows.size(), 2);
    EXPECT_EQ(sceneRows[0]->property("entryPath").toString(), "scene.fbx");
    EXPECT_EQ(sceneRows[0]->property("symbol").toString(), "cube");
    EXPECT_EQ(sceneRows[1]->property("symbol").toString(), "shippingbox");
}

TEST(ArchiveImportWindow, RunsModallyAndGivesTheAnswerOrNothing)
{
    // Two archives, so "apply to all" starts on. The folder handling given here disagrees with the
    // mode, which decides the starting row.
    ArchiveImportWindowRequest request{preview({optionsEntry("Models/Part.STL", true)}), 2,
                                       {Mode::extractModelsToArchiveFolder, false, Handling::currentFolder}};
    QString grabbed;
    QSize windowSize;
    QString title;
    // run() blocks until the window is answered, so the steps that drive it must be queued
    // beforehand; the timer fires inside the window's own event loop. The locals captured by
    // reference are still alive then, because this function is waiting in run().
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<ArchiveImportWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Title and size are copied out while the window is open and checked after run() has
        // returned.
        title = window->windowTitle();
        windowSize = window->size();
        grabbed = test::grabWidgetToPng(window, "archive-import-window");
        QAbstractButton* row = window->optionsView()->optionRow("Keep archive packed");
        QTest::mouseClick(row, Qt::LeftButton);
        // Return presses "Import".
        QTest::keyClick(window, Qt::Key_Return);
    });
    const std::optional<ArchiveImportOptionsResult> answer = ArchiveImportWindow::run(request);
    ASSERT_TRUE(answer.has_value());
    // The archive's folder comes from the starting mode, extractModelsToArchiveFolder, not from
    // the request's currentFolder; the click changed only the storage. The final true is the
    // untouched "apply to all".
    EXPECT_EQ(*answer,
              (ArchiveImportOptionsResult{{Mode::keepArchiveAndIndexModels, false, Handling::archiveNamedFolder}, true}));
    EXPECT_EQ(title, "Import Archive");
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The screen differs between machines, so the expected size is computed from it, with the same
    // count of two archives as in the request.
    EXPECT_EQ(windowSize, archiveImportWindowSize(screen->availableGeometry().size(), 2));
    EXPECT_FALSE(grabbed.isEmpty());

    // Escape does not cancel; "Cancel" and the close button do.
    QTimer::singleShot(0, [&] {
        // A dialog in Qt closes on Escape by default. The window must still be visible after the
        // key, and the click on "Cancel" is then what ends run().
        auto* window = qobject_cast<ArchiveImportWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(window->isVisible());
        QTest::mouseClick(window->optionsView()->cancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(ArchiveImportWindow::run(request).has_value());
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<ArchiveImportWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        // Closing the window counts as no answer, just like "Cancel".
        window->close();
    });
    EXPECT_FALSE(ArchiveImportWindow::run(request).has_value());
}

TEST(CardBackground, BorderOnEverySideAndCornersCutAlongIt)
{
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The half-pixel inset puts the outline on pixel centres: it runs from 0.5 to 59.5, so a
        // line one pixel wide covers exactly columns 0 and 59 instead of being spread over two.
        drawCardBackground(painter, QRectF(0.5, 0.5, 59, 39), 8);
    }
    // Outside the curve at the corner nothing is drawn; each edge's middle has the border.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // With a radius of 8 this corner's arc is centred on (51.5, 31.5). The pixel's centre, (59.5,
    // 39.5), is about 11.3 away from it and so well outside the curve.
    EXPECT_EQ(qAlpha(image.pixel(59, 39)), 0);
    const int fillAlpha = qAlpha(image.pixel(30, 20));
    EXPECT_GT(fillAlpha, 0);
    for (const QPoint& edge : {QPoint(30, 0), QPoint(30, 39), QPoint(0, 20), QPoint(59, 20)}) {
        // An edge pixel that was never drawn would also differ from the fill, so its alpha is
        // checked as well.
        EXPECT_NE(image.pixel(edge), image.pixel(30, 20)) << edge.x() << "," << edge.y();
        EXPECT_GT(qAlpha(image.pixel(edge)), 0) << edge.x() << "," << edge.y();
    }
}

TEST(CardBackground, ThePanelColourLiesUnderTheMaterial)
{
    // One fill pixel of the card against the two layers laid by hand both ways.
    const auto fillPixel = [](const std::function<void(QPainter&)>& paint) {
        // Each variant starts from its own transparent image of the same size and format, so the
        // pixels differ only by what was painted.
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(painter);
        // Painting has to be finished before the image is read, and the painter itself would live
        // until the lambda returns.
        painter.end();
        return image.pixelColor(30, 20);
    };
    const QColor card = fillPixel([](QPainter& p) { drawCardBackground(p, QRectF(0.5, 0.5, 59, 39), 8); });
    // Both layers are translucent, so their order shows: the upper one keeps its full weight and
    // the lower one is dimmed by it. These values have to match the ones the card paints with.
    const QColor panel = withOpacity(Palette::panel(), 0.72);
    const QColor material = srgb(0.22, 0.22, 0.25, 0.35);
    const QColor panelUnder = fillPixel([&](QPainter& p) {
        p.fillRect(QRect(0, 0, 60, 40), panel);
        p.fillRect(QRect(0, 0, 60, 40), material);
    });
    const QColor panelOver = fillPixel([&](QPainter& p) {
        p.fillRect(QRect(0, 0, 60, 40), material);
        p.fillRect(QRect(0, 0, 60, 40), panel);
    });
    // If both orders gave the same colour, the comparison below would prove nothing.
    ASSERT_NE(panelUnder, panelOver);
    EXPECT_EQ(card, panelUnder);
}

TEST(CardBackground, ChildrenAreCutToTheShapeAndTheBorderLiesAboveThem)
{
    // The card as it is used: inside a window, over its background.
    QWidget window;
    window.resize(140, 100);
    // The window owns the card, and the card its children, so none of them is deleted here.
    auto* card = new CardBackground(8, &window);
    card->setGeometry(10, 10, 120, 80);
    auto* layout = new QVBoxLayout(card);
    // Without margins the child reaches under the border and into the corners, the places checked
    // below.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(card);
    // A plain child widget paints no background of its own unless told to, and there would be no
    // red to find.
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::red);
    content->setPalette(palette);
    layout->addWidget(content);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The small tolerance absorbs rounding, yet border colour laid over the red must still push a
    // pixel out of it.
    const auto isRed = [](QColor c) { return c.red() > 240 && c.green() < 15 && c.blue() < 15; };
    // Grabs the window, not the card, so that a cut corner shows what lies behind it. Each call
    // renders afresh and sees children added since. The offset is the card's position, and widget
    // positions match image pixels at a device pixel ratio of 1.
    const auto cardPixel = [&](QPoint at) { return window.grab().toImage().pixelColor(at + QPoint(10, 10)); };
    EXPECT_TRUE(isRed(cardPixel(QPoint(60, 40)))) << "the child fills the card";
    // Outside the curve at each corner the child is cut away.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 79), QPoint(119, 79)}) {
        // The card is 120 by 80, so its last column is 119 and its last row 79.
        EXPECT_FALSE(isRed(cardPixel(corner))) << corner.x() << "," << corner.y();
    }
    // On each edge the border is drawn over the child.
    for (const QPoint& edge : {QPoint(60, 0), QPoint(60, 79), QPoint(0, 40), QPoint(119, 40)}) {
        EXPECT_FALSE(isRed(cardPixel(edge))) << edge.x() << "," << edge.y();
    }
    // A child added later stays under the border too.
    auto* later = new QWidget(card);
    later->setAutoFillBackground(true);
    later->setPalette(palette);
    // This child is not in the layout, so it is sized by hand to cover the whole card, border
    // included. New children are stacked above their older siblings, which is why the border has
    // to stay on top of late arrivals too.
    later->setGeometry(card->rect());
    // A child added to a parent that is already visible stays hidden until it is shown.
    later->show();
    EXPECT_FALSE(isRed(cardPixel(QPoint(60, 0))));
    // The corner is checked again because the cut must apply to the new child as well.
    EXPECT_FALSE(isRed(cardPixel(QPoint(0, 0))));
}
