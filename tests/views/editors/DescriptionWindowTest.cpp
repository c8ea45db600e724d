// The description window: one window per new request, the request cleared
// when the newest window closes, links handed to the workspace.

#include "app/state/AppState.h"
#include "platform/Workspace.h"
#include "support/ProcessorTime.h"
#include "views/editors/DescriptionHTMLView.h"
#include "views/editors/DescriptionWindowPresenter.h"
#include "views/editors/DescriptionWindowView.h"
#include "views/editors/webpage/ContainedWebPage.h"
#include "views/style/ElidedLabel.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// Collects the web addresses that views pass to Workspace while it lives. The installed handler
// captures `this`, so the object has to stay where it is for as long as the handler is set.
struct DescriptionLinkWorkspace {
    DescriptionLinkWorkspace()
    {
        Workspace::setHandler([this](Workspace::Action action, const QString& path) {
            if (action == Workspace::Action::openWebAddress) {
                opened << QUrl(path);
            }
            // Reports success for every action, although only openWebAddress is recorded.
            return true;
        });
    }
    // The handler belongs to Workspace and not to this object, so it would outlast the test and
    // write into a dead list if it were left set.
    ~DescriptionLinkWorkspace() { Workspace::setHandler(nullptr); }
    QList<QUrl> opened;
};

// The model id is derived from the title: "Benchy" gives "m-Benchy", and an empty title gives
// "m-". Two sheets with the same title therefore describe the same model.
ModelDescriptionSheet sheetFor(const QString& title, const QString& description, const QString& source = QString())
{
    ModelDescriptionSheet sheet;
    sheet.model.id = QStringLiteral("m-") + title;
    sheet.model.title = title;
    sheet.model.sourceUrl = source;
    sheet.description = description;
    return sheet;
}

} // namespace

// The presenter answers setDescriptionSheet at once, so window() is read right after each request
// without running events. AppState is shared by the tests, which is why this one ends by waiting
// until the request is gone.
TEST(DescriptionWindow, OneWindowPerRequestAndTheNewestClearsIt)
{
    AppState& state = AppState::shared();
    DescriptionWindowPresenter presenter(state);

    const ModelDescriptionSheet first = sheetFor(QStringLiteral("Benchy"), QStringLiteral("A boat."));
    state.setDescriptionSheet(first);
    // A QPointer turns null when its widget is deleted, so a stale address can never be mistaken
    // for a window made later.
    QPointer<QWidget> firstWindow = presenter.window();
    ASSERT_TRUE(firstWindow);
    EXPECT_EQ(firstWindow->windowTitle(), QStringLiteral("Benchy - Description"));
    EXPECT_EQ(firstWindow->size(), QSize(820, 700));
    EXPECT_EQ(firstWindow->minimumSize(), QSize(680, 520));

    // The same request again opens nothing new.
    state.setDescriptionSheet(first);
    EXPECT_EQ(presenter.window(), firstWindow);

    const ModelDescriptionSheet second = sheetFor(QString(), QStringLiteral("Second."));
    state.setDescriptionSheet(second);
    QPointer<QWidget> secondWindow = presenter.window();
    ASSERT_TRUE(secondWindow);
    EXPECT_NE(secondWindow, firstWindow);
    EXPECT_EQ(secondWindow->windowTitle(), QStringLiteral(" - Description"));

    // Closing the older window leaves the request; closing the newest clears it.
    firstWindow->close();
    // Runs the event loop for a moment, so that a request cleared late by the older window would
    // be noticed by the next check.
    QTest::qWait(20);
    EXPECT_TRUE(state.descriptionSheet().has_value());
    secondWindow->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.descriptionSheet().has_value(); }, 2000));
    // The presenter has to forget the id as well as the window before the same model can be asked
    // for again below.
    EXPECT_FALSE(presenter.presentedID().has_value());

    // The same model again: a new request opens a new window.
    state.setDescriptionSheet(sheetFor(QStringLiteral("Benchy"), QStringLiteral("A boat.")));
    ASSERT_TRUE(presenter.window());
    // Escape closes it through the close action.
    QTest::keyClick(presenter.window()->findChild<DescriptionWindowView*>(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.descriptionSheet().has_value(); }, 2000));
}

TEST(DescriptionWindow, AWindowTitleOfMegabytesIsCut)
{
    AppState& state = AppState::shared();
    DescriptionWindowPresenter presenter(state);
    // Four characters repeated 1,750,000 times make a title of 7,000,000 characters.
    const QString title = QStringLiteral("Boat").repeated(1'750'000);
    state.setDescriptionSheet(sheetFor(title, QStringLiteral("A boat.")));
    QPointer<QWidget> window = presenter.window();
    ASSERT_TRUE(window);
    const QString shown = window->windowTitle();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("BoatBoat")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" - Description")));
    // The bound covers the whole window title. The suffix takes 14 characters, which leaves at
    // most 286 for the model's title.
    EXPECT_LE(shown.size(), 300);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.descriptionSheet().has_value(); }, 2000));
}

// Measures what update() costs the calling thread, then waits for the document that is built
// elsewhere. 46 characters times 160,000, plus the 12 of the closing words, make 7,360,012
// characters.
TEST(DescriptionWindow, ADescriptionOfMegabytesIsBuiltOffTheMainThreadAndShownWhole)
{
    // A summary of 7 MB shown as the description: the page is built from all
    // of it (the window is the view made for the whole text), but not by the
    // thread that runs the window.
    const QString description = QStringLiteral("A long line of a summary, and some more of it\n").repeated(160'000)
        + QStringLiteral("the very end");
    DescriptionHTMLView view;
    view.resize(820, 700);
    view.show();

    // The thread clock counts only processor time spent by this thread. Work done on another
    // thread does not add to it, and neither does waiting on a busy machine. It starts after
    // show(), so opening the window is not measured.
    const qint64 start = test::processorMilliseconds(test::ProcessorClock::thread);
    view.update(QStringLiteral("Boat"), description, QStringLiteral("https://models.example.org/boat"));
    const qint64 milliseconds = test::processorMilliseconds(test::ProcessorClock::thread) - start;
    EXPECT_LT(milliseconds, 100) << "processor time of the main thread";

    // Handed to the page whole once built.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.loadedDocument().has_value(); }, 60000));
    // The closing words stand once, at the very end, so finding them shows that the tail was not
    // cut off.
    EXPECT_TRUE(view.loadedDocument()->contains(QStringLiteral("the very end")));
}

TEST(DescriptionWindow, RendersThePageAndSendsLinksToTheBrowser)
{
    DescriptionLinkWorkspace workspace;
    bool closed = false;
    // The image has a source that fails to load, which would run its onerror, and the svg carries
    // a script. Either would set the page title to "owned", so a single look at the title covers
    // both.
    DescriptionWindowView view(sheetFor(QStringLiteral("A very long model title that keeps going and going"),
                                        QStringLiteral("<p id=\"p\">Hello <a id=\"l\" href=\"https://models.example.org/x\">link</a>"
                                                       " <a id=\"j\" href=\"javascript:alert(1)\">bad</a>"
                                                       "<img src=x onerror=\"document.title='owned'\"></p>"
                                                       "<svg><script>document.title='owned'</script></svg>"),
                                        QStringLiteral("https://models.example.org/thing/1?a=b")),
                               [&] { closed = true; });
    QWebEngineView* web = view.page()->webView();
    bool loaded = false;
    // A failed load leaves `loaded` false, so the wait below runs out instead of going on with a
    // page that is not there.
    QObject::connect(web, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view.resize(820, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
    // Gives handlers that fire around or after the end of the load time to run before the title is
    // read.
    QTest::qWait(300);
    EXPECT_NE(web->title(), QStringLiteral("owned"));

    // Updating with the same texts does not reload the page.
    const std::optional<QString> loadedDocument = view.page()->loadedDocument();
    int loads = 0;
    // Connected after the first load has finished, so only a reload caused by the update below is
    // counted.
    QObject::connect(web, &QWebEngineView::loadStarted, [&] { ++loads; });
    // The strings are built anew here, so the view has to recognise equal contents and not the
    // same objects.
    view.page()->update(QStringLiteral("A very long model title that keeps going and going"),
                        QStringLiteral("<p id=\"p\">Hello <a id=\"l\" href=\"https://models.example.org/x\">link</a>"
                                       " <a id=\"j\" href=\"javascript:alert(1)\">bad</a>"
                                       "<img src=x onerror=\"document.title='owned'\"></p>"
                                       "<svg><script>document.title='owned'</script></svg>"),
                        QStringLiteral("https://models.example.org/thing/1?a=b"));
    QTest::qWait(100);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(view.page()->loadedDocument(), loadedDocument);

    // A click on the link goes to the workspace; the page stays.
    const QUrl pageUrl = web->url();
    // The page's own world runs no script; the test's runs in a world of its own.
    web->page()->runJavaScript(QStringLiteral("document.getElementById('l').click();"), QWebEngineScript::ApplicationWorld);
    // The click runs in the page's own process and comes back through the event loop, hence the
    // wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.opened.isEmpty(); }, 5000));
    EXPECT_EQ(workspace.opened.first(), QUrl(QStringLiteral("https://models.example.org/x")));
    EXPECT_EQ(web->url(), pageUrl);

    // No presenter is involved here: Escape has to reach the callback given to the constructor,
    // and does so before keyClick returns.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(closed);

    // The rule is also checked directly, by scheme: file and javascript addresses are refused, an
    // https address is accepted.
    EXPECT_FALSE(isExternallyOpenableLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(isExternallyOpenableLink(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_TRUE(isExternallyOpenableLink(QUrl(QStringLiteral("https://maker.example.org/"))));
}
