// What an editor field shows of a longer text, and how an edit of it is put
// back: cut where the text's pieces meet, and never losing the rest.

#include "views/editors/ShownFieldText.h"

#include "views/ViewFixtures.h"

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

using Boundary = ShownFieldText::Boundary;

} // namespace

TEST(ShownFieldText, CutsWhereTheTextsPiecesMeetAndJoinsAnEditWithTheRest)
{
    const QString smiley = QString::fromUtf8("\U0001F600");
    struct Case {
        const char* name;
        QString text;
        qsizetype maximum;
        Boundary boundary;
        ShownFieldText cut;
        // The whole text once ", x" is typed at the end of the shown part.
        QString appended;
    };
    const Case cases[] = {
        {"a text that fits is whole", "a, b", 4, Boundary::tags, {"a, b", "", ""}, "a, b, x"},
        {"between tags", "aa, bb, cc, dd", 8, Boundary::tags, {"aa, bb", ",", " cc, dd"}, "aa, bb, x, cc, dd"},
        {"a tag at the bound's edge", "aa, bb, cc", 6, Boundary::tags, {"aa, bb", ",", " cc"}, "aa, bb, x, cc"},
        {"a first tag longer than the field is not shown", "abcdefgh, i", 5, Boundary::tags, {"", ",", "abcdefgh, i"},
         ", x,abcdefgh, i"},
        {"a leading comma is no tag to show", ",abcdefgh", 5, Boundary::tags, {"", ",", ",abcdefgh"}, ", x,,abcdefgh"},
        {"between lines", "one\ntwo\nthree", 9, Boundary::lines, {"one\ntwo", "\n", "three"}, "one\ntwo, x\nthree"},
        {"a first line longer than the field, between words", "one two three\nfour", 9, Boundary::lines,
         {"one two", " ", "three\nfour"}, "one two, x three\nfour"},
        {"between words", "Gear Gear Gear", 6, Boundary::words, {"Gear", " ", "Gear Gear"}, "Gear, x Gear Gear"},
        {"a tab parts words", "Gear\tGear", 6, Boundary::words, {"Gear", "\t", "Gear"}, "Gear, x\tGear"},
        {"one word longer than the field", "abcdefgh", 5, Boundary::words, {"abcde", "", "fgh"}, "abcde, xfgh"},
        {"a character of two units stays whole", "ab" + smiley + "cd", 3, Boundary::lines, {"ab", "", smiley + "cd"},
         "ab, x" + smiley + "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownFieldText cut = shownFieldText(c.text, c.maximum, c.boundary);
        EXPECT_EQ(cut.shown, c.cut.shown);
        EXPECT_EQ(cut.separator, c.cut.separator);
        EXPECT_EQ(cut.unseen, c.cut.unseen);
        EXPECT_EQ(cut.isWhole(), c.text.size() <= c.maximum);
        EXPECT_LE(cut.shown.size(), c.maximum);
        EXPECT_EQ(cut.joined(cut.shown), c.text) << "untouched, the text as it was";
        EXPECT_EQ(cut.joined(cut.shown + QStringLiteral(", x")), c.appended);
        // The shown part emptied leaves the rest, without a separator before it.
        EXPECT_EQ(cut.joined(QString()), cut.isWhole() ? QString() : (cut.shown.isEmpty() ? c.text : cut.unseen));
    }
}

TEST(ShownFieldText, EveryBoundAndBoundaryKeepsTheWholeText)
{
    // Whatever the bound, the shown part fits it, ends where a piece ends,
    // and is the text's beginning with the rest behind it.
    const QString text = QStringLiteral("alpha, beta gamma,delta\n  epsilon,,zeta\neta") + QString::fromUtf8("\U0001F600") +
                         QStringLiteral("theta, iota");
    for (const Boundary boundary : {Boundary::tags, Boundary::lines, Boundary::words}) {
        for (qsizetype maximum = 0; maximum <= text.size() + 1; ++maximum) {
            SCOPED_TRACE(testing::Message() << int(boundary) << " at " << maximum);
            const ShownFieldText cut = shownFieldText(text, maximum, boundary);
            EXPECT_LE(cut.shown.size(), std::max<qsizetype>(maximum, 0));
            // Nothing shown, the whole text is the unseen rest.
            EXPECT_EQ(cut.shown.isEmpty() ? cut.unseen : cut.shown + cut.separator + cut.unseen, text);
            EXPECT_EQ(cut.joined(cut.shown), text);
            EXPECT_FALSE(!cut.shown.isEmpty() && cut.shown.back().isHighSurrogate());
            if (boundary == Boundary::tags && !cut.isWhole()) {
                EXPECT_EQ(cut.separator, QStringLiteral(","));
            }
        }
    }
}
