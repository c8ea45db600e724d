#include "PreviewFixtures.h"

#include "platform/DetachedTask.h"
#include "preview/ContainedPictureReader.h"
#include "preview/ModelPreviewer.h"
#include "preview/PreviewSceneView.h"
#include "preview/QuickPreviewContent.h"
#include "preview/QuickPreviewPanel.h"
#include "preview/QuickLookPreviewer.h"
#include "preview/WebModelPreviewWindowView.h"
#include "support/ChildProcesses.h"
#include "support/PictureBytes.h"
#include "support/ProcessorTime.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace brimwell {
namespace {

using namespace brimwell::test;

// Runs the event loop until the panel shows what its current file holds
// (read away from the window's thread); whether it came.
bool waitForQuickPreview(const QuickPreviewPanel* panel, int milliseconds = 5000)
{
    return waitUntil([panel] { return !panel->isLoading(); }, milliseconds);
}

// The picture reader programs of this process still running.
qsizetype readersRunning()
{
    return childProcessesOf(QString::fromLatin1(pictureReaderProgramName)).size();
}

// Processor time the picture readers spent, those running and those ended.
qint64 readersProcessorMilliseconds()
{
    return childrenProcessorMilliseconds(QString::fromLatin1(pictureReaderProgramName));
}

// What the process and its picture readers spent.
qint64 processAndReadersProcessorMilliseconds()
{
    return processorMilliseconds(ProcessorClock::process) + readersProcessorMilliseconds();
}

TEST(QuickLook, ShowsImagesTextModelsAndFactsOfOtherFiles)
{
    const QString folder = testTempFolder();
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(folder + QStringLiteral("/photo.png"));
    writeFile(folder + QStringLiteral("/notes.txt"), "Print with 0.2 mm layers\n");
    writeFile(folder + QStringLiteral("/README"), "plain words without a suffix\n");
    writeFile(folder + QStringLiteral("/blob.bin"), QByteArray("\x00\x01\x02\x03", 4).repeated(300));
    writeCubeSTL(folder + QStringLiteral("/cube.stl"));

    QuickLookPreviewer& previewer = QuickLookPreviewer::shared();
    const QStringList files {folder + QStringLiteral("/photo.png"), folder + QStringLiteral("/notes.txt"),
        folder + QStringLiteral("/README"), folder + QStringLiteral("/blob.bin"), folder + QStringLiteral("/cube.stl")};
    ASSERT_TRUE(previewer.show(files));
    EXPECT_EQ(previewer.numberOfPreviewItems(), 5);
    EXPECT_EQ(previewer.previewItemAt(1), files[1]);
    EXPECT_TRUE(previewer.previewItemAt(5).isEmpty());
    EXPECT_TRUE(previewer.previewItemAt(-1).isEmpty());
    QuickPreviewPanel* panel = previewer.panel();
    ASSERT_TRUE(panel && panel->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    ASSERT_TRUE(waitForQuickPreview(panel));
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::image);
    auto* image = qobject_cast<QLabel*>(panel->currentView());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixmap().toImage().pixelColor(10, 10), QColor(Qt::red));

    QTest::keyClick(panel, Qt::Key_Right);
    ASSERT_TRUE(waitForQuickPreview(panel));
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::text);
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(panel->currentView())->toPlainText(), QStringLiteral("Print with 0.2 mm layers\n"));
    QTest::keyClick(panel, Qt::Key_Right);
    ASSERT_TRUE(waitForQuickPreview(panel));
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::text);

    QTest::keyClick(panel, Qt::Key_Right);
    ASSERT_TRUE(waitForQuickPreview(panel));
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::facts);
    const QString facts = qobject_cast<QLabel*>(panel->currentView())->text();
    EXPECT_TRUE(facts.startsWith(QStringLiteral("Name: blob.bin\nKind: "))) << facts.toStdString();
    EXPECT_NE(facts.indexOf(QStringLiteral("Size: 1.2 kB")), -1) << facts.toStdString();
    EXPECT_NE(facts.indexOf(QStringLiteral("Modified: ")), -1);

    QTest::keyClick(panel, Qt::Key_Right);
    ASSERT_TRUE(waitForQuickPreview(panel));
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::model);
    auto* scene = qobject_cast<PreviewSceneView*>(panel->currentView());
    ASSERT_TRUE(scene);
    QSignalSpy swapped(scene, &PreviewSceneView::frameSwapped);
    swapped.wait(3000);
    grabWidgetToPng(panel, QStringLiteral("quick-look-model"));
    const QImage frame = scene->snapshotImage();
    EXPECT_FALSE(near(frame.pixelColor(frame.width() / 2, frame.height() / 2), MeshPreviewTheme({}, {}, false).background));
    QTest::keyClick(panel, Qt::Key_Right); // stays on the last
    EXPECT_EQ(panel->currentIndex(), 4);

    // An empty list changes nothing; a new list replaces the items at once.
    EXPECT_FALSE(previewer.show({}));
    EXPECT_EQ(previewer.previewURLs(), files);
    ASSERT_TRUE(previewer.show({folder + QStringLiteral("/notes.txt")}));
    EXPECT_EQ(panel->currentIndex(), 0);
    ASSERT_TRUE(waitForQuickPreview(panel));
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::text);

    // A model that cannot be read is described, with the reader's reason.
    writeFile(folder + QStringLiteral("/broken.stl"), QByteArray("\x00\xff\x07", 3).repeated(40));
    writeFile(folder + QStringLiteral("/empty.stl"), "solid part\nendsolid part\n");
    ASSERT_TRUE(previewer.show({folder + QStringLiteral("/broken.stl"), folder + QStringLiteral("/empty.stl")}));
    const struct {
        QString name;
        QString reason;
    } unreadable[] {{QStringLiteral("broken.stl"), QStringLiteral("The STL file could not be read.")},
        {QStringLiteral("empty.stl"), QStringLiteral("No STL triangles were found.")}};
    for (const auto& model : unreadable) {
        ASSERT_TRUE(waitForQuickPreview(panel));
        EXPECT_EQ(panel->currentKind(), QuickPreviewKind::facts) << model.name.toStdString();
        const QString described = qobject_cast<QLabel*>(panel->currentView())->text();
        EXPECT_TRUE(described.startsWith(QStringLiteral("Name: ") + model.name)) << described.toStdString();
        EXPECT_TRUE(described.endsWith(QStringLiteral("\n\n") + model.reason)) << described.toStdString();
        QTest::keyClick(panel, Qt::Key_Right);
    }
    panel->close();
}

// A reader that claims a file (the SVG reader claims every XML document)
// does not make it a picture: only what decodes shows as one, and an XML
// model shows its text.
TEST(QuickLook, ShowsAsAnImageOnlyWhatDecodesAsOne)
{
    const QString folder = testTempFolder();
    const QByteArray amf = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<amf unit=\"millimeter\">\n"
                           "  <object id=\"1\"><mesh><vertices>\n"
                           "    <vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>\n"
                           "    <vertex><coordinates><x>1</x><y>0</y><z>0</z></coordinates></vertex>\n"
                           "    <vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex>\n"
                           "  </vertices><volume><triangle><v1>0</v1><v2>1</v2><v3>2</v3></triangle></volume>"
                           "</mesh></object>\n</amf>\n";
    const QByteArray dae = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
                           "  <asset><up_axis>Y_UP</up_axis></asset>\n"
                           "  <library_geometries><geometry id=\"g\"><mesh>"
                           "<source id=\"p\"><float_array id=\"a\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array></source>"
                           "</mesh></geometry></library_geometries>\n</COLLADA>\n";
    const QByteArray svg = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                           "<rect width=\"40\" height=\"20\" fill=\"#ff0000\"/></svg>\n";
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/photo.png")));
    writeFile(folder + QStringLiteral("/part.amf"), amf);
    writeFile(folder + QStringLiteral("/duck.dae"), dae);
    writeFile(folder + QStringLiteral("/drawing.svg"), svg);
    writeFile(folder + QStringLiteral("/notes.txt"), "Print with 0.2 mm layers\n");
    const struct {
        const char* name;
        QuickPreviewKind kind;
        QByteArray text; // what a text preview shows
    } cases[] {
        {"part.amf", QuickPreviewKind::text, amf},
        {"duck.dae", QuickPreviewKind::text, dae},
        {"drawing.svg", QuickPreviewKind::image, {}},
        {"photo.png", QuickPreviewKind::image, {}},
        {"notes.txt", QuickPreviewKind::text, "Print with 0.2 mm layers\n"},
    };
    QStringList files;
    for (const auto& c : cases) {
        files.append(folder + QLatin1Char('/') + QLatin1String(c.name));
    }
    QuickLookPreviewer& previewer = QuickLookPreviewer::shared();
    ASSERT_TRUE(previewer.show(files));
    QuickPreviewPanel* panel = previewer.panel();
    ASSERT_TRUE(panel && panel->isVisible());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        panel->showItem(static_cast<int>(i));
        ASSERT_TRUE(waitForQuickPreview(panel));
        EXPECT_EQ(quickPreviewKind(files.at(i)), c.kind);
        EXPECT_EQ(panel->currentKind(), c.kind);
        if (c.kind == QuickPreviewKind::text) {
            auto* text = qobject_cast<QPlainTextEdit*>(panel->currentView());
            EXPECT_TRUE(text) << "no text shown";
            if (text) {
                EXPECT_EQ(text->toPlainText(), QString::fromUtf8(c.text));
            }
        } else {
            auto* image = qobject_cast<QLabel*>(panel->currentView());
            EXPECT_TRUE(image) << "no picture shown";
            const QImage shown = image ? image->pixmap().toImage() : QImage();
            EXPECT_EQ(shown.size(), QSize(40, 20));
            EXPECT_TRUE(!shown.isNull() && shown.pixelColor(10, 10) == QColor(Qt::red));
        }
    }
    panel->close();
}

// A picture that can be drawn at any size is drawn at the size the panel
// shows it at, not at the size it declares: what its decode costs is the
// room's. One declared larger than any picture the reader may hold shows
// too; one smaller than the room is not enlarged; a turned photo fits the
// room as shown.
TEST(QuickLook, DrawsAPictureAtTheSizeItIsShownAt)
{
    const QString folder = testTempFolder();
    QImage photo(1200, 800, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QString jpeg = folder + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(photo.save(jpeg, "JPEG"));
    // Stored on its side, as a camera held upright writes it.
    const QString turned = folder + QStringLiteral("/turned.jpg");
    QImageWriter turning(turned, "JPEG");
    turning.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(turning.write(photo));
    struct Picture {
        const char* name;
        QByteArray bytes;
        QSize room;
        QSize shown;
    };
    const Picture pictures[] = {
        {"an SVG declared 40000 wide", slowSvgPicture(40000, 40), QSize(400, 300), QSize(300, 300)},
        {"an SVG declared 3000 wide", slowSvgPicture(3000, 2000), QSize(200, 150), QSize(150, 150)},
        {"an SVG declared 120 wide", slowSvgPicture(120, 40), QSize(400, 300), QSize(120, 120)},
        {"a JPEG", readFile(jpeg), QSize(300, 300), QSize(300, 200)},
        {"a JPEG turned upright, in a tall room", readFile(turned), QSize(300, 600), QSize(300, 450)},
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const QString path = folder + QStringLiteral("/picture.amf");
        writeFile(path, picture.bytes);
        // The decode's cost: this thread's and the picture reader's.
        const qint64 before = processorMilliseconds(ProcessorClock::thread) + readersProcessorMilliseconds();
        const QuickPreviewContent content = readQuickPreviewContent(path, picture.room, CancellationToken());
        const qint64 cost = processorMilliseconds(ProcessorClock::thread) + readersProcessorMilliseconds() - before;
        EXPECT_EQ(content.kind, QuickPreviewKind::image);
        EXPECT_EQ(content.picture.size(), picture.shown);
        // Drawn at its declared size, the second takes seconds.
        EXPECT_LT(cost, 1000) << "the picture took " << cost << " ms of processor time";
    }
}

// A picture that takes long to decode (named as a model, as a download may
// be) holds neither the window's thread nor the next file: the panel answers
// while it decodes, shows the next file at once, and drops the picture when
// it ends; a panel destroyed meanwhile waits for nothing.
TEST(QuickLook, DecodesPicturesAwayFromTheWindowAndDropsThoseNoLongerShown)
{
    const QString folder = testTempFolder();
    const QString slow = folder + QStringLiteral("/circles.amf");
    const QString notes = folder + QStringLiteral("/notes.txt");
    // Slow to draw even at the panel's size.
    writeFile(slow, slowSvgPicture(3000, 2000));
    writeFile(notes, "Print with 0.2 mm layers\n");
    QuickLookPreviewer& previewer = QuickLookPreviewer::shared();
    // The panel and the content-type database exist before anything is timed.
    ASSERT_TRUE(previewer.show({notes}));
    QuickPreviewPanel* panel = previewer.panel();
    ASSERT_TRUE(waitForQuickPreview(panel));
    ASSERT_TRUE(waitForDetachedWork(QDeadlineTimer(30000)));

    const qint64 windowBefore = processorMilliseconds(ProcessorClock::thread);
    const qint64 processBefore = processAndReadersProcessorMilliseconds();
    ASSERT_TRUE(previewer.show({slow, notes}));
    // Back before the picture: the file's facts stand meanwhile.
    EXPECT_TRUE(panel->isLoading());
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::facts);
    const auto* facts = qobject_cast<QLabel*>(panel->currentView());
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->text().startsWith(QStringLiteral("Name: circles.amf\n"))) << facts->text().toStdString();
    // The window's events go on while the picture decodes; the next file is
    // asked for once the decode is well under way.
    EXPECT_TRUE(waitUntil([&] { return processAndReadersProcessorMilliseconds() - processBefore > 300; }));
    EXPECT_TRUE(panel->isLoading());
    QTest::keyClick(panel, Qt::Key_Right);
    EXPECT_TRUE(waitForQuickPreview(panel));
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::text);
    // The picture's decode is ended once the panel moved on: nothing of it
    // is shown.
    EXPECT_TRUE(waitUntil([] { return QuickPreviewPanel::readsRunning() == 0 && readersRunning() == 0; }, 1000));
    ASSERT_TRUE(waitForDetachedWork(QDeadlineTimer(30000)));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->currentIndex(), 1);
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::text);
    const auto* text = qobject_cast<QPlainTextEdit*>(panel->currentView());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Print with 0.2 mm layers\n"));
    const qint64 window = processorMilliseconds(ProcessorClock::thread) - windowBefore;
    const qint64 process = processAndReadersProcessorMilliseconds() - processBefore;
    // The decode is all but the whole of the work: on the window's thread it
    // would be most of that thread's time.
    EXPECT_LT(window * 4, process) << "window's thread " << window << " ms, process " << process << " ms";

    // Shown again, the picture arrives whole, fitted into the panel.
    panel->showItem(0);
    ASSERT_TRUE(waitForQuickPreview(panel, 30000));
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::image);
    const auto* image = qobject_cast<QLabel*>(panel->currentView());
    ASSERT_TRUE(image);
    const QSize shown = image->pixmap().size();
    EXPECT_EQ(shown.width(), shown.height());
    EXPECT_TRUE(shown.width() > 100 && shown.width() < 3000) << shown.width();

    // Pictures passed over one after another: the read of each is ended as
    // the panel moves on, and the file the panel stops at is read at once.
    QStringList passedOver;
    for (int i = 0; i < 4; ++i) {
        passedOver.append(folder + QStringLiteral("/circles-%1.amf").arg(i));
        ASSERT_TRUE(QFile::copy(slow, passedOver.last()));
    }
    ASSERT_TRUE(previewer.show(passedOver));
    for (int i = 1; i < passedOver.size(); ++i) {
        QTest::qWait(30);
        QTest::keyClick(panel, Qt::Key_Right);
    }
    EXPECT_TRUE(waitUntil([] { return QuickPreviewPanel::readsRunning() == 1 && readersRunning() == 1; }, 1000));
    ASSERT_TRUE(waitForQuickPreview(panel, 30000));
    EXPECT_EQ(panel->currentIndex(), 3);
    EXPECT_EQ(panel->currentKind(), QuickPreviewKind::image);
    ASSERT_TRUE(waitForDetachedWork(QDeadlineTimer(30000)));

    // A panel destroyed while its picture decodes waits for nothing; the
    // decode is ended and finds no panel.
    ASSERT_TRUE(previewer.show({notes, slow}));
    ASSERT_TRUE(waitForQuickPreview(panel));
    const qint64 processAtShow = processAndReadersProcessorMilliseconds();
    panel->showItem(1);
    EXPECT_TRUE(waitUntil([&] { return processAndReadersProcessorMilliseconds() - processAtShow > 100; }));
    ASSERT_TRUE(panel->isLoading());
    const qint64 destroyBefore = processorMilliseconds(ProcessorClock::thread);
    delete panel;
    EXPECT_LT(processorMilliseconds(ProcessorClock::thread) - destroyBefore, 100);
    EXPECT_EQ(previewer.panel(), nullptr);
    EXPECT_TRUE(waitUntil([] { return QuickPreviewPanel::readsRunning() == 0 && readersRunning() == 0; }, 1000));
    ASSERT_TRUE(waitForDetachedWork(QDeadlineTimer(30000)));
    QCoreApplication::processEvents();
}

// Closing the panel ends the read of the file it showed, as moving on does:
// no picture reader runs on for a panel nobody sees. Opened again on the
// file, the panel reads it anew.
TEST(QuickLook, ClosingThePanelEndsItsRead)
{
    const QString slow = testTempFolder() + QStringLiteral("/circles.amf");
    // Tens of seconds to draw even at the panel's size.
    writeFile(slow, slowSvgPicture(3000, 20000));
    QuickLookPreviewer& previewer = QuickLookPreviewer::shared();
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "first opening" : "opened again");
        ASSERT_TRUE(previewer.show({slow}));
        QuickPreviewPanel* panel = previewer.panel();
        ASSERT_TRUE(waitUntil([] { return readersRunning() == 1; }, 5000));
        const qint64 before = readersProcessorMilliseconds();
        ASSERT_TRUE(waitUntil([&] { return readersProcessorMilliseconds() - before > 300; }));
        ASSERT_TRUE(panel->isLoading());

        QApplication::setActiveWindow(panel);
        QTest::keyClick(panel, Qt::Key_Escape);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_TRUE(waitUntil([] { return QuickPreviewPanel::readsRunning() == 0 && readersRunning() == 0; }, 1000))
            << QuickPreviewPanel::readsRunning() << " reads and " << readersRunning() << " picture readers still run";
    }
    ASSERT_TRUE(waitForDetachedWork(QDeadlineTimer(30000)));
    QCoreApplication::processEvents();
}

// Reads of pictures passed over never stand before the file the panel shows:
// each is ended as the panel moves on. Walked past more pictures than the
// panel reads at once, each slow to draw even at the panel's size (tens of
// seconds), a small picture shown next arrives at once, whether the panel
// moved on to it or was closed and opened again on it, and no decode of a
// picture passed over is left running.
TEST(QuickLook, APictureShownArrivesAtOnceAfterPicturesPassedOver)
{
    const QString folder = testTempFolder();
    QStringList slow;
    const QByteArray circles = slowSvgPicture(3000, 20000);
    for (int i = 0; i < 5; ++i) {
        slow.append(folder + QStringLiteral("/circles %1.amf").arg(i));
        writeFile(slow.last(), circles);
    }
    const QString small = folder + QStringLiteral("/photo.png");
    writeFile(small, pngPicture(64, 48, qRgb(200, 40, 40)));
    QuickLookPreviewer& previewer = QuickLookPreviewer::shared();

    struct Arrival {
        const char* name;
        bool reopensThePanel;
    };
    const Arrival arrivals[] = {
        {"the panel moves on to it", false},
        {"the panel is closed and opened on it", true},
    };
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE(arrival.name);
        ASSERT_TRUE(previewer.show(slow + QStringList{small}));
        QuickPreviewPanel* panel = previewer.panel();
        for (int i = 1; i < slow.size(); ++i) {
            QTest::qWait(30);
            QTest::keyClick(panel, Qt::Key_Right);
        }
        // The last picture passed over is well under way.
        QTest::qWait(300);
        ASSERT_TRUE(panel->isLoading());
        ASSERT_EQ(panel->currentIndex(), slow.size() - 1);

        QElapsedTimer clock;
        clock.start();
        if (arrival.reopensThePanel) {
            panel->close();
            ASSERT_TRUE(previewer.show({small}));
            panel = previewer.panel();
        } else {
            panel->showItem(int(slow.size()));
        }
        ASSERT_TRUE(waitForQuickPreview(panel, 120000));
        const qint64 arrived = clock.elapsed();
        EXPECT_EQ(panel->currentKind(), QuickPreviewKind::image);
        const auto* image = qobject_cast<QLabel*>(panel->currentView());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixmap().size(), QSize(64, 48));
        EXPECT_LT(arrived, 1000) << "the picture shown arrived " << arrived << " ms after it was asked for";
        // Nothing of the pictures passed over runs on.
        EXPECT_TRUE(waitUntil([] { return QuickPreviewPanel::readsRunning() == 0 && readersRunning() == 0; }, 500))
            << QuickPreviewPanel::readsRunning() << " reads and " << readersRunning() << " picture readers still run";

        ASSERT_TRUE(waitForDetachedWork(QDeadlineTimer(120000)));
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->currentKind(), QuickPreviewKind::image);
        EXPECT_EQ(qobject_cast<QLabel*>(panel->currentView()), image);
        EXPECT_EQ(image->pixmap().size(), QSize(64, 48));
        panel->close();
    }
}

// Text is told from binary by the file's first 8 KB: UTF-8 without NUL bytes,
// where only the character that the 8 KB boundary cuts may be incomplete.
TEST(QuickLook, TellsTextFromBinaryByTheFirstBytesAlone)
{
    constexpr qsizetype head = 8192;
    // The escape sequences keep the content-type guess from calling these
    // files plain text, so that their bytes decide.
    const QByteArray log("\x1b[32mprinter ready\x1b[0m\n");
    // Text in which `character` starts `inHead` bytes before the end of the head.
    const auto straddling = [&](const QByteArray& character, qsizetype inHead) {
        QByteArray bytes = log + QByteArray(head - log.size() - inHead, 'a') + character;
        return bytes + QByteArray("\nmore lines\n").repeated(20);
    };
    QByteArray damagedFbx("Kaydara FBX Binary  \x1a\x1c\x1d");
    quint32 seed = 7;
    while (damagedFbx.size() < 3 * head) {
        seed = seed * 1103515245u + 12345u;
        damagedFbx.append(static_cast<char>(1 + (seed >> 16) % 255)); // anything but NUL
    }
    QByteArray invalidLastByte = straddling("\x80", 1); // a lone continuation byte is no cut character
    QByteArray endsMidCharacter = log + QByteArray(head - log.size() - 2, 'a') + "\xe2\x82"; // the file stops there
    const struct {
        const char* name;
        QByteArray contents;
        QuickPreviewKind kind;
    } cases[] {
        {"euro-cut-after-two-of-three", straddling("\xe2\x82\xac", 2), QuickPreviewKind::text},
        {"e-acute-cut-after-one-of-two", straddling("\xc3\xa9", 1), QuickPreviewKind::text},
        {"emoji-cut-after-three-of-four", straddling("\xf0\x9f\x99\x82", 3), QuickPreviewKind::text},
        {"euro-ends-the-head-whole", straddling("\xe2\x82\xac", 3), QuickPreviewKind::text},
        {"short-log", log + "caf\xc3\xa9\n", QuickPreviewKind::text},
        {"damaged.fbx", damagedFbx, QuickPreviewKind::facts},
        {"invalid-early-in-a-long-file", log + "\xff" + QByteArray(2 * head, 'a'), QuickPreviewKind::facts},
        {"invalid-last-byte-of-the-head", invalidLastByte, QuickPreviewKind::facts},
        {"file-ends-inside-a-character", endsMidCharacter, QuickPreviewKind::facts},
        {"short-invalid", log + "\xc3\x28\n", QuickPreviewKind::facts},
    };
    for (const auto& c : cases) {
        const QString path = testTempFolder() + QLatin1Char('/') + QLatin1String(c.name);
        writeFile(path, c.contents);
        ASSERT_FALSE(QMimeDatabase().mimeTypeForFile(path).inherits(QStringLiteral("text/plain"))) << c.name;
        EXPECT_EQ(quickPreviewKind(path), c.kind) << c.name;
    }
}

// Runs a script in the page and gives its result.
QVariant evaluate(QWebEngineView* view, const QString& script)
{
    QVariant result;
    QEventLoop loop;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

TEST(WebPreview, LoadsTheLocalPageWithItsOwnFilesOnly)
{
    const QString folder = testTempFolder() + QStringLiteral("/preview");
    QImage pixel(4, 4, QImage::Format_RGB32);
    pixel.fill(Qt::green);
    QDir().mkpath(folder + QStringLiteral("/textures"));
    pixel.save(folder + QStringLiteral("/textures/inside.png"));
    pixel.save(testTempFolder() + QStringLiteral("/outside.png"));
    writeFile(folder + QStringLiteral("/model.js"), "window.modelLoaded = true;");
    writeFile(folder + QStringLiteral("/index.html"), R"(<!doctype html>
<html><head><meta charset="utf-8"><script src="model.js"></script></head>
<body style="background: transparent">
<script>
  window.results = {};
  function probe(name, src) {
    const img = new Image();
    img.onload = () => { window.results[name] = 'loaded'; };
    img.onerror = () => { window.results[name] = 'refused'; };
    img.src = src;
  }
  probe('inside', 'textures/inside.png');
  probe('outside', '../outside.png');
  window.results.popup = window.open('about:blank') === null ? 'none' : 'opened';
</script></body></html>)");

    const MeshPreviewTheme theme(QStringLiteral("LightBlueGrey"), {}, false);
    QWidget* window = ModelPreviewer::shared().openWebPreview(folder + QStringLiteral("/index.html"), QStringLiteral("Bracket"), theme, nullptr);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Bracket Preview"));
    auto* view = window->findChild<WebModelPreviewWindowView*>();
    ASSERT_TRUE(view);
    QSignalSpy loaded(view->webView(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_TRUE(waitUntil([&] { return evaluate(view->webView(), QStringLiteral("Object.keys(window.results).length")).toInt() == 3; }, 10000));
    EXPECT_TRUE(evaluate(view->webView(), QStringLiteral("window.modelLoaded === true")).toBool());
    EXPECT_EQ(evaluate(view->webView(), QStringLiteral("window.results.inside")).toString(), QStringLiteral("loaded"));
    EXPECT_EQ(evaluate(view->webView(), QStringLiteral("window.results.outside")).toString(), QStringLiteral("refused"));
    EXPECT_EQ(evaluate(view->webView(), QStringLiteral("window.results.popup")).toString(), QStringLiteral("none"));

    // The transparent page shows the window's background.
    QTest::qWait(200);
    const QString artifact = grabWidgetToPng(window, QStringLiteral("web-preview"));
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, shot.height() / 2), theme.background, 6)) << artifact.toStdString();

    // Coming to the front again loads the page again only after a navigation
    // inside it took it elsewhere; so does showing the window again.
    QWidget other;
    other.resize(200, 100);
    other.show();
    const auto comeToTheFront = [&] {
        QApplication::setActiveWindow(&other);
        QApplication::setActiveWindow(window);
    };
    comeToTheFront();
    QTest::qWait(300);
    EXPECT_EQ(loaded.count(), 1);
    const QUrl page = QUrl::fromLocalFile(folder + QStringLiteral("/index.html"));
    view->webView()->load(QUrl(QStringLiteral("about:blank")));
    EXPECT_TRUE(waitUntil([&] { return loaded.count() == 2; }, 10000));
    comeToTheFront();
    EXPECT_TRUE(waitUntil([&] { return loaded.count() == 3; }, 10000));
    EXPECT_EQ(view->webView()->url(), page);
    view->webView()->load(QUrl(QStringLiteral("about:blank")));
    EXPECT_TRUE(waitUntil([&] { return loaded.count() == 4; }, 10000));
    window->hide();
    window->show();
    EXPECT_TRUE(waitUntil([&] { return loaded.count() == 5; }, 10000));
    EXPECT_EQ(view->webView()->url(), page);
    QPointer<QWidget> closing = window;
    window->close();
    EXPECT_TRUE(waitUntil([&] { return !closing; }, 2000)); // the page goes before the profile
}

TEST(WebPreview, EscapeClosesTheWindowWithThePageFocused)
{
    const QString folder = testTempFolder() + QStringLiteral("/keys");
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/index.html"), "<!doctype html><html><body><p>model</p></body></html>");
    const MeshPreviewTheme theme(QStringLiteral("LightBlueGrey"), {}, false);
    QPointer<QWidget> window =
        ModelPreviewer::shared().openWebPreview(folder + QStringLiteral("/index.html"), QStringLiteral("Keys"), theme, nullptr);
    ASSERT_TRUE(window);
    auto* view = window->findChild<WebModelPreviewWindowView*>();
    ASSERT_TRUE(view);
    QSignalSpy loaded(view->webView(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(loaded.wait(20000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    view->webView()->setFocus();
    QWidget* page = view->webView()->focusProxy() ? view->webView()->focusProxy() : view->webView();
    ASSERT_TRUE(waitUntil([&] { return page->hasFocus(); }, 5000));
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !window; }, 5000)) << "the page keeps no key that closes its window";
}

TEST(WebPreview, APageThatCannotLoadLeavesTheBackground)
{
    const MeshPreviewTheme theme(QStringLiteral("LightBlueGrey"), {}, false);
    QWidget* window = ModelPreviewer::shared().openWebPreview(testTempFolder() + QStringLiteral("/gone/index.html"),
        QStringLiteral("Gone"), theme, nullptr);
    ASSERT_TRUE(window);
    auto* view = window->findChild<WebModelPreviewWindowView*>();
    ASSERT_TRUE(view);
    QSignalSpy loaded(view->webView(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_FALSE(loaded.first().first().toBool());
    QTest::qWait(300);
    const QString artifact = grabWidgetToPng(window, QStringLiteral("web-preview-missing-page"));
    const QImage shot = window->grab().toImage();
    for (const QPoint at : {QPoint(shot.width() / 2, shot.height() / 3), QPoint(shot.width() / 3, shot.height() / 2)}) {
        EXPECT_TRUE(near(shot.pixelColor(at), theme.background, 6)) << artifact.toStdString();
    }
    QPointer<QWidget> closing = window;
    window->close();
    EXPECT_TRUE(waitUntil([&] { return !closing; }, 2000));
}

} // namespace
} // namespace brimwell
