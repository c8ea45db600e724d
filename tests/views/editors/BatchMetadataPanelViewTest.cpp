// The batch metadata editor: only ticked fields count, every text travels as
// typed, and the folder-defaults choice appears only for a folder.

#include "views/editors/BatchMetadataPanelView.h"

#include "app/state/AppState.h"
#include "support/WidgetGrab.h"
#include "views/editors/EditorFieldTyping.h"
#include "views/editors/MetadataTextField.h"
#include "views/editors/ProjectTypePicker.h"
#include "views/style/ElidedLabel.h"

#include "views/ViewFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brimwell;

namespace {

// A folder is described by its scope and a count, with no model ids. It also allows saving
// defaults, which a selection does not.
BatchMetadataEditorState folderState(qint64 count)
{
    BatchMetadataEditorState state;
    state.title = QStringLiteral("Folder Metadata");
    state.subtitle = QStringLiteral("Parts/Gears");
    state.folderScope = QStringLiteral("Parts/Gears");
    state.targetCount = count;
    state.allowsFolderDefaults = true;
    state.initialFolder = QStringLiteral("Parts/Gears");
    return state;
}

// A selection is described by its ids, with no folder scope; the count has to agree with the three
// ids.
BatchMetadataEditorState selectionState()
{
    BatchMetadataEditorState state;
    state.title = QStringLiteral("Batch Metadata");
    state.subtitle = QStringLiteral("3 selected models");
    state.modelIDs = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    state.targetCount = 3;
    state.initialFolder = QStringLiteral("Toys");
    return state;
}

// Lists the cards in the order the panel shows them, since the first test compares the two lists
// as they are. The same titles are the keys by which cards and text fields are looked up.
const QStringList fieldTitles{
    QStringLiteral("Move to Folder"),    QStringLiteral("Set Author"),        QStringLiteral("Set Author URL"),
    QStringLiteral("Set Source URL"),    QStringLiteral("Replace Tags"),      QStringLiteral("Set Project Type"),
    QStringLiteral("Set Model Up Axis"), QStringLiteral("Replace Summary"),   QStringLiteral("Replace Description"),
    QStringLiteral("Replace Print Settings"),
};

} // namespace

TEST(BatchMetadataPanel, ApplyNeedsATickedField)
{
    // One state object serves the tests of this file, so what a test writes into it is still there
    // for the next.
    AppState& state = AppState::shared();
    // A count of zero brings a text of its own in place of the usual line about how many models
    // will be updated.
    BatchMetadataPanelView panel(state, folderState(0));
    panel.resize(900, 900);
    EXPECT_EQ(panel.countLine()->text(),
              QStringLiteral("No existing models are in this folder. You can still save defaults for future imports."));
    QStringList titles;
    for (BatchMetadataFieldCard* card : panel.cards()) {
        titles << card->title();
    }
    EXPECT_EQ(titles, fieldTitles);

    EXPECT_FALSE(panel.applyButton()->isEnabled());
    ASSERT_NE(panel.saveFolderDefaultsBox(), nullptr);
    // The box stays ticked during the loop below, so the loop also shows that saving defaults
    // never enables Apply without a field.
    panel.saveFolderDefaultsBox()->click();
    EXPECT_FALSE(panel.applyButton()->isEnabled());
    for (const QString& title : fieldTitles) {
        // Ticks one card at a time and unticks it again, so each field has to be enough by itself
        // and none leaves Apply enabled behind it.
        panel.card(title)->checkBox()->click();
        EXPECT_TRUE(panel.applyButton()->isEnabled()) << title.toStdString();
        panel.card(title)->checkBox()->click();
        EXPECT_FALSE(panel.applyButton()->isEnabled()) << title.toStdString();
    }
}

TEST(BatchMetadataPanel, NothingBehindThePanelShowsThrough)
{
    // Text behind the panel, as the browser's tiles lie behind it: the panel
    // looks the same whether what is behind it is white or black.
    QWidget window;
    window.resize(900, 700);
    auto* behind = new QLabel(QString(40, QLatin1Char('W')), &window);
    QFont big = behind->font();
    big.setPixelSize(60);
    behind->setFont(big);
    behind->setGeometry(window.rect());
    // Created after the label, so it is stacked above it, and it is given the same geometry to
    // cover it completely.
    auto* panel = new BatchMetadataPanelView(AppState::shared(), selectionState(), &window);
    panel->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QImage shown[2];
    for (int i = 0; i < 2; ++i) {
        // Text and background share one colour, so the whole area behind the panel flips from
        // white to black between the two pictures.
        behind->setStyleSheet(i == 0 ? QStringLiteral("color: white; background: white;")
                                     : QStringLiteral("color: black; background: black;"));
        QCoreApplication::processEvents();
        // RGB32 has no alpha, so only the colours that end up on the screen are compared.
        shown[i] = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    int seeThrough = 0;
    // Looks at every second pixel in both directions, a quarter of the picture, which is plenty to
    // notice a transparent area.
    for (int y = 0; y < shown[0].height(); y += 2) {
        for (int x = 0; x < shown[0].width(); x += 2) {
            const QColor a = shown[0].pixelColor(x, y);
            const QColor b = shown[1].pixelColor(x, y);
            // Counts a sample when its three channel differences add up to more than 6. Grey 250
            // against 248 gives 6 and is let through; 250 against 247 gives 9 and counts.
            seeThrough += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 6;
        }
    }
    // A few stray samples are tolerated. The picture is saved only when the check fails, because
    // the message is not built otherwise.
    EXPECT_LT(seeThrough, 100) << test::grabWidgetToPng(&window, "batch-panel-over-text").toStdString();
}

TEST(BatchMetadataPanel, HandsOverEveryTextAndOnlyTheTickedFlags)
{
    AppState& state = AppState::shared();
    BatchMetadataPanelView panel(state, selectionState());
    panel.resize(900, 1100);
    panel.show();
    // A selection has no folder defaults.
    EXPECT_EQ(panel.saveFolderDefaultsBox(), nullptr);
    EXPECT_EQ(panel.folderDefaultsNote(), nullptr);
    EXPECT_EQ(panel.countLine()->text(),
              QStringLiteral("Checked fields will update 3 models. Unchecked fields are left unchanged."));

    // Text typed and then unticked stays, dimmed and locked, and travels with its flag off.
    BatchMetadataFieldCard* author = panel.card(QStringLiteral("Set Author"));
    author->checkBox()->click();
    EXPECT_TRUE(author->content()->isEnabled());
    EXPECT_DOUBLE_EQ(author->contentOpacity(), 1.0);
    // The spaces around the name show that the text is neither trimmed when it is locked nor when
    // it is handed over.
    panel.textField(QStringLiteral("Set Author"))->setText(QStringLiteral(" Ada "));
    author->checkBox()->click();
    EXPECT_FALSE(author->content()->isEnabled());
    EXPECT_NEAR(author->contentOpacity(), 0.45, 1e-6);
    EXPECT_EQ(panel.textField(QStringLiteral("Set Author"))->text(), QStringLiteral(" Ada "));

    panel.card(QStringLiteral("Move to Folder"))->checkBox()->click();
    panel.card(QStringLiteral("Set Model Up Axis"))->checkBox()->click();
    panel.card(QStringLiteral("Replace Tags"))->checkBox()->click();
    panel.textField(QStringLiteral("Replace Tags"))->setText(QStringLiteral("a, b ,c"));
    panel.card(QStringLiteral("Replace Description"))->checkBox()->click();
    panel.descriptionEditor()->setPlainText(QStringLiteral("<p>plain</p>"));
    panel.card(QStringLiteral("Set Project Type"))->checkBox()->click();
    // Emits the menu's signal directly, as choosing an entry would. The index counts from zero, so
    // 2 is the third entry, which comes back as "Resin" below.
    emit panel.projectTypePicker()->menu()->activated(2);

    const BatchMetadataEditorValues values = panel.values();
    EXPECT_EQ(values.modelIDs, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(values.folderScope.has_value());
    EXPECT_TRUE(values.moveToFolder);
    // Nobody typed this: ticking the card is enough to hand over the initial folder the editor was
    // opened with.
    EXPECT_EQ(values.folder, QStringLiteral("Toys"));
    // The flag alone decides whether the author is changed, so whoever receives the values must
    // test it and not whether the text is empty.
    EXPECT_FALSE(values.setAuthor);
    EXPECT_EQ(values.author, QStringLiteral(" Ada "));
    EXPECT_TRUE(values.replaceTags);
    EXPECT_EQ(values.tags, QStringLiteral("a, b ,c"));
    EXPECT_TRUE(values.setPreviewUpAxis);
    // The axis the panel starts with, handed over because its card was ticked and nothing else was
    // chosen.
    EXPECT_EQ(values.previewUpAxis, QStringLiteral("Z"));
    EXPECT_TRUE(values.replaceDescription);
    EXPECT_EQ(values.description, QStringLiteral("<p>plain</p>"));
    EXPECT_TRUE(values.setProjectType);
    EXPECT_EQ(values.projectType, QStringLiteral("Resin"));
    EXPECT_FALSE(values.replaceSummary);
    EXPECT_FALSE(values.saveFolderDefaults);
    test::grabWidgetToPng(&panel, QStringLiteral("batch-metadata-editor"));

    panel.setPreviewUpAxis(QStringLiteral("Y"));
    EXPECT_EQ(panel.values().previewUpAxis, QStringLiteral("Y"));
    QSignalSpy applied(&panel, &BatchMetadataPanelView::applyRequested);
    panel.applyButton()->click();
    ASSERT_EQ(applied.count(), 1);
    // The signal carries the same values that the panel reports when asked, so a receiver does not
    // have to read the panel again.
    EXPECT_EQ(applied.at(0).at(0).value<BatchMetadataEditorValues>(), panel.values());
}

TEST(BatchMetadataPanel, FolderValuesCancelAndALongSubtitle)
{
    AppState& state = AppState::shared();
    BatchMetadataEditorState editor = folderState(12345);
    editor.subtitle = QStringLiteral("Parts/") + QString(200, QLatin1Char('x')) + QStringLiteral("/Gears");
    // The state has to hold the editor for the cancel check at the end, which looks at whether it
    // has been cleared.
    state.setBatchMetadataEditor(editor);
    BatchMetadataPanelView panel(state, editor);
    panel.resize(700, 900);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.countLine()->text(),
              QStringLiteral("Checked fields will update 12345 models. Unchecked fields are left unchanged."));
    // The cast is needed to read the text as it is drawn; it relies on the panel using an
    // ElidedLabel for its subtitle.
    auto* subtitle = static_cast<ElidedLabel*>(panel.subtitleLabel());
    EXPECT_TRUE(subtitle->shownText().startsWith(QStringLiteral("Parts/")));
    EXPECT_TRUE(subtitle->shownText().endsWith(QStringLiteral("/Gears")));
    // Two hundred letters do not fit in the width, so the ellipsis U+2026 stands in the middle and
    // both ends of the path stay readable.
    EXPECT_TRUE(subtitle->shownText().contains(QChar(0x2026)));

    panel.card(QStringLiteral("Replace Summary"))->checkBox()->click();
    panel.saveFolderDefaultsBox()->click();
    const BatchMetadataEditorValues values = panel.values();
    EXPECT_TRUE(values.modelIDs.isEmpty());
    EXPECT_EQ(values.folderScope, QStringLiteral("Parts/Gears"));
    EXPECT_TRUE(values.saveFolderDefaults);
    EXPECT_TRUE(values.replaceSummary);
    // A ticked field without text is handed over as an empty text with its flag on, which is
    // different from a field that was left alone.
    EXPECT_EQ(values.summary, QString());

    // A known text is set first, so that any message written by cancelling would show.
    state.setStatusText(QStringLiteral("before"));
    panel.cancelButton()->click();
    EXPECT_FALSE(state.batchMetadataEditor().has_value());
    EXPECT_EQ(state.statusText(), QStringLiteral("before"));
}

TEST(BatchMetadataPanel, AnEditOfATextLongerThanItsFieldKeepsTheUnseenRest)
{
    // Texts past what a field shows, given to the fields as the folder field
    // gets its starting text: 6,400 tags, and a summary of many lines.
    BatchMetadataPanelView panel(AppState::shared(), selectionState());
    panel.resize(900, 1100);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QStringList tags = test::numberedTags(6'400);
    QString summary;
    for (int line = 0; line < 3'000; ++line) {
        summary += QStringLiteral("Line %1 of a long summary.\n").arg(line);
    }
    struct Edit {
        QString card;
        QString given;
        // The character at which the shown part must stop, so that no tag and no line is cut in
        // half.
        QChar boundary;
        test::TypedAt at;
        QString typed;
    };
    const Edit edits[] = {
        {QStringLiteral("Replace Tags"), tags.join(QStringLiteral(", ")), u',', test::TypedAt::end, QStringLiteral(", addedtag")},
        {QStringLiteral("Replace Summary"), summary, u'\n', test::TypedAt::end, QStringLiteral(" Edited.")},
    };
    QHash<QString, QString> expected;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.card.toStdString());
        panel.card(edit.card)->checkBox()->click();
        MetadataTextField* field = panel.textField(edit.card);
        field->setText(edit.given);
        const QString shown = field->shownText();
        // If the field showed everything, the edit would not touch any unseen rest. It also keeps
        // the index used below within the given text.
        ASSERT_LT(shown.size(), edit.given.size());
        EXPECT_TRUE(edit.given.startsWith(shown));
        EXPECT_EQ(edit.given.at(shown.size()), edit.boundary);
        // Types as a user would and returns the full text that the field should then stand for,
        // unseen part included.
        expected.insert(edit.card, test::typeIntoField(*field, edit.given, edit.at, edit.typed));
    }

    const BatchMetadataEditorValues values = panel.values();
    EXPECT_TRUE(values.replaceTags);
    // Compared as a plain condition, so that a failure prints the number of characters and not two
    // very long texts.
    EXPECT_TRUE(values.tags == expected.value(QStringLiteral("Replace Tags"))) << values.tags.size() << " characters saved";
    EXPECT_TRUE(values.summary == expected.value(QStringLiteral("Replace Summary")))
        << values.summary.size() << " characters saved";
    // Every given tag is kept whole, and the new one is added.
    QStringList saved = splitTagText(values.tags);
    QStringList wanted = tags;
    wanted << QStringLiteral("addedtag");
    // The new tag is typed at the end of the shown part, so it lands among the given ones and not
    // after the last. Sorting both lists removes that difference, while a lost or doubled tag
    // still shows.
    std::sort(saved.begin(), saved.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_TRUE(saved == wanted) << saved.size() << " tags saved of " << wanted.size();
}
