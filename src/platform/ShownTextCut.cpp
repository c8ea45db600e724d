#include "platform/ShownTextCut.h"

#include "platform/PlainToolTip.h"

#include <algorithm>

namespace brimwell {

namespace {

// The lines a label without a limit of its own is given.
constexpr int linesWithoutLimit = 16;

QString cutAt(const QString& text, qsizetype end)
{
    if (end >= text.size()) {
        return text;
    }
    // White space after the cut shows nothing, so it earns no "…"; a little
    // stays as it came, megabytes of it would still be laid out.
    if (QStringView(text).sliced(end).trimmed().isEmpty()) {
        return text.size() - end <= shownCharactersPerLine ? text : text.left(end);
    }
    if (end > 0 && text[end - 1].isHighSurrogate()) {
        --end;
    }
    return text.left(end) + QChar(0x2026);
}

} // namespace

QString cutToShownCharacters(const QString& text, qsizetype maximumCharacters)
{
    return cutAt(text, std::max<qsizetype>(0, maximumCharacters));
}

QString cutToShownLines(const QString& text, int lines, qsizetype charactersPerLine)
{
    const qsizetype lineCount = lines > 0 ? lines : linesWithoutLimit;
    const qsizetype budget = lineCount * std::max<qsizetype>(1, charactersPerLine);
    qsizetype end = 0;
    qsizetype lineBreaks = 0;
    while (end < text.size() && end < budget) {
        if (text[end] == u'\n' && ++lineBreaks == lineCount) {
            break;
        }
        ++end;
    }
    return cutAt(text, end);
}

QString cutToShownWrappedText(const QString& text, int lines)
{
    return cutToShownCharacters(text, (lines > 0 ? lines : linesWithoutLimit) * shownCharactersPerLine);
}

QString cutToShownLine(const QString& text, Qt::TextElideMode mode)
{
    if (text.size() <= shownCharactersPerLine || (mode != Qt::ElideLeft && mode != Qt::ElideMiddle)) {
        return cutToShownCharacters(text, shownCharactersPerLine);
    }
    const QChar ellipsis(0x2026);
    // The end's first kept unit is never the second half of a pair.
    const auto tail = [&text](qsizetype count) {
        qsizetype start = text.size() - count;
        if (text[start].isLowSurrogate()) {
            ++start;
        }
        return text.sliced(start);
    };
    if (mode == Qt::ElideLeft) {
        return ellipsis + tail(shownCharactersPerLine);
    }
    QString head = text.first(shownCharactersPerLine / 2);
    if (head.back().isHighSurrogate()) {
        head.chop(1);
    }
    return head + ellipsis + tail(shownCharactersPerLine / 2);
}

QString cutToQuotedLine(const QString& text)
{
    // Every character a label lays out as a new line, not only '\n'.
    const auto breaksLine = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x0085 || u == 0x2028 || u == 0x2029;
    };
    const auto found = std::find_if(text.cbegin(), text.cend(), breaksLine);
    const qsizetype lineBreak = found == text.cend() ? -1 : found - text.cbegin();
    if (lineBreak < 0) {
        return cutToShownLine(text, Qt::ElideMiddle);
    }
    QString line = text.left(lineBreak);
    if (!QStringView(text).sliced(lineBreak).trimmed().isEmpty()) {
        line += QChar(0x2026);
    }
    return cutToShownLine(line, Qt::ElideMiddle);
}

QString shownToolTip(const QString& text)
{
    return plainToolTip(cutToShownLines(text, 0));
}

} // namespace brimwell
