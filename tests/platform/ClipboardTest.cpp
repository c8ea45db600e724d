#include "platform/Clipboard.h"
#include "support/RecordingClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace brimwell {
namespace {

// This program draws offscreen, where the system clipboard belongs to the
// process alone, so what reaches it can be read back.
TEST(Clipboard, CopiesToTheSystemClipboardUnlessATestRecordsTheCopies)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    {
        test::RecordingClipboard recording;
        Clipboard::setText(QStringLiteral("recorded"));
        Clipboard::setText(QString());
        EXPECT_EQ(recording.copied, (QStringList {QStringLiteral("recorded"), QString()}));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }
    Clipboard::setText(QStringLiteral("/home/user/Documents/shot 1.png"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/home/user/Documents/shot 1.png"));
}

} // namespace
} // namespace brimwell
