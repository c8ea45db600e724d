#pragma once

#include <QString>
#include <Qt>

namespace brimwell {

// Outside texts are cut to what a label can show before they reach it: a
// label lays out all it holds, on the main thread, so a text of megabytes
// would hold the window for seconds. The full text stays in the view made
// for it.

// Characters a line of any label holds at most, at any width the window gives
// it and in the narrowest of its fonts: more than a line ever shows (a wrapped
// label measures its last line again and again to cut it, so no more).
inline constexpr qsizetype shownCharactersPerLine = 200;

// At most `maximumCharacters` characters of the text, with "…" where it was
// cut; a character made of two code units is never split, and a text whose
// rest is only white space is kept whole.
QString cutToShownCharacters(const QString& text, qsizetype maximumCharacters);

// What a label that keeps the text's line breaks shows on `lines` lines: at
// most `lines` lines as its line breaks count them, and at most `lines` times
// `charactersPerLine` characters, with "…" where it was cut. `lines` 0: a
// label without a limit of its own, given as many as a details column shows.
QString cutToShownLines(const QString& text, int lines, qsizetype charactersPerLine = shownCharactersPerLine);

// What a label that reads line breaks as spaces shows on `lines` lines (0: a
// label without a limit of its own gets as many as a details column shows).
QString cutToShownWrappedText(const QString& text, int lines);

// What a one-line label that elides in `mode` can show: its beginning (right
// or no eliding), its end (left) or both ends (middle), at most a line's
// characters, with "…" where it was cut.
QString cutToShownLine(const QString& text, Qt::TextElideMode mode);

// Lines the text of an alert or a prompt holds at most. A message quotes each
// outside text in it cut to one line (cutToQuotedLine), so no message the
// application composes comes near it and every line of its own is shown; a
// text quoted whole by mistake still reaches the box cut.
inline constexpr int shownMessageLines = 32;

// An outside text quoted inside a message (a name, a title, a path): its first
// line, at most a line's characters, with "…" where it was cut; a long line
// loses its middle, so a path keeps its file name.
QString cutToQuotedLine(const QString& text);

// The tooltip of an outside text: cut as a label without a limit of its own
// is, and shown as plain text.
QString shownToolTip(const QString& text);

} // namespace brimwell
