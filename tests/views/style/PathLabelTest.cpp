#include "views/style/PathLabel.h"
#include "views/style/TextStyles.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(PathLabel, AtMostTwoLinesKeepingBothEnds)
{
    const QFontMetrics metrics(textStyleFont(TextStyle::callout));
    const QString path = "/home/maker/Applications/Slicers/OrcaSlicer-Nightly-2.1.0-x86_64.AppImage";
    const int full = metrics.horizontalAdvance(path);

    EXPECT_EQ(PathLabel::layoutLines(path, metrics, full + 1), QStringList{path});
    EXPECT_EQ(PathLabel::layoutLines("", metrics, 10), QStringList{""});

    // Two lines hold it: broken where the first is full, nothing lost.
    const QStringList two = PathLabel::layoutLines(path, metrics, full * 2 / 3);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.join(""), path);

    // Too long for two: the beginning, then an ellipsis and the end.
    const int narrow = full / 4;
    const QStringList cut = PathLabel::layoutLines(path, metrics, narrow);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_TRUE(path.startsWith(cut[0]));
    EXPECT_TRUE(cut[1].startsWith(QChar(0x2026)));
    EXPECT_TRUE(path.endsWith(cut[1].mid(1)));
    EXPECT_GT(cut[1].size(), 5);
    for (const QString& line : cut) {
        EXPECT_LE(metrics.horizontalAdvance(line), narrow) << line.toStdString();
    }
}
