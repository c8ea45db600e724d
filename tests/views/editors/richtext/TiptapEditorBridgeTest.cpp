// The real editor page in Qt WebEngine: it becomes ready, takes a
// description, runs the toolbar's commands and hands the HTML back.

#include "views/editors/richtext/TiptapMetadataEditorController.h"
#include "views/editors/richtext/TiptapMetadataEditorView.h"

#include "platform/Console.h"
#include "support/TaskWait.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::views;
using brimwell::test::waitForTask;

namespace {

const QString kVideo = QStringLiteral("https://youtu.be/dQw4w9WgXcQ");

struct EditorWindow {
    explicit EditorWindow(const QString& initialHTML, const QString& base = QString())
        : controller(initialHTML)
        , view(&controller, base)
    {
        view.resize(800, 500);
        view.show();
    }
    bool waitUntilReady() { return QTest::qWaitFor([&] { return controller.isReady(); }, 30000); }

    TiptapMetadataEditorController controller;
    TiptapMetadataEditorView view;
};

} // namespace

TEST(TiptapEditorBridge, ShowsTheDescriptionAndRunsToolbarCommands)
{
    EditorWindow window(QStringLiteral("<p>Hello <strong>world</strong></p><oembed url=\"%1\"></oembed>").arg(kVideo));
    // Commands before the page is ready are dropped, not replayed later.
    waitForTask(window.controller.runCommand(QStringLiteral("orderedList"), QString()));
    ASSERT_TRUE(window.waitUntilReady());
    // The pending HTML reaches the page once it is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitForTask(window.controller.getHTML()).contains(QStringLiteral("Hello")); }, 10000));
    QString html = waitForTask(window.controller.getHTML());
    EXPECT_TRUE(html.contains(QStringLiteral("<strong>world</strong>"))) << html.toStdString();
    EXPECT_EQ(html.count(QStringLiteral("data-youtube-video")), 1) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<ol>")));

    waitForTask(window.controller.setHTML(QStringLiteral("<p>Plate one</p>")));
    waitForTask(window.controller.runCommand(QStringLiteral("heading"), QString()));
    html = waitForTask(window.controller.getHTML());
    EXPECT_TRUE(html.contains(QStringLiteral("<h2>Plate one</h2>"))) << html.toStdString();

    waitForTask(window.controller.runCommand(QStringLiteral("insertTable"), QStringLiteral("3x3")));
    html = waitForTask(window.controller.getHTML());
    EXPECT_EQ(html.count(QStringLiteral("<tr>")), 3) << html.toStdString();

    waitForTask(window.controller.runCommand(QStringLiteral("deleteTable"), QString()));
    waitForTask(window.controller.runCommand(QStringLiteral("youtube"), kVideo));
    html = waitForTask(window.controller.getHTML());
    EXPECT_FALSE(html.contains(QStringLiteral("<table")));
    EXPECT_TRUE(html.contains(QStringLiteral("data-youtube-video"))) << html.toStdString();

    // Handing the page's own HTML back keeps one block per video.
    waitForTask(window.controller.setHTML(html));
    EXPECT_EQ(waitForTask(window.controller.getHTML()).count(QStringLiteral("data-youtube-video")), 1);
}

TEST(TiptapEditorBridge, AClickBelowTheTextFocusesTheEditorForTyping)
{
    EditorWindow window(QStringLiteral("<p>Hello</p>"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    ASSERT_TRUE(window.waitUntilReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitForTask(window.controller.getHTML()).contains(QStringLiteral("Hello")); }, 10000));
    // The page's empty lower part, far below the one short paragraph.
    QWidget* surface = window.view.webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    const QPoint below(surface->width() / 2, surface->height() - 40);
    QTest::mouseClick(surface, Qt::LeftButton, {}, below);
    QString html;
    // Typing starts as soon as the click has reached the page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::keyClicks(surface, QStringLiteral("x"));
            html = waitForTask(window.controller.getHTML());
            return html.contains(QLatin1Char('x'));
        },
        20000))
        << html.toStdString();
}

TEST(TiptapEditorBridge, AFailedReadIsAnErrorNotTheOldText)
{
    EditorWindow window(QStringLiteral("<p>Original</p>"));
    ASSERT_TRUE(window.waitUntilReady());
    // The page loses its editor (as after a navigation away): the read must
    // fail instead of answering the old text as if it were the user's.
    waitForTask(window.controller.evaluate(QStringLiteral("window.brimwellEditor = undefined;")));
    EXPECT_THROW(waitForTask(window.controller.getHTML()), TiptapEditorReadError);
}

TEST(TiptapEditorBridge, MessagesOfOtherKindsHaveNoEffect)
{
    TiptapMetadataEditorController controller(QStringLiteral("<p>x</p>"));
    QSignalSpy ready(&controller, &TiptapMetadataEditorController::isReadyChanged);
    controller.handleEditorMessage(QStringLiteral("other"), QVariantMap{{QStringLiteral("type"), QStringLiteral("ready")}});
    controller.handleEditorMessage(QStringLiteral("brimwellEditor"), QStringLiteral("ready"));
    controller.handleEditorMessage(QStringLiteral("brimwellEditor"), QVariantMap{{QStringLiteral("type"), 1}});
    controller.handleEditorMessage(QStringLiteral("brimwellEditor"), QVariantMap{{QStringLiteral("type"), QStringLiteral("error")}});
    EXPECT_FALSE(controller.isReady());
    controller.handleEditorMessage(QStringLiteral("brimwellEditor"), QVariantMap{{QStringLiteral("type"), QStringLiteral("ready")}});
    controller.markEditorReady();
    EXPECT_TRUE(controller.isReady());
    EXPECT_EQ(ready.count(), 1);
    // Not attached to a page: reads answer the pending HTML... once ready they
    // must come from the page, and there is none.
    EXPECT_THROW(waitForTask(controller.getHTML()), TiptapEditorReadError);
}

TEST(TiptapEditorBridge, DiagnosticLinesGoToConsoleAndLogFile)
{
    QStringList console;
    setConsoleSink([&](const QString& line) { console << line; });
    QStringList file;
    TiptapMetadataEditorController controller{QString()};
    controller.setLogFileWriter([&](const QString& category, const QString& message) { file << category + QLatin1Char('|') + message; });
    controller.log(QStringLiteral("quiet"));
    controller.setDiagnosticMode(true);
    controller.markEditorReady();
    setConsoleSink(nullptr);
    EXPECT_EQ(console, QStringList{QStringLiteral("Brimwell metadata editor: editor ready")});
    EXPECT_EQ(file, QStringList{QStringLiteral("metadata-editor|editor ready")});
}

TEST(TiptapEditorBridge, ANavigationThatFailsBeforeAnAnswerIsLoggedAsProvisional)
{
    EditorWindow window(QStringLiteral("<p>x</p>"));
    ASSERT_TRUE(window.waitUntilReady());
    QStringList file;
    window.controller.setLogFileWriter([&](const QString&, const QString& message) { file << message; });
    window.controller.setDiagnosticMode(true);
    setConsoleSink([](const QString&) {});
    // Nothing listens there: the connection is refused before any answer.
    window.view.webView()->load(QUrl(QStringLiteral("http://127.0.0.1:65530/")));
    const bool logged = QTest::qWaitFor([&] { return !file.filter(QStringLiteral("navigation failed: ")).isEmpty(); }, 20000);
    setConsoleSink(nullptr);
    ASSERT_TRUE(logged) << file.join(QLatin1Char('\n')).toStdString();
    const QString line = file.filter(QStringLiteral("navigation failed: ")).first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("provisional navigation failed: "))) << line.toStdString();
    EXPECT_GT(line.size(), QStringLiteral("provisional navigation failed: ").size()) << "the error's description follows";

    // One that an answer ended is not provisional.
    EXPECT_EQ(editorNavigationFailureLine(true, QStringLiteral("Not Found")), QStringLiteral("navigation failed: Not Found"));
}
