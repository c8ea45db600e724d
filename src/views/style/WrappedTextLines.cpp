#include "views/style/WrappedTextLines.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

namespace brimwell {

namespace {

const QChar ellipsis(0x2026);

// The positions where `text` may be cut by `type`, from its start to its end.
QList<qsizetype> boundaries(const QString& text, QTextBoundaryFinder::BoundaryType type)
{
    QList<qsizetype> positions{0};
    QTextBoundaryFinder finder(type, text);
    while (finder.toNextBoundary() > 0) {
        positions.append(finder.position());
    }
    if (positions.last() != text.size()) {
        positions.append(text.size());
    }
    return positions;
}

// The longest run of whole characters of `text` from `start` that fits with
// `suffix` after it; at least one character, so that every line moves on.
qsizetype fittingEnd(const QString& text, qsizetype start, qsizetype end, double width, const QString& suffix,
                     const TextWidth& measure, bool atLeastOne)
{
    const QList<qsizetype> characters = boundaries(text.mid(start, end - start), QTextBoundaryFinder::Grapheme);
    qsizetype low = 0; // index into characters whose prefix fits
    qsizetype high = characters.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (measure(text.mid(start, characters[middle]).trimmed() + suffix) <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    if (low == 0 && atLeastOne && characters.size() > 1) {
        low = 1;
    }
    return start + characters[low];
}

QString elided(const QString& text, double width, const TextWidth& measure)
{
    if (measure(text) <= width) {
        return text;
    }
    const qsizetype end = fittingEnd(text, 0, text.size(), width, QString(ellipsis), measure, false);
    return text.left(end).trimmed() + ellipsis;
}

} // namespace

QStringList wrappedTextLines(const QString& source, double width, int maximumLines, const TextWidth& measure)
{
    const QString text = source.simplified();
    QStringList lines;
    if (text.isEmpty()) {
        return lines;
    }
    const QList<qsizetype> breaks = boundaries(text, QTextBoundaryFinder::Line);
    qsizetype lineStart = 0;
    qsizetype next = 1; // index into breaks of the next place the line may end
    while (lineStart < text.size()) {
        if (maximumLines > 0 && lines.size() == maximumLines - 1) {
            lines.append(elided(text.mid(lineStart), width, measure));
            break;
        }
        // The furthest break opportunity whose line fits.
        qsizetype lineEnd = -1;
        while (next < breaks.size() && breaks[next] <= lineStart) {
            ++next;
        }
        while (next < breaks.size() && measure(text.mid(lineStart, breaks[next] - lineStart).trimmed()) <= width) {
            lineEnd = breaks[next];
            ++next;
        }
        if (lineEnd < 0) {
            // The next word alone does not fit: it is broken where the line is full.
            const qsizetype wordEnd = next < breaks.size() ? breaks[next] : text.size();
            lineEnd = fittingEnd(text, lineStart, wordEnd, width, QString(), measure, true);
        }
        lines.append(text.mid(lineStart, lineEnd - lineStart).trimmed());
        lineStart = lineEnd;
        while (lineStart < text.size() && text.at(lineStart).isSpace()) {
            ++lineStart;
        }
    }
    return lines;
}

QStringList wrappedTextLines(const QString& text, const QFont& font, double width, int maximumLines)
{
    const QFontMetricsF metrics(font);
    return wrappedTextLines(text, width, maximumLines, [&metrics](const QString& piece) {
        return metrics.horizontalAdvance(piece);
    });
}

} // namespace brimwell
