#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace brimwell::helper {

// The text of a relative URI (escapes of its JSON string already decoded),
// taken in parts and held in a shorter form that names the same path: the
// blanks around it are dropped, and so are the "." and empty segments between
// separators ("/", "\", and their percent-encoded forms), so a name padded
// with "./" or "//" to any length is held in the room of the path it names.
// The first segment and the last are kept as written: whether the text is a
// data: URI, has a scheme or starts at the root is decided by them. A text
// whose shorter form is still longer than any path a file can be opened by
// (a data: URI, say) is passed over without being held.
class UriPathText {
public:
    // Adds the next part of the text, UTF-8 (a character may be split
    // between parts).
    void append(std::string_view part);

    // The text in its shorter form, or nothing when it names no path a file
    // could be opened by; starts the next text.
    std::optional<QString> take();

private:
    void addCharacter(std::string_view bytes, char32_t character);
    void addByte(char byte);
    void addToken(qsizetype start, char decoded);


    QByteArray m_text;           // the shorter form so far
    QByteArray m_character;      // the bytes of a character split between parts
    QByteArray m_blanks;         // blanks not yet known to lie inside the text
    qsizetype m_percent = -1;    // where an escape "%XY" begins whose bytes are still to come
    qsizetype m_separator = -1;  // where the separator before the current segment begins
    int m_segmentTokens = 0;     // characters (an escape counts as one) of the current segment
    bool m_segmentIsDot = false; // the current segment is "." so far
    bool m_started = false;      // a character other than a blank was read
    bool m_blanksPassBound = false; // the blanks held would pass the bound
    bool m_tooLong = false;
};

} // namespace brimwell::helper
