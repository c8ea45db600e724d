#include "modelpreview/XmlMarkupThinner.h"

#include <cstring>
#include <string_view>

namespace brimwell::helper {

namespace {

// A character reference ("&#65;", "&#x41;") to a character XML allows.
bool isAllowedCharacterReference(std::string_view reference)
{
    if (reference.size() < 4 || !reference.starts_with("&#") || !reference.ends_with(';')) {
        return false;
    }
    std::string_view digits = reference.substr(2, reference.size() - 3);
    const bool hexadecimal = digits.starts_with('x');
    if (hexadecimal) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 8) {
        return false;
    }
    char32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hexadecimal && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hexadecimal && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return false;
        }
        value = value * (hexadecimal ? 16 : 10) + char32_t(digit);
    }
    return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF)
        || (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
}

bool isPredefinedReference(std::string_view reference)
{
    return reference == "&amp;" || reference == "&lt;" || reference == "&gt;" || reference == "&quot;"
        || reference == "&apos;" || isAllowedCharacterReference(reference);
}

// A character that is one wherever it stands and means nothing in a comment
// or an attribute value: printable ASCII but for the markup characters.
bool isPlainCharacter(char c)
{
    return c >= 0x20 && c < 0x7F && c != '<' && c != '&';
}

// A reference is a short name: a longer one is passed on as it is.
constexpr qsizetype kMaxHeldReferenceBytes = 16;

} // namespace

void XmlMarkupThinner::thin(const char* data, qsizetype size, QByteArray& out)
{
    qsizetype at = 0;
    while (at < size) {
        // Runs that need no look byte by byte: text up to its next markup,
        // plain characters of a comment or an attribute value.
        if (m_state == State::asIs) {
            out.append(data + at, size - at);
            return;
        }
        if (m_state == State::text) {
            const void* markup = std::memchr(data + at, '<', std::size_t(size - at));
            const qsizetype end = markup ? static_cast<const char*>(markup) - data : size;
            out.append(data + at, end - at);
            at = end;
            if (at == size) {
                return;
            }
        } else if ((m_state == State::comment || m_state == State::attributeValue) && m_need == 0 && m_dashes == 0) {
            const char quote = m_state == State::attributeValue ? m_quote : '-';
            const qsizetype start = at;
            while (at < size && isPlainCharacter(data[at]) && data[at] != '-' && data[at] != quote) {
                ++at;
            }
            if (at > start) {
                continue;
            }
        }
        take(data[at++], out);
    }
}

void XmlMarkupThinner::finish(QByteArray& out)
{
    if (m_state == State::comment) {
        out.append(QByteArray(m_dashes, '-'));
    }
    out.append(m_held);
    m_held.clear();
}

void XmlMarkupThinner::passRestAsIs(QByteArray& out)
{
    out.append(m_held);
    m_held.clear();
    m_state = State::asIs;
}

bool XmlMarkupThinner::isCharacterByte(unsigned char c)
{
    if (m_need == 0) {
        m_held.clear();
        if (c < 0x80) {
            return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
        }
        m_lead = c;
        m_second = 0;
        m_low = 0x80;
        m_high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            m_need = 1;
        } else if (c == 0xE0) {
            m_need = 2;
            m_low = 0xA0; // no overlong form
        } else if (c == 0xED) {
            m_need = 2;
            m_high = 0x9F; // no surrogate
        } else if (c >= 0xE1 && c <= 0xEF) {
            m_need = 2;
        } else if (c == 0xF0) {
            m_need = 3;
            m_low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            m_need = 3;
        } else if (c == 0xF4) {
            m_need = 3;
            m_high = 0x8F; // nothing past U+10FFFF
        } else {
            return false;
        }
        m_held.append(char(c));
        return true;
    }
    if (c < m_low || c > m_high) {
        return false;
    }
    // U+FFFE and U+FFFF are no characters.
    if (m_lead == 0xEF && m_need == 1 && m_second == 0xBF && c >= 0xBE) {
        return false;
    }
    if (m_second == 0) {
        m_second = c;
    }
    m_low = 0x80;
    m_high = 0xBF;
    --m_need;
    m_held.append(char(c));
    return true;
}

void XmlMarkupThinner::classifyMarkup(QByteArray& out)
{
    // After "<!": a comment, a CDATA section or a document type.
    const std::string_view rest(m_held.constData() + 1, std::size_t(m_held.size() - 1));
    struct Kind {
        std::string_view opening;
        State state;
    };
    static constexpr Kind kinds[] = {{"--", State::comment}, {"[CDATA[", State::cdata}, {"DOCTYPE", State::doctype}};
    for (const Kind& kind : kinds) {
        if (kind.opening == rest) {
            out.append(m_held);
            m_held.clear();
            m_state = kind.state;
            m_dashes = 0;
            m_brackets = 0;
            m_quote = 0;
            m_need = 0;
            return;
        }
        if (kind.opening.starts_with(rest)) {
            return; // more is to come
        }
    }
    passRestAsIs(out);
}

void XmlMarkupThinner::take(char c, QByteArray& out)
{
    const auto byte = static_cast<unsigned char>(c);
    switch (m_state) {
    case State::start:
        // A document in UTF-16 or UTF-32 passes as it is.
        m_held.append(c);
        if (m_held.size() == 2) {
            const auto first = static_cast<unsigned char>(m_held.at(0));
            const auto second = static_cast<unsigned char>(m_held.at(1));
            const QByteArray held = std::exchange(m_held, QByteArray());
            if ((first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE) || first == 0 || second == 0) {
                out.append(held);
                m_state = State::asIs;
                return;
            }
            m_state = State::text;
            take(held.at(0), out);
            take(held.at(1), out);
        }
        return;
    case State::asIs:
        out.append(c);
        return;
    case State::text:
        out.append(c);
        if (c == '<') {
            m_state = State::markup;
            m_held.clear();
        }
        return;
    case State::markup:
        if (m_held.isEmpty() && c != '!') {
            if (c == '/') {
                out.append(c);
                m_state = State::endTag;
            } else if (c == '?') {
                out.append(c);
                m_state = State::instruction;
                m_question = false;
            } else {
                m_state = State::startTag;
                take(c, out);
            }
            return;
        }
        m_held.append(c);
        classifyMarkup(out);
        return;
    case State::startTag:
        out.append(c);
        if (c == '"' || c == '\'') {
            m_quote = c;
            m_need = 0;
            m_state = State::attributeValue;
        } else if (c == '>') {
            m_state = State::text;
        }
        return;
    case State::attributeValue:
        if (m_need == 0 && c == m_quote) {
            out.append(c);
            m_state = State::startTag;
        } else if (m_need == 0 && c == '&') {
            m_held = QByteArray(1, c);
            m_state = State::reference;
        } else if (m_need == 0 && c == '<') {
            out.append(c);
            m_state = State::asIs;
        } else if (!isCharacterByte(byte)) {
            m_held.append(c);
            passRestAsIs(out);
        }
        return;
    case State::reference:
        m_held.append(c);
        if (c == ';') {
            if (!isPredefinedReference(std::string_view(m_held.constData(), std::size_t(m_held.size())))) {
                // Declared elsewhere, or none: the parser decides.
                passRestAsIs(out);
                return;
            }
            m_held.clear();
            m_state = State::attributeValue;
        } else if (m_held.size() > kMaxHeldReferenceBytes) {
            passRestAsIs(out);
        }
        return;
    case State::endTag:
        out.append(c);
        if (c == '>') {
            m_state = State::text;
        }
        return;
    case State::comment:
        if (m_dashes == 2) {
            // "--" ends a comment, and only there.
            out.append("--");
            out.append(c);
            m_state = c == '>' ? State::text : State::asIs;
            m_dashes = 0;
            return;
        }
        if (m_need == 0 && c == '-') {
            ++m_dashes;
            return;
        }
        m_dashes = 0;
        if (!isCharacterByte(byte)) {
            m_held.append(c);
            passRestAsIs(out);
        }
        return;
    case State::cdata:
        out.append(c);
        if (c == '>' && m_brackets >= 2) {
            m_state = State::text;
        }
        m_brackets = c == ']' ? m_brackets + 1 : 0;
        return;
    case State::instruction:
        out.append(c);
        if (c == '>' && m_question) {
            m_state = State::text;
        }
        m_question = c == '?';
        return;
    case State::doctype:
        out.append(c);
        if (m_quote != 0) {
            if (c == m_quote) {
                m_quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            m_quote = c;
        } else if (c == '[') {
            m_state = State::asIs; // declarations of its own: the reader refuses the document
        } else if (c == '>') {
            m_state = State::text;
        }
        return;
    }
}

} // namespace brimwell::helper
