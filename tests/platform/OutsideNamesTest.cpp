/*
 * Checks how names that come from outside are made fit for use. One function swaps unwanted
 * characters in a name for a character the caller picks; the other looks at a folder path and
 * returns the reason to refuse it, or nothing if it is acceptable. The tables sit on both sides of
 * each limit, with letters of different UTF-8 lengths, because the limits count bytes while
 * QString counts UTF-16 units.
 */
#include "platform/OutsideNames.h"

#include <QStringList>

#include <optional>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// Builds a string from one code point. Above U+FFFF the result holds two UTF-16 units, which a
// string made from a single QChar could not.
QString code(char32_t character)
{
    return QString::fromUcs4(&character, 1);
}

// `count` names of `name` joined by "/".
QString levels(qsizetype count, const QString& name)
{
    // The join puts one separator fewer than there are names, which matters for byte counts: 17
    // names bring 16 slashes.
    return QStringList(count, name).join(QLatin1Char('/'));
}

} // namespace

TEST(OutsideNames, DirectionFormatAndControlCharactersAreReplacedOneForOne)
{
    struct Case {
        QString name;
        QString expected;
    };
    // Rows whose expected text equals the name guard against replacing too much: combining
    // accents, the variation selector U+FE0F and emoji have to survive. Replacement goes by code
    // point, not by UTF-16 unit, so the pair for U+E0041 becomes a single "_", while each lone
    // surrogate gets one of its own.
    const Case cases[] = {
        // A name that would show as another: "gear<RLO>lts.exe<LS>x.stl".
        {QStringLiteral("gear\u202Elts.exe\u2028x.stl"), QStringLiteral("gear_lts.exe_x.stl")},
        // Embeddings, overrides, isolates and marks of direction.
        {QStringLiteral("\u202A\u202B\u202C\u202D\u202Ex"), QStringLiteral("_____x")},
        {QStringLiteral("\u2066\u2067\u2068\u2069x"), QStringLiteral("____x")},
        {QStringLiteral("a\u200Eb\u200Fc\u061Cd"), QStringLiteral("a_b_c_d")},
        // Line and paragraph separators, and the other invisible format characters.
        {QStringLiteral("one\u2028two\u2029three"), QStringLiteral("one_two_three")},
        {QStringLiteral("zero\u200Bwidth\uFEFFbom\u00ADsoft"), QStringLiteral("zero_width_bom_soft")},
        // A format character past the first plane is one character: one "_".
        {QStringLiteral("tag") + code(0xE0041) + QStringLiteral("ged"), QStringLiteral("tag_ged")},
        // Controls, the next-line control among them.
        {QStringLiteral("a\tb\nc\rd") + QChar(0) + QStringLiteral("e\u007Ff\u0085g"), QStringLiteral("a_b_c_d_e_f_g")},
        // The ten characters file systems and shells read.
        {QStringLiteral("a/b\\c?d%e*f|g\"h<i>j:k"), QStringLiteral("a_b_c_d_e_f_g_h_i_j_k")},
        // A surrogate half alone is no character.
        {QChar(0xD800) + QStringLiteral("x") + QChar(0xDC00), QStringLiteral("_x_")},
        // Names of any script stay as they are, white space too.
        {QStringLiteral(" Caf\u00E9 \u00DCber e\u0301 "), QStringLiteral(" Caf\u00E9 \u00DCber e\u0301 ")},
        {QStringLiteral("\u6A21\u578B \u30C6\u30B9\u30C8 \u0646\u0645\u0648\u0630\u062C.stl"),
         QStringLiteral("\u6A21\u578B \u30C6\u30B9\u30C8 \u0646\u0645\u0648\u0630\u062C.stl")},
        {code(0x1F600) + QStringLiteral(" \u2764\uFE0F.3mf"), code(0x1F600) + QStringLiteral(" \u2764\uFE0F.3mf")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replacedOutsideNameCharacters(c.name, QLatin1Char('_')), c.expected) << c.name.toStdString();
    }
    // The replacement is the caller's choice, not a fixed underscore.
    EXPECT_EQ(replacedOutsideNameCharacters(QStringLiteral("a\u202Eb"), QLatin1Char('-')), QStringLiteral("a-b"));
}

TEST(OutsideNames, FolderPathsKeepToTheirLevelsNameBytesAndPathBytes)
{
    const QString e(QChar(0x00E9));         // 2 bytes of UTF-8
    const QString cjk(QChar(0x6A21));       // 3 bytes
    const QString smile = code(0x1F600);    // 4 bytes, two UTF-16 units
    const QString deep = QStringLiteral("more than 64 folder levels");
    const QString longName = QStringLiteral("a folder name longer than 255 bytes");
    const QString longPath = QStringLiteral("more than 4096 bytes");
    struct Case {
        const char* what;
        QString path;
        // Empty for a path that is accepted, otherwise the exact wording of the refusal.
        std::optional<QString> refusal;
    };
    // Name limit: 127 × 2 + 1 = 255 bytes passes and 128 × 2 = 256 does not; 85 × 3 = 255 passes
    // and 86 × 3 = 258 does not; 63 × 4 + 3 = 255 passes and 64 × 4 = 256 does not. Path limit: 16
    // × 240 + 16 + 241 = 4097 is one byte too many. Where several limits are broken, the order
    // shows: 20000 levels are refused for their depth and names of 250 KB for their length, though
    // both paths also exceed 4096 bytes. Blank and dot pieces count neither as levels nor as
    // bytes.
    const Case cases[] = {
        {"empty", QString(), std::nullopt},
        {"plain", QStringLiteral("Printers/Prusa"), std::nullopt},
        {"64 levels", levels(64, QStringLiteral("f")), std::nullopt},
        {"65 levels", levels(65, QStringLiteral("f")), deep},
        {"65 levels by backslash", levels(65, QStringLiteral("f")).replace(QLatin1Char('/'), QLatin1Char('\\')), deep},
        {"blank, . and .. are no levels", levels(64, QStringLiteral("f")) + QStringLiteral("/./ /..//\\"), std::nullopt},
        {"thousands of levels", levels(20000, QStringLiteral("f")), deep},
        {"255 bytes in two-byte letters", QString(127, QChar(0x00E9)) + QStringLiteral("a"), std::nullopt},
        {"256 bytes in two-byte letters", QStringLiteral("x/") + e.repeated(128), longName},
        {"255 bytes in three-byte letters", cjk.repeated(85), std::nullopt},
        {"258 bytes in three-byte letters", cjk.repeated(86), longName},
        {"255 bytes with surrogate pairs", smile.repeated(63) + QStringLiteral("abc"), std::nullopt},
        {"256 bytes of surrogate pairs", smile.repeated(64), longName},
        {"blanks around a name are not part of it", QStringLiteral("  ") + QString(255, 'n') + QStringLiteral(" "),
         std::nullopt},
        {"a name of 250 KB on each of 64 levels", levels(64, QString(250 * 1024, 'n')), longName},
        // 17 names of 240 bytes and 16 separators: 4096 bytes.
        {"4096 bytes", levels(17, QString(240, 'p')), std::nullopt},
        {"4096 bytes with blank and dot pieces", QStringLiteral(" /./") + levels(17, QString(240, 'p')) + QStringLiteral("/"),
         std::nullopt},
        {"4096 bytes in two-byte letters", levels(17, e.repeated(120)), std::nullopt},
        {"4097 bytes", levels(16, QString(240, 'p')) + QStringLiteral("/") + QString(241, 'p'), longPath},
        {"4097 bytes in two-byte letters", levels(17, e.repeated(120)) + QStringLiteral("a"), longPath},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outsideFolderPathRefusal(c.path), c.refusal) << c.what;
    }
}
