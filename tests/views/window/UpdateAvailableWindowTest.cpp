/*
 * Shows the update window for a sample release 1.5.0 over 1.4.0, checks the texts on it, then
 * clicks the download button and reads from the recorder which address was asked for.
 */
#include "views/window/UpdateAvailableWindow.h"

#include "platform/Workspace.h"
#include "support/RecordingWorkspace.h"
#include "support/WidgetGrab.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

using test::RecordingWorkspace;

} // namespace

TEST(UpdateAvailableWindow, ShowsTheReleaseAndOpensItsDownloadPage)
{
    // Has to exist before the click, as the requested page is read back from its list.
    RecordingWorkspace workspace;
    const UpdateFeedItem item{"1.5.0", "150", "<b>Faster</b> previews.\nFixes.", QUrl("https://example.invalid/download")};
    UpdateAvailableWindow window(item, "1.4.0");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::grabWidgetToPng(&window, "update-available-window");

    EXPECT_EQ(window.findChild<QLabel*>("versions")->text(), "Brimwell 1.5.0 is available. You have 1.4.0.");
    // Notes from the feed are plain text.
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("notes")->toPlainText(), "<b>Faster</b> previews.\nFixes.");

    QTest::mouseClick(window.downloadButton(), Qt::LeftButton);
    ASSERT_EQ(workspace.asked.size(), 1);
    EXPECT_EQ(workspace.asked[0], std::make_pair(Workspace::Action::openWebAddress, QString("https://example.invalid/download")));
    EXPECT_FALSE(window.isVisible());

    // Only web pages are opened this way.
    EXPECT_FALSE(Workspace::openWebAddress(QUrl("file:///usr/bin/env")));
    // Still the one entry from the click: the file address was turned down without a request being
    // recorded.
    EXPECT_EQ(workspace.asked.size(), 1);
}
