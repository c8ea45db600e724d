// The real editor page in Qt WebEngine: it becomes ready, takes a
// description, runs the toolbar's commands and hands the HTML back; nothing
// tried inside it (a reload, a navigation, its menu) loses the text it holds.

#include "views/editors/richtext/TiptapMetadataEditorController.h"
#include "views/editors/richtext/TiptapMetadataEditorView.h"

#include "platform/Console.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingWorkspace.h"
#include "support/RendererProcess.h"
#include "support/TaskWait.h"
#include "views/editors/richtext/EditorPage.h"
#include "views/editors/webpage/ContainedWebPage.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::views;
using brimwell::test::taskValueWithin;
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

// A description whose link leads to a loopback server that records every
// request: nothing done in the editor may fetch it.
struct LinkedDescription {
    LinkedDescription()
        : server([](const test::RecordedHttpRequest&) {
            return test::FakeHttpResponse{200, "<html><body>elsewhere</body></html>", "text/html"};
        })
        , link(server.baseUrl().toString() + QStringLiteral("/plans"))
        , html(QStringLiteral("<p>Print <a href=\"%1\">the plans</a> first.</p><p>Then the gears.</p>").arg(link))
    {
    }
    test::LoopbackHttpServer server;
    QString link;
    QString html;
};

// Waits for what the page's loading does after an attempt to leave it: a
// load that ends, or a short while with none.
void settle(QWebEnginePage* page)
{
    bool ended = false;
    const QMetaObject::Connection connection =
        QObject::connect(page, &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo& info) {
            ended = ended || info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
                    || info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
        });
    (void)QTest::qWaitFor([&] { return ended; }, 2000);
    QObject::disconnect(connection);
    QTest::qWait(300);
}

// The page's script, evaluated as the controller evaluates it.
QVariant pageValue(TiptapMetadataEditorController& controller, const QString& script)
{
    return waitForTask(controller.evaluate(script)).value_or(QVariant());
}

// Opens the page's own context menu over the first link, as a right click does.
QMenu* openMenuOverLink(EditorWindow& window)
{
    const QVariantList centre = pageValue(window.controller,
                                          QStringLiteral("(() => { const r = document.querySelector('#editor a').getBoundingClientRect();"
                                                         " return [r.x + r.width / 2, r.y + r.height / 2]; })()"))
                                    .toList();
    if (centre.size() != 2) {
        return nullptr;
    }
    const QPoint point(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
    QWidget* surface = window.view.webView()->focusProxy();
    QMouseEvent move(QEvent::MouseMove, point, surface->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QTest::mouseClick(surface, Qt::RightButton, {}, point);
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        10000);
    return menu;
}

// Clicks into the page's empty lower part, which puts the caret into the
// editor, and waits until the editor has the keyboard.
bool clickIntoTheText(EditorWindow& window)
{
    QWidget* surface = window.view.webView()->focusProxy();
    if (!surface) {
        return false;
    }
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(surface->width() / 2, surface->height() - 40));
    return QTest::qWaitFor(
        [&] {
            return pageValue(window.controller,
                             QStringLiteral("document.hasFocus() && document.activeElement === document.querySelector('.ProseMirror')"))
                == QVariant(true);
        },
        10000);
}

// Types `text` and waits until the page holds it: the keys before have
// reached the page too.
bool typeAndWait(EditorWindow& window, const QString& text)
{
    QTest::keyClicks(window.view.webView()->focusProxy(), text);
    return QTest::qWaitFor([&] { return waitForTask(window.controller.getHTML()).contains(text); }, 10000);
}

// Whether the page itself (not what a read answers) holds `text`.
bool pageHolds(EditorWindow& window, const QString& text)
{
    return QTest::qWaitFor([&] { return pageValue(window.controller, getHtmlScript()).toString().contains(text); }, 10000);
}

// A description as a web page hands it over: two embedded players of two
// video services, a picture by address and one inline, and a table.
const QString kMixedDescription = QStringLiteral(
    "<h2>Desk organiser</h2>\n"
    "<p>Print the tray first.</p>\n"
    "<iframe width=\"560\" height=\"315\" src=\"https://www.youtube.com/embed/dQw4w9WgXcQ\" title=\"YouTube video player\" "
    "frameborder=\"0\" allow=\"accelerometer; autoplay; encrypted-media\" allowfullscreen></iframe>\n"
    "<p><img src=\"https://images.example.org/tray.jpg\" alt=\"The tray\" width=\"400\"></p>\n"
    "<table><thead><tr><th>Part</th><th>Layer</th></tr></thead>"
    "<tbody><tr><td>Tray</td><td><img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"swatch\"> 0.2 mm</td></tr></tbody></table>\n"
    "<iframe src=\"https://player.vimeo.com/video/76979871?h=8272103f6e\" width=\"640\" height=\"360\" frameborder=\"0\" "
    "allow=\"autoplay; fullscreen\" allowfullscreen></iframe>\n"
    "<p>Then the lid.</p>\n");

} // namespace

TEST(TiptapEditorBridge, UndoNeverGoesBackPastTheDescriptionItOpenedWith)
{
    const struct {
        const char* name;
        bool typesFirst;
        bool byKey;
    } cases[] = {
        {"Ctrl+Z first", false, true},
        {"the toolbar's Undo first", false, false},
        {"Ctrl+Z after typing", true, true},
        {"the toolbar's Undo after typing", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorWindow window(QStringLiteral("<p>Opening <strong>text</strong></p><p>Second line</p>"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
        ASSERT_TRUE(window.waitUntilReady());
        ASSERT_TRUE(pageHolds(window, QStringLiteral("Opening")));
        const QString held = waitForTask(window.controller.getHTML());
        ASSERT_TRUE(clickIntoTheText(window));
        if (c.typesFirst) {
            ASSERT_TRUE(typeAndWait(window, QStringLiteral("more")));
        }
        for (int press = 0; press < 4; ++press) {
            if (c.byKey) {
                QTest::keyClick(window.view.webView()->focusProxy(), Qt::Key_Z, Qt::ControlModifier);
            } else {
                waitForTask(window.controller.runCommand(QStringLiteral("undo"), QString()));
            }
        }
        // A key typed after the undos shows once they have all been done.
        ASSERT_TRUE(typeAndWait(window, QStringLiteral("Q")));
        QString html = waitForTask(window.controller.getHTML());
        EXPECT_EQ(html.remove(QLatin1Char('Q')).toStdString(), held.toStdString());
    }
}

TEST(TiptapEditorBridge, APageWhoseRendererEndedIsNeverWaitedFor)
{
    EditorWindow window(QStringLiteral("<p>Opening text</p>"));
    ASSERT_TRUE(window.waitUntilReady());
    ASSERT_TRUE(pageHolds(window, QStringLiteral("Opening")));
    const QString held = waitForTask(window.controller.getHTML());
    QSignalSpy stopped(&window.controller, &TiptapMetadataEditorController::pageStopped);
    // A script still running when the renderer ends is answered too.
    auto running = window.controller.evaluate(QStringLiteral("const end = Date.now() + 60000; while (Date.now() < end) {} true"));
    QTest::qWait(300);
    ASSERT_TRUE(test::killRendererProcess(*window.view.webView()->page()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, 10000));
    EXPECT_TRUE(window.controller.hasPageStopped());
    EXPECT_TRUE(taskValueWithin(std::move(running), 5000).has_value()) << "a script in the page that is gone was waited for";

    // Reads and commands answer at once; a read answers the text the page
    // was last known to hold, never a blank.
    EXPECT_TRUE(taskValueWithin(window.controller.evaluate(QStringLiteral("1 + 1")), 5000).has_value());
    const std::optional<QString> read = taskValueWithin(window.controller.getHTML(), 5000);
    ASSERT_TRUE(read.has_value()) << "a read waited for the page that is gone";
    EXPECT_EQ(read->toStdString(), held.toStdString());
}

TEST(TiptapEditorBridge, ShowsTheDescriptionAndRunsToolbarCommands)
{
    EditorWindow window(QStringLiteral("<p>Hello <strong>world</strong></p><oembed url=\"%1\"></oembed>").arg(kVideo));
    // Commands before the page is ready are dropped, not replayed later.
    waitForTask(window.controller.runCommand(QStringLiteral("orderedList"), QString()));
    ASSERT_TRUE(window.waitUntilReady());
    // The pending HTML reaches the page once it is ready.
    ASSERT_TRUE(pageHolds(window, QStringLiteral("Hello")));
    // Unchanged, a read answers the text handed in; the page shows it in its own form.
    EXPECT_EQ(waitForTask(window.controller.getHTML()),
              QStringLiteral("<p>Hello <strong>world</strong></p><oembed url=\"%1\"></oembed>").arg(kVideo));
    QString html = pageValue(window.controller, getHtmlScript()).toString();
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
    EXPECT_EQ(pageValue(window.controller, getHtmlScript()).toString().count(QStringLiteral("data-youtube-video")), 1);
}

TEST(TiptapEditorBridge, AClickBelowTheTextFocusesTheEditorForTyping)
{
    EditorWindow window(QStringLiteral("<p>Hello</p>"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    ASSERT_TRUE(window.waitUntilReady());
    ASSERT_TRUE(pageHolds(window, QStringLiteral("Hello")));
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

TEST(TiptapEditorBridge, EveryReadBeforeThePageIsReadyAnswersTheHeldText)
{
    // The page is not there yet: a save, and the next one, hand back what the
    // editor was given, byte for byte, though the page would show its videos
    // in a form of its own.
    TiptapMetadataEditorController controller(QStringLiteral("<p>Held</p>"));
    EXPECT_EQ(waitForTask(controller.getHTML()).toStdString(), "<p>Held</p>");
    EXPECT_EQ(waitForTask(controller.getHTML()).toStdString(), "<p>Held</p>");
    EXPECT_EQ(controller.pendingHTML().toStdString(), "<p>Held</p>");

    const QString videos = QStringLiteral("<p>Watch</p><iframe width=\"560\" height=\"315\" "
                                          "src=\"https://www.youtube.com/embed/dQw4w9WgXcQ\"></iframe><oembed url=\"%1\"></oembed>")
                               .arg(kVideo);
    TiptapMetadataEditorController withVideos(videos);
    EXPECT_NE(withVideos.pendingHTML(), videos) << "what the page is given";
    EXPECT_EQ(waitForTask(withVideos.getHTML()).toStdString(), videos.toStdString());
    waitForTask(withVideos.setHTML(videos + QStringLiteral("<p>Set</p>")));
    EXPECT_EQ(waitForTask(withVideos.getHTML()).toStdString(), (videos + QStringLiteral("<p>Set</p>")).toStdString());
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
    // Nothing listens there: the connection is refused before any answer. The
    // page lets through only a load announced to it.
    auto* page = qobject_cast<ContainedWebPage*>(window.view.webView()->page());
    ASSERT_NE(page, nullptr);
    page->loadExpected(QUrl(QStringLiteral("http://127.0.0.1:65530/")));
    const bool logged = QTest::qWaitFor([&] { return !file.filter(QStringLiteral("navigation failed: ")).isEmpty(); }, 20000);
    setConsoleSink(nullptr);
    ASSERT_TRUE(logged) << file.join(QLatin1Char('\n')).toStdString();
    const QString line = file.filter(QStringLiteral("navigation failed: ")).first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("provisional navigation failed: "))) << line.toStdString();
    EXPECT_GT(line.size(), QStringLiteral("provisional navigation failed: ").size()) << "the error's description follows";

    // One that an answer ended is not provisional.
    EXPECT_EQ(editorNavigationFailureLine(true, QStringLiteral("Not Found")), QStringLiteral("navigation failed: Not Found"));
}

TEST(TiptapEditorBridge, ThePageStaysWithItsTextWhateverIsTriedInIt)
{
    LinkedDescription description;
    test::RecordingWorkspace workspace;
    EditorWindow window(description.html);
    ASSERT_TRUE(window.waitUntilReady());
    ASSERT_TRUE(pageHolds(window, QStringLiteral("the plans")));
    const QString held = waitForTask(window.controller.getHTML());
    QWebEnginePage* page = window.view.webView()->page();
    const QUrl address = page->url();

    const struct {
        const char* name;
        std::function<void()> attempt;
    } attempts[] = {
        {"the page's Reload", [&] { page->triggerAction(QWebEnginePage::Reload); }},
        {"a reload by the page's script", [&] { pageValue(window.controller, QStringLiteral("location.reload(); true")); }},
        {"a navigation by the page's script",
         [&] { pageValue(window.controller, QStringLiteral("location.href = %1; true").arg(scriptStringLiteral(description.link))); }},
        {"a load of another address", [&] { window.view.webView()->load(QUrl(description.link)); }},
        {"opening the link in the page", [&] {
             // The menu's request names the link that the actions below act on.
             if (QMenu* menu = openMenuOverLink(window)) {
                 menu->close();
             }
             page->triggerAction(QWebEnginePage::OpenLinkInThisWindow);
         }},
        {"saving the link", [&] { page->triggerAction(QWebEnginePage::DownloadLinkToDisk); }},
        {"saving the page", [&] { page->triggerAction(QWebEnginePage::SavePage); }},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.name);
        pageValue(window.controller, QStringLiteral("window.stillTheSamePage = true; true"));
        a.attempt();
        settle(page);
        EXPECT_EQ(page->url(), address);
        EXPECT_EQ(pageValue(window.controller, QStringLiteral("window.stillTheSamePage === true")), QVariant(true));
        // What Save reads.
        EXPECT_EQ(waitForTask(window.controller.getHTML()).toStdString(), held.toStdString());
        EXPECT_TRUE(description.server.requests().isEmpty()) << description.server.requests().first().path.toStdString();
    }
    // A link the page's own script follows goes to the desktop, as a clicked one would.
    for (const auto& [action, target] : workspace.asked) {
        EXPECT_EQ(target, description.link);
    }
}

TEST(TiptapEditorBridge, ItsMenuOffersNothingThatReloadsLeavesOrFetches)
{
    LinkedDescription description;
    test::RecordingWorkspace workspace;
    EditorWindow window(description.html);
    ASSERT_TRUE(window.waitUntilReady());
    ASSERT_TRUE(pageHolds(window, QStringLiteral("the plans")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    QMenu* menu = openMenuOverLink(window);
    ASSERT_NE(menu, nullptr) << "no menu over the link";
    QWebEnginePage* page = window.view.webView()->page();
    QList<QAction*> offered;
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator()) {
            offered << action;
            texts << action->text();
        }
    }
    menu->close();
    const std::string shown = texts.join(QStringLiteral(", ")).toStdString();
    // The menu is the link's: copying its address stays.
    EXPECT_TRUE(offered.contains(page->action(QWebEnginePage::CopyLinkToClipboard))) << shown;
    for (const QWebEnginePage::WebAction leaving :
         {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Stop, QWebEnginePage::Reload,
          QWebEnginePage::ReloadAndBypassCache, QWebEnginePage::OpenLinkInThisWindow, QWebEnginePage::OpenLinkInNewWindow,
          QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::OpenLinkInNewBackgroundTab, QWebEnginePage::DownloadLinkToDisk,
          QWebEnginePage::DownloadImageToDisk, QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::SavePage,
          QWebEnginePage::ViewSource, QWebEnginePage::InspectElement}) {
        EXPECT_FALSE(offered.contains(page->action(leaving))) << page->action(leaving)->text().toStdString() << " in " << shown;
    }
}

TEST(TiptapEditorBridge, AFreshPageGetsTheHeldTextBackAndItsBlankIsNeverRead)
{
    // A bare web view, without the editor view's guard: the page reloads.
    const std::optional<QString> pageText = loadEditorPage();
    ASSERT_TRUE(pageText);
    TiptapMetadataEditorController controller(QStringLiteral("<p>Held <strong>text</strong></p>"));
    QWebEngineView view;
    view.resize(800, 500);
    view.show();
    controller.attach(&view);
    bool loaded = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    view.setHtml(*pageText, QUrl(editorFallbackOrigin()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
    waitForTask(controller.waitUntilReady());
    ASSERT_TRUE(controller.isReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitForTask(controller.getHTML()).contains(QStringLiteral("Held")); }, 10000));
    const QString held = waitForTask(controller.getHTML());

    loaded = false;
    view.page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageValue(controller, readinessProbeScript()) == QVariant(true); }, 10000));
    // The fresh page is empty until it is given the text: a read now is not its blank.
    ASSERT_EQ(pageValue(controller, getHtmlScript()), QVariant(QStringLiteral("<p></p>")));
    EXPECT_EQ(waitForTask(controller.getHTML()).toStdString(), held.toStdString());

    // A finished navigation asks whether the page is ready: this one gets the text back.
    waitForTask(controller.waitUntilReady());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageValue(controller, getHtmlScript()) == QVariant(held); }, 5000))
        << pageValue(controller, getHtmlScript()).toString().toStdString();
    EXPECT_EQ(waitForTask(controller.getHTML()).toStdString(), held.toStdString());
}

TEST(TiptapEditorBridge, AnUnchangedDescriptionIsReadBackByteForByteAndAnEditKeepsItsPicturesAndVideos)
{
    const struct {
        const char* name;
        QStringList commands;
        bool changes;
    } cases[] = {
        {"nothing done in the page", {}, false},
        {"an edit undone", {QStringLiteral("insertTable"), QStringLiteral("undo")}, false},
        {"an edit", {QStringLiteral("insertTable")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorWindow window(kMixedDescription);
        ASSERT_TRUE(window.waitUntilReady());
        ASSERT_TRUE(pageHolds(window, QStringLiteral("Then the lid.")));
        for (const QString& command : c.commands) {
            waitForTask(window.controller.runCommand(command, QStringLiteral("1x1")));
        }
        const QString read = waitForTask(window.controller.getHTML());
        if (!c.changes) {
            EXPECT_EQ(read.toStdString(), kMixedDescription.toStdString());
            // And again: a read leaves nothing behind that the next one answers instead.
            EXPECT_EQ(waitForTask(window.controller.getHTML()).toStdString(), kMixedDescription.toStdString());
            continue;
        }
        // The edit: a table more.
        EXPECT_EQ(read.count(QStringLiteral("<table")), 2) << read.toStdString();
        for (const QString& kept : {QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ"),
                                    QStringLiteral("https://player.vimeo.com/video/76979871?h=8272103f6e"),
                                    QStringLiteral("src=\"https://images.example.org/tray.jpg\""), QStringLiteral("alt=\"The tray\""),
                                    QStringLiteral("src=\"data:image/png;base64,iVBORw0KGgo=\""), QStringLiteral("<td>"),
                                    QStringLiteral("Then the lid.")}) {
            EXPECT_TRUE(read.contains(kept)) << kept.toStdString() << " lost from " << read.toStdString();
        }
        // Handed back to the page, the edited text keeps one player per video.
        waitForTask(window.controller.setHTML(read));
        const QString again = pageValue(window.controller, getHtmlScript()).toString();
        EXPECT_EQ(again.count(QStringLiteral("<iframe")), 2) << again.toStdString();
        EXPECT_EQ(again.count(QStringLiteral("<img")), 2) << again.toStdString();
    }
}
