// The archive contents and related files sheets: what they list, which
// buttons they enable for the highlighted row, what the buttons call, and the
// related files' picture box.

#include "views/ViewFixtures.h"
#include "views/details/DetailsActionRecorder.h"

#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"
#include "views/details/ArchiveContentsView.h"
#include "views/details/RelatedFilePictureView.h"
#include "views/details/RelatedFilesView.h"
#include "views/details/SheetRowDelegate.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using test::DetailsActionRecorder;

namespace {

// A missing size means it is not known, which is not the same as 0: the tests below have an empty
// file of size 0 and one without a size, which the list shows as "-". The model id matches the one
// archiveSheet sets.
ArchiveEntryItem entry(const QString& id, const QString& path, const QString& type, bool canPreview, bool canSend,
                       std::optional<qint64> size = std::nullopt)
{
    ArchiveEntryItem item;
    item.id = id;
    item.modelId = QStringLiteral("kit");
    item.entryPath = path;
    item.fileType = type;
    item.canPreview = canPreview;
    item.canSendToSlicer = canSend;
    item.fileSizeBytes = size;
    return item;
}

ArchiveContentsSheet archiveSheet(QList<ArchiveEntryItem> entries)
{
    ArchiveContentsSheet sheet;
    sheet.model = test::makeModel(QStringLiteral("kit"), QStringLiteral("Desk organiser kit"));
    sheet.model.fileType = QStringLiteral("zip");
    sheet.model.isPackage = true;
    sheet.entries = std::move(entries);
    return sheet;
}

// Shows either sheet on its own state and recorder. `View` has to offer list() and to name its
// buttons and labels as child objects, since the helpers look them up by object name. Sheet is a
// parameter of the constructor alone, so the one fixture fits both sheet types.
template <typename View>
struct ArchiveSheetFixture {
    template <typename Sheet>
    explicit ArchiveSheetFixture(const Sheet& sheet)
    {
        // The sheet goes to the view but not into the state. A test about clearing the state's
        // sheet on dismissal has to set it there itself.
        state.setIsOnboardingVisible(false);
        view = std::make_unique<View>(state, sheet, recorder.actions());
        view->show();
        // Mouse clicks and row positions need a window that is up and laid out, so the constructor
        // waits for it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Gives null when there is no such button. The word `template` is needed because the type of
    // `view` depends on View.
    QPushButton* button(const char* name) const { return view->template findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString labelText(const char* name) const
    {
        auto* label = view->template findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    void click(const char* name)
    {
        QPushButton* target = button(name);
        // Ends this helper and not the test that called it: the failure is recorded, and the test
        // goes on with its next line.
        ASSERT_NE(target, nullptr) << name;
        // A real mouse click, so a disabled button stays silent here as it would for a user.
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QCoreApplication::processEvents();
    }
    void clickRow(int row)
    {
        QListView* list = view->list();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // visualRect is in the coordinates of the viewport, so the click goes there and not to the
        // list itself. The row has to be in view for its middle to be hit.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QCoreApplication::processEvents();
    }
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int row = 0; row < view->list()->model()->rowCount(); ++row) {
            texts.append(view->list()->model()->index(row, 0).data().toString());
        }
        return texts;
    }
    QModelIndex highlightedRow() const
    {
        const QModelIndexList rows = view->list()->selectionModel()->selectedRows();
        // With no row or several highlighted the index is invalid and its row() is -1, so a check
        // for row 0 also proves that exactly one row is highlighted.
        return rows.size() == 1 ? rows.first() : QModelIndex();
    }

    // The order matters: members are destroyed from the last to the first, so the view goes before
    // the state and the recorder it was built on.
    AppState state;
    DetailsActionRecorder recorder;
    std::unique_ptr<View> view;
};

using ArchiveFixture = ArchiveSheetFixture<ArchiveContentsView>;
using RelatedFixture = ArchiveSheetFixture<RelatedFilesView>;

TEST(ArchiveContentsView, ListsEntriesAndEnablesButtonsForTheHighlightedOne)
{
    // The three entries cover a size of 0, a known size and none at all, types in both cases, and
    // one entry that can be previewed and sent between two that cannot.
    const ArchiveContentsSheet sheet = archiveSheet({
        entry(QStringLiteral("e1"), QStringLiteral("readme.TXT"), QStringLiteral("TXT"), false, false, 0),
        entry(QStringLiteral("e2"), QStringLiteral("parts/base.stl"), QStringLiteral("stl"), true, true, 1'500'000),
        entry(QStringLiteral("e3"), QStringLiteral("photos/Print.JPG"), QStringLiteral("JPG"), false, false),
    });
    ArchiveFixture f(sheet);
    EXPECT_EQ(f.view->size(), QSize(680, 520));
    // The paths appear in the order given and with their case untouched; sorting would put
    // parts/base.stl before readme.TXT.
    EXPECT_EQ(f.rowTexts(), (QStringList{"readme.TXT", "parts/base.stl", "photos/Print.JPG"}));
    EXPECT_EQ(f.labelText("fileCount"), QStringLiteral("3 files"));
    const QAbstractItemModel* rows = f.view->list()->model();
    EXPECT_EQ(rows->index(0, 0).data(SheetRowDelegate::symbolRole).toString(), QStringLiteral("doc.text"));
    EXPECT_EQ(rows->index(1, 0).data(SheetRowDelegate::symbolRole).toString(), QStringLiteral("cube"));
    EXPECT_EQ(rows->index(2, 0).data(SheetRowDelegate::symbolRole).toString(), QStringLiteral("photo"));
    // The detail parts are the type and the size, with "-" standing in for a size that is not
    // known.
    EXPECT_EQ(rows->index(2, 0).data(SheetRowDelegate::detailPartsRole).toStringList(), (QStringList{"JPG", "-"}));

    // The first row starts highlighted, with Open only.
    EXPECT_EQ(f.highlightedRow().row(), 0);
    EXPECT_EQ(f.view->selectedEntryID(), QStringLiteral("e1"));
    EXPECT_TRUE(f.button("openButton")->isEnabled());
    EXPECT_FALSE(f.button("sendButton")->isEnabled());
    EXPECT_FALSE(f.button("previewButton")->isEnabled());
    // Saved with the first row still highlighted, before the clicks below change the buttons.
    test::grabWidgetToPng(f.view.get(), QStringLiteral("archive-contents-sheet"));

    f.clickRow(1);
    EXPECT_EQ(f.view->selectedEntryID(), QStringLiteral("e2"));
    EXPECT_TRUE(f.button("sendButton")->isEnabled());
    EXPECT_TRUE(f.button("previewButton")->isEnabled());

    // The entry before had both buttons on, so this shows that moving the highlight turns them off
    // again.
    f.clickRow(2);
    EXPECT_FALSE(f.button("sendButton")->isEnabled());
    EXPECT_FALSE(f.button("previewButton")->isEnabled());
}

TEST(ArchiveContentsView, OpenStaysSendAndPreviewDismiss)
{
    // The first entry allows sending and previewing and the second neither, while both can be
    // opened.
    const ArchiveContentsSheet sheet = archiveSheet({
        entry(QStringLiteral("e1"), QStringLiteral("a.stl"), QStringLiteral("stl"), true, true),
        entry(QStringLiteral("e2"), QStringLiteral("b.pdf"), QStringLiteral("pdf"), false, false),
    });
    {
        ArchiveFixture f(sheet);
        // Puts the shown sheet into the state, so that the checks below can tell whether the view
        // cleared it.
        f.state.setArchiveContentsSheet(sheet);
        QSignalSpy dismissed(f.view.get(), &ArchiveContentsView::dismissed);
        f.click("openButton");
        f.clickRow(1);
        f.click("openButton");
        EXPECT_EQ(f.recorder.calls, (QStringList{"openArchiveEntry e1", "openArchiveEntry e2"}));
        EXPECT_EQ(dismissed.count(), 0);
        EXPECT_TRUE(f.state.archiveContentsSheet().has_value());
        // Back to a.stl, since Send is off for b.pdf and a click on it would do nothing.
        f.clickRow(0);
        f.click("sendButton");
        EXPECT_EQ(f.recorder.calls.last(), QStringLiteral("sendArchiveEntryToSlicer e1"));
        EXPECT_EQ(dismissed.count(), 1);
        EXPECT_FALSE(f.state.archiveContentsSheet().has_value());
    }
    {
        ArchiveFixture f(sheet);
        f.state.setArchiveContentsSheet(sheet);
        // No row is clicked first: the view opens with e1 highlighted, and that entry can be
        // previewed.
        f.click("previewButton");
        EXPECT_EQ(f.recorder.calls, (QStringList{"previewArchiveSheetEntry e1"}));
        EXPECT_FALSE(f.state.archiveContentsSheet().has_value());
    }
    {
        // Closing clears only the sheet this view shows, not a newer one.
        ArchiveFixture f(sheet);
        // The model and the entries are the same as in the shown sheet, so comparing those would
        // not tell the two apart. The newer sheet has to survive the close all the same.
        const ArchiveContentsSheet newer = archiveSheet(sheet.entries);
        f.state.setArchiveContentsSheet(newer);
        f.click("closeButton");
        EXPECT_EQ(f.state.archiveContentsSheet(), newer);
        // Closing calls none of the actions; it is a matter between the view and the state.
        EXPECT_TRUE(f.recorder.calls.isEmpty());
    }
}

TEST(ArchiveContentsView, EmptyArchiveOffersOnlyClose)
{
    ArchiveFixture f(archiveSheet({}));
    EXPECT_EQ(f.labelText("fileCount"), QStringLiteral("0 files"));
    // Without rows there is nothing to highlight, so the selected entry is empty and the three
    // buttons that act on an entry have to stay off.
    EXPECT_EQ(f.view->selectedEntry(), std::nullopt);
    EXPECT_TRUE(f.button("closeButton")->isEnabled());
    for (const char* name : {"openButton", "sendButton", "previewButton"}) {
        EXPECT_FALSE(f.button(name)->isEnabled()) << name;
    }
}

// Files the listing could not take are counted with why, beside the files it
// lists, and the buttons keep their room.
TEST(ArchiveContentsView, SaysHowManyFilesAreNotListedAndWhy)
{
    ArchiveContentsSheet sheet = archiveSheet({
        entry(QStringLiteral("e1"), QStringLiteral("parts/base.stl"), QStringLiteral("STL"), true, true, 1'500'000),
        entry(QStringLiteral("e2"), QStringLiteral("readme.txt"), QStringLiteral("TXT"), true, false, 12),
    });
    // Each item is a count and its reason. These files have no entry in the sheet, so the text is
    // all the user learns of them.
    sheet.unlistedFiles = {{1, QStringLiteral("name could not be read")}, {2, QStringLiteral("path leads outside the archive")}};
    ArchiveFixture f(sheet);
    // The leading 2 counts the listed files alone. The unlisted ones keep a count for each reason,
    // 1 and 2, and are not added up to 3.
    EXPECT_EQ(f.labelText("fileCount"), QStringLiteral("2 files \u00b7 1 not listed: name could not be read \u00b7 2 not "
                                                      "listed: path leads outside the archive"));
    for (const char* name : {"closeButton", "openButton", "sendButton", "previewButton"}) {
        QPushButton* button = f.button(name);
        // The long text shares the sheet with the buttons. A button narrower than its size hint
        // would have given up room to it and could cut off its caption.
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
    }
}

// The name and path are built from the id and the type: "guide" and "PDF" give guide.pdf and
// extras/guide.pdf. The list shows the path and the label beside it the name, so the tests below
// rely on this form.
RelatedFileItem relatedFile(const QString& id, const QString& kind, const QString& type,
                            std::optional<qint64> size = std::nullopt)
{
    RelatedFileItem file;
    file.id = id;
    file.modelId = QStringLiteral("m");
    file.kind = kind;
    file.fileType = type;
    file.displayName = id + QLatin1Char('.') + type.toLower();
    file.relativePath = QStringLiteral("extras/") + file.displayName;
    file.containerPath = QStringLiteral("/library/m");
    file.fileSizeBytes = size;
    return file;
}

RelatedFilesSheet relatedSheet()
{
    RelatedFilesSheet sheet;
    sheet.model = test::makeModel(QStringLiteral("m"), QStringLiteral("Cable clip"));
    // The kinds and types differ in case on purpose: photo2 is an "Image" with a capital and has
    // to be found with photo1. The order counts as well, since the tests click rows by number:
    // guide is 0 and notes is 3.
    sheet.files = {relatedFile(QStringLiteral("guide"), QStringLiteral("document"), QStringLiteral("PDF"), 2'400'000),
                   relatedFile(QStringLiteral("photo1"), QStringLiteral("image"), QStringLiteral("PNG"), 52'000),
                   relatedFile(QStringLiteral("photo2"), QStringLiteral("Image"), QStringLiteral("jpg")),
                   relatedFile(QStringLiteral("notes"), QStringLiteral("other"), QStringLiteral("txt"))};
    return sheet;
}

// Gives the path of a real PNG in the test folder for the recorder to hand out as a finished copy.
// The callers use different names, so one test's picture does not replace another's.
QString writePicture(const QString& name, const QColor& colour)
{
    const QString path = QDir(test::testTempFolder()).filePath(name);
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(colour);
    EXPECT_TRUE(picture.save(path, "PNG"));
    return path;
}

TEST(RelatedFilesView, OpensOnTheFirstFileWithoutCopyingADocument)
{
    RelatedFixture f(relatedSheet());
    EXPECT_EQ(f.view->size(), QSize(820, 560));
    EXPECT_EQ(f.labelText("relatedFilesTitle"), QStringLiteral("Cable clip - Related files"));
    EXPECT_EQ(f.view->filterPicker()->currentText(), QStringLiteral("All files"));
    EXPECT_EQ(f.rowTexts().size(), 4);
    EXPECT_EQ(f.labelText("fileCount"), QStringLiteral("4 files"));
    EXPECT_EQ(f.highlightedRow().row(), 0);
    EXPECT_EQ(f.labelText("selectedFileName"), QStringLiteral("guide.pdf"));
    // The kind is shown as its filter title, the size in decimal units (2,400,000 bytes are 2.4
    // MB), and the path on a line of its own.
    EXPECT_EQ(f.labelText("selectedFileDetails"), QStringLiteral("Documents | PDF | 2.4 MB\nextras/guide.pdf"));
    EXPECT_EQ(f.view->pictureBox()->placeholderSymbol(), QStringLiteral("doc.richtext"));
    // Gives a queued copy the chance to start, so the empty list of calls below means that none
    // was asked for.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.recorder.calls.isEmpty());
    EXPECT_TRUE(f.button("openButton")->isEnabled());
}

TEST(RelatedFilesView, ImagesFilterShowsTheCopiedPicture)
{
    RelatedFixture f(relatedSheet());
    // Has to be in place before the filter changes, because choosing Images selects photo1 and
    // that asks for its copy.
    f.recorder.materializedFiles.insert(QStringLiteral("photo1"),
                                        writePicture(QStringLiteral("p1.png"), Qt::magenta));
    f.view->filterPicker()->setCurrentText(QStringLiteral("Images"));
    EXPECT_EQ(f.rowTexts(), (QStringList{"extras/photo1.png", "extras/photo2.jpg"}));
    EXPECT_EQ(f.labelText("fileCount"), QStringLiteral("2 files"));
    // The guide was selected before and is hidden by the filter, so the selection moves to the
    // first row still listed.
    EXPECT_EQ(f.view->selectedFileID(), QStringLiteral("photo1"));
    // One copy for the selected file; photo2 is listed too but is not fetched ahead of time.
    EXPECT_EQ(f.recorder.calls, (QStringList{"materializeRelatedFile photo1"}));
    QTRY_VERIFY_WITH_TIMEOUT(f.view->pictureBox()->isShowingPicture(), 5000);
    test::grabWidgetToPng(f.view.get(), QStringLiteral("related-files-sheet"));

    // A copy that fails keeps the photo symbol and reports nothing.
    f.clickRow(1);
    EXPECT_EQ(f.view->selectedFileID(), QStringLiteral("photo2"));
    // The recorder holds no path for photo2, which is what makes this copy fail. Waiting for the
    // second call makes sure it was asked for before the box is looked at.
    QTRY_COMPARE_WITH_TIMEOUT(f.recorder.calls.size(), 2, 5000);
    QCoreApplication::processEvents();
    // The picture of photo1 must be gone as well; left in the box it would appear to belong to
    // photo2.
    EXPECT_FALSE(f.view->pictureBox()->isShowingPicture());
    EXPECT_EQ(f.view->pictureBox()->placeholderSymbol(), QStringLiteral("photo"));
    // The failure stays out of the status text, since the user only selected a row and asked for
    // nothing else.
    EXPECT_EQ(f.state.statusText(), QString());

    // A copy whose contents are no picture keeps the symbol too.
    const QString notPicture = QDir(test::testTempFolder()).filePath(QStringLiteral("fake.png"));
    test::writeFile(notPicture, "plain text");
    // From here the copy of photo2 succeeds, but the file behind it holds plain text under a .png
    // name.
    f.recorder.materializedFiles.insert(QStringLiteral("photo2"), notPicture);
    // photo2 is already selected, so the selection moves away and back to have its copy asked for
    // again.
    f.clickRow(0);
    f.clickRow(1);
    QSignalSpy loaded(f.view->pictureBox(), &RelatedFilePictureView::pictureLoaded);
    // A load of photo1, selected a moment before, could raise the signal too, so the path is
    // checked to be sure the box has reached the text file.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0 && f.view->pictureBox()->picturePath() == notPicture, 5000);
    EXPECT_FALSE(f.view->pictureBox()->isShowingPicture());
}

TEST(RelatedFilesView, FilterWithoutFilesAndKindsOutsideTheThree)
{
    RelatedFilesSheet sheet = relatedSheet();
    sheet.files.append(relatedFile(QStringLiteral("clip"), QStringLiteral("video"), QStringLiteral("mp4")));
    // Takes out notes, the one file of kind "other", so the filter chosen below has nothing left
    // to list.
    sheet.files.removeIf([](const RelatedFileItem& file) { return file.kind == QLatin1String("other"); });
    RelatedFixture f(sheet);
    // The video is titled as another file but listed only under all files.
    EXPECT_TRUE(f.rowTexts().contains(QStringLiteral("extras/clip.mp4")));
    // The filter goes by the kind itself, so the video stays out although its title is the same as
    // for other files.
    f.view->setSelectedFilter(QStringLiteral("Other files"));
    EXPECT_TRUE(f.rowTexts().isEmpty());
    EXPECT_EQ(f.labelText("fileCount"), QStringLiteral("0 files"));
    EXPECT_EQ(f.labelText("selectedFileName"), QString());
    EXPECT_EQ(f.labelText("selectedFileDetails"), QString());
    // With no file to take a symbol from, the box shows the plain document.
    EXPECT_EQ(f.view->pictureBox()->placeholderSymbol(), QStringLiteral("doc"));
    EXPECT_FALSE(f.button("openButton")->isEnabled());
}

TEST(RelatedFilesView, LateCopyOfAFileNoLongerSelectedIsNotShown)
{
    RelatedFixture f(relatedSheet());
    f.recorder.materializedFiles.insert(QStringLiteral("photo1"),
                                        writePicture(QStringLiteral("late.png"), Qt::green));
    // Makes the recorder keep a copy pending, so the selection can change while it is under way.
    f.recorder.holdCopies = true;
    f.clickRow(1);
    // The copy must have begun before the selection moves on, or there would be no late result to
    // turn away.
    QTRY_COMPARE_WITH_TIMEOUT(f.recorder.pendingCopies, 1, 5000);
    // The guide is a document and starts no copy of its own, so the pending one is still that of
    // photo1.
    f.clickRow(0);
    f.recorder.holdCopies = false;
    QTRY_COMPARE_WITH_TIMEOUT(f.recorder.pendingCopies, 0, 5000);
    // Lets the finished copy reach the view. Without this the checks below could pass just because
    // the result had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view->selectedFileID(), QStringLiteral("guide"));
    // The path was handed back for a file no longer selected, so the view must not keep it, let
    // alone show it.
    EXPECT_EQ(f.view->previewPath(), std::nullopt);
    EXPECT_FALSE(f.view->pictureBox()->isShowingPicture());
}

TEST(RelatedFilesView, OpenCallsTheActionAndDismisses)
{
    const RelatedFilesSheet sheet = relatedSheet();
    RelatedFixture f(sheet);
    f.state.setRelatedFilesSheet(sheet);
    QSignalSpy dismissed(f.view.get(), &RelatedFilesView::dismissed);
    f.clickRow(3);
    f.click("openButton");
    // The full list of calls: neither the guide nor notes was copied on being selected, since
    // neither is an image.
    EXPECT_EQ(f.recorder.calls, (QStringList{"openRelatedFile notes"}));
    // Opening closes this sheet, unlike the archive sheet, which stays up after Open.
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(f.state.relatedFilesSheet().has_value());
}

} // namespace
