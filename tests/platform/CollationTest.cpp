#include "platform/Collation.h"

#include <iterator>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// Accents written as one character ("\u00e9", as typed) or as a letter and a
// combining accent ("e\u0301", as a Mac stores names).
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(Collation, ContainsFindsEitherUnicodeFormButFoldsNoAccent)
{
    struct Row {
        const char* name;
        const char* text;
        const char* query;
        bool contained;
    };
    const Row rows[] = {
        {"typed query, Mac name", "Canard de\u0301core\u0301", "d\u00e9cor\u00e9", true},
        {"Mac query, typed name", "Canard d\u00e9cor\u00e9", "de\u0301core\u0301", true},
        {"both decomposed", "Canard de\u0301core\u0301", "de\u0301core\u0301", true},
        {"upper-case Mac name, lower-case typed query", "CANARD DE\u0301CORE\u0301", "d\u00e9cor\u00e9", true},
        {"lower-case Mac name, upper-case typed query", "canard de\u0301core\u0301", "D\u00c9COR\u00c9", true},
        {"upper-case typed name, Mac query", "\u00c9CLAIR", "e\u0301clair", true},
        {"letter with two accents, one form each", "Vie\u0323\u0302t", "vi\u1ec7t", true},
        {"plain e is not a decomposed \u00e9", "Canard de\u0301core\u0301", "decore", false},
        {"plain e is not a composed \u00e9", "Canard d\u00e9cor\u00e9", "decore", false},
        {"plain e cut before the accent", "Cafe\u0301", "cafe", false},
        {"accented query, plain name", "Cafe", "caf\u00e9", false},
        {"decomposed accented query, plain name", "Cafe", "cafe\u0301", false},
        {"other accent", "Caf\u00e8", "caf\u00e9", false},
        {"ASCII still folds case", "Calibration Cube", "CUBE", true},
        {"ASCII query, Mac name", "Canard de\u0301core\u0301", "CANARD", true},
        {"ASCII query after a decomposed accent", "De\u0301core\u0301 canard", "canard", true},
        // Characters whose composed form is ASCII punctuation or a letter.
        {"Greek question mark is a semicolon", "Quoi\u037e", "quoi;", true},
        {"Greek varia is a grave accent", "Mot\u1fef", "mot`", true},
        {"Kelvin sign is a K", "Cafe\u0301 5\u212a", "5k", true},
        {"empty query", "Cafe\u0301", "", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(localizedCaseInsensitiveContains(text(row.text), text(row.query)), row.contained) << row.name;
    }
}

TEST(Collation, ComposedTextJoinsTheFormsAndKeepsComposedText)
{
    EXPECT_EQ(composedText(text("Canard de\u0301core\u0301")), text("Canard d\u00e9cor\u00e9"));
    EXPECT_EQ(composedText(text("Canard d\u00e9cor\u00e9")), text("Canard d\u00e9cor\u00e9"));
    // Compatibility forms stay: only canonically equivalent texts become one.
    EXPECT_EQ(composedText(text("\uff21\ufb01")), text("\uff21\ufb01"));
    const QString ascii = QStringLiteral("Calibration Cube");
    EXPECT_EQ(composedText(ascii).constData(), ascii.constData());
}

TEST(Collation, OrderingSeesBothUnicodeFormsAsOneText)
{
    // Sorting ties and equal folders rest on this: the two forms of one name
    // collate equal, and so do their letter cases.
    const QString typed = text("D\u00e9cor\u00e9");
    const QString mac = text("de\u0301core\u0301");
    const LibraryCollator collator;
    EXPECT_EQ(collator.compare(typed, mac), 0);
    EXPECT_EQ(collator.sortKey(typed).compare(collator.sortKey(mac)), 0);
    EXPECT_EQ(localizedCaseInsensitiveCompare(typed, mac), 0);
    EXPECT_LT(localizedCaseInsensitiveCompare(text("decore"), mac), 0);
}

TEST(Collation, ContainsAnswersAsTheComposedTextsDo)
{
    // Texts built from letters, accents apart and joined, and the characters
    // whose composed form is ASCII; every short query drawn from the same.
    const QString pieces[] = {text("a"), text("e"), text("E"), text("k"), text(";"), text("`"), text(" "),
                              text("\u0301"), text("\u0323"), text("\u00e9"), text("\u00c9"), text("\u1eb9"),
                              text("\u037e"), text("\u1fef"), text("\u212a"), text("\u0340")};
    const qsizetype count = qsizetype(std::size(pieces));
    quint32 seed = 7;
    const auto next = [&seed, count] {
        seed = seed * 1664525u + 1013904223u;
        return qsizetype((seed >> 8) % quint32(count));
    };
    for (int round = 0; round < 4000; ++round) {
        QString haystack;
        for (int i = 0; i < 8; ++i) {
            haystack += pieces[next()];
        }
        QString query;
        for (int i = 0, length = 1 + round % 3; i < length; ++i) {
            query += pieces[next()];
        }
        const bool expected = composedText(haystack).contains(composedText(query), Qt::CaseInsensitive);
        ASSERT_EQ(localizedCaseInsensitiveContains(haystack, query), expected)
            << haystack.toStdString() << " / " << query.toStdString();
    }
}
