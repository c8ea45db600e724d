#pragma once

#include <QByteArray>
#include <QHash>

namespace brimwell::helper {

// Passes a UTF-8 XML document on a block at a time with what the parser
// after it would otherwise hold whole left out or made short, so that no
// token it is given is long: a parser takes each token as one, however long,
// and reads it again with each block while it is open. The contents of
// comments, of processing instructions (but for the declaration) and of
// attribute values are left out, and of a document type's literals the
// characters every literal allows; a run of blanks inside markup passes as
// one blank; a character reference passes without
// its leading zeros (in an attribute value, not at all). Elements, their
// names and their text pass as they are, as do references to entities; but
// a name the whole read (QXmlStreamReader) takes where the parser may not
// (of an attribute, an entity, the document type, a processing
// instruction's lone target) passes as an alias the parser takes, each
// attribute's name as its own.
// What would make the document not XML passes (a character that is not one,
// "--" in a comment, "<" in an attribute value, a broken reference, a
// document type with declarations of its own), and nothing after it, so the
// parser refuses the document as it would have. A document type past the
// first or inside the document, which the whole read passes over, passes as
// an empty comment. A token that would still be
// long (a tag of many attributes, a long name), or a name past the many
// distinct ones the parser keeps, passes a bound: nothing more passes, and
// what the document holds is not known.
class XmlMarkupThinner {
public:
    // Appends to `out` what passes of the next `size` bytes.
    void thin(const char* data, qsizetype size, QByteArray& out);
    // Appends to `out` what is held back at the end of the document.
    void finish(QByteArray& out);

    // Something that makes the document not XML has passed: nothing after it does.
    bool passedError() const { return m_passedError; }
    // A token passed its bound: nothing after it passes.
    bool passedBound() const { return m_passedBound; }
    // A document type passed over as an empty comment named an outside
    // subset: the whole read takes entities no declaration names after it.
    bool passedOverOutsideSubset() const { return m_passedOverOutsideSubset; }

private:
    enum class State : quint8 {
        text,
        markup,
        startTag,
        attributeValue,
        reference,
        endTag,
        comment,
        cdata,
        instruction,
        instructionData,
        doctype,
        doctypeLiteral,
    };

    void take(char c, QByteArray& out);
    void takeReference(char c, QByteArray& out);
    void endReference(QByteArray& out);
    void classifyMarkup(QByteArray& out);
    // Reads a document type that passes as an empty comment.
    void takeHiddenDoctype(char c, QByteArray& out);
    // Passes a byte of markup, counting it against the token's bound.
    void pass(char c, QByteArray& out);
    // Passes a blank of markup, but for the second of a run.
    void passBlank(char c, QByteArray& out);
    // Whether `c` continues a character of the document (UTF-8, one XML allows).
    bool isCharacterByte(unsigned char c);
    void passError(QByteArray& out); // passes what is held, and nothing after it
    // Holds a byte of a name, to pass once the name has ended.
    void holdNameByte(char c);
    // Passes the name held: as it is, or, given an alias, as the alias
    // where the whole read takes the name and the parser may not.
    void passHeldName(QByteArray& out, QByteArrayView alias = {});
    // Passes the name held in a start tag; false when it passes a bound.
    bool passTagName(QByteArray& out);

    State m_state = State::text;
    State m_referenceIn = State::text; // where a reference being read stands
    QByteArray m_held;       // bytes held back: of a markup's start, a reference or a character
    qsizetype m_tokenBytes = 0; // passed of the markup being read
    // The names held in markup: of an element, an attribute, a document
    // type or a processing instruction's target.
    QByteArray m_name;
    // The names of elements and attributes met, numbered.
    QHash<QByteArray, qsizetype> m_names;
    bool m_elementNamed = false; // the start tag's name has passed
    // Where the document type being read stands about its name.
    enum class DoctypeName : quint8 { keyword, awaited, reading, passed };
    DoctypeName m_doctypeName = DoctypeName::passed;
    bool m_passedError = false;
    bool m_passedBound = false;
    char m_quote = 0;        // of the attribute value or the literal being read
    int m_dashes = 0;        // "-" just read in a comment
    int m_brackets = 0;      // "]" just read in a CDATA section
    bool m_question = false; // "?" just read in a processing instruction
    bool m_blank = false;    // a blank just passed
    bool m_declaration = false; // the instruction being read is the XML declaration
    // A document type or an element has passed: a document type after it
    // passes as an empty comment, as the whole read takes it and goes on.
    bool m_prologPassed = false;
    bool m_hiddenDoctype = false; // the document type being read passes so
    bool m_passedOverOutsideSubset = false;
    // A character reference being read: its significant digits, whether it
    // had any digit, whether it has more than any character needs.
    QByteArray m_digits;
    bool m_anyDigit = false;
    bool m_hexadecimal = false;
    bool m_tooLarge = false;
    int m_need = 0;          // continuation bytes of the character being read
    unsigned char m_low = 0x80, m_high = 0xBF, m_lead = 0, m_second = 0;
};

} // namespace brimwell::helper
