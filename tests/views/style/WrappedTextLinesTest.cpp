#include "views/style/WrappedTextLines.h"

#include <QFont>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(WrappedTextLines, BreaksAtWordsAndAWordOnlyWhenItAloneDoesNotFit)
{
    // Every character one unit wide, so widths read as character counts.
    const TextWidth measure = [](const QString& text) { return double(text.size()); };
    const QString e(QChar(0x2026));
    struct Case {
        QString text;
        double width;
        int maximumLines;
        QStringList expected;
    };
    const Case cases[] = {
        {"Gear Box Housing", 10, 0, {"Gear Box", "Housing"}},
        {"abcd efgh", 9, 0, {"abcd efgh"}}, // an exact fit stays on one line
        {"core_dodeca_chain_lc", 8, 0, {"core_dod", "eca_chai", "n_lc"}},
        // A long word starts its own line rather than being split after a short one.
        {"A core_dodeca_chain_lc", 8, 0, {"A", "core_dod", "eca_chai", "n_lc"}},
        {"Hinge core_dodeca", 12, 0, {"Hinge", "core_dodeca"}},
        // What is left of a broken word shares its line with the words after it.
        {"abcdefghij kl", 8, 0, {"abcdefgh", "ij kl"}},
        {"Bracket-Assembly", 10, 0, {"Bracket-", "Assembly"}},
        {"  Gear   Box  ", 20, 0, {"Gear Box"}},
        {"Gear\nBox", 20, 0, {"Gear Box"}},
        {"", 10, 2, {}},
        // The last line allowed takes the rest, cut with an ellipsis.
        {"Gear Box Housing Lid", 10, 2, {"Gear Box", "Housing L" + e}},
        {"Gear Box Housing", 10, 2, {"Gear Box", "Housing"}},
        {"core_dodeca_chain_lc", 8, 1, {"core_do" + e}},
        {"core_dodeca_chain_lc", 8, 2, {"core_dod", "eca_cha" + e}},
        {"Gear Box", 10, 1, {"Gear Box"}},
        // Even a line too narrow for one character moves on.
        {"ab", 0.5, 0, {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrappedTextLines(c.text, c.width, c.maximumLines, measure), c.expected)
            << c.text.toStdString() << " in " << c.width << ", lines " << c.maximumLines;
    }
}

TEST(WrappedTextLines, EveryLineFitsInARealFont)
{
    QFont font;
    font.setPixelSize(24);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const double width = 250;
    for (const QString& text : {QStringLiteral("core_dodeca_chain_lc_with_a_very_long_name_v2"),
                                QStringLiteral("Parametric cable clip for 3mm and 5mm cables (remix)"),
                                QStringLiteral("Zahnradgehäuseabdeckung")}) {
        const QStringList lines = wrappedTextLines(text, font, width, 0);
        ASSERT_FALSE(lines.isEmpty());
        QString joined;
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
            joined += line;
        }
        QString compact = text;
        compact.remove(QLatin1Char(' '));
        EXPECT_EQ(joined.remove(QLatin1Char(' ')), compact) << "nothing is lost without a line limit";
    }
}
