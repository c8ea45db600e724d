#pragma once

#include <QByteArray>

namespace brimwell::helper {

// Passes a UTF-8 XML document on a block at a time with the contents of its
// comments and attribute values left out, so that the parser after it never
// holds a large one whole (a parser takes each as one token, however long,
// and reads it again with each block while it is open). Elements, their
// names and their text pass as they are. What would make the document not
// XML passes too (a character that is not one, "--" in a comment, "<" in an
// attribute value), and from there on the rest of the document as it is, so
// the parser refuses it as it would have; so does a reference other than to
// a character or a predefined entity (the parser decides on it). A document
// in UTF-16 or UTF-32 passes as it is, one in a one-byte encoding from its
// first byte that UTF-8 does not allow; so do the internal subset of a
// document type and processing instructions.
class XmlMarkupThinner {
public:
    // Appends to `out` what passes of the next `size` bytes.
    void thin(const char* data, qsizetype size, QByteArray& out);
    // Appends to `out` what is held back at the end of the document.
    void finish(QByteArray& out);

private:
    enum class State : quint8 { start, text, markup, startTag, attributeValue, reference, endTag, comment, cdata, instruction, doctype, asIs };

    void take(char c, QByteArray& out);
    void classifyMarkup(QByteArray& out);
    // Whether `c` continues a character of the document (UTF-8, one XML allows).
    bool isCharacterByte(unsigned char c);
    void passRestAsIs(QByteArray& out); // passes what is held, and the rest as it is

    State m_state = State::start;
    QByteArray m_held;     // bytes held back: of a markup's start, a reference or a character
    char m_quote = 0;      // of the attribute value or the literal being read
    int m_dashes = 0;      // "-" just read in a comment
    int m_brackets = 0;    // "]" just read in a CDATA section
    bool m_question = false; // "?" just read in a processing instruction
    int m_need = 0;        // continuation bytes of the character being read
    unsigned char m_low = 0x80, m_high = 0xBF, m_lead = 0, m_second = 0;
};

} // namespace brimwell::helper
