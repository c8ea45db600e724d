// The description page in a real web view, fed with hostile descriptions
// while a loopback server records every request: nothing the description
// holds may take the page elsewhere, run a script or reach that server; long
// descriptions show whole, and the window shows its text as soon as it opens.

#include "app/state/AppState.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingWorkspace.h"
#include "support/WidgetGrab.h"
#include "views/editors/DescriptionHTMLView.h"
#include "views/editors/DescriptionWindowPresenter.h"
#include "views/editors/DescriptionWindowView.h"
#include "views/editors/webpage/ContainedWebPage.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

bool waitForLoad(DescriptionHTMLView& view, int timeoutMs = 30000)
{
    bool finished = false;
    bool ok = false;
    const QMetaObject::Connection connection =
        QObject::connect(view.webView(), &QWebEngineView::loadFinished, [&](bool success) {
            finished = true;
            ok = success;
        });
    const bool arrived = QTest::qWaitFor([&] { return finished; }, timeoutMs);
    QObject::disconnect(connection);
    return arrived && ok;
}

// Runs a script of the test's own in a world apart from the page's (the
// page's own world runs none).
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000)) << "the page did not answer the script";
    return result;
}

// Clicks the element with that id as a user would, with the mouse (a click
// made by a script is no user's, and the engine treats it differently). An
// element the sanitiser removed is not there to click.
void click(DescriptionHTMLView& view, const QString& id)
{
    const QVariantList centre =
        evaluate(view.webView()->page(),
                 QStringLiteral("(() => { const e = document.getElementById('%1'); if (!e) return [];"
                                " const r = e.getBoundingClientRect();"
                                " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                     .arg(id))
            .toList();
    if (centre.isEmpty()) {
        return;
    }
    ASSERT_EQ(centre.size(), 2) << id.toStdString();
    const QPoint point(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
    QWidget* target = view.webView()->focusProxy();
    ASSERT_TRUE(target);
    // The pointer comes over the element first. The move is sent to the page
    // itself: moving the display's pointer (which is what a move without a
    // held button does in QTest) would reach the page only where no other
    // program's window lies over it.
    QMouseEvent move(QEvent::MouseMove, point, target->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
}

QString plainText(QWebEnginePage* page)
{
    QString text;
    bool done = false;
    page->toPlainText([&](const QString& value) {
        text = value;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << "the page did not give its text";
    return text;
}

} // namespace

TEST(DescriptionPage, OutsideMarkupNeverTakesThePageAwayNorRunsScript)
{
    test::LoopbackHttpServer server([](const test::RecordedHttpRequest&) {
        return test::FakeHttpResponse{200, "<html><body>elsewhere</body></html>", "text/html"};
    });
    const QString at = server.baseUrl().toString();
    const struct {
        const char* name;
        QString description;
        QStringList clicks; // ids of the elements clicked once the page has loaded
        QString script; // run in the test's own world after the clicks
    } cases[] = {
        {"a refresh to another address",
         QStringLiteral("<p id=\"p\">x</p><meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\">").arg(at), {}, {}},
        {"a base address for relative links and pictures",
         QStringLiteral("<base href=\"%1/\"><p id=\"p\">x</p><img src=\"relative.png\"><a id=\"a\" href=\"next\">n</a>").arg(at),
         {QStringLiteral("a")}, {}},
        {"a form sent to another address",
         QStringLiteral("<form id=\"f\" action=\"%1/form\" method=\"post\"><input name=\"q\" value=\"1\">"
                        "<button id=\"b\" type=\"submit\">Go</button></form><p id=\"p\">x</p>")
             .arg(at),
         {QStringLiteral("b")}, {}},
        {"scripts the sanitiser misses",
         QStringLiteral("<p id=\"p\">x</p><p><a id=\"j\" href=\"jav&#x61;script:location='%1/js'\">j</a></p>"
                        "<svg width=\"80\" height=\"40\"><a id=\"s\" href=\"jav&#x61;script:location='%1/svg'\">"
                        "<rect width=\"80\" height=\"40\" fill=\"white\"/></a></svg>")
             .arg(at),
         {QStringLiteral("j"), QStringLiteral("s")}, {}},
        // Past the sanitiser: the window itself refuses to leave its page.
        {"a refresh that appears after the page has loaded", QStringLiteral("<p id=\"p\">x</p>"), {},
         QStringLiteral("const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                        " m.content = '0;url=%1/late'; document.head.appendChild(m);")
             .arg(at)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingWorkspace workspace;
        DescriptionHTMLView view;
        view.resize(800, 600);
        view.show();
        view.update(QStringLiteral("Title"), c.description, QString());
        ASSERT_TRUE(waitForLoad(view));
        const QUrl page = view.webView()->url();
        EXPECT_EQ(page.scheme(), QStringLiteral("brimwell-description"));
        for (const QString& id : c.clicks) {
            click(view, id);
        }
        if (!c.script.isEmpty()) {
            evaluate(view.webView()->page(), c.script);
        }
        QTest::qWait(1500);
        EXPECT_TRUE(server.requests().isEmpty()) << server.requests().first().path.toStdString();
        EXPECT_EQ(view.webView()->url(), page);
        EXPECT_EQ(evaluate(view.webView()->page(), QStringLiteral("document.getElementById('p') !== null")), QVariant(true));
        for (const auto& [action, target] : workspace.asked) {
            EXPECT_FALSE(target.startsWith(at)) << target.toStdString();
        }
    }
}

TEST(DescriptionPage, WebAndMailLinksGoToTheDesktopAndNothingElse)
{
    test::RecordingWorkspace workspace;
    DescriptionHTMLView view;
    view.resize(800, 600);
    view.show();
    view.update(QStringLiteral("Links"),
                QStringLiteral("<p><a id=\"h\" href=\"https://models.example.org/x\">web</a></p>"
                               "<p><a id=\"m\" href=\"mailto:maker@example.org?subject=Boat\">mail</a></p>"
                               "<p><a id=\"f\" href=\"file:///etc/passwd\">file</a></p>"
                               "<p><a id=\"n\" target=\"_blank\" href=\"http://models.example.org/new\">new</a></p>"),
                QString());
    ASSERT_TRUE(waitForLoad(view));
    for (const char* id : {"f", "h", "m", "n"}) {
        click(view, QString::fromLatin1(id));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.asked.size() >= 3; }, 10000));
    QTest::qWait(300);
    QStringList opened;
    for (const auto& [action, target] : workspace.asked) {
        EXPECT_EQ(action, Workspace::Action::openWebAddress);
        opened << target;
    }
    opened.sort();
    EXPECT_EQ(opened, (QStringList{"http://models.example.org/new", "https://models.example.org/x",
                                   "mailto:maker@example.org?subject=Boat"}));
    EXPECT_EQ(view.webView()->url().scheme(), QStringLiteral("brimwell-description"));

    const struct {
        const char* link;
        bool openable;
    } links[] = {
        {"https://maker.example.org/", true}, {"HTTP://maker.example.org/", true}, {"mailto:a@example.org", true},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},      {"ftp://example.org/", false},
        {"brimwell-description:page-1", false},
    };
    for (const auto& l : links) {
        EXPECT_EQ(isExternallyOpenableLink(QUrl(QString::fromLatin1(l.link))), l.openable) << l.link;
    }
}

TEST(DescriptionPage, DescriptionsOfSeveralMegabytesShowWhole)
{
    // Past about 2 MB a page handed over as a data address shows nothing.
    const QString words = QStringLiteral("a very long description, as a slicer profile dump might be; ").repeated(200);
    QString description;
    for (int paragraph = 0; description.size() < 2560 * 1024; ++paragraph) {
        description += QStringLiteral("<p>%1: %2</p>\n").arg(paragraph).arg(words);
    }
    description += QStringLiteral("<p>The very end.</p>");
    DescriptionHTMLView view;
    view.resize(800, 600);
    view.show();
    view.update(QStringLiteral("Long"), description, QString());
    ASSERT_TRUE(waitForLoad(view, 120000));
    const QString text = plainText(view.webView()->page());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Long"))) << text.left(100).toStdString();
    EXPECT_TRUE(text.trimmed().endsWith(QStringLiteral("The very end."))) << text.right(100).toStdString();
}

TEST(DescriptionPage, ThePageIsOpaqueSoATopLevelWindowShowsIt)
{
    // A page that is not fully opaque is drawn over its window instead of
    // into it; in a top-level window of its own (X11, software OpenGL) the
    // window then showed only its backing, never the description.
    DescriptionHTMLView view;
    EXPECT_EQ(view.webView()->page()->backgroundColor().alpha(), 255);
}

TEST(DescriptionWindow, ShowsItsTextAsSoonAsItOpens)
{
    AppState& state = AppState::shared();
    DescriptionWindowPresenter presenter(state);
    ModelDescriptionSheet sheet;
    sheet.model.id = QStringLiteral("drawn");
    sheet.model.title = QStringLiteral("Drawn");
    // Large light text on the page's dark background.
    sheet.description = QStringLiteral("<h1 style=\"font-size:72px\">WWWWWWWW</h1><h1 style=\"font-size:72px\">MMMMMMMM</h1>");
    state.setDescriptionSheet(sheet);
    QWidget* window = presenter.window();
    ASSERT_TRUE(window);
    auto* content = window->findChild<DescriptionWindowView*>();
    ASSERT_TRUE(content);
    QWebEngineView* web = content->page()->webView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // What the screen shows of the page, without any resize.
    const auto lightPixels = [&] {
        const QPoint origin = web->mapTo(window, QPoint(0, 0));
        const QImage shot = window->screen()
                                ->grabWindow(window->winId(), origin.x(), origin.y(), web->width(), web->height())
                                .toImage();
        int light = 0;
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) {
                if (qGray(shot.pixel(x, y)) > 200) {
                    ++light;
                }
            }
        }
        return light;
    };
    const bool drawn = QTest::qWaitFor([&] { return lightPixels() > 500; }, 15000);
    if (!drawn) {
        test::grabWidgetToPng(window, QStringLiteral("description-window-blank"));
    }
    EXPECT_TRUE(drawn) << "light pixels: " << lightPixels();
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.descriptionSheet().has_value(); }, 2000));
}
