#include "modelpreview/XmlMarkupThinner.h"

#include <cstring>
#include <string_view>

namespace brimwell::helper {

namespace {

// What one token of markup passes at most, once thinned: a tag's names and
// quotes, a declaration, a document type's keywords. Far more than any
// model file's; the parser reads a token again with each block while it is
// open, so a longer one is not passed.
constexpr qsizetype kMaxMarkupBytes = 64 * 1024;
// A name (of an element, an attribute, an entity) is short. The parser keeps
// every distinct name of elements and attributes it meets, and the reader of
// references the names of the open elements: both are bounded.
constexpr qsizetype kMaxNameBytes = 1024;
constexpr qsizetype kMaxDistinctNames = 10'000;
// What a character reference's significant digits need at most.
constexpr qsizetype kMaxReferenceDigits = 8;

bool isAllowedCharacter(char32_t value)
{
    return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF)
        || (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
}

bool isPredefinedEntityReference(std::string_view reference)
{
    return reference == "&amp;" || reference == "&lt;" || reference == "&gt;" || reference == "&quot;"
        || reference == "&apos;";
}

bool isMarkupBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A character that is one wherever it stands and means nothing in a comment,
// an attribute value or a processing instruction: printable ASCII but for
// the markup characters.
bool isPlainCharacter(char c)
{
    return c >= 0x20 && c < 0x7F && c != '<' && c != '&';
}

// A character every literal of a document type allows (a public identifier's).
bool isPublicIdCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\r'
        || c == '\n' || std::strchr("-'()+,./:=?;!*#@$_%", c) != nullptr;
}

// A byte both readers take in a name: of ASCII, a letter, a digit, ".",
// "-", "_" or ":" (not every one of them first).
bool isPlainNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'
        || c == ':';
}

// A byte the whole read takes in the name of an attribute, an entity, a
// document type or a processing instruction where the parser does not: of
// any character past ASCII, a control character but a blank (not first),
// "$", "@", "\\", "`", "{", "}", "~", DEL, and "^" first.
bool isLenientNameByte(char c, bool first)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x7F) {
        return true;
    }
    if (byte < 0x20) {
        return !first && !isMarkupBlank(c);
    }
    return (first && c == '^') || std::strchr("$@\\`{}~", c) != nullptr;
}

// How the two readers take a name in those places.
enum class NameSpelling : quint8 {
    plain,   // as the parser does
    lenient, // the whole read takes it, the parser may not
    refused, // neither takes it
};

NameSpelling spellingOf(QByteArrayView name)
{
    NameSpelling spelling = NameSpelling::plain;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isPlainNameByte(name[i])) {
            continue;
        }
        if (!isLenientNameByte(name[i], i == 0)) {
            return NameSpelling::refused;
        }
        spelling = NameSpelling::lenient;
    }
    return spelling;
}

// What a name the whole read takes and the parser may not passes as: one
// the parser takes, spelled as no name of ASCII alone is.
constexpr std::string_view kNameAlias = "\xC3\xA9"; // "é"

int digitValue(char c, bool hexadecimal)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hexadecimal && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hexadecimal && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

void XmlMarkupThinner::thin(const char* data, qsizetype size, QByteArray& out)
{
    qsizetype at = 0;
    while (at < size && !m_passedError && !m_passedBound) {
        // Runs that need no look byte by byte: text up to its next markup or
        // reference, plain characters of what is left out, blanks after a blank.
        if (m_state == State::text) {
            qsizetype end = at;
            while (end < size && data[end] != '<' && data[end] != '&') {
                ++end;
            }
            out.append(data + at, end - at);
            at = end;
            if (at == size) {
                return;
            }
        } else if (m_need == 0 && m_dashes == 0 && !m_question
                   && (m_state == State::comment || m_state == State::attributeValue
                       || (m_state == State::instructionData && !m_declaration))) {
            const char quote = m_state == State::attributeValue ? m_quote : m_state == State::comment ? '-' : '?';
            const qsizetype start = at;
            while (at < size && isPlainCharacter(data[at]) && data[at] != '-' && data[at] != quote) {
                ++at;
            }
            if (at > start) {
                continue;
            }
        } else if (m_state == State::doctypeLiteral && m_need == 0) {
            const qsizetype start = at;
            while (at < size && isPublicIdCharacter(data[at]) && data[at] != m_quote) {
                ++at;
            }
            if (at > start) {
                continue;
            }
        } else if (m_blank && !m_question
                   && (m_state == State::startTag || m_state == State::endTag || m_state == State::doctype
                       || m_state == State::instructionData)) {
            const qsizetype start = at;
            while (at < size && isMarkupBlank(data[at])) {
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
    if (m_passedError || m_passedBound) {
        return;
    }
    if (m_state == State::comment) {
        out.append(QByteArray(m_dashes, '-'));
    }
    out.append(m_name);
    if (m_state == State::instruction && m_question) {
        out.append('?');
    }
    out.append(m_held);
    if (m_state == State::reference) {
        out.append(m_digits);
    }
    m_held.clear();
}

void XmlMarkupThinner::passError(QByteArray& out)
{
    out.append(m_held);
    m_held.clear();
    m_passedError = true;
}

void XmlMarkupThinner::pass(char c, QByteArray& out)
{
    out.append(c);
    m_blank = false;
    if (++m_tokenBytes > kMaxMarkupBytes) {
        m_passedBound = true;
    }
}

void XmlMarkupThinner::passBlank(char c, QByteArray& out)
{
    if (!m_blank) {
        pass(c, out);
        m_blank = true;
    }
}

void XmlMarkupThinner::holdNameByte(char c)
{
    m_name.append(c);
    m_blank = false; // blanks after the name are its end, never skipped
    if (m_name.size() > kMaxNameBytes) {
        m_passedBound = true;
    }
}

void XmlMarkupThinner::passHeldName(QByteArray& out, QByteArrayView alias)
{
    const bool aliased = !alias.isEmpty() && spellingOf(m_name) == NameSpelling::lenient;
    for (const char c : aliased ? alias : QByteArrayView(m_name)) {
        pass(c, out);
    }
    m_name.clear();
}

bool XmlMarkupThinner::passTagName(QByteArray& out)
{
    if (m_name.isEmpty()) {
        return true;
    }
    auto known = m_names.constFind(m_name);
    if (known == m_names.cend()) {
        if (m_names.size() >= kMaxDistinctNames) {
            m_passedBound = true;
            return false;
        }
        known = m_names.insert(m_name, m_names.size());
    }
    if (!m_elementNamed) {
        // The whole read takes no more in an element's name than the parser.
        m_elementNamed = true;
        passHeldName(out);
        return true;
    }
    // An attribute's alias is its own, so that a name repeated is one.
    passHeldName(out, QByteArray(kNameAlias.data(), qsizetype(kNameAlias.size())) + QByteArray::number(*known));
    return true;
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
            QByteArray opening = std::exchange(m_held, QByteArray());
            if (kind.state == State::doctype) {
                m_hiddenDoctype = m_prologPassed;
                m_prologPassed = true;
                m_doctypeName = DoctypeName::keyword;
                if (m_hiddenDoctype) {
                    opening = "!--";
                }
            }
            for (const char c : std::as_const(opening)) {
                pass(c, out);
            }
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
    passError(out);
}

void XmlMarkupThinner::takeReference(char c, QByteArray& out)
{
    if (m_held.size() == 1 && c == '#') {
        m_held.append(c);
        return;
    }
    if (m_held.startsWith("&#")) {
        // "x" marks a hexadecimal reference only right after "&#": "&#0x6d;" is none.
        if (m_held.size() == 2 && c == 'x' && !m_anyDigit) {
            m_held.append(c);
            m_hexadecimal = true;
            return;
        }
        if (digitValue(c, m_hexadecimal) >= 0) {
            // Leading zeros mean nothing, and are not held however many.
            m_anyDigit = true;
            if (c == '0' && m_digits.isEmpty()) {
                return;
            }
            if (m_digits.size() < kMaxReferenceDigits) {
                m_digits.append(c);
            } else {
                m_tooLarge = true;
            }
            return;
        }
        if (c == ';' && m_anyDigit) {
            endReference(out);
            return;
        }
    } else if (c == ';' && m_held.size() > 1) {
        m_held.append(c);
        endReference(out);
        return;
    } else if (isPlainNameByte(c) || isLenientNameByte(c, m_held.size() == 1)) {
        m_held.append(c);
        if (m_held.size() > kMaxNameBytes) {
            m_passedBound = true;
        }
        return;
    }
    // Not a reference: the parser refuses it.
    m_held.append(m_digits);
    m_held.append(c);
    passError(out);
}

void XmlMarkupThinner::endReference(QByteArray& out)
{
    const State in = m_referenceIn;
    m_state = in;
    m_need = 0;
    if (!m_held.startsWith("&#")) {
        // To an entity: a predefined one means nothing in a value; the parser
        // decides on any other, as it would have, by a name it takes.
        QByteArray reference = std::exchange(m_held, QByteArray());
        if (spellingOf(QByteArrayView(reference).sliced(1, reference.size() - 2)) == NameSpelling::lenient) {
            reference = '&' + QByteArray(kNameAlias.data(), qsizetype(kNameAlias.size())) + ';';
        }
        if (in == State::text) {
            out.append(reference);
        } else if (!isPredefinedEntityReference(std::string_view(reference.constData(), std::size_t(reference.size())))) {
            for (const char c : reference) {
                pass(c, out);
            }
        }
        return;
    }
    char32_t value = 0;
    for (const char c : std::as_const(m_digits)) {
        value = value * (m_hexadecimal ? 16 : 10) + char32_t(digitValue(c, m_hexadecimal));
    }
    // The same character, written short.
    QByteArray reference = m_held;
    if (m_tooLarge) {
        reference += m_hexadecimal ? "110000" : "1114112";
    } else {
        reference += m_digits.isEmpty() ? QByteArray("0") : m_digits;
    }
    reference += ';';
    m_held.clear();
    m_digits.clear();
    const bool allowed = !m_tooLarge && isAllowedCharacter(value);
    if (in == State::text) {
        out.append(reference);
    }
    if (!allowed) {
        // The parser refuses it.
        m_held = in == State::text ? QByteArray() : reference;
        passError(out);
    }
}

void XmlMarkupThinner::takeHiddenDoctype(char c, QByteArray& out)
{
    // The whole read stops at a bracket anywhere in a document type, taking
    // it for declarations of its own: the parser is given an open comment.
    if (c == '[') {
        passError(out);
    } else if (m_state == State::doctypeLiteral) {
        if (c == m_quote) {
            m_state = State::doctype;
        }
    } else if (c == '"' || c == '\'') {
        // Only an outside subset's identifiers are literals here.
        m_passedOverOutsideSubset = true;
        m_quote = c;
        m_state = State::doctypeLiteral;
    } else if (c == '>') {
        for (const char end : {'-', '-', '>'}) {
            pass(end, out);
        }
        m_hiddenDoctype = false;
        m_state = State::text;
    }
}

void XmlMarkupThinner::take(char c, QByteArray& out)
{
    const auto byte = static_cast<unsigned char>(c);
    switch (m_state) {
    case State::text:
        if (c == '<') {
            out.append(c);
            m_tokenBytes = 1;
            m_blank = false;
            m_state = State::markup;
            m_held.clear();
        } else if (c == '&') {
            m_held = QByteArray(1, c);
            m_digits.clear();
            m_anyDigit = m_hexadecimal = m_tooLarge = false;
            m_referenceIn = State::text;
            m_state = State::reference;
        } else {
            out.append(c);
        }
        return;
    case State::markup:
        if (m_held.isEmpty() && c != '!') {
            if (c == '/') {
                pass(c, out);
                m_state = State::endTag;
            } else if (c == '?') {
                pass(c, out);
                m_state = State::instruction;
                m_question = false;
                m_declaration = false;
                m_name.clear();
            } else {
                m_state = State::startTag;
                m_prologPassed = true;
                m_name.clear();
                m_elementNamed = false;
                take(c, out);
            }
            return;
        }
        m_held.append(c);
        classifyMarkup(out);
        return;
    case State::startTag:
        if (isMarkupBlank(c) || c == '=' || c == '/' || c == '>' || c == '"' || c == '\'') {
            if (!passTagName(out)) {
                return;
            }
        } else {
            holdNameByte(c);
            return;
        }
        if (isMarkupBlank(c)) {
            passBlank(c, out);
            return;
        }
        pass(c, out);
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
            pass(c, out);
            m_state = State::startTag;
        } else if (m_need == 0 && c == '&') {
            m_held = QByteArray(1, c);
            m_digits.clear();
            m_anyDigit = m_hexadecimal = m_tooLarge = false;
            m_referenceIn = State::attributeValue;
            m_state = State::reference;
        } else if (m_need == 0 && c == '<') {
            m_held = QByteArray(1, c);
            passError(out);
        } else if (!isCharacterByte(byte)) {
            m_held.append(c);
            passError(out);
        }
        return;
    case State::reference:
        takeReference(c, out);
        return;
    case State::endTag:
        if (isMarkupBlank(c)) {
            passBlank(c, out);
            return;
        }
        pass(c, out);
        if (c == '>') {
            m_state = State::text;
        }
        return;
    case State::comment:
        if (m_dashes == 2) {
            // "--" ends a comment, and only there.
            if (c == '>') {
                for (const char end : {'-', '-', '>'}) {
                    pass(end, out);
                }
                m_dashes = 0;
                m_state = State::text;
                return;
            }
            m_held = QByteArray("--") + c;
            passError(out);
            return;
        }
        if (m_need == 0 && c == '-') {
            ++m_dashes;
            return;
        }
        m_dashes = 0;
        if (!isCharacterByte(byte)) {
            m_held.append(c);
            passError(out);
        }
        return;
    case State::cdata:
        // The parser takes a section's text in pieces, as it takes text.
        out.append(c);
        if (c == '>' && m_brackets >= 2) {
            m_state = State::text;
        }
        m_brackets = c == ']' ? m_brackets + 1 : 0;
        return;
    case State::instruction:
        // Its target passes, held to its end; past the first blank, the XML
        // declaration passes, and of any other instruction only its end.
        if (m_question) {
            m_question = false;
            if (c == '>') {
                // A target alone: the whole read takes in it what it takes
                // in an attribute's name.
                passHeldName(out, kNameAlias);
                pass('?', out);
                pass(c, out);
                m_state = State::text;
                return;
            }
            // "?" inside a target: neither reader takes it.
            m_held = std::exchange(m_name, QByteArray()) + '?' + c;
            passError(out);
            return;
        }
        if (c == '?') {
            m_question = true;
            return;
        }
        if (isMarkupBlank(c)) {
            // Before data, the whole read takes no more in it than the parser.
            m_declaration = m_name == "xml";
            passHeldName(out);
            m_need = 0;
            passBlank(c, out);
            m_state = State::instructionData;
            return;
        }
        holdNameByte(c);
        return;
    case State::instructionData:
        if (m_question) {
            m_question = false;
            if (c == '>') {
                pass('?', out);
                pass('>', out);
                m_state = State::text;
                return;
            }
            if (m_declaration) {
                pass('?', out);
            }
        }
        if (c == '?' && m_need == 0) {
            m_question = true;
            return;
        }
        if (m_declaration) {
            if (isMarkupBlank(c)) {
                passBlank(c, out);
            } else {
                pass(c, out);
            }
        } else if (!isCharacterByte(byte)) {
            m_held.append(c);
            passError(out);
        }
        return;
    case State::doctype:
        if (m_hiddenDoctype) {
            takeHiddenDoctype(c, out);
            return;
        }
        // Its name, after the keyword and a blank, is held to its end.
        if (m_doctypeName == DoctypeName::reading || (m_doctypeName == DoctypeName::awaited && !isMarkupBlank(c))) {
            if (!isMarkupBlank(c) && c != '"' && c != '\'' && c != '[' && c != '>') {
                m_doctypeName = DoctypeName::reading;
                holdNameByte(c);
                return;
            }
            passHeldName(out, kNameAlias);
            m_doctypeName = DoctypeName::passed;
        }
        if (isMarkupBlank(c)) {
            if (m_doctypeName == DoctypeName::keyword) {
                m_doctypeName = DoctypeName::awaited;
            }
            passBlank(c, out);
            return;
        }
        m_doctypeName = DoctypeName::passed;
        pass(c, out);
        if (c == '"' || c == '\'') {
            m_quote = c;
            m_need = 0;
            m_state = State::doctypeLiteral;
        } else if (c == '[') {
            // Declarations of its own: the reader refuses the document.
            passError(out);
        } else if (c == '>') {
            m_state = State::text;
        }
        return;
    case State::doctypeLiteral:
        if (m_hiddenDoctype) {
            takeHiddenDoctype(c, out);
            return;
        }
        // Left out where any literal allows it; a public identifier's
        // allows less, and what it does not allow passes.
        if (m_need == 0 && c == m_quote) {
            pass(c, out);
            m_state = State::doctype;
        } else if (m_need == 0 && isPublicIdCharacter(c)) {
            return;
        } else if (isCharacterByte(byte)) {
            pass(c, out);
        } else {
            m_held = QByteArray(1, c);
            passError(out);
        }
        return;
    }
}

} // namespace brimwell::helper
