#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

namespace brimwell {

// How wide a piece of text is drawn.
using TextWidth = std::function<double(const QString& text)>;

// Lays `text` out in lines at most `width` wide, one rule for every label
// that wraps: lines break where words may break (spaces, after hyphens); a
// word is broken only when it alone is wider than a line. With `maximumLines`
// (0: no limit) the last line takes the rest of the text, cut with an ellipsis
// when it does not fit. Runs of white space read as one space.
QStringList wrappedTextLines(const QString& text, double width, int maximumLines, const TextWidth& measure);

// The same, measured in `font`.
QStringList wrappedTextLines(const QString& text, const QFont& font, double width, int maximumLines);

} // namespace brimwell
