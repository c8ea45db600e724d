#pragma once

#include <QByteArray>
#include <QStringDecoder>

#include <optional>

namespace brimwell::helper {

// Passes an XML document on a block at a time in UTF-8, whatever encoding it
// is in, so that what reads it after knows one encoding only. The encoding is
// found as the whole read of a document (QXmlStreamReader) finds it: from a
// byte-order mark or the first bytes, then from the declaration's encoding,
// decoded by the same converters; the declaration passed on says UTF-8. A
// document in UTF-8 passes as it is; one in an encoding that read does not
// know, or in UTF-8 with bytes UTF-8 does not allow, is refused as that read
// refuses it, whatever block of the document holds them. Bytes another
// encoding does not allow pass as what its decoder puts in their place, as
// that read takes them. Only the first bytes are held, up to the end of the
// declaration, and what of a character a block's end cuts.
class XmlUtf8Transcoder {
public:
    enum class Outcome : quint8 {
        passing,
        refused,   // the document is not one the whole read takes
        pastBound, // its declaration is longer than is held
        // Its text from here may not be what the whole read decodes: it
        // holds half a surrogate pair, or is in an encoding read by no
        // decoder of Qt's own that does not read each ASCII byte alone, or
        // holds a run longer than is held without a character's end to give
        // its decoder. What passed before stands.
        textUnknown,
    };

    // Appends to `out` the UTF-8 form of the next `size` bytes.
    Outcome transcode(const char* data, qsizetype size, QByteArray& out);
    // Appends to `out` what is held back at the end of the document.
    Outcome finish(QByteArray& out);

private:
    // Decides on the encoding once the bytes held show it; false while they do not yet.
    bool decide(bool atEnd, QByteArray& out);
    // The text of the next bytes in the document's encoding, but for a first
    // half of a character that the next bytes complete.
    QString decodeText(QByteArrayView bytes);
    void decode(QByteArrayView bytes, QByteArray& out);
    // Whether the next bytes of a document in UTF-8 read in it; refuses it where not.
    bool readsAsUtf8(QByteArrayView bytes);
    // Passes bytes of a document in UTF-8 as they are, once they read in it.
    void passUtf8(QByteArrayView bytes, QByteArray& out);

    QByteArray m_head; // the first bytes, held until the encoding is known
    bool m_decided = false;
    std::optional<QStringDecoder> m_decoder; // none: UTF-8, passed as it is
    // Bytes passed as UTF-8 are read by the whole read's decoder too, which
    // refuses what it cannot read wherever it stands; its text is not kept.
    QStringDecoder m_utf8Check{QStringConverter::Utf8};
    QString m_checked;
    // A first half of a surrogate pair that ended the last block's text:
    // the pair is one character, passed whole.
    QString m_heldHalf;
    // Of an encoding with no decoder of Qt's own: the decoder is given the
    // document up to a character's end, and the bytes after the last one
    // are held.
    bool m_cutAtCharacters = false;
    QByteArray m_uncut;
    Outcome m_outcome = Outcome::passing;
};

} // namespace brimwell::helper
