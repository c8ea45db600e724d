// A save the Core helper refuses, in the window as a laptop shows it (1366 by
// 768): the editor stays open with the user's form, and the reason is shown
// whole in the editor itself, since the status line that carries it too lies
// under the editor. The reason goes when the user edits or saves again.

#include "app/state/AppState.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"
#include "views/editors/BatchMetadataPanelView.h"
#include "views/editors/MetadataEditorPanelView.h"
#include "views/editors/MetadataTextField.h"
#include "views/style/ElidedLabel.h"
#include "views/style/WrappedTextLabel.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/MainWindowView.h"

#include "app/state/SessionFixtures.h"
#include "views/ViewFixtures.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using brimwell::test::waitForTask;

namespace {

const QString season = QStringLiteral("Workshop archive 2026/Vehicles and other moving parts from the spring build season");
const QString carPath = season + QStringLiteral("/wavefront exports/car body with wheels and a spoiler.obj");
const QString paintPath = season + QStringLiteral("/shared-materials/car-body-paint.mtl");

// A library whose one model, an OBJ, names a material library beside its own
// folder: the model cannot move, since that file would stay behind.
QString writeCarLibrary()
{
    const QString library = test::makeDirectory(QStringLiteral("Library"));
    test::writeFile(library + QLatin1Char('/') + carPath,
                    "mtllib ../shared-materials/car-body-paint.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    test::writeFile(library + QLatin1Char('/') + paintPath, "newmtl paint\nKd 0.8 0.1 0.1\n");
    test::writeSessionSettings({{QStringLiteral("libraryFolderPath"), library}, {QStringLiteral("scanOnStartup"), true}});
    return library;
}

QString withoutSpaces(QString text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.remove(spaces);
}

// The visible plain-text label of `editor` that shows `reason` whole (every
// line of it laid out, nothing cut), inside the window; none when there is none.
QWidget* labelShowingWhole(QWidget* editor, const QWidget& window, const QString& reason)
{
    for (QWidget* widget : editor->findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        QString shown;
        bool allLaidOut = true;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->textFormat() != Qt::PlainText) {
                continue;
            }
            shown = label->text();
            allLaidOut = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                           : label->width() >= label->sizeHint().width();
        } else if (auto* wrapped = qobject_cast<WrappedTextLabel*>(widget)) {
            shown = wrapped->shownLines().join(QLatin1Char(' '));
            allLaidOut = wrapped->height() >= wrapped->heightForWidth(wrapped->width());
        } else if (auto* line = qobject_cast<ElidedLabel*>(widget)) {
            shown = line->shownText();
        } else {
            continue;
        }
        const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        if (allLaidOut && withoutSpaces(shown) == withoutSpaces(reason) && window.rect().contains(inWindow)) {
            return widget;
        }
    }
    return nullptr;
}

// The application's window on the library at a laptop's size.
struct LaptopWindow {
    LaptopWindow()
        : library(writeCarLibrary())
    {
        state.localConnectorOptions.port = 0;
        waitForTask(state.startLibrarySession());
        state.setIsOnboardingVisible(false);
        window = std::make_unique<BrimwellMainWindow>(state);
        window->resize(1366, 768);
        window->show();
    }
    ~LaptopWindow()
    {
        state.setMetadataEditor(std::nullopt);
        state.setBatchMetadataEditor(std::nullopt);
    }

    std::optional<ModelItem> car() const
    {
        for (const ModelItem& model : state.models()) {
            if (model.relativePath == carPath) {
                return model;
            }
        }
        return std::nullopt;
    }
    // Waits for the save or update that a click started to end with a failure.
    bool waitForFailure()
    {
        return QTest::qWaitFor(
            [&] {
                return !state.isSavingMetadata() && !state.isLoadingLibrary()
                    && state.statusText() != QStringLiteral("Saving metadata")
                    && state.statusText() != QStringLiteral("Updating metadata");
            },
            30000);
    }

    QString library;
    AppState state;
    std::unique_ptr<BrimwellMainWindow> window;
};

} // namespace

TEST(RefusedEditorSave, TheMetadataEditorStaysOpenAndShowsWhyInItself)
{
    LaptopWindow f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window.get()));
    ASSERT_EQ(f.window->size(), QSize(1366, 768));
    const std::optional<ModelItem> car = f.car();
    ASSERT_TRUE(car.has_value()) << f.state.statusText().toStdString();
    f.state.editMetadata(*car);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state.metadataEditor() && f.state.metadataEditor()->images; }, 10000));
    auto* editor = qobject_cast<MetadataEditorPanelView*>(f.window->mainView()->metadataEditor());
    ASSERT_NE(editor, nullptr);

    QSignalSpy handedOver(editor, &MetadataEditorPanelView::saveRequested);
    editor->field(QStringLiteral("Folder"))->setText(QStringLiteral("Finished prints"));
    editor->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.count() == 1; }, 30000));
    ASSERT_TRUE(f.waitForFailure()) << f.state.statusText().toStdString();
    QTest::qWait(100);

    // Refused, nothing moved, the form is as the user left it.
    const QString reason = f.state.statusText();
    EXPECT_TRUE(reason.contains(paintPath)) << reason.toStdString();
    EXPECT_GT(reason.size(), 250) << "a reason as long as refusals get";
    EXPECT_TRUE(QFileInfo::exists(f.library + QLatin1Char('/') + carPath));
    ASSERT_TRUE(f.state.metadataEditor().has_value());
    ASSERT_EQ(f.window->mainView()->metadataEditor(), editor);
    EXPECT_EQ(editor->field(QStringLiteral("Folder"))->text(), QStringLiteral("Finished prints"));

    // The reason is in the editor, whole.
    EXPECT_NE(labelShowingWhole(editor, *f.window, reason), nullptr)
        << test::grabWidgetToPng(f.window.get(), QStringLiteral("refused-save-metadata-editor")).toStdString();
    test::grabWidgetToPng(f.window.get(), QStringLiteral("refused-save-metadata-editor"));

    // An edit answers it; a second refusal shows it again, a new editor has none.
    editor->field(QStringLiteral("Title"))->setText(car->title + QStringLiteral(" 2"));
    EXPECT_EQ(labelShowingWhole(editor, *f.window, reason), nullptr);
    f.state.setStatusText(QString());
    editor->saveButton()->click();
    EXPECT_EQ(labelShowingWhole(editor, *f.window, reason), nullptr) << "not once Save is pressed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.count() == 2; }, 30000));
    ASSERT_TRUE(f.waitForFailure()) << f.state.statusText().toStdString();
    ASSERT_EQ(f.state.statusText(), reason);
    EXPECT_NE(labelShowingWhole(editor, *f.window, reason), nullptr);
    editor->cancelButton()->click();
    EXPECT_FALSE(f.state.metadataEditor().has_value());
    f.state.editMetadata(*car);
    QWidget* reopened = f.window->mainView()->metadataEditor();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(labelShowingWhole(reopened, *f.window, reason), nullptr);
}

TEST(RefusedEditorSave, TheBatchEditorStaysOpenAndShowsWhyInItself)
{
    LaptopWindow f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window.get()));
    const std::optional<ModelItem> car = f.car();
    ASSERT_TRUE(car.has_value()) << f.state.statusText().toStdString();
    f.state.selectModel(*car);
    f.state.editSelectedMetadata();
    auto* editor = qobject_cast<BatchMetadataPanelView*>(f.window->mainView()->batchMetadataEditor());
    ASSERT_NE(editor, nullptr) << f.state.statusText().toStdString();

    // A folder that would leave the library: the helper refuses the whole update.
    const QString folder = season + QStringLiteral("/../../Everything printed for the club's summer fair and the open "
                                                   "workshop day, sorted by the table it stood on");
    editor->card(QStringLiteral("Move to Folder"))->checkBox()->click();
    editor->textField(QStringLiteral("Move to Folder"))->setText(folder);
    editor->card(QStringLiteral("Set Author"))->checkBox()->click();
    editor->textField(QStringLiteral("Set Author"))->setText(QStringLiteral("Ann"));
    editor->applyButton()->click();
    ASSERT_TRUE(f.waitForFailure()) << f.state.statusText().toStdString();
    QTest::qWait(100);

    const QString reason = f.state.statusText();
    EXPECT_TRUE(reason.contains(QStringLiteral("would leave its folder"))) << reason.toStdString();
    EXPECT_GT(reason.size(), 250) << "a reason as long as refusals get";
    ASSERT_TRUE(f.state.batchMetadataEditor().has_value());
    ASSERT_EQ(f.window->mainView()->batchMetadataEditor(), editor);
    EXPECT_EQ(editor->textField(QStringLiteral("Move to Folder"))->text(), folder);
    EXPECT_EQ(f.car()->author, car->author) << "nothing was written";

    EXPECT_NE(labelShowingWhole(editor, *f.window, reason), nullptr)
        << test::grabWidgetToPng(f.window.get(), QStringLiteral("refused-save-batch-editor")).toStdString();
    test::grabWidgetToPng(f.window.get(), QStringLiteral("refused-save-batch-editor"));

    // An edit answers it; the next refusal brings it back.
    editor->textField(QStringLiteral("Set Author"))->setText(QStringLiteral("Ann Lee"));
    EXPECT_EQ(labelShowingWhole(editor, *f.window, reason), nullptr);
    editor->applyButton()->click();
    EXPECT_EQ(labelShowingWhole(editor, *f.window, reason), nullptr) << "not while the update runs";
    ASSERT_TRUE(f.waitForFailure()) << f.state.statusText().toStdString();
    ASSERT_EQ(f.state.statusText(), reason);
    EXPECT_NE(labelShowingWhole(editor, *f.window, reason), nullptr);
    editor->cancelButton()->click();
    EXPECT_FALSE(f.state.batchMetadataEditor().has_value());
}
