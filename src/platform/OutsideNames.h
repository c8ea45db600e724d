#pragma once

// The one rule for names and folder paths that come from outside (a browser
// upload, a remote server's rows): which characters a name may hold, and how
// deep and long a folder path may be before anything is made of it.

#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>

namespace brimwell {

// `text` with every character that no name from outside may hold replaced by
// one `replacement` each: "/", "\", "?", "%", "*", "|", '"', "<", ">", ":",
// control characters, format characters (the direction marks, embeddings,
// overrides and isolates among them, which make a name show as another),
// line and paragraph separators, and a surrogate half standing alone.
// Everything else (accents, any script, emoji) is kept.
QString replacedOutsideNameCharacters(QStringView text, QChar replacement);

// Whether `text` holds a character that hides in a name or makes it show as
// another: a control or format character, a line or paragraph separator, a
// surrogate half standing alone. These are among the characters replaced above.
bool holdsHiddenNameCharacter(QStringView text);

// A folder path from outside names at most this many folders, each name takes
// at most this many bytes of UTF-8 (what file systems take), and the names
// joined by "/" at most this many bytes (what a path may take).
inline constexpr qsizetype maximumOutsideFolderLevels = 64;
inline constexpr qsizetype maximumOutsideNameBytes = 255;
inline constexpr qsizetype maximumOutsideFolderPathBytes = 4096;

// Why the folder path `path` cannot be taken ("more than 64 folder levels",
// "a folder name longer than 255 bytes", "more than 4096 bytes"), or nothing
// when it keeps within the bounds above. Its names are the pieces between "/"
// and "\", trimmed; blank pieces, "." and ".." are not counted. Reads the text
// once and makes nothing of it, so any length is cheap to refuse.
std::optional<QString> outsideFolderPathRefusal(QStringView path);

} // namespace brimwell
