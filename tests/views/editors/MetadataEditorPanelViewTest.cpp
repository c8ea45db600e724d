// The single-model metadata editor on the real editor page: the form opens
// with the model's values, Save hands over the page's HTML (or the stored
// description before the page is ready, or nothing when the page cannot be read),
// the toolbar sends its commands, and the image strip loads, adds, moves and
// removes pictures.

#include "views/editors/MetadataEditorPanelView.h"

#include "app/state/AppState.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"
#include "support/LibraryFixture.h"
#include "support/RendererProcess.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"
#include "views/editors/EditorFailureBanner.h"
#include "views/editors/EditorFieldTyping.h"
#include "views/editors/MetadataImageSection.h"
#include "views/editors/MetadataImageTile.h"
#include "views/editors/MetadataTextField.h"
#include "views/editors/ProjectTypePicker.h"
#include "views/editors/RichTextToolbar.h"
#include "views/editors/description/DescriptionHtml.h"
#include "views/editors/richtext/EditorPage.h"
#include "views/editors/richtext/TiptapMetadataEditorController.h"
#include "views/editors/richtext/TiptapMetadataEditorView.h"

#include "views/ViewFixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>

#include <gtest/gtest.h>

using namespace brimwell;
using brimwell::test::waitForTask;

namespace {

// Answers the open panel and the address prompt, and records what was asked.
class EditorDialogs final : public UserDialogs {
public:
    // Installs itself as the application's dialogs, so code that asks the user is answered from
    // the fields below and no dialog opens. The destructor clears the current dialogs without
    // restoring earlier ones, so only one such object should live at a time.
    EditorDialogs() { UserDialogs::setCurrent(this); }
    ~EditorDialogs() override { UserDialogs::setCurrent(nullptr); }

    // An empty chosenFiles stands for a panel the user cancelled.
    QStringList runOpenPanel(const OpenPanelRequest& request) override
    {
        openPanels.append(request);
        return chosenFiles;
    }
    // Alerts are answered with 0 and are not recorded.
    int runAlert(const AlertRequest&) override { return 0; }
    // No value in promptAnswer stands for a cancelled prompt, while an empty or blank string is an
    // answer like any other.
    std::optional<QString> runTextPrompt(const TextPromptRequest& request) override
    {
        prompts.append(request);
        return promptAnswer;
    }

    // Both answers are set before the click that asks for them and stay in force until changed, so
    // one answer can serve several questions.
    QStringList chosenFiles;
    std::optional<QString> promptAnswer;
    // Requests are kept in the order they were made, so a test can check wording and options after
    // the clicks.
    QList<OpenPanelRequest> openPanels;
    QList<TextPromptRequest> prompts;
};

// The values are chosen for the form's special cases: an author that is only the placeholder text,
// a project type stored in lower case and shown as "FDM", and a description whose text without
// markup is "Hello world". Tests change single fields of the copy they get.
ModelItem editedModel()
{
    ModelItem model = test::makeModel(QStringLiteral("gear"), QStringLiteral("Gear"), QStringLiteral("Parts"));
    model.fileName = QStringLiteral("a very long file name of a gear model that will not fit the header.stl");
    model.author = QStringLiteral("Unknown author");
    model.authorUrl = QStringLiteral("https://example.org/ada");
    model.sourceUrl = QStringLiteral("https://example.org/gear");
    model.summary = QStringLiteral("A spur gear.");
    model.tags = {QStringLiteral("gear"), QStringLiteral("mechanical")};
    model.projectType = QStringLiteral("fdm");
    model.printSettings = QStringLiteral("0.2 mm layers");
    model.richDescription = QStringLiteral("<p>Hello <strong>world</strong></p>");
    return model;
}

// An open editor as the application would have it: the request stands in the shared state and the
// view is built from the same value. Pass `show` as false to test the form without putting the
// window on screen.
struct Panel {
    explicit Panel(const ModelItem& model, bool show = true)
        : state(AppState::shared())
    {
        MetadataEditorState editor;
        editor.model = model;
        // Set before the view exists, because tests read this request afterwards to see whether
        // the editor was closed or left open.
        state.setMetadataEditor(editor);
        view = std::make_unique<MetadataEditorPanelView>(state, editor);
        view->resize(1150, 780);
        if (show) {
            view->show();
        }
    }
    // The state outlives the panel, so the request is withdrawn for the next test. This body runs
    // before the members are destroyed, so the view still exists when the state changes.
    ~Panel() { state.setMetadataEditor(std::nullopt); }

    // Runs events until the editor page reports ready, and gives false after 30 seconds. Callers
    // assert on the result, since the page cannot be read before then.
    bool waitUntilReady() { return QTest::qWaitFor([&] { return view->editorController()->isReady(); }, 30000); }
    // Loading also counts as ended when the read failed, so a test has to look at the images or
    // the message to learn how it went.
    bool waitForImages()
    {
        return QTest::qWaitFor([&] { return !view->imageSection()->isLoadingImages(); }, 10000);
    }

    AppState& state;
    std::unique_ptr<MetadataEditorPanelView> view;
};

// The settings are shared and keep what an earlier test chose, so both the remote switch and the
// folder are set. Tests of the form alone name a folder without a library, where a save that is
// handed over cannot store anything.
void useLocalLibrary(const QString& root)
{
    AppSettings& settings = AppState::shared().settings();
    settings.setUseRemoteLibrary(false);
    settings.setLibraryFolderPath(root);
}

} // namespace

TEST(MetadataEditorPanel, OpensWithTheModelsValues)
{
    useLocalLibrary(test::testTempFolder() + QStringLiteral("/no library"));
    Panel panel(editedModel(), false);
    MetadataEditorPanelView& view = *panel.view;
    EXPECT_EQ(view.field(QStringLiteral("Title"))->text(), QStringLiteral("Gear"));
    // The placeholder author is shown as an empty field, so the user does not have to delete it
    // first.
    EXPECT_EQ(view.field(QStringLiteral("Author"))->text(), QString());
    EXPECT_EQ(view.field(QStringLiteral("Tags"))->text(), QStringLiteral("gear, mechanical"));
    EXPECT_EQ(view.field(QStringLiteral("Folder"))->text(), QStringLiteral("Parts"));
    EXPECT_EQ(view.projectTypePicker()->menu()->currentText(), QStringLiteral("FDM"));
    // Only the text is counted, not the markup: "Hello", a space and "world" make 11.
    EXPECT_EQ(view.descriptionCaption()->text(), QStringLiteral("11 description characters"));
    // One-line fields and growing fields by kind.
    EXPECT_NE(view.field(QStringLiteral("Source URL"))->lineEdit(), nullptr);
    EXPECT_NE(view.field(QStringLiteral("Print Settings"))->textEdit(), nullptr);
    EXPECT_EQ(view.field(QStringLiteral("Summary"))->shownLines(), 3);

    ModelItem untagged = editedModel();
    untagged.tags.clear();
    // With the trailing space this is no longer the placeholder: the match is exact, so the name
    // is shown as stored.
    untagged.author = QStringLiteral("Unknown author ");
    Panel second(untagged, false);
    EXPECT_EQ(second.view->field(QStringLiteral("Tags"))->text(), QString());
    EXPECT_EQ(second.view->field(QStringLiteral("Author"))->text(), QStringLiteral("Unknown author "));

    // Save follows the title: blank after trimming disables it.
    MetadataTextField* title = view.field(QStringLiteral("Title"));
    // Covers spaces, other white space and an empty text, which must all count as blank.
    for (const QString& text : {QStringLiteral("   "), QStringLiteral("\n \t"), QString()}) {
        title->setText(text);
        EXPECT_FALSE(view.saveButton()->isEnabled()) << text.toStdString();
    }
    title->setText(QStringLiteral("  Gear  "));
    EXPECT_TRUE(view.saveButton()->isEnabled());
    // Trimming only decides whether Save is enabled; the value handed over keeps its outer spaces.
    EXPECT_EQ(view.formValues(QString()).title, QStringLiteral("  Gear  "));
}

// The fields lay out only a beginning of each text and keep the rest aside. The test checks the
// bound on what is laid out, then that formValues() still gives everything back, first untouched
// and then after typing.
TEST(MetadataEditorPanel, TextsOfMegabytesAreShownCutAndSavedWholeUntilEdited)
{
    // Stored before uploads were bounded, or read from a server: a tag of a
    // million characters among 700,000 tags, a summary of 7 MB, print settings
    // and a title of a million characters over many lines.
    useLocalLibrary(test::testTempFolder() + QStringLiteral("/no library"));
    ModelItem model = editedModel();
    // Five characters times 200,000 make a title of 1,000,000 characters.
    model.title = QStringLiteral("Gear ").repeated(200'000);
    model.tags = QStringList(700'000, QStringLiteral("tag"));
    // The giant tag is the fourth, so exactly three short tags stand before it, and those are what
    // the Tags field can show whole.
    model.tags[3] = QString(1'000'000, QLatin1Char('t'));
    // Eight characters times 875,000 make 7,000,000. The print settings below come to ten times
    // 100,000, which is 1,000,000 characters on 100,000 lines.
    model.summary = QStringLiteral("summary ").repeated(875'000);
    model.printSettings = QStringLiteral("layer 0.2\n").repeated(100'000);
    Panel panel(model);
    MetadataEditorPanelView& view = *panel.view;
    // The window has to be on screen before the fields are measured and typed into.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // What each field lays out is bounded, and its beginning is what it shows.
    const qsizetype bound = MetadataTextField::maximumShownCharacters + 1;
    for (const QString& label : {QStringLiteral("Title"), QStringLiteral("Summary"), QStringLiteral("Tags"),
                                 QStringLiteral("Print Settings")}) {
        MetadataTextField* field = view.field(label);
        // characterCount() of a QTextDocument includes the closing paragraph separator, so an
        // empty document counts 1. Taking one off makes it comparable with the length of a line
        // edit's text.
        const qsizetype laidOut = field->lineEdit() ? field->lineEdit()->text().size()
                                                    : field->textEdit()->document()->characterCount() - 1;
        EXPECT_LE(laidOut, bound) << label.toStdString();
        EXPECT_TRUE(field->text().startsWith(field->shownText().chopped(1))) << label.toStdString();
    }
    // A tag longer than the field is not shown cut: an edit would store its halves as two tags.
    EXPECT_EQ(view.field(QStringLiteral("Tags"))->shownText(), QStringLiteral("tag, tag, tag"));

    // Saved untouched, nothing is lost.
    MetadataEditorValues values = view.formValues(QString());
    // These compare with the complete model values, not with what the fields show, so a field that
    // saved only its visible part would fail here.
    EXPECT_EQ(values.title, model.title);
    EXPECT_EQ(values.summary, model.summary);
    EXPECT_EQ(values.tags, model.tags.join(QStringLiteral(", ")));
    EXPECT_EQ(values.printSettings, model.printSettings);

    // Edited, a field saves what the user worked on and the rest it did not show.
    MetadataTextField* summary = view.field(QStringLiteral("Summary"));
    // The keys go to the text edit itself, as a user's would, since setText() would replace the
    // whole value and not touch the unseen part.
    summary->textEdit()->moveCursor(QTextCursor::Start);
    QTest::keyClicks(summary->textEdit(), QStringLiteral("New "));
    values = view.formValues(QString());
    EXPECT_TRUE(summary->shownText().startsWith(QStringLiteral("New summary summary")));
    // The four typed characters stand before all 7,000,000 stored ones, most of which were never
    // laid out.
    EXPECT_EQ(values.summary, QStringLiteral("New ") + model.summary);
    EXPECT_EQ(values.printSettings, model.printSettings) << "the other fields keep theirs";
}

// Each field is edited through the keyboard at one end of its visible part. The saved value must
// then be the visible part with the edit, followed by the unseen rest exactly as stored.
TEST(MetadataEditorPanel, AnEditOfATextLongerThanItsFieldKeepsTheUnseenRest)
{
    // Stored before uploads counted tags as the library stores them, or read
    // from a server: 6,400 tags, and texts of many lines, past what a field shows.
    useLocalLibrary(test::testTempFolder() + QStringLiteral("/no library"));
    ModelItem model = editedModel();
    // The tags run from "tttttt0" to "ttt6399", all different and seven characters long. Joined
    // with ", " they take 6,400 times 9 less 2, which is 57,598 characters.
    model.tags = test::numberedTags(6'400);
    model.title = QStringLiteral("Gear ").repeated(10'000);
    for (int line = 0; line < 3'000; ++line) {
        model.summary += QStringLiteral("Line %1 of a long summary.\n").arg(line);
    }
    model.printSettings = QStringLiteral("layer 0.2\n").repeated(10'000);
    Panel panel(model);
    MetadataEditorPanelView& view = *panel.view;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // One edit of one field: `stored` is the full text before it, and `typed` goes in at the end
    // of the visible part named by `at`.
    struct Edit {
        QString label;
        QString stored;
        // What the shown part ends before: the field shows whole pieces.
        QChar boundary;
        test::TypedAt at;
        QString typed;
    };
    // Typing at the end lands between the last visible piece and the unseen rest. The tag brings
    // its own comma, because the rest begins with one: "ttt0001, addedtag, ttt0002" would be the
    // pattern. "Mk2" joins the last visible word, giving "GearMk2 Gear".
    const Edit edits[] = {
        {QStringLiteral("Tags"), model.tags.join(QStringLiteral(", ")), u',', test::TypedAt::end, QStringLiteral(", addedtag")},
        {QStringLiteral("Summary"), model.summary, u'\n', test::TypedAt::start, QStringLiteral("New ")},
        {QStringLiteral("Print Settings"), model.printSettings, u'\n', test::TypedAt::end, QStringLiteral(" nozzle 0.4")},
        {QStringLiteral("Title"), model.title, u' ', test::TypedAt::end, QStringLiteral("Mk2")},
    };
    // Filled while typing and compared only after all four edits, so an edit that disturbed
    // another field would show up as well.
    QHash<QString, QString> expected;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.label.toStdString());
        MetadataTextField* field = view.field(edit.label);
        // Taken before the keys are sent, because typing changes what the field shows.
        const QString shown = field->shownText();
        // Shows that the text really was cut, and also keeps at(shown.size()) below within the
        // stored text. That is why it is an assertion and not an expectation.
        ASSERT_LT(shown.size(), edit.stored.size());
        EXPECT_TRUE(edit.stored.startsWith(shown));
        EXPECT_EQ(edit.stored.at(shown.size()), edit.boundary);
        // The helper both types the keys and works out the text expected from them, so it must run
        // exactly once for each edit.
        expected.insert(edit.label, test::typeIntoField(*field, edit.stored, edit.at, edit.typed));
    }

    const MetadataEditorValues values = view.formValues(QString());
    // Compared with == inside EXPECT_TRUE, so a failure prints a length and not tens of thousands
    // of characters twice over.
    EXPECT_TRUE(values.tags == expected.value(QStringLiteral("Tags"))) << values.tags.size() << " characters saved";
    EXPECT_TRUE(values.summary == expected.value(QStringLiteral("Summary"))) << values.summary.size() << " characters saved";
    EXPECT_TRUE(values.printSettings == expected.value(QStringLiteral("Print Settings"))) << values.printSettings.size() << " characters saved";
    EXPECT_TRUE(values.title == expected.value(QStringLiteral("Title"))) << values.title.size() << " characters saved";
    // Every stored tag is kept whole, and the new one is added.
    QStringList saved = splitTagText(values.tags);
    QStringList wanted = model.tags;
    wanted << QStringLiteral("addedtag");
    // The new tag was typed after the last visible one and so stands in the middle of the saved
    // list. Sorting both sides compares the contents alone; the order was already covered by the
    // comparison of the whole text.
    std::sort(saved.begin(), saved.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_TRUE(saved == wanted) << saved.size() << " tags saved of " << wanted.size();
}

// Nothing here runs the event loop between building the panel and the check that the page is not
// ready. Save must then take the description from the model, while the other values come from the
// form.
TEST(MetadataEditorPanel, SaveBeforeThePageIsReadyHandsOverTheStoredDescription)
{
    useLocalLibrary(test::testTempFolder() + QStringLiteral("/no library"));
    ModelItem model = editedModel();
    model.richDescription = QStringLiteral("<p>Watch</p><oembed url=\"https://youtu.be/dQw4w9WgXcQ\"></oembed>");
    Panel panel(model, false);
    ASSERT_FALSE(panel.view->editorController()->isReady());
    // The panel was never shown, so isVisible() would be false for any child. isVisibleTo() asks
    // whether the label would appear if the panel did.
    EXPECT_TRUE(panel.view->loadingLabel()->isVisibleTo(panel.view.get()));

    panel.view->field(QStringLiteral("Summary"))->setText(QStringLiteral("Changed summary"));
    // Created before save() so that the signal cannot be missed.
    QSignalSpy handedOver(panel.view.get(), &MetadataEditorPanelView::saveRequested);
    const std::optional<MetadataEditorValues> values = waitForTask(panel.view->save());
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(handedOver.count(), 1);
    // The values reach the receiver twice, through the signal and as the task's result, and the
    // two must agree.
    EXPECT_EQ(handedOver.at(0).at(0).value<MetadataEditorValues>(), *values);
    EXPECT_EQ(values->id, QStringLiteral("gear"));
    // The page never gave a text back: the description as stored, byte for
    // byte, not as the page would show its video.
    EXPECT_NE(views::editorEmbedHTML(model.richDescription), model.richDescription);
    EXPECT_EQ(values->description.toStdString(), model.richDescription.toStdString());
    EXPECT_EQ(values->summary, QStringLiteral("Changed summary"));
    // The author field opened empty for the placeholder, and nobody typed into it, so an empty
    // author is saved and not the placeholder.
    EXPECT_EQ(values->author, QString());
    EXPECT_EQ(values->tags, QStringLiteral("gear, mechanical"));
    EXPECT_EQ(values->projectType, QStringLiteral("fdm"));
    // "Watch" makes the 5; the embedded video adds nothing to the count.
    EXPECT_EQ(panel.view->descriptionCaption()->text(), QStringLiteral("5 description characters"));
}

// Runs one save against a working page and one against a page whose editor object is gone. The
// second must hand over nothing and leave the editor open, so that no older text is stored in
// place of what the user wrote.
TEST(MetadataEditorPanel, SaveSendsTheEditedPageAndARefusedReadSavesNothing)
{
    useLocalLibrary(test::testTempFolder() + QStringLiteral("/no library"));
    Panel panel(editedModel());
    // The picture is taken only when the wait failed, because the streamed part of an assertion is
    // evaluated only then.
    ASSERT_TRUE(panel.waitUntilReady()) << test::grabWidgetToPng(panel.view.get(), QStringLiteral("editor-not-ready")).toStdString();
    EXPECT_FALSE(panel.view->loadingLabel()->isVisible());
    views::TiptapMetadataEditorController& controller = *panel.view->editorController();
    // Being ready does not yet mean the description is in the page, so the text itself is waited
    // for before it is replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitForTask(controller.getHTML()).contains(QStringLiteral("Hello")); }, 10000));

    // The toolbar's buttons reach the page.
    waitForTask(controller.setHTML(QStringLiteral("<p>Plate one</p>")));
    // The list command works on the selection, so the whole text is selected first. The closing
    // `true` gives the script a plain result.
    waitForTask(controller.evaluate(QStringLiteral("window.brimwellEditor.editor.commands.selectAll(); true")));
    panel.view->toolbar()->control(QStringLiteral("Bulleted list"))->click();
    // A click only sends the command to the page's process, so the page is asked again until the
    // list appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitForTask(controller.getHTML()).contains(QStringLiteral("<ul>")); }, 5000))
        << waitForTask(controller.getHTML()).toStdString();

    std::optional<MetadataEditorValues> values = waitForTask(panel.view->save());
    ASSERT_TRUE(values.has_value());
    // The editor writes a paragraph inside the list item, so the paragraph tags belong in the
    // expected text.
    EXPECT_TRUE(values->description.contains(QStringLiteral("<ul><li><p>Plate one</p></li></ul>")))
        << values->description.toStdString();
    // The caption now follows the text read from the page: "Plate one" has 9 characters, against
    // 11 in the model's own description.
    EXPECT_EQ(panel.view->descriptionCaption()->text(), QStringLiteral("9 description characters"));
    // The handed-over save runs (and fails, with no library) on its own time:
    // its outcome is not the next save's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.state.isSavingMetadata(); }, 30000));

    // The page loses its editor: the save stops with a clear message rather
    // than storing the text from before.
    panel.state.setStatusText(QString());
    // Only the editor object is taken away. The page goes on running scripts and can answer,
    // unlike a page whose process has ended.
    waitForTask(controller.evaluate(QStringLiteral("window.brimwellEditor = undefined; true")));
    // Made after the first save, so the count of 0 speaks for the refused one alone.
    QSignalSpy handedOver(panel.view.get(), &MetadataEditorPanelView::saveRequested);
    values = waitForTask(panel.view->save());
    EXPECT_FALSE(values.has_value());
    EXPECT_EQ(handedOver.count(), 0);
    EXPECT_EQ(panel.state.statusText(), views::TiptapEditorReadError().userMessage());
    // The request still stands, which means the editor stayed open with the user's changes in it.
    EXPECT_TRUE(panel.state.metadataEditor().has_value());
    // The status line lies under the editor: the editor says it too.
    EXPECT_TRUE(panel.view->failureBanner()->isVisible());
    EXPECT_EQ(panel.view->failureBanner()->reason(), views::TiptapEditorReadError().userMessage());
}

TEST(MetadataEditorPanel, APageThatDiedIsToldAndSaveKeepsItsDescriptionAndSavesTheRest)
{
    // A page that gave its text back before it died leaves that text; one
    // that died before it gave any leaves the stored description byte for
    // byte, even where the page shows it in a form of its own (videos).
    const QString videos = QStringLiteral(
        "<p>Assembly</p><iframe width=\"560\" height=\"315\" src=\"https://www.youtube.com/embed/dQw4w9WgXcQ\" "
        "frameborder=\"0\" allowfullscreen></iframe><p>Printing</p><iframe width=\"560\" height=\"315\" "
        "src=\"https://www.youtube.com/embed/9bZkp7q19f0\" frameborder=\"0\" allowfullscreen></iframe>");
    // `description` is what the model has stored. `readBeforeItDied` decides whether the
    // controller gets the page's text before the process ends, and with it which text the save
    // must fall back on.
    struct Case {
        const char* name;
        QString description;
        bool readBeforeItDied;
    };
    const Case cases[] = {
        {"text read back first", editedModel().richDescription, true},
        {"two embedded videos, never read back", videos, false},
    };
    useLocalLibrary(test::testTempFolder() + QStringLiteral("/no library"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelItem model = editedModel();
        model.richDescription = c.description;
        Panel panel(model);
        ASSERT_TRUE(panel.waitUntilReady());
        views::TiptapMetadataEditorController& controller = *panel.view->editorController();
        // The description the save is expected to give: the stored one, unless the page's own text
        // is read back first.
        QString held = c.description;
        if (c.readBeforeItDied) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return waitForTask(controller.getHTML()).contains(QStringLiteral("Hello")); }, 10000));
            // Replaced by the page's version, which need not match the stored markup character for
            // character.
            held = waitForTask(controller.getHTML());
        } else {
            // The page holds the text, as it shows it, without handing it back.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const std::optional<QVariant> shown = waitForTask(controller.evaluate(views::getHtmlScript()));
                    // Each embedded video carries the marker once, so two of them mean the page
                    // holds the whole description. A script without a result counts as not yet.
                    return shown && shown->toString().count(QStringLiteral("data-youtube-video")) == 2;
                },
                10000));
        }
        // An unsaved change outside the page, which must survive the end of the page's process.
        panel.view->field(QStringLiteral("Summary"))->setText(QStringLiteral("Typed before"));

        ASSERT_TRUE(test::killRendererProcess(*panel.view->editorView()->webView()->page()));
        // Told in the editor, not only in the status line under it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.view->failureBanner()->isVisible(); }, 10000));
        // Kept so that later steps can show the message was not replaced or cleared.
        const QString told = panel.view->failureBanner()->reason();
        EXPECT_TRUE(told.contains(QStringLiteral("stopped"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("description"))) << told.toStdString();
        test::grabWidgetToPng(panel.view.get(), QStringLiteral("editor-page-stopped"));

        // Save answers at once with what can be read: the fields outside the
        // page, and the description as the page last gave it or, when it gave
        // none, as it was stored.
        QSignalSpy handedOver(panel.view.get(), &MetadataEditorPanelView::saveRequested);
        // The outer optional tells whether the task finished within 5 seconds, the inner one
        // whether the save produced values. A save still waiting for the dead page fails the first
        // check, a refused one the second.
        const std::optional<std::optional<MetadataEditorValues>> saved = test::taskValueWithin(panel.view->save(), 5000);
        ASSERT_TRUE(saved.has_value()) << "Save waited for the page that is gone";
        ASSERT_TRUE(saved->has_value());
        EXPECT_EQ((*saved)->summary, QStringLiteral("Typed before"));
        EXPECT_EQ((*saved)->description.toStdString(), held.toStdString());
        EXPECT_EQ(handedOver.count(), 1);
        // Saying why stays with the editor while it is open.
        EXPECT_EQ(panel.view->failureBanner()->reason(), told);
        panel.view->field(QStringLiteral("Title"))->setText(QStringLiteral("Edited after"));
        EXPECT_EQ(panel.view->failureBanner()->reason(), told);
        // Saving is tracked in the shared state, so the next round must not begin while this one's
        // save is still running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.state.isSavingMetadata(); }, 30000));
    }
}

TEST(MetadataEditorPanel, SaysWhatOfTheDescriptionTheEditorCannotHoldBeforeAnEditLosesIt)
{
    // One video from each of two services and a picture, all of which the editor can hold. The
    // cases below add what it cannot.
    const QString held = QStringLiteral(
        "<p>x</p><iframe src=\"https://www.youtube.com/embed/dQw4w9WgXcQ\"></iframe>"
        "<iframe src=\"https://player.vimeo.com/video/76979871\"></iframe><p><img src=\"https://images.example.org/a.jpg\"></p>");
    const struct {
        const char* name;
        QString description;
        // An empty text means that no banner is expected.
        QString told;
    } cases[] = {
        {"videos and pictures it holds", held, QString()},
        {"a map", held + QStringLiteral("<iframe src=\"https://maps.example.com/embed?q=1\"></iframe>"), views::editorUnheldEmbedsMessage(1)},
        {"a map and a video file",
         held + QStringLiteral("<iframe src=\"https://maps.example.com/embed\"></iframe><video src=\"https://example.org/a.mp4\"></video>"),
         views::editorUnheldEmbedsMessage(2)},
    };
    useLocalLibrary(test::testTempFolder() + QStringLiteral("/no library"));
    // The number in the message counts the elements that cannot be held: 1 for the map alone, 2
    // for the map and the video file. The three in `held` do not count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelItem model = editedModel();
        model.richDescription = c.description;
        Panel panel(model);
        // Checked without waiting for the page, so the warning has to come from the stored
        // description as the panel opens. The panel is shown by default here, which isVisible()
        // needs.
        EXPECT_EQ(panel.view->failureBanner()->isVisible(), !c.told.isEmpty());
        EXPECT_EQ(panel.view->failureBanner()->reason(), c.told);
        // Said for as long as the editor is open, whatever else is answered.
        panel.view->field(QStringLiteral("Title"))->setText(QStringLiteral("Edited"));
        EXPECT_EQ(panel.view->failureBanner()->reason(), c.told);
    }
}

TEST(MetadataEditorPanel, CancelClosesTheEditorWithoutSaving)
{
    useLocalLibrary(test::testTempFolder() + QStringLiteral("/no library"));
    Panel panel(editedModel(), false);
    // A marker: if it is still there afterwards, cancelling has written no status of its own.
    panel.state.setStatusText(QStringLiteral("before"));
    panel.view->field(QStringLiteral("Title"))->setText(QStringLiteral("Changed"));
    panel.view->cancelButton()->click();
    // Cancel closes the editor by withdrawing the request from the shared state, although the
    // title had been changed.
    EXPECT_FALSE(panel.state.metadataEditor().has_value());
    EXPECT_EQ(panel.state.statusText(), QStringLiteral("before"));
}

TEST(RichTextToolbar, SendsCommandsAndAsksForAddresses)
{
    EditorDialogs dialogs;
    QStringList sent;
    // Stands in for the page and records each command as name=value. A button without a value
    // gives "bold=", with nothing after the sign.
    RichTextToolbar toolbar([&](const QString& name, const QString& value) { sent << name + QLatin1Char('=') + value; });
    toolbar.resize(700, 40);

    toolbar.control(QStringLiteral("Bold"))->click();
    toolbar.control(QStringLiteral("Strikethrough"))->click();
    toolbar.control(QStringLiteral("Redo"))->click();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("bold="), QStringLiteral("strike="), QStringLiteral("redo=")}));
    sent.clear();

    // The table menu: the size travels with the insert; Delete Table stands apart.
    const QList<QAction*> tableItems = toolbar.control(QStringLiteral("Table"))->menu()->actions();
    QStringList titles;
    for (QAction* item : tableItems) {
        // Separators are written as "-", so the grouping is compared together with the item texts.
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Insert 3 x 3 Table"), QStringLiteral("Add Row"), QStringLiteral("Delete Row"),
                                   QStringLiteral("Add Column"), QStringLiteral("Delete Column"), QStringLiteral("-"),
                                   QStringLiteral("Delete Table")}));
    tableItems.first()->trigger();
    // The third entry of the Format menu, index 2, is the block quote. Reordering that menu
    // changes what this triggers.
    toolbar.control(QStringLiteral("Format"))->menu()->actions().at(2)->trigger();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("insertTable=3x3"), QStringLiteral("blockquote=")}));
    sent.clear();

    // The prompt's answer is trimmed; blank and unchanged answers go as they are.
    dialogs.promptAnswer = QStringLiteral("  https://example.org/page \n");
    toolbar.control(QStringLiteral("Link"))->click();
    // A blank answer is trimmed to nothing and still sent, as "createLink=". It differs from a
    // cancelled prompt.
    dialogs.promptAnswer = QStringLiteral("   ");
    toolbar.control(QStringLiteral("Link"))->click();
    dialogs.promptAnswer = QStringLiteral("https://");
    toolbar.control(QStringLiteral("Link"))->click();
    // No answer at all means the prompt was cancelled, and the click that follows must send no
    // command.
    dialogs.promptAnswer.reset();
    toolbar.control(QStringLiteral("Link"))->click();
    dialogs.promptAnswer = RichTextToolbar::videoShortLinkPrefix() + QStringLiteral("abc");
    toolbar.control(QStringLiteral("YouTube"))->click();
    // Five clicks give only four commands, because the cancelled one is absent.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("createLink=https://example.org/page"), QStringLiteral("createLink="),
                                 QStringLiteral("createLink=https://"), QStringLiteral("youtube=https://youtu.be/abc")}));
    // The cancelled prompt was still asked, so there are five. This also has to hold before at(4)
    // is read.
    ASSERT_EQ(dialogs.prompts.size(), 5);
    EXPECT_EQ(dialogs.prompts.at(0).message, QStringLiteral("Add Link"));
    EXPECT_EQ(dialogs.prompts.at(0).value, QStringLiteral("https://"));
    EXPECT_EQ(dialogs.prompts.at(0).buttons, (QStringList{QStringLiteral("Add"), QStringLiteral("Cancel")}));
    EXPECT_EQ(dialogs.prompts.at(4).message, QStringLiteral("Add YouTube Video"));
    EXPECT_EQ(dialogs.prompts.at(4).value, QStringLiteral("https://youtu.be/"));

    // Undo and Redo stay at the trailing end whatever the width.
    for (int width : {520, 1200}) {
        toolbar.resize(width, 40);
        toolbar.show();
        // Lets the resize and the layout take effect, since the geometry read next would otherwise
        // be the old one.
        QCoreApplication::processEvents();
        const QToolButton* redo = toolbar.control(QStringLiteral("Redo"));
        // QRect::right() is the last pixel inside the button, one less than its outer edge, and 6
        // pixels stay free beside it. A width of 520 therefore gives 513, and 1200 gives 1193.
        EXPECT_EQ(redo->geometry().right(), width - 1 - 6) << width;
    }
}

// Follows the strip from the library through reordering and removal to the saved values. The first
// picture is always the thumbnail, so changing the order also changes which picture that is.
TEST(MetadataImageSection, LoadsTheStoredImagesOnceEach)
{
    EditorDialogs dialogs;
    test::LibraryFixture library;
    const QString thumbnail = test::imageBase64(Qt::red);
    const QString blue = test::imageBase64(Qt::blue);
    const QString green = test::imageBase64(Qt::green);
    library.addModel(QStringLiteral("gear"));
    // The first row repeats the thumbnail and the last one repeats the second, so the loader meets
    // both kinds of duplicate.
    library.addImage(QStringLiteral("i1"), QStringLiteral("gear"), thumbnail, 0);
    library.addImage(QStringLiteral("i2"), QStringLiteral("gear"), blue, 1);
    library.addImage(QStringLiteral("i3"), QStringLiteral("gear"), green, 2);
    library.addImage(QStringLiteral("i4"), QStringLiteral("gear"), blue, 3);
    useLocalLibrary(library.root());

    ModelItem model = editedModel();
    model.storedThumbnailImageBase64 = thumbnail;
    model.thumbnailImageBase64 = thumbnail;
    Panel panel(model);
    MetadataImageSection& images = *panel.view->imageSection();
    ASSERT_TRUE(panel.waitForImages());
    // The model's thumbnail comes first and the rows follow in order. "i1" equals the thumbnail
    // and "i4" equals "i2", so four rows add only two pictures.
    EXPECT_EQ(images.imageBase64s(), (QStringList{thumbnail, blue, green}));
    EXPECT_TRUE(images.savesFirstImageAsStoredThumbnail());
    EXPECT_EQ(images.summaryLabel()->text(), QStringLiteral("1 thumbnail. 2 extra images."));
    EXPECT_FALSE(images.imageMessage().has_value());

    QList<MetadataImageTile*> tiles = images.tiles();
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles.at(0)->caption(), QStringLiteral("Thumbnail"));
    EXPECT_EQ(tiles.at(2)->caption(), QStringLiteral("Image 3"));
    // The outer tiles cannot be moved past the ends of the list.
    EXPECT_FALSE(tiles.at(0)->moveLeftButton()->isEnabled());
    EXPECT_TRUE(tiles.at(0)->moveRightButton()->isEnabled());
    EXPECT_FALSE(tiles.at(2)->moveRightButton()->isEnabled());
    // The picture appears in its tile some time after the tile is made, hence the wait. The tiles
    // are asked for anew, not taken from the list fetched earlier.
    ASSERT_TRUE(QTest::qWaitFor([&] { return images.tiles().at(1)->hasImage(); }, 5000));
    test::grabWidgetToPng(panel.view.get(), QStringLiteral("metadata-editor-images"));

    // Moving the second picture left makes it the thumbnail.
    images.tiles().at(1)->moveLeftButton()->click();
    EXPECT_EQ(images.imageBase64s(), (QStringList{blue, thumbnail, green}));
    EXPECT_EQ(images.tiles().at(0)->caption(), QStringLiteral("Thumbnail"));

    // Removing every picture leaves the placeholder, and Save sends the empty list.
    while (!images.tiles().isEmpty()) {
        // The tiles are fetched again on each turn, because removing a picture changes the strip.
        images.tiles().last()->removeButton()->click();
    }
    EXPECT_TRUE(images.showsPlaceholder());
    EXPECT_EQ(images.summaryLabel()->text(), QStringLiteral("No images yet"));
    const std::optional<MetadataEditorValues> values = waitForTask(panel.view->save());
    ASSERT_TRUE(values.has_value());
    // An empty list and no list differ: an empty one says that all pictures were removed, while no
    // value leaves the stored images alone.
    ASSERT_TRUE(values->imageBase64s.has_value());
    EXPECT_TRUE(values->imageBase64s->isEmpty());
    EXPECT_TRUE(values->savesFirstImageAsStoredThumbnail);
}

TEST(MetadataImageSection, AShownThumbnailAloneIsOneOrderedImage)
{
    test::LibraryFixture library;
    library.addModel(QStringLiteral("gear"));
    useLocalLibrary(library.root());
    ModelItem model = editedModel();
    // Only the shown thumbnail is set, not the stored one. The picture still opens as the first
    // image, but it must not be saved as a stored thumbnail.
    model.thumbnailImageBase64 = test::imageBase64(Qt::yellow);
    Panel panel(model);
    ASSERT_TRUE(panel.waitForImages());
    EXPECT_EQ(panel.view->imageSection()->imageBase64s(), QStringList{*model.thumbnailImageBase64});
    EXPECT_FALSE(panel.view->imageSection()->savesFirstImageAsStoredThumbnail());
    EXPECT_EQ(panel.view->imageSection()->summaryLabel()->text(), QStringLiteral("1 ordered image"));
}

TEST(MetadataImageSection, AFailedReadKeepsTheListAndLeavesTheStoredImagesAlone)
{
    // An images table the reader cannot read.
    test::LibraryFixture library;
    library.addModel(QStringLiteral("gear"));
    // The new table lacks the image columns, so the read ends in an error and not in an empty
    // result, which would look like a model without pictures.
    library.exec(QStringLiteral("DROP TABLE ModelImages; CREATE TABLE ModelImages (Id TEXT, ModelId TEXT);"));
    useLocalLibrary(library.root());
    ModelItem model = editedModel();
    model.storedThumbnailImageBase64 = test::imageBase64(Qt::red);
    Panel panel(model);
    ASSERT_TRUE(panel.waitForImages());
    MetadataImageSection& images = *panel.view->imageSection();
    ASSERT_TRUE(images.imageMessage().has_value());
    // Only the beginning and the end of the message are fixed; the database's own reason stands
    // between them.
    EXPECT_TRUE(images.imageMessage()->startsWith(QStringLiteral("Could not read Brimwell database: ")))
        << images.imageMessage()->toStdString();
    EXPECT_TRUE(images.messageLabel()->isVisible());
    EXPECT_TRUE(images.imageMessage()->endsWith(QStringLiteral(" The images cannot be changed until they can be read.")))
        << images.imageMessage()->toStdString();
    // The thumbnail comes from the model itself and not from the failed read, so it can still be
    // shown.
    EXPECT_EQ(images.imageBase64s(), QStringList{*model.storedThumbnailImageBase64});
    // Nothing can be changed that the save would then drop.
    EXPECT_FALSE(images.canChangeImages());
    EXPECT_FALSE(images.addButton()->isEnabled());
    ASSERT_EQ(images.tiles().size(), 1);
    EXPECT_FALSE(images.tiles().first()->isEnabled());
    const QString extra = test::testTempFolder() + QStringLiteral("/extra.png");
    // A readable picture, so if it is not added, the reason is the locked list and not the file.
    test::writeFile(extra, QByteArray::fromBase64(test::imageBase64(Qt::blue).toLatin1()));
    // Called directly, past the disabled buttons, since the methods themselves must refuse to
    // change the list.
    images.addImageFiles({extra});
    images.removeImage(0);
    images.moveImage(0, 1);
    EXPECT_EQ(images.imageBase64s(), QStringList{*model.storedThumbnailImageBase64});
    // The list lacks the gallery the read could not see: saving it would
    // delete those pictures, so the save leaves the images as they are.
    const std::optional<MetadataEditorValues> values = waitForTask(panel.view->save());
    ASSERT_TRUE(values.has_value());
    // No value, unlike the empty list sent after every picture was removed.
    EXPECT_FALSE(values->imageBase64s.has_value());
}

// With the remote library on, the strip uses the pictures the model came with and starts no load.
// They are handed over by the save as they are.
TEST(MetadataImageSection, TheRemoteLibraryKeepsTheModelsImages)
{
    AppSettings& settings = AppState::shared().settings();
    settings.setRemoteServerUrl(QStringLiteral("http://127.0.0.1:9"));
    settings.setUseRemoteLibrary(true);
    ModelItem model = editedModel();
    model.storedThumbnailImageBase64 = test::imageBase64(Qt::red);
    Panel panel(model);
    // Gives a load that was wrongly started the chance to show itself before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.view->imageSection()->isLoadingImages());
    EXPECT_FALSE(panel.view->imageSection()->showsProgress());
    EXPECT_EQ(panel.view->imageSection()->imageBase64s(), QStringList{*model.storedThumbnailImageBase64});
    const std::optional<MetadataEditorValues> values = waitForTask(panel.view->save());
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->imageBase64s, QStringList{*model.storedThumbnailImageBase64});
    // The settings are shared, so the remote library is switched off again for the tests that
    // follow.
    settings.setUseRemoteLibrary(false);
}

TEST(MetadataImageSection, AddsReadableFilesAndNamesTheOthers)
{
    EditorDialogs dialogs;
    test::LibraryFixture library;
    library.addModel(QStringLiteral("gear"));
    useLocalLibrary(library.root());
    Panel panel(editedModel());
    ASSERT_TRUE(panel.waitForImages());
    MetadataImageSection& images = *panel.view->imageSection();
    EXPECT_TRUE(images.showsPlaceholder());

    const QString folder = test::testTempFolder();
    const QByteArray png = QByteArray::fromBase64(test::imageBase64(Qt::cyan).toLatin1());
    test::writeFile(folder + QStringLiteral("/one.png"), png);
    // Readable but not a picture: adding depends on whether the file can be read, not on what it
    // contains.
    test::writeFile(folder + QStringLiteral("/two.jpg"), "not really a picture");
    const QString missing = folder + QStringLiteral("/gone.png");

    // The missing file stands once between the others and once last, so the message cannot depend
    // on which file was handled last.
    for (const QStringList& order : {QStringList{folder + QStringLiteral("/one.png"), missing, folder + QStringLiteral("/two.jpg")},
                                     QStringList{folder + QStringLiteral("/one.png"), folder + QStringLiteral("/two.jpg"), missing}}) {
        dialogs.chosenFiles = order;
        images.addButton()->click();
        EXPECT_EQ(images.imageMessage(), QStringLiteral("2 images added"));
    }
    // Two files in each of two rounds. Files chosen again are added again, unlike the duplicates
    // dropped when a library is loaded.
    ASSERT_EQ(images.imageBase64s().size(), 4);
    // The bytes of the file are kept as they are and only written in base64, without converting
    // the picture.
    EXPECT_EQ(images.imageBase64s().first(), QString::fromLatin1(png.toBase64()));
    EXPECT_EQ(images.imageBase64s().at(1), QString::fromLatin1(QByteArray("not really a picture").toBase64()));
    ASSERT_EQ(dialogs.openPanels.size(), 2);
    EXPECT_EQ(dialogs.openPanels.first().message, QStringLiteral("Choose images to add to this model."));
    EXPECT_TRUE(dialogs.openPanels.first().allowsMultipleSelection);
    EXPECT_FALSE(dialogs.openPanels.first().canChooseDirectories);
    EXPECT_TRUE(dialogs.openPanels.first().allowedFilePatterns.contains(QStringLiteral("*.webp")));

    // With nothing added, the message names the file that failed and not a count.
    dialogs.chosenFiles = {missing};
    images.addButton()->click();
    ASSERT_TRUE(images.imageMessage().has_value());
    EXPECT_TRUE(images.imageMessage()->startsWith(QStringLiteral("Could not add gone.png: "))) << images.imageMessage()->toStdString();
    // Something must follow the file name, namely the reason, whose wording depends on the system
    // and is not compared.
    EXPECT_GT(images.imageMessage()->size(), QStringLiteral("Could not add gone.png: ").size());
    EXPECT_EQ(images.imageBase64s().size(), 4);
    // A file name that looks like markup is shown as written.
    dialogs.chosenFiles = {folder + QStringLiteral("/<b>x<font size=7>y.png")};
    images.addButton()->click();
    ASSERT_TRUE(images.imageMessage().has_value());
    EXPECT_TRUE(images.imageMessage()->startsWith(QStringLiteral("Could not add <b>x<font size=7>y.png: ")));
    // The label is found by its text, which must equal the message character for character.
    const QList<QLabel*> messages = images.findChildren<QLabel*>();
    const auto message = std::find_if(messages.begin(), messages.end(),
                                      [&](QLabel* label) { return label->text() == *images.imageMessage(); });
    ASSERT_NE(message, messages.end());
    // A QLabel left to choose its own format would take such a name for rich text and hide the
    // tags.
    EXPECT_EQ((*message)->textFormat(), Qt::PlainText);

    // A cancelled panel changes nothing.
    dialogs.chosenFiles.clear();
    images.addButton()->click();
    EXPECT_EQ(images.imageBase64s().size(), 4);
    // A text that is no picture still gets its tile, with the photo symbol.
    ASSERT_TRUE(QTest::qWaitFor([&] { return images.tiles().at(0)->hasImage(); }, 5000));
    // Leaves the second tile time to get a picture, so that its having none is not merely a matter
    // of being early.
    QTest::qWait(50);
    EXPECT_FALSE(images.tiles().at(1)->hasImage());
}

// The section is built alone from the model's own extra images, without a panel or a library.
TEST(MetadataImageSection, ALongStripScrollsSidewaysWithAPlainWheel)
{
    ModelItem model = editedModel();
    // Hues 0 to 320 in steps of 40 give nine different pictures, so none can be dropped as a
    // duplicate.
    for (int i = 0; i < 9; ++i) {
        model.extraImages.append(ModelImageItem{QStringLiteral("i%1").arg(i), model.id,
                                                test::imageBase64(QColor::fromHsv(i * 40, 200, 200)), {}, false});
    }
    MetadataImageSection section(model);
    section.resize(420, 220);
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    auto* strip = section.findChild<QScrollArea*>(QStringLiteral("imageStrip"));
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(section.tiles().size(), 9);
    // Without an overflow the bar could not move, and the wheel check below would prove nothing.
    ASSERT_GT(strip->horizontalScrollBar()->maximum(), 0) << "more images than fit";
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);
    const QPointF inside = strip->viewport()->rect().center();
    // One notch of an ordinary mouse wheel towards the user: the angle is purely vertical, with no
    // pixel distance and no scroll phase as a touchpad would send.
    QWheelEvent down(inside, strip->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the bar can be read at once. The vertical
    // turn has to come out as horizontal movement.
    QApplication::sendEvent(strip->viewport(), &down);
    EXPECT_GT(strip->horizontalScrollBar()->value(), 0);
}
