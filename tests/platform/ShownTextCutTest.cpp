/*
 * Checks functions that shorten long texts before they are displayed. They differ in what bounds
 * the text: lines and characters, characters alone, one line elided at a chosen end, or one line
 * quoted inside a message. An ellipsis marks text that was dropped, but dropping mere white space
 * at the end leaves no mark. Limits count UTF-16 units, and a cut must not split a surrogate pair.
 */
#include "platform/ShownTextCut.h"

#include <gtest/gtest.h>

using namespace brimwell;

TEST(ShownTextCut, TextsAreCutToWhatTheirLinesShow)
{
    const QString ellipsis(QChar(0x2026));
    const QString smile = QString::fromUtf8("\xF0\x9F\x99\x82"); // two code units
    struct Case {
        QString text;
        int lines;
        qsizetype perLine;
        QString expected;
    };
    // The character limit is lines times characters per line, here 2 × 10 = 20, and line breaks
    // are limited separately: "a\nb\nc\nd" ends after its second line. Nineteen digits and a face
    // make 21 units, so a cut at 20 would halve the face and the text ends after 19. With 0 lines
    // the limit is 16 lines, or 16 × 10 = 160 characters.
    const Case cases[] = {
        {QStringLiteral("short"), 2, 10, QStringLiteral("short")},
        {QString(), 2, 10, QString()},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 2, 10, QStringLiteral("abcdefghijklmnopqrst") + ellipsis},
        {QStringLiteral("a\nb\nc\nd"), 2, 10, QStringLiteral("a\nb") + ellipsis},
        {QStringLiteral("a\nb\n"), 2, 10, QStringLiteral("a\nb\n")},
        {QStringLiteral("a\nb\n \n\t"), 2, 10, QStringLiteral("a\nb\n \n\t")},
        {QStringLiteral("exactly20characters!"), 2, 10, QStringLiteral("exactly20characters!")},
        {QStringLiteral("0123456789012345678") + smile + QStringLiteral("tail"), 2, 10,
         QStringLiteral("0123456789012345678") + ellipsis},
        // No limit of its own: sixteen lines.
        {QStringLiteral("x\n").repeated(40), 0, 10, QStringLiteral("x\n").repeated(15) + QStringLiteral("x") + ellipsis},
        {QStringLiteral("y").repeated(200), 0, 10, QStringLiteral("y").repeated(160) + ellipsis},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutToShownLines(c.text, c.lines, c.perLine), c.expected) << c.text.toStdString();
    }

    // Labels that read line breaks as spaces are cut by characters alone.
    EXPECT_EQ(cutToShownWrappedText(QStringLiteral("a\n").repeated(600), 1),
              QStringLiteral("a\n").repeated(shownCharactersPerLine / 2) + ellipsis);
    // Here too 0 lines stands for sixteen; the 1 added is the ellipsis.
    EXPECT_EQ(cutToShownWrappedText(QStringLiteral("z").repeated(9000), 0).size(), 16 * shownCharactersPerLine + 1);
    // With no characters allowed, a text that is not blank still leaves its ellipsis.
    EXPECT_EQ(cutToShownCharacters(QStringLiteral("abc"), 0), ellipsis);

    // One-line labels keep the part their eliding shows.
    const QString path = QStringLiteral("Parts/") + QString(1000, QLatin1Char('x')) + QStringLiteral("/Gears");
    // A cut in the middle keeps this many units from either end, so both ends together use the
    // same limit as a cut on one side.
    const qsizetype half = shownCharactersPerLine / 2;
    EXPECT_EQ(cutToShownLine(path, Qt::ElideRight), path.left(shownCharactersPerLine) + ellipsis);
    EXPECT_EQ(cutToShownLine(path, Qt::ElideNone), path.left(shownCharactersPerLine) + ellipsis);
    EXPECT_EQ(cutToShownLine(path, Qt::ElideLeft), ellipsis + path.right(shownCharactersPerLine));
    EXPECT_EQ(cutToShownLine(path, Qt::ElideMiddle), path.left(half) + ellipsis + path.right(half));
    EXPECT_EQ(cutToShownLine(QStringLiteral("short/path"), Qt::ElideMiddle), QStringLiteral("short/path"));
    const QString smiles = smile.repeated(300);
    // Each face takes two units, so half / 2 faces fill one side without splitting a pair.
    EXPECT_EQ(cutToShownLine(smiles, Qt::ElideMiddle), smile.repeated(half / 2) + ellipsis + smile.repeated(half / 2));
    // Megabytes cost no more than the part kept.
    const QString huge = QStringLiteral("w").repeated(5'000'000);
    // The text has no line break, so the limit is purely eight lines' worth of characters, plus
    // the ellipsis.
    EXPECT_EQ(cutToShownLines(huge, 8).size(), 8 * shownCharactersPerLine + 1);
    // So do megabytes of white space after a few words: nothing to show, and
    // nothing laid out.
    EXPECT_EQ(cutToShownLines(QStringLiteral("title") + QString(5'000'000, QLatin1Char('\n')), 2, 10),
              QStringLiteral("title\n"));
    // Five letters and 195 spaces make up the 200 allowed. No ellipsis follows, since only spaces
    // were dropped.
    EXPECT_EQ(cutToShownCharacters(QStringLiteral("title") + QString(5'000'000, QLatin1Char(' ')), 200),
              QStringLiteral("title") + QString(195, QLatin1Char(' ')));
    // Exactly the limit, without 1 added: the tabs that were dropped earn no ellipsis.
    EXPECT_EQ(cutToShownLine(QStringLiteral("name") + QString(5'000'000, QLatin1Char('\t')), Qt::ElideRight).size(),
              shownCharactersPerLine);
}

TEST(ShownTextCut, TextsQuotedInAMessageAreCutToOneLine)
{
    const QString ellipsis(QChar(0x2026));
    const QString head = QString(100, QLatin1Char('h'));
    const QString tail = QString(100, QLatin1Char('t'));
    struct Case {
        QString text;
        QString expected;
    };
    // Only the first line is kept. If more than blanks follow, an ellipsis takes their place, so
    // "\n\nbelow", whose first line is empty, becomes the ellipsis alone. A long line keeps 100
    // characters at either end. In the last row the ellipsis for the dropped lines counts as one
    // of the final 100, which leaves 99 letters of the tail.
    const Case cases[] = {
        {QStringLiteral("Parts/Gear.stl"), QStringLiteral("Parts/Gear.stl")},
        {QString(), QString()},
        {QStringLiteral("first\nsecond"), QStringLiteral("first") + ellipsis},
        {QStringLiteral("only line\n \n"), QStringLiteral("only line")},
        {QStringLiteral("\n\nbelow"), ellipsis},
        // Every character a label lays out as a new line ends the quoted line.
        {QStringLiteral("first\rsecond"), QStringLiteral("first") + ellipsis},
        {QStringLiteral("first") + QChar(0x2028) + QStringLiteral("second"), QStringLiteral("first") + ellipsis},
        {QStringLiteral("first") + QChar(0x2029) + QStringLiteral("second"), QStringLiteral("first") + ellipsis},
        {QStringLiteral("first") + QChar(0x0085) + QStringLiteral("second"), QStringLiteral("first") + ellipsis},
        {QStringLiteral("first\vsecond\fthird"), QStringLiteral("first") + ellipsis},
        {head + QString(5000, QLatin1Char('m')) + tail, head + ellipsis + tail},
        {head + QString(5000, QLatin1Char('m')) + tail + QStringLiteral("\nmore").repeated(1000),
         head + ellipsis + QString(99, QLatin1Char('t')) + ellipsis},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutToQuotedLine(c.text), c.expected) << c.text.left(40).toStdString();
    }
}

TEST(ShownTextCut, ToolTipsOfOutsideTextAreCutAndPlain)
{
    // Eight million characters. The bound below is a loose one because escaping lengthens what is
    // kept: each "<" turns into the four characters "&lt;".
    const QString huge = QStringLiteral("<b>w</b>").repeated(1'000'000);
    const QString tip = shownToolTip(huge);
    EXPECT_LT(tip.size(), 60 * shownCharactersPerLine) << "cut before it is shown";
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;"))) << "markup shows as written";
    EXPECT_EQ(shownToolTip(QStringLiteral("Parts/Gears")), QStringLiteral("Parts/Gears"));
}
