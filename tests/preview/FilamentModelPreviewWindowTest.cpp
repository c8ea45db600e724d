#include "FakeRuntimeCalls.h"

#include "platform/Workspace.h"
#include "preview/FilamentModelPreviewWindowView.h"
#include "preview/FilamentPreviewRuntime.h"
#include "preview/ModelPreviewer.h"
#include "preview/PreviewToolbarButton.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QPainter>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <utility>

namespace brimwell {
namespace {

using namespace brimwell::test;

// GoogleTest makes a new fixture for each test, so each has its own runtime object. The views hold
// a pointer to that runtime and are locals of the test body, so they are gone before the fixture
// destroys it.
class RuntimeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Written before the test body runs, so that the file is there when document() passes its
        // path to the runtime.
        m_scene = testTempFolder() + QStringLiteral("/model.scene");
        writeFile(m_scene, "scene");
    }

    // Builds a document with the given number of plates, numbered from 1. A format that starts
    // with "GC" in any case ("GCODE", "gco") gets layer names with heights 0.2 mm apart, so the
    // fortieth is "Layer 40 - Z 8 mm"; other formats get empty names. The document already holds
    // its renderer view, so it is made for one window only.
    FilamentPreviewDocument document(const QString& file, const QString& format, int plates)
    {
        FilamentPreviewDocument doc;
        doc.sourceURL = testTempFolder() + QLatin1Char('/') + file;
        doc.title = QStringLiteral("Bracket");
        doc.format = format;
        doc.dimensions = {12.5, 40, 3};
        doc.triangleCount = 12345;
        for (int i = 0; i < plates; ++i) {
            const bool gcode = format.startsWith(QLatin1String("GC"), Qt::CaseInsensitive);
            doc.plates.append({i + 1, gcode ? QStringLiteral("Layer %1 - Z %2 mm").arg(i + 1).arg((i + 1) * 0.2) : QString(), 1});
        }
        doc.rendererView = runtime.createPreviewRendererView(m_scene, MeshPreviewTheme({}, {}, false), false);
        doc.upAxis = QStringLiteral("Z");
        return doc;
    }

    // Shows the view in a window of its own and forgets the calls made so far
    // except those of showing it.
    std::unique_ptr<FilamentModelPreviewWindowView> show(FilamentPreviewDocument doc)
    {
        // The log is cleared after the renderer view was made but before the window is, so a call
        // made while the window is set up, such as "plate 0", stays in the log.
        resetFakeRuntimeCalls("complete");
        // The document is moved into the view, so a test sets its title, plate names or callbacks
        // before it calls show().
        auto view = std::make_unique<FilamentModelPreviewWindowView>(std::move(doc), MeshPreviewTheme({}, {}, false), &runtime);
        view->resize(1100, 760);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Reads the log of the same library variant that the runtime below loads. If that library were
    // not loaded, the list would hold "<not loaded>", so a check for an empty list fails instead
    // of passing by accident.
    static QStringList calls() { return fakeRuntimeCalls("complete"); }

    FilamentPreviewRuntime runtime {fakeRuntimePath("complete"), QStringLiteral("/materials")};

private:
    QString m_scene;
};

TEST_F(RuntimeWindow, CtrlWAndEscapeCloseTheWindow)
{
    for (const QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        // Made and shown as the previewer makes a runtime preview's window.
        QPointer<QWidget> window = makePreviewWindow(QStringLiteral("Bracket"), nullptr);
        auto* layout = new QVBoxLayout(window);
        auto* view = new FilamentModelPreviewWindowView(document("bracket.3mf", "3MF", 2), MeshPreviewTheme({}, {}, false),
            &runtime);
        // The layout makes the window the view's parent, so deleting the window deletes the view
        // with it.
        layout->addWidget(view);
        ModelPreviewer::shared().showWindow(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        QTest::keyClick(window, keys.key(), keys.keyboardModifiers());
        // The pointer turns null only when the window is deleted, so a window that is merely
        // hidden fails here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, 5000)) << QKeySequence(keys).toString().toStdString();
    }
    // Once both windows are closed, the shared previewer must have dropped them from its list too.
    EXPECT_TRUE(ModelPreviewer::shared().windows().isEmpty());
}

// A toolpath opens on its last layer at full progress, the state in which the whole print is seen.
// The sliders count from 0 and the labels from 1, so 40 layers give slider value 39 and the text
// "40 / 40".
TEST_F(RuntimeWindow, GcodeLayersAndProgress)
{
    auto view = show(document(QStringLiteral("print.gcode"), QStringLiteral("GCODE"), 40));
    grabWidgetToPng(view.get(), QStringLiteral("runtime-window-gcode"));
    EXPECT_TRUE(calls().isEmpty()); // nothing on show for G-code
    EXPECT_TRUE(view->showsLayerControls());
    EXPECT_FALSE(view->showsPlateNavigator());
    EXPECT_EQ(view->selectedPlateIndex(), 39);
    EXPECT_EQ(view->gcodeProgress(), 100);
    auto* layer = view->findChild<QSlider*>(QStringLiteral("Layer"));
    auto* progress = view->findChild<QSlider*>(QStringLiteral("Layer progress"));
    ASSERT_TRUE(layer && progress);
    EXPECT_EQ(layer->maximum(), 39);
    EXPECT_EQ(layer->value(), 39);
    // Collects the texts anew on every call, since they change with the sliders, and leaves out
    // hidden labels.
    auto labelTexts = [&] {
        QStringList texts;
        for (auto* label : view->findChildren<PreviewLabel*>()) {
            if (label->isVisible()) {
                texts << label->text();
            }
        }
        return texts;
    };
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("40 / 40")));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("Z 8 mm")));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("100%")));

    layer->setValue(9); // the tenth layer
    // The progress was still 100, so changing the layer sends no progress call.
    EXPECT_EQ(calls(), QStringList {QStringLiteral("plate 9")});
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("10 / 40")));
    progress->setValue(30);
    progress->setValue(31);
    // Now the progress stands at 31, so the layer change puts it back to 100. The library must
    // hear the new plate first and the progress after it.
    layer->setValue(10);
    EXPECT_EQ(calls(), (QStringList {QStringLiteral("plate 9"), QStringLiteral("progress 30"), QStringLiteral("progress 31"),
                           QStringLiteral("plate 10"), QStringLiteral("progress 100")}));
    EXPECT_EQ(progress->value(), 100);
}

// With a single entry there is nothing to step through, so the help text is visible in place of
// the navigation. The lower-case "gco" has to count as G-code as well.
TEST_F(RuntimeWindow, SingleLayerAndSinglePlateShowNoNavigation)
{
    for (const auto& [file, format] : {std::pair {"print.gco", "gco"}, std::pair {"part.3mf", "3MF"}}) {
        auto view = show(document(QString::fromLatin1(file), QString::fromLatin1(format), 1));
        EXPECT_FALSE(view->showsLayerControls()) << file;
        EXPECT_FALSE(view->showsPlateNavigator()) << file;
        EXPECT_TRUE(calls().isEmpty()) << file;
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("help"))->isVisible()) << file;
        // A lone plate of a 3MF counts as no selection (-1), while a lone G-code layer is selected
        // as index 0.
        EXPECT_EQ(view->selectedPlateIndex(), QString::fromLatin1(format) == QLatin1String("3MF") ? -1 : 0);
    }
}

// Unlike a toolpath, a file with several plates opens on the first one and sends that choice to
// the runtime. The two buttons stop at the ends: from plate 0, two clicks on next reach index 2,
// the last of three, where next is disabled.
TEST_F(RuntimeWindow, PlateNavigator)
{
    auto view = show(document(QStringLiteral("set.3mf"), QStringLiteral("3MF"), 3));
    grabWidgetToPng(view.get(), QStringLiteral("runtime-window-plates"));
    EXPECT_EQ(calls(), QStringList {QStringLiteral("plate 0")}); // the first plate on show
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("help")));
    auto* previous = view->findChild<PreviewToolbarButton*>(QStringLiteral("Previous plate"));
    auto* next = view->findChild<PreviewToolbarButton*>(QStringLiteral("Next plate"));
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(view->selectedPlateIndex(), 2);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    // Progress stays 100 for plates, so plate changes make no progress call.
    EXPECT_EQ(calls(), (QStringList {QStringLiteral("plate 0"), QStringLiteral("plate 1"), QStringLiteral("plate 2")}));
}

TEST_F(RuntimeWindow, PlateNamesShowAsWritten)
{
    // A name from the file that would be drawn bold and huge as markup.
    const QString name = QStringLiteral("<b>x</b><font size=7>y</font>");
    FilamentPreviewDocument doc = document(QStringLiteral("set.3mf"), QStringLiteral("3MF"), 2);
    // Only the second plate gets a name. The first keeps its empty one and must show as "Plate 1",
    // from its number.
    doc.plates[1].name = name;
    auto view = show(std::move(doc));
    QStringList shown;
    // Qt draws a tooltip as HTML when it looks like rich text, so such tips are turned into the
    // text a user would see. An escaped name comes back exactly as written, while an unescaped one
    // would come back as "xy" and fail.
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        const QString tip = button->toolTip();
        QTextDocument asQtShowsIt;
        asQtShowsIt.setHtml(tip);
        shown << (Qt::mightBeRichText(tip) ? asQtShowsIt.toPlainText() : tip);
    }
    EXPECT_TRUE(shown.contains(name)) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Plate 1")));
}

TEST_F(RuntimeWindow, ManyPlatesScrollSidewaysUnderTheMouseWheel)
{
    auto view = show(document(QStringLiteral("set.3mf"), QStringLiteral("3MF"), 9));
    auto* strip = view->findChild<QScrollArea*>();
    ASSERT_TRUE(strip);
    EXPECT_LE(strip->width(), 620);
    QScrollBar* bar = strip->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0); // nine chips do not fit
    EXPECT_EQ(bar->value(), 0);
    const QList<QAbstractButton*> chips = strip->widget()->findChildren<QAbstractButton*>();
    ASSERT_EQ(chips.size(), 9);
    QWidget* lastChip = chips.last();
    // Sends one wheel event to the middle of the target. An angle of 120 is one notch of a usual
    // mouse wheel, and a negative one turns it towards the user.
    auto wheelOver = [&](QWidget* target, int angle) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    };
    // A wheel over a chip reaches the strip's viewport (the chips ignore it);
    // a sent event does not travel up, so it is sent there.
    for (int notch = 0; notch < 20; ++notch) {
        wheelOver(strip->viewport(), -120); // down: towards the later plates
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    // The end of the scroll range must really bring the last chip into view: of a chip 80 pixels
    // wide, more than 40 must be visible.
    EXPECT_TRUE(lastChip->visibleRegion().boundingRect().width() > lastChip->width() / 2);
    wheelOver(strip->viewport(), 120);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_EQ(calls(), QStringList {QStringLiteral("plate 0")}); // scrolling chooses no plate
    grabWidgetToPng(view.get(), QStringLiteral("runtime-window-many-plates"));
}

// The title and size panels keep to their texts, the space before the
// buttons takes the rest; a narrow window cuts the title, never the size or a
// button.
TEST_F(RuntimeWindow, TopBarPanelsKeepToTheirTexts)
{
    FilamentPreviewDocument doc = document(QStringLiteral("part.stl"), QStringLiteral("STL"), 0);
    doc.title = QStringLiteral("Articulated dragon with a long name, printed in place, no supports");
    auto view = show(std::move(doc));
    auto* title = view->findChild<QWidget*>(QStringLiteral("title"));
    auto* size = view->findChild<QWidget*>(QStringLiteral("size"));
    auto* reveal = view->findChild<PreviewToolbarButton*>(QStringLiteral("Reveal"));
    ASSERT_TRUE(title && size && reveal);
    // Gives a widget's rectangle in the view's coordinates, so that widgets with different parents
    // can be compared.
    auto frame = [&](QWidget* widget) { return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size()); };
    // The wide window has room for the whole title, the narrow one does not. The checks before the
    // branch hold for both widths.
    for (const int width : {1400, 760}) {
        view->resize(width, 600);
        QTest::qWait(50);
        const QString artifact = grabWidgetToPng(view.get(), QStringLiteral("runtime-window-top-bar-%1").arg(width));
        EXPECT_LE(title->width(), title->sizeHint().width()) << artifact.toStdString();
        // QRect::right() is the last column inside the rectangle, so the next free column is
        // right() + 1, and the gap of 10 pixels comes after it. A title that ends at column 215
        // puts the size panel at 226.
        EXPECT_EQ(frame(size).left(), frame(title).right() + 1 + 10) << artifact.toStdString();
        EXPECT_GE(size->width(), size->sizeHint().width()) << artifact.toStdString();
        EXPECT_GE(reveal->width(), reveal->sizeHint().width()) << artifact.toStdString();
        // The last button stays 16 pixels clear of the window's edge, so at width 760 it may reach
        // column 744 at most.
        EXPECT_LE(frame(reveal).right(), width - 16) << artifact.toStdString();
        if (width == 1400) {
            EXPECT_EQ(title->width(), title->sizeHint().width()) << artifact.toStdString();
            EXPECT_GT(frame(reveal).left() - frame(size).right(), 100) << artifact.toStdString(); // the picker, then space
        } else {
            EXPECT_LT(title->width(), title->sizeHint().width()) << artifact.toStdString();
        }
    }
}

TEST_F(RuntimeWindow, TheWheelNeverTurnsTheUpAxisAndOpenAndRevealSayWhenNothingTakesTheFile)
{
    QStringList axes;
    // The name has 159 characters and no spaces, so the note can only fit the window by breaking
    // inside the name.
    const QString name = QStringLiteral("part-") + QString(150, QLatin1Char('x')) + QStringLiteral(".stl");
    FilamentPreviewDocument doc = document(name, QStringLiteral("STL"), 0);
    doc.onUpAxisChange = [&](const QString& axis) { axes << axis; };
    auto view = show(std::move(doc));
    view->resize(780, 600);
    QTest::qWait(20);

    // A wheel turn over the closed menu, as the window system delivers one.
    auto* picker = view->findChild<QComboBox*>(QStringLiteral("Up Axis"));
    ASSERT_TRUE(picker);
    const QPoint centre = picker->rect().center();
    QWheelEvent turn(centre, picker->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // sendEvent would mark the event as sent by the program. Setting the flag by hand and calling
    // notify directly keeps it looking like real input, so it takes the path a user's wheel turn
    // takes.
    QSpontaneKeyEvent::setSpontaneous(&turn);
    qApp->notify(picker, &turn);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Z up"));
    EXPECT_TRUE(axes.isEmpty());

    EXPECT_EQ(view->noteText(), QString());
    QStringList asked;
    // Stands in for the desktop: it records the action and the path, and answers false to say that
    // nothing took the file.
    Workspace::setHandler([&](Workspace::Action action, const QString& path) {
        asked << QStringLiteral("%1 %2").arg(int(action)).arg(path);
        return false;
    });
    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Open")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->noteText().isEmpty(); }, 5000));
    EXPECT_EQ(view->noteText(), QStringLiteral("No application can open ") + name);
    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Reveal")), Qt::LeftButton);
    // The handler is global and refers to a list local to this test, so it is removed as soon as
    // both clicks are done.
    Workspace::setHandler(nullptr);
    const QString path = testTempFolder() + QLatin1Char('/') + name;
    EXPECT_EQ(asked, (QStringList {QStringLiteral("%1 ").arg(int(Workspace::Action::open)) + path,
                                   QStringLiteral("%1 ").arg(int(Workspace::Action::reveal)) + path}));
    // The note from Open is still up at first, so waiting for any text would end too early; the
    // wait is for the start of the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->noteText().startsWith(QStringLiteral("No file manager")); }, 5000));
    EXPECT_EQ(view->noteText(), QStringLiteral("No file manager can show ") + name);
    QTest::qWait(20);
    // The note wraps under the top bar, inside the window.
    auto* note = view->findChild<QWidget*>(QStringLiteral("note"));
    auto* text = view->findChild<PreviewLabel*>(QStringLiteral("noteText"));
    ASSERT_TRUE(note && text);
    const QRect frame(note->mapTo(view.get(), QPoint(0, 0)), note->size());
    const QString artifact = grabWidgetToPng(view.get(), QStringLiteral("runtime-window-reveal-note"));
    // The note keeps 16 pixels from every edge, which in a window of 780 by 600 leaves columns 16
    // to 763 and rows 16 to 583.
    EXPECT_TRUE(view->rect().adjusted(16, 16, -16, -16).contains(frame)) << artifact.toStdString();
    EXPECT_GE(text->width(), text->sizeHint().width()) << artifact.toStdString();
    // Room for at least two lines shows that the long name wrapped and was not cut.
    EXPECT_GE(text->height(), 2 * QFontMetrics(text->font()).height()) << artifact.toStdString();
    auto* topBar = view->findChild<PreviewToolbarButton*>(QStringLiteral("Reveal"));
    // A point at the button's full height lies one row below its last row, and the note must start
    // lower still.
    EXPECT_GT(frame.top(), topBar->mapTo(view.get(), QPoint(0, topBar->height())).y()) << artifact.toStdString();
}

TEST_F(RuntimeWindow, ToolbarAndUpAxis)
{
    QStringList axes;
    FilamentPreviewDocument doc = document(QStringLiteral("part.STL"), QStringLiteral("STL"), 0);
    doc.onUpAxisChange = [&](const QString& axis) { axes << axis; };
    auto view = show(std::move(doc));
    auto* picker = view->findChild<QComboBox*>(QStringLiteral("Up Axis"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Z up"));
    // Choosing the current axis again must not call back, or the owner would be told of a change
    // that did not happen.
    view->setSelectedUpAxis(QStringLiteral("Z")); // the axis it has
    EXPECT_TRUE(axes.isEmpty());
    // The second entry is Y. One change of the picker gives exactly one callback, with the bare
    // axis name and not the text on show.
    picker->setCurrentIndex(1);
    EXPECT_EQ(axes, QStringList {QStringLiteral("Y")});

    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Clear")), Qt::LeftButton);
    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Fit")), Qt::LeftButton);
    EXPECT_EQ(calls(), (QStringList {QStringLiteral("clear"), QStringLiteral("fit")}));

    QStringList opened;
    Workspace::setHandler([&](Workspace::Action action, const QString& path) {
        opened << QStringLiteral("%1 %2").arg(int(action)).arg(path);
        return true;
    });
    QTest::mouseClick(view->findChild<PreviewToolbarButton*>(QStringLiteral("Reveal")), Qt::LeftButton);
    Workspace::setHandler(nullptr);
    // The leading 1 is the number of the reveal action, and the path is the document's source file
    // with its capitals kept.
    EXPECT_EQ(opened, QStringList {QStringLiteral("1 ") + testTempFolder() + QStringLiteral("/part.STL")});

    // A STEP document gets no axis picker at all. Showing this second window clears the call log,
    // so it comes after the checks on the first.
    auto step = show(document(QStringLiteral("part.step"), QStringLiteral("STEP"), 0));
    EXPECT_FALSE(step->findChild<QComboBox*>(QStringLiteral("Up Axis")));
}

// The first and the last row of `image` with ink (anything but the colour of
// its top right corner) in the columns [left, right); -1 when there is none.
std::pair<int, int> inkRows(const QImage& image, int left, int right)
{
    const QRgb ground = image.pixel(image.width() - 1, 0);
    std::pair<int, int> rows{-1, -1};
    for (int y = 0; y < image.height(); ++y) {
        // The column range is clipped to the image, so a label narrower than the text is measured
        // as far as it goes and no pixel outside is read.
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
            if (image.pixel(x, y) != ground) {
                // The first row is set once and the last moves on with every inked row: ink in
                // rows 4, 5 and 9 gives {4, 9}. One inked pixel settles a row, hence the break.
                rows = {rows.first < 0 ? y : rows.first, y};
                break;
            }
        }
    }
    return rows;
}

// Draws the file name freely and compares it with the label's own picture, to catch a label too
// low for the underscore, which sits below the other letters.
TEST_F(RuntimeWindow, TheSubtitleShowsUnderscoresWholeAndTheHintSaysCtrlClick)
{
    auto view = show(document(QStringLiteral("Spider_ascii.stl"), QStringLiteral("STL"), 0));
    PreviewLabel* subtitle = nullptr;
    QStringList texts;
    for (auto* label : view->findChildren<PreviewLabel*>()) {
        texts << label->text();
        // The subtitle is found by how it starts, as more text may follow the file name. All texts
        // are collected for the failure message.
        if (label->text().startsWith(QStringLiteral("Spider_ascii.stl"))) {
            subtitle = label;
        }
    }
    ASSERT_NE(subtitle, nullptr) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Drag to orbit. Right drag or Shift-drag to pan. Scroll to zoom. Ctrl+click to measure.")))
        << texts.join(" | ").toStdString();

    // The line as the font draws it with room to spare, and as the label
    // shows it: from the top of "Spider" down to the underscore's lowest row.
    const QFontMetrics metrics(subtitle->font());
    // The two advances bound the underscore's columns. With 40 and 47, the word takes columns 0 to
    // 39 and the underscore 40 to 46, in both images, as both lines start at the left edge.
    const int left = metrics.horizontalAdvance(QStringLiteral("Spider"));
    const int right = metrics.horizontalAdvance(QStringLiteral("Spider_"));
    // The image is three lines high with the baseline one line down, so nothing of the underscore
    // is cut, and the top right corner stays black for inkRows to use as the ground colour.
    QImage free(right + 20, metrics.height() * 3, QImage::Format_ARGB32_Premultiplied);
    free.fill(Qt::black);
    {
        QPainter painter(&free);
        painter.setFont(subtitle->font());
        painter.setPen(Qt::white);
        painter.drawText(QPoint(0, metrics.height()), QStringLiteral("Spider_ascii.stl"));
    }
    const QImage shown = subtitle->grab().toImage();
    // The columns come from font metrics in logical pixels, so they match the image's pixels only
    // at a ratio of 1.
    ASSERT_EQ(shown.devicePixelRatio(), 1.0);
    const auto freeWord = inkRows(free, 0, left);
    const auto freeUnderscore = inkRows(free, left, right);
    const auto shownWord = inkRows(shown, 0, left);
    const auto shownUnderscore = inkRows(shown, left, right);
    // Without ink here both rows would be -1 and the comparison below would mean nothing.
    ASSERT_GE(freeUnderscore.second, 0) << "the font draws no underscore";
    ASSERT_GE(shownWord.first, 0);
    // Distances are compared, not rows, because the two images place the baseline at different
    // heights. If the free text runs from row 6 to row 20, that is 14, so a label whose word
    // starts at row 3 must show ink down to row 17.
    EXPECT_EQ(shownUnderscore.second - shownWord.first, freeUnderscore.second - freeWord.first)
        << "the label (" << subtitle->width() << "x" << subtitle->height() << ") cuts off the underscore";
    // The screenshot is only taken when a check of this test has failed.
    if (::testing::Test::HasFailure()) {
        grabWidgetToPng(view.get(), "runtime-window-subtitle");
    }
}

} // namespace
} // namespace brimwell
