// How names from outside and whole lines are cut for the log: bounded, the
// beginning and the end kept, saying how much was left out.

#include "platform/Console.h"

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

QString leftOut(qsizetype count)
{
    return QStringLiteral("\u2026(%1 characters left out)\u2026").arg(count);
}

// A pair of surrogates: one character of two code units.
const QString smile = QStringLiteral("\U0001F600");

} // namespace

TEST(LogCut, KeepsTheBeginningAndTheEndAndSaysHowMuchWasLeftOut)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype kept;
        QString expected;
    };
    const QString megabyte(1 << 20, QLatin1Char('i'));
    const Case cases[] = {
        {"short", QStringLiteral("gear"), 8, QStringLiteral("gear")},
        {"exactly the bound", QStringLiteral("abcdefgh"), 8, QStringLiteral("abcdefgh")},
        {"one over", QStringLiteral("abcdefghi"), 8, QStringLiteral("abcd") + leftOut(1) + QStringLiteral("fghi")},
        {"an odd bound keeps more of the end", QStringLiteral("abcdefghij"), 5, QStringLiteral("ab") + leftOut(5) + QStringLiteral("hij")},
        {"a megabyte", megabyte, 256, QString(128, QLatin1Char('i')) + leftOut((1 << 20) - 256) + QString(128, QLatin1Char('i'))},
        {"a pair at the end of the beginning stays whole, left out",
         QStringLiteral("abc") + smile + QStringLiteral("defghijk"), 8, QStringLiteral("abc") + leftOut(6) + QStringLiteral("hijk")},
        {"a pair at the start of the end stays whole, left out",
         QStringLiteral("abcdefghi") + smile + QStringLiteral("xyz"), 8, QStringLiteral("abcd") + leftOut(7) + QStringLiteral("xyz")},
        {"pairs inside the kept parts stay", smile + smile + QStringLiteral("middle") + smile + smile, 8,
         smile + smile + leftOut(6) + smile + smile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutForLog(c.text, c.kept).toStdString(), c.expected.toStdString());
    }
}

TEST(LogCut, ANameTakesABoundedShareOfItsLineAndStaysOnIt)
{
    EXPECT_EQ(loggedName(QStringLiteral("m1")), QStringLiteral("m1"));
    EXPECT_EQ(loggedName(QStringLiteral("two\nlines")), QStringLiteral("two\\nlines"));
    // Escaped after the cut: what is kept is said on one line.
    const QString name = QStringLiteral("a\n") + QString(1 << 20, QLatin1Char('t')) + QStringLiteral("\rz");
    const QString logged = loggedName(name);
    EXPECT_TRUE(logged.startsWith(QStringLiteral("a\\nttt"))) << logged.left(40).toStdString();
    EXPECT_TRUE(logged.endsWith(QStringLiteral("ttt\\rz"))) << logged.right(40).toStdString();
    EXPECT_TRUE(logged.contains(leftOut(name.size() - maximumLoggedNameCharacters)));
    EXPECT_LE(logged.size(), maximumLoggedNameCharacters + 2 + leftOut(name.size()).size());

    // The line as written: cut too, as the last guard, its end (the last
    // keys of the event) kept.
    const QString line = QStringLiteral("model detail started id=") + QString(1 << 20, QLatin1Char('i')) + QStringLiteral(" images=3");
    const QString written = oneLogLine(line);
    EXPECT_TRUE(written.startsWith(QStringLiteral("model detail started id=iii")));
    EXPECT_TRUE(written.endsWith(QStringLiteral("iii images=3")));
    EXPECT_EQ(written.size(), maximumLogLineCharacters + leftOut(line.size() - maximumLogLineCharacters).size());
    const QString ownLine = QStringLiteral("runtime sample reason=periodic ") + QString(2000, QLatin1Char('x'));
    EXPECT_EQ(oneLogLine(ownLine), ownLine) << "a line of our own is written whole";
}
