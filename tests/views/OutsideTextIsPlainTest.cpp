// Names that come from outside (model titles, authors, links, folder and file
// names, image captions, paths) are shown as written in every view, never
// read as markup: a title "<b>x</b><font size=7>y</font>" shows its tags.

#include "views/ViewFixtures.h"
#include "views/thumbnails/ThumbnailLoader.h"
#include "views/details/ArchiveContentsView.h"
#include "views/details/DetailsActionRecorder.h"
#include "views/details/DetailsPanelView.h"
#include "views/details/RelatedFilesView.h"
#include "views/import/ArchiveImportOptionsView.h"
#include "views/sidebar/SidebarView.h"
#include "views/style/ElidedLabel.h"
#include "views/style/PathLabel.h"
#include "views/style/WrappedTextLabel.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// A title, author or caption that would be drawn bold and huge as markup.
const QString markup = QStringLiteral("<b>x</b><font size=7>y</font>");
// The same for a folder or file name, which holds no slash.
const QString markupName = QStringLiteral("<b>x<font size=7>y");
// What either reads as when taken for markup.
const QString readAsMarkup = QStringLiteral("xy");

// Gives the text left once the tags are taken as formatting: both "<b>x</b><font size=7>y</font>"
// and the unclosed folder name become "xy".
QString asMarkup(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// What a hover help shows: Qt takes a help text for markup when it looks like it.
QString shownToolTip(const QString& tip)
{
    return Qt::mightBeRichText(tip) ? asMarkup(tip) : tip;
}

// Follows QLabel's own choice: rich text is parsed, automatic format is parsed only when Qt takes
// the text for markup, and in the other formats the text counts as written.
QString shownLabel(const QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? asMarkup(label->text()) : label->text();
}

// Every text `root` shows: its labels, the lines drawn by the shared label
// classes (always as written), hover helps, and the rows of its lists.
QStringList shownTexts(QWidget* root)
{
    QStringList texts;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren leaves out the root itself, which matters for the library path case, where the
    // view is a single label.
    widgets.prepend(root);
    for (QWidget* widget : std::as_const(widgets)) {
        // Help texts are collected from hidden widgets too, since nothing here filters by
        // visibility.
        if (!widget->toolTip().isEmpty()) {
            texts << shownToolTip(widget->toolTip());
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << shownLabel(label);
        } else if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
            texts << elided->text();
        } else if (auto* wrapped = qobject_cast<WrappedTextLabel*>(widget)) {
            texts << wrapped->text();
        } else if (auto* path = qobject_cast<PathLabel*>(widget)) {
            texts << path->text();
        } else if (auto* list = qobject_cast<QAbstractItemView*>(widget); list && list->model()) {
            // Reads the first column of the top-level rows; rows nested below them are not
            // visited.
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                texts << index.data(Qt::DisplayRole).toString();
                // A row without a help text adds an empty string, which is removed at the end.
                texts << shownToolTip(index.data(Qt::ToolTipRole).toString());
            }
        }
    }
    texts.removeAll(QString());
    return texts;
}

// An STL entry with both capabilities on, of which only the path varies. The id is fixed, so two
// of these in one sheet would share it.
ArchiveEntryItem archiveEntry(const QString& path)
{
    ArchiveEntryItem entry;
    entry.id = QStringLiteral("e1");
    entry.modelId = QStringLiteral("m");
    entry.entryPath = path;
    entry.fileType = QStringLiteral("STL");
    entry.canPreview = true;
    entry.canSendToSlicer = true;
    entry.fileSizeBytes = 2048;
    return entry;
}

// Keeps the building step as a function, so that each view is made only when its turn comes, over
// a fresh state.
struct Case {
    const char* view;
    // Builds the view over `state`, showing outside names made of markup.
    std::function<std::unique_ptr<QWidget>(AppState& state)> make;
};

} // namespace

// One model carries the markup in its title, author, links, file name, folder and caption, and
// each case puts such names into a different view. The loop shows each view, collects its texts
// and makes two checks: the tags appear somewhere, and no text reads as if they had been parsed.
TEST(OutsideText, EveryViewShowsNamesAsWritten)
{
    // The folder uses markupName because the slash in "</b>" would split markup into two folders.
    ModelItem model = test::makeModel(QStringLiteral("m"), markup, QStringLiteral("Parts/") + markupName);
    model.author = markup;
    model.authorUrl = QStringLiteral("https://example.com/") + markup;
    model.source = QStringLiteral("Printables");
    model.sourceUrl = QStringLiteral("https://example.com/model/") + markup;
    model.fileName = markupName + QStringLiteral(".stl");
    // The name appears both as a folder and as a file here: "Parts/<b>x<font size=7>y/<b>x<font
    // size=7>y.stl".
    model.relativePath = QStringLiteral("Parts/") + markupName + QStringLiteral("/") + model.fileName;
    model.fileType = QStringLiteral("STL");
    model.thumbnailImageBase64 = test::imageBase64(Qt::red, 80, 60);
    // A second image next to the thumbnail, there to bring a caption into the details column.
    ModelImageItem image;
    image.id = QStringLiteral("i2");
    image.imageBase64 = test::imageBase64(Qt::green, 80, 60);
    image.caption = markup;
    model.extraImages = {image};

    // Declared outside the loop because the actions given to the views point to it. What it
    // records is not checked.
    test::DetailsActionRecorder recorder;
    const Case cases[] = {
        {"details column",
         [&](AppState& state) -> std::unique_ptr<QWidget> {
             state.setModelImagesLoader(nullptr);
             auto panel = std::make_unique<DetailsPanelView>(state, recorder.actions());
             panel->resize(DetailsPanelView::columnWidth, 900);
             // The panel already exists at this point, so the model has to reach it through
             // changes of the state, not through its constructor.
             state.setModels({model});
             state.selectModel(model);
             QCoreApplication::processEvents();
             // Lets thumbnail work finish before the panel is handed over, so the texts are not
             // read halfway through loading.
             panel->thumbnails().waitUntilIdle();
             return panel;
         }},
        {"sidebar folders",
         [&](AppState& state) -> std::unique_ptr<QWidget> {
             // The outside name is the last part of a nested folder path, under a parent with an
             // ordinary name.
             state.setFolders(state.foldersWithFavourites({
                 test::makeFolder(QString(), LibraryFolder::Kind::all, 0, 1),
                 test::makeFolder(QStringLiteral("Parts"), LibraryFolder::Kind::folder, 0, 1),
                 test::makeFolder(QStringLiteral("Parts/") + markupName, LibraryFolder::Kind::folder, 1, 1),
             }));
             auto sidebar = std::make_unique<SidebarView>(state, BrowserActions{});
             sidebar->resize(286, 700);
             return sidebar;
         }},
        {"archive contents sheet",
         [&](AppState& state) -> std::unique_ptr<QWidget> {
             ArchiveContentsSheet sheet;
             sheet.model = model;
             sheet.model.isPackage = true;
             // The name sits inside an entry path, "Parts/<b>x<font size=7>y.stl", so it is
             // covered whether the view shows the whole path or just the file name.
             sheet.entries = {archiveEntry(QStringLiteral("Parts/") + markupName + QStringLiteral(".stl"))};
             return std::make_unique<ArchiveContentsView>(state, sheet, recorder.actions());
         }},
        {"related files sheet",
         [&](AppState& state) -> std::unique_ptr<QWidget> {
             RelatedFileItem file;
             file.id = QStringLiteral("guide");
             file.modelId = QStringLiteral("m");
             file.kind = QStringLiteral("document");
             file.fileType = QStringLiteral("PDF");
             // The display name is set first because the relative path below is built from it.
             file.displayName = markupName + QStringLiteral(".pdf");
             file.relativePath = QStringLiteral("extras/") + file.displayName;
             file.containerPath = QStringLiteral("/library/m");
             RelatedFilesSheet sheet;
             sheet.model = model;
             sheet.files = {file};
             return std::make_unique<RelatedFilesView>(state, sheet, recorder.actions());
         }},
        {"Import Archive window",
         [&](AppState&) -> std::unique_ptr<QWidget> {
             // Both the archive's own name and the entry in it carry markup. The two callbacks are
             // empty, as the test only looks at the window.
             auto view = std::make_unique<ArchiveImportOptionsView>(
                 ArchiveImportPreview{QUuid::createUuid(), QStringLiteral("/in/") + markupName + QStringLiteral(".zip"),
                                      {archiveEntry(markupName + QStringLiteral(".stl"))}},
                 2, ManualArchiveImportOptions{}, [] {}, [](const ArchiveImportOptionsResult&) {});
             view->resize(900, 520);
             return view;
         }},
        {"library path",
         [&](AppState&) -> std::unique_ptr<QWidget> {
             // The label is returned as the view itself, with the name as a folder in the middle
             // of the path.
             auto label = std::make_unique<PathLabel>();
             label->setText(QStringLiteral("/home/me/") + markupName + QStringLiteral("/Library"));
             label->resize(300, 60);
             return label;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        AppState state;
        state.setIsOnboardingVisible(false);
        // Declared after the state, so it is destroyed first; views made over the state must not
        // outlive it.
        std::unique_ptr<QWidget> view = c.make(state);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
        const QStringList texts = shownTexts(view.get());
        // Without this check a view that shows no names would pass. "<b>x" begins both markup
        // strings, and the line break used for joining keeps a match from spanning two texts.
        EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("<b>x"))) << "the name is shown";
        for (const QString& text : texts) {
            // As written, tags stand between x and y, so "xy" can only appear once they have been
            // parsed away. This also catches it inside a longer text such as "xy.stl".
            EXPECT_FALSE(text.contains(readAsMarkup)) << "read as markup: " << text.toStdString();
        }
    }
}
