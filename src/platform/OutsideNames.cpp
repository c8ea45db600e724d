/*
 * Checks and cleans names and folder paths that come from outside. Replacing and searching both
 * step through the text by code point, so a surrogate pair is judged as the one character it
 * stands for. The characters to replace are those that hide plus a list of punctuation, so
 * whatever holdsHiddenNameCharacter finds, replacedOutsideNameCharacters also replaces. The path
 * check works on views and byte counts and stops at the first bound exceeded.
 */
#include "platform/OutsideNames.h"

#include <utility>

namespace brimwell {

namespace {

// Goes by Unicode category rather than a list of characters. The surrogate case is reached only by
// a lone half, as codePointAt joins proper pairs first.
bool isHiddenInName(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isRefusedInOutsideName(char32_t code)
{
    switch (code) {
    case U'/':
    case U'\\':
    case U'?':
    case U'%':
    case U'*':
    case U'|':
    case U'"':
    case U'<':
    case U'>':
    case U':':
        return true;
    default:
        return isHiddenInName(code);
    }
}

// The code point at `i` (a pair of surrogates read as one), and how many
// UTF-16 units it takes.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar unit = text.at(i);
    // The bounds test comes before the look at the next unit, so a high half at the very end is
    // returned alone.
    if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        return {QChar::surrogateToUcs4(unit, text.at(i + 1)), 2};
    }
    return {char32_t(unit.unicode()), 1};
}

// The bytes one name takes as UTF-8, counted without converting it; a
// surrogate half alone becomes a replacement character (three bytes).
qsizetype utf8Bytes(QStringView name)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            // A pair is counted once as four bytes and its second half skipped. For comparison,
            // "a" takes one byte, "é" two and "€" three.
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace

QString replacedOutsideNameCharacters(QStringView text, QChar replacement)
{
    QString name;
    name.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto [code, units] = codePointAt(text, i);
        if (isRefusedInOutsideName(code)) {
            // One replacement stands for the whole code point, even when it took two units, so the
            // result can be shorter than the text.
            name.append(replacement);
        } else {
            name.append(text.sliced(i, units));
        }
        i += units;
    }
    return name;
}

bool holdsHiddenNameCharacter(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const auto [code, units] = codePointAt(text, i);
        if (isHiddenInName(code)) {
            return true;
        }
        i += units;
    }
    return false;
}

std::optional<QString> outsideFolderPathRefusal(QStringView path)
{
    qsizetype levels = 0;
    qsizetype pathBytes = 0;
    qsizetype start = 0;
    // Runs one step past the last character, so the end of the path closes the last name just as a
    // separator would.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != u'/' && path.at(i) != u'\\') {
            continue;
        }
        const QStringView name = path.sliced(start, i - start).trimmed();
        start = i + 1;
        // These pieces add neither a level nor bytes: "/a//./b/" counts as two names.
        if (name.isEmpty() || name == u"." || name == u"..") {
            continue;
        }
        if (++levels > maximumOutsideFolderLevels) {
            return QStringLiteral("more than %1 folder levels").arg(maximumOutsideFolderLevels);
        }
        const qsizetype nameBytes = utf8Bytes(name);
        if (nameBytes > maximumOutsideNameBytes) {
            return QStringLiteral("a folder name longer than %1 bytes").arg(maximumOutsideNameBytes);
        }
        // Each name after the first adds one byte for the "/" before it, so "ab/c" comes to 2 + 1
        // + 1 = 4.
        pathBytes += (levels > 1 ? 1 : 0) + nameBytes;
        if (pathBytes > maximumOutsideFolderPathBytes) {
            return QStringLiteral("more than %1 bytes").arg(maximumOutsideFolderPathBytes);
        }
    }
    return std::nullopt;
}

} // namespace brimwell
