// The metadata editor saving through the controller and the real Core helper:
// edited texts reach the library, and the image list (files added, one moved
// to the front) replaces the model's thumbnail and gallery in its order.

#include "views/editors/MetadataEditorPanelView.h"

#include "views/editors/BatchMetadataPanelView.h"

#include "app/state/AppState.h"
#include "platform/AcceptedWork.h"
#include "platform/Sqlite.h"
#include "platform/UserDialogs.h"
#include "services/library/LocalLibraryReader.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"
#include "views/editors/MetadataImageSection.h"
#include "views/editors/MetadataImageTile.h"
#include "views/editors/MetadataTextField.h"
#include "views/editors/richtext/EditorPage.h"
#include "views/editors/richtext/TiptapMetadataEditorController.h"
#include "views/editors/richtext/TiptapMetadataEditorView.h"

#include "app/state/SessionFixtures.h"
#include "views/ViewFixtures.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace brimwell;
using brimwell::test::waitForTask;

namespace {

class PictureFiles final : public UserDialogs {
public:
    explicit PictureFiles(QStringList files)
        : m_files(std::move(files))
    {
        UserDialogs::setCurrent(this);
    }
    ~PictureFiles() override { UserDialogs::setCurrent(nullptr); }
    QStringList runOpenPanel(const OpenPanelRequest&) override { return m_files; }
    int runAlert(const AlertRequest&) override { return 0; }

private:
    QStringList m_files;
};

// A library of one model, Parts/Gear.stl, that the next session scans on
// start; gives its folder.
QString writeGearLibrary()
{
    const QString library = test::makeDirectory(QStringLiteral("Library"));
    test::writeFile(library + QStringLiteral("/Parts/Gear.stl"), test::stlModel("gear"));
    test::writeSessionSettings({{QStringLiteral("libraryFolderPath"), library}, {QStringLiteral("scanOnStartup"), true}});
    return library;
}

// Stores the model's description as a page gives it, past the editor.
void storeDescription(const LocalLibraryReader& reader, const QString& description)
{
    SqliteDatabase db = SqliteDatabase::openReadWrite(reader.databaseFilePath(), false);
    db.setBusyTimeout(10000);
    SqliteStatement update = db.prepare("UPDATE Models SET Description = ?;");
    update.bind(1, description);
    update.run();
}

// Whether the editor's page came up and shows `text` of its description.
bool pageShows(views::TiptapMetadataEditorController& controller, const QString& text)
{
    return QTest::qWaitFor([&] { return controller.isReady(); }, 30000)
        && QTest::qWaitFor(
               [&] {
                   const std::optional<QVariant> shown = waitForTask(controller.evaluate(views::getHtmlScript()));
                   return shown && shown->toString().contains(text);
               },
               10000);
}

} // namespace

TEST(MetadataEditorSave, SavesTextsAndImagesThroughTheHelper)
{
    const QString library = writeGearLibrary();
    AppState state;
    state.localConnectorOptions.port = 0;
    waitForTask(state.startLibrarySession());
    ASSERT_EQ(state.models().size(), 1);
    const ModelItem model = state.models().first();

    const QString red = test::imageBase64(Qt::red);
    const QString blue = test::imageBase64(Qt::blue);
    test::writeFile(test::testTempFolder() + QStringLiteral("/red.png"), QByteArray::fromBase64(red.toLatin1()));
    test::writeFile(test::testTempFolder() + QStringLiteral("/blue.png"), QByteArray::fromBase64(blue.toLatin1()));
    PictureFiles files({test::testTempFolder() + QStringLiteral("/red.png"), test::testTempFolder() + QStringLiteral("/blue.png")});

    // Opened as the app opens it: the controller loads the model's images too,
    // and stores an image list only once it has them.
    state.editMetadata(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.metadataEditor() && state.metadataEditor()->images; }, 10000));
    MetadataEditorPanelView panel(state, *state.metadataEditor());
    panel.resize(1150, 780);
    panel.show();
    MetadataImageSection& images = *panel.imageSection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !images.isLoadingImages(); }, 10000));
    const qsizetype before = images.imageBase64s().size();
    images.addButton()->click();
    ASSERT_EQ(images.imageBase64s().size(), before + 2);
    // The blue picture goes to the front: it becomes the thumbnail.
    images.tiles().last()->moveLeftButton()->click();
    while (images.imageBase64s().indexOf(blue) > 0) {
        images.tiles().at(images.imageBase64s().indexOf(blue))->moveLeftButton()->click();
    }
    ASSERT_EQ(images.imageBase64s().first(), blue);
    const QStringList saved = images.imageBase64s();
    const bool thumbnailFirst = images.savesFirstImageAsStoredThumbnail();

    panel.field(QStringLiteral("Title"))->setText(QStringLiteral("  Gear wheel "));
    panel.field(QStringLiteral("Tags"))->setText(QStringLiteral("gear, spur"));
    const std::optional<MetadataEditorValues> values = waitForTask(panel.save());
    ASSERT_TRUE(values.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.metadataEditor().has_value() && !state.isLoadingLibrary(); }, 30000))
        << state.statusText().toStdString();

    ASSERT_EQ(state.models().size(), 1);
    const ModelItem reloaded = withThumbnailRead(state.models().first());
    EXPECT_EQ(reloaded.title, QStringLiteral("Gear wheel"));
    EXPECT_EQ(reloaded.tags, (QStringList{QStringLiteral("gear"), QStringLiteral("spur")}));

    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library);
    QStringList gallery;
    for (const ModelImageItem& image : waitForTask(reader.loadImages(model.id))) {
        gallery << image.imageBase64;
    }
    if (thumbnailFirst) {
        EXPECT_EQ(reloaded.storedThumbnailImageBase64, saved.first());
        EXPECT_EQ(gallery, saved.mid(1));
    } else {
        EXPECT_FALSE(reloaded.storedThumbnailImageBase64.has_value() && !reloaded.storedThumbnailImageBase64->isEmpty());
        EXPECT_EQ(gallery, saved);
    }
}

TEST(MetadataEditorSave, KeepsTheStoredThumbnailTheLibraryLoadLeftUnread)
{
    const QString library = writeGearLibrary();
    AppState state;
    state.localConnectorOptions.port = 0;
    waitForTask(state.startLibrarySession());
    ASSERT_EQ(state.models().size(), 1);
    const QString stored = test::imageBase64(Qt::green);
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library);
    {
        SqliteDatabase db = SqliteDatabase::openReadWrite(reader.databaseFilePath(), false);
        // The session reads stored thumbnails on other threads as it shows them.
        db.setBusyTimeout(10000);
        db.exec(QStringLiteral("UPDATE Models SET ThumbnailImageBase64 = '%1';").arg(stored).toStdString());
    }
    waitForTask(state.loadLibrarySnapshot());
    const ModelItem model = state.models().first();
    ASSERT_TRUE(model.unreadThumbnail.has_value()) << "the load leaves the stored thumbnail in the database";

    state.editMetadata(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.metadataEditor() && state.metadataEditor()->images; }, 10000));
    EXPECT_EQ(state.metadataEditor()->images->value(0).imageBase64, stored);
    MetadataEditorPanelView panel(state, *state.metadataEditor());
    panel.resize(1150, 780);
    panel.show();
    MetadataImageSection& images = *panel.imageSection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !images.isLoadingImages(); }, 10000));
    EXPECT_EQ(images.imageBase64s().value(0), stored);
    EXPECT_TRUE(images.savesFirstImageAsStoredThumbnail());

    // Only the title changes: the stored thumbnail stays as it was.
    panel.field(QStringLiteral("Title"))->setText(QStringLiteral("Renamed gear"));
    ASSERT_TRUE(waitForTask(panel.save()).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.metadataEditor().has_value() && !state.isLoadingLibrary(); }, 30000))
        << state.statusText().toStdString();
    const std::optional<ModelItem> saved = reader.readModel(model.relativePath);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->title, QStringLiteral("Renamed gear"));
    EXPECT_EQ(saved->storedThumbnailImageBase64, stored);
    EXPECT_TRUE(waitForTask(reader.loadImages(model.id)).isEmpty()) << "nor does it move into the gallery";
}

// The reported case: a long description with a link, the page's Reload (as
// its menu offered it) and a reload by script, then Save: what is stored is
// the description as it was, not the blank of a reloaded page.
TEST(MetadataEditorSave, AReloadTriedInTheEditorLeavesTheStoredDescriptionAsItWas)
{
    const QString library = writeGearLibrary();
    AppState state;
    state.localConnectorOptions.port = 0;
    waitForTask(state.startLibrarySession());
    ASSERT_EQ(state.models().size(), 1);
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library);
    const QString description = QStringLiteral("<p>Print <a href=\"https://models.example.org/plans\">the plans</a> first.</p>") +
                                QStringLiteral("<p>Then the gears, one plate at a time, at 0.2 mm layers.</p>").repeated(80);
    storeDescription(reader, description);
    waitForTask(state.loadLibrarySnapshot());
    const ModelItem model = state.models().first();
    ASSERT_EQ(model.richDescription, description);

    state.editMetadata(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.metadataEditor() && state.metadataEditor()->images; }, 10000));
    MetadataEditorPanelView panel(state, *state.metadataEditor());
    panel.resize(1150, 780);
    panel.show();
    views::TiptapMetadataEditorController& controller = *panel.editorController();
    ASSERT_TRUE(pageShows(controller, QStringLiteral("the plans")));
    const QString shown = waitForTask(controller.getHTML());
    ASSERT_GT(shown.size(), 4000);

    QWebEnginePage* page = panel.editorView()->webView()->page();
    page->triggerAction(QWebEnginePage::Reload);
    waitForTask(controller.evaluate(QStringLiteral("location.reload(); true")));
    // A reload of the page shows a blank editor within this time.
    QTest::qWait(2000);

    ASSERT_TRUE(waitForTask(panel.save()).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.metadataEditor().has_value() && !state.isLoadingLibrary(); }, 30000))
        << state.statusText().toStdString();
    const std::optional<ModelItem> saved = reader.readModel(model.relativePath);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->richDescription.toStdString(), shown.toStdString());
}

// A description as a web page hands it over (two video players of two
// services, pictures, a table), opened in the editor and saved with nothing
// or only the title changed: the library keeps it byte for byte.
TEST(MetadataEditorSave, ADescriptionNobodyChangedInTheEditorIsStoredByteForByte)
{
    const QString description = QStringLiteral(
        "<h2>Desk organiser</h2>\n<p>Print the tray first.</p>\n"
        "<iframe width=\"560\" height=\"315\" src=\"https://www.youtube.com/embed/dQw4w9WgXcQ\" frameborder=\"0\" "
        "allowfullscreen></iframe>\n<p><img src=\"https://images.example.org/tray.jpg\" alt=\"The tray\"></p>\n"
        "<table><tbody><tr><td>Tray</td><td>0.2 mm</td></tr></tbody></table>\n"
        "<iframe src=\"https://player.vimeo.com/video/76979871\" width=\"640\" height=\"360\" allowfullscreen></iframe>\n<p>Then the lid.</p>");
    const struct {
        const char* name;
        QString title;
    } cases[] = {{"nothing changed", QString()}, {"only the title changed", QStringLiteral("Organiser")}};
    const QString library = writeGearLibrary();
    AppState state;
    state.localConnectorOptions.port = 0;
    waitForTask(state.startLibrarySession());
    ASSERT_EQ(state.models().size(), 1);
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library);
    // As a page gives it, with white space around it that the library's
    // reader leaves out of what it shows.
    const QString stored = QStringLiteral("\n") + description + QStringLiteral("\n\n");
    const auto storedDescription = [&] {
        SqliteDatabase db = SqliteDatabase::openReadOnly(reader.databaseFilePath());
        SqliteStatement select = db.prepare("SELECT Description FROM Models;");
        return select.step() ? select.columnText(0) : QString();
    };
    storeDescription(reader, stored);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waitForTask(state.loadLibrarySnapshot());
        const ModelItem model = state.models().first();
        ASSERT_EQ(model.richDescription, description);
        state.editMetadata(model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.metadataEditor() && state.metadataEditor()->images; }, 10000));
        MetadataEditorPanelView panel(state, *state.metadataEditor());
        panel.resize(1150, 780);
        panel.show();
        views::TiptapMetadataEditorController& controller = *panel.editorController();
        // The page shows the description before Save reads it.
        ASSERT_TRUE(pageShows(controller, QStringLiteral("0.2 mm")));
        if (!c.title.isEmpty()) {
            panel.field(QStringLiteral("Title"))->setText(c.title);
        }
        ASSERT_TRUE(waitForTask(panel.save()).has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.metadataEditor().has_value() && !state.isLoadingLibrary(); }, 30000))
            << state.statusText().toStdString();
        const std::optional<ModelItem> saved = reader.readModel(model.relativePath);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->richDescription.toStdString(), description.toStdString());
        EXPECT_EQ(storedDescription().toStdString(), stored.toStdString());
        if (!c.title.isEmpty()) {
            EXPECT_EQ(saved->title, c.title);
        }
    }
}

// A save counts as accepted from the moment Save is pressed, while the editor
// still reads its page: a quit then (the event loop turning for accepted work
// only, input held back) waits for it, and the edit reaches the library. The
// batch editor's Apply likewise.
TEST(MetadataEditorSave, ASaveIsAcceptedFromThePressOfItsButton)
{
    const QString library = writeGearLibrary();
    AppState state;
    state.localConnectorOptions.port = 0;
    waitForTask(state.startLibrarySession());
    ASSERT_EQ(state.models().size(), 1);
    const ModelItem model = state.models().first();
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library);

    state.editMetadata(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.metadataEditor() && state.metadataEditor()->images; }, 10000));
    {
        MetadataEditorPanelView panel(state, *state.metadataEditor());
        panel.resize(1150, 780);
        panel.show();
        // The page answers the read only on a later turn of the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.editorController()->isReady(); }, 30000));
        panel.field(QStringLiteral("Title"))->setText(QStringLiteral("Gear pressed"));
        panel.saveButton()->click();
        EXPECT_EQ(unfinishedAcceptedWork(), QStringList{QStringLiteral("metadata save model=") + model.id})
            << "not accepted while the page is read";
        // As at a quit.
        EXPECT_EQ(finishAcceptedWork(QDeadlineTimer(30000)), QStringList{});
        const std::optional<ModelItem> saved = reader.readModel(model.relativePath);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->title, QStringLiteral("Gear pressed"));
    }

    state.selectModel(state.models().first());
    state.editSelectedMetadata();
    ASSERT_TRUE(state.batchMetadataEditor().has_value()) << state.statusText().toStdString();
    BatchMetadataPanelView batch(state, *state.batchMetadataEditor());
    batch.show();
    batch.card(QStringLiteral("Set Author"))->checkBox()->click();
    batch.textField(QStringLiteral("Set Author"))->setText(QStringLiteral("Ada"));
    batch.applyButton()->click();
    EXPECT_EQ(unfinishedAcceptedWork().size(), 1);
    EXPECT_EQ(finishAcceptedWork(QDeadlineTimer(30000)), QStringList{});
    EXPECT_EQ(reader.readModel(model.relativePath)->author, QStringLiteral("Ada"));
    state.setBatchMetadataEditor(std::nullopt);
}
