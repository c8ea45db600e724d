#include "modelpreview/UriPathText.h"

#include <QChar>

#include <utility>

namespace brimwell::helper {

namespace {

// A path a file is opened by is at most 4096 bytes, and each of its bytes is
// written in at most three ("%XY"): a longer text names no file that can be
// opened.
constexpr qsizetype kMaxUriPathBytes = 3 * 4096;

// The byte an escape "%XY" stands for, as the reader of references decodes
// it: a character that is not a hexadecimal digit counts with its own value.
char percentDecoded(char high, char low)
{
    const auto nibble = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return int(c);
    };
    return char((nibble(high) << 4) | nibble(low));
}

// How many bytes the UTF-8 sequence that `lead` begins has.
int utf8SequenceBytes(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

char32_t utf8CodePoint(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes.front());
    char32_t point = bytes.size() == 1 ? lead : lead & (0x7Fu >> bytes.size());
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        point = (point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3Fu);
    }
    return point;
}

} // namespace

void UriPathText::append(std::string_view part)
{
    for (std::size_t at = 0; at < part.size() && !m_tooLong;) {
        if (m_character.isEmpty()) {
            const int size = utf8SequenceBytes(static_cast<unsigned char>(part[at]));
            if (part.size() - at >= std::size_t(size)) {
                const std::string_view bytes = part.substr(at, std::size_t(size));
                addCharacter(bytes, utf8CodePoint(bytes));
                at += std::size_t(size);
                continue;
            }
        }
        m_character.append(part[at++]);
        if (m_character.size() == utf8SequenceBytes(static_cast<unsigned char>(m_character.front()))) {
            const QByteArray character = std::exchange(m_character, QByteArray());
            const std::string_view bytes(character.constData(), std::size_t(character.size()));
            addCharacter(bytes, utf8CodePoint(bytes));
        }
    }
}

void UriPathText::addCharacter(std::string_view bytes, char32_t character)
{
    // Blanks around the text are no part of the name: held until a
    // character other than a blank shows they lie inside it.
    if (QChar::isSpace(character)) {
        if (!m_started) {
            return;
        }
        if (m_text.size() + m_blanks.size() + qsizetype(bytes.size()) > kMaxUriPathBytes) {
            m_blanksPassBound = true; // too long, unless they end the text
            m_blanks.clear();
        } else if (!m_blanksPassBound) {
            m_blanks.append(bytes.data(), qsizetype(bytes.size()));
        }
        return;
    }
    m_started = true;
    if (m_blanksPassBound) {
        m_tooLong = true;
        return;
    }
    for (const char blank : std::as_const(m_blanks)) {
        addByte(blank);
    }
    m_blanks.clear();
    for (const char byte : bytes) {
        addByte(byte);
    }
}

void UriPathText::addByte(char byte)
{
    if (m_tooLong) {
        return;
    }
    m_text.append(byte);
    if (m_percent >= 0) {
        // An escape takes the two bytes after its "%", whatever they are.
        if (m_text.size() - m_percent == 3) {
            const qsizetype start = m_percent;
            m_percent = -1;
            addToken(start, percentDecoded(m_text.at(start + 1), m_text.at(start + 2)));
        }
    } else if (byte == '%') {
        m_percent = m_text.size() - 1;
    } else {
        addToken(m_text.size() - 1, byte);
    }
    if (m_text.size() > kMaxUriPathBytes) {
        m_tooLong = true;
        m_text.clear();
    }
}

void UriPathText::addToken(qsizetype start, char decoded)
{
    if (decoded != '/' && decoded != '\\') {
        ++m_segmentTokens;
        m_segmentIsDot = m_segmentTokens == 1 && decoded == '.';
        return;
    }
    // An empty or "." segment between two separators names no folder: it
    // goes, with the separator before it. The first segment stays, as does
    // the last (a blank before it would be trimmed without it).
    if (m_separator >= 0 && (m_segmentTokens == 0 || m_segmentIsDot)) {
        m_text.remove(m_separator, start - m_separator);
    } else {
        m_separator = start;
    }
    m_segmentTokens = 0;
    m_segmentIsDot = false;
}

std::optional<QString> UriPathText::take()
{
    // An escape cut short by the end is its bytes as written.
    if (m_percent >= 0 && !m_tooLong) {
        const qsizetype start = m_percent;
        m_percent = -1;
        for (qsizetype at = start; at < m_text.size(); ++at) {
            addToken(at, m_text.at(at));
        }
    }
    std::optional<QString> text;
    if (!m_tooLong) {
        text = QString::fromUtf8(m_text);
    }
    *this = UriPathText();
    return text;
}

} // namespace brimwell::helper
