#include "modelpreview/XmlUtf8Transcoder.h"

#include <QRegularExpression>
#include <QStringView>
#include <QString>

#include <algorithm>

namespace brimwell::helper {

namespace {

// A declaration is a line: one longer than this is not read.
constexpr qsizetype kMaxHeldDeclarationBytes = 64 * 1024;
// What is held at most for a decoder given the document up to a
// character's end (below): a run longer than this without two ASCII bytes
// in a row is not read further.
constexpr qsizetype kMaxUncutBytes = 1 << 20;

bool isDeclarationBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Where `bytes` end at the last character boundary they show, in an
// encoding that reads each ASCII byte alone and other characters from a
// first byte past ASCII: after an ASCII byte that follows one, as no
// character goes on with two of them; 0 when they show none.
qsizetype lastCharacterEnd(QByteArrayView bytes)
{
    for (qsizetype i = bytes.size() - 1; i > 0; --i) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80 && static_cast<unsigned char>(bytes[i - 1]) < 0x80) {
            return i + 1;
        }
    }
    return 0;
}

// Whether the decoder of the encoding named reads each ASCII byte alone,
// as one character, whatever stands around it: none starts a character of
// more bytes, or shifts another encoding in (ISO-2022, HZ, UTF-7).
bool readsAsciiBytesAlone(const QByteArray& encodingName)
{
    QByteArray ascii;
    for (int c = 1; c < 0x80; ++c) {
        ascii.append(char(c));
    }
    ascii.append("\x1B$B!!\x1B(B~{!!~}+AGE-");
    QString alone;
    for (const char c : std::as_const(ascii)) {
        QStringDecoder decoder(encodingName.constData());
        const QString character = decoder(QByteArrayView(&c, 1));
        if (character.size() != 1) {
            return false;
        }
        alone += character;
    }
    QStringDecoder decoder(encodingName.constData());
    return QString(decoder(ascii)) == alone;
}

// Whether `text` holds half a surrogate pair on its own.
bool holdsLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return true;
        }
    }
    return false;
}

} // namespace

XmlUtf8Transcoder::Outcome XmlUtf8Transcoder::transcode(const char* data, qsizetype size, QByteArray& out)
{
    if (m_outcome != Outcome::passing) {
        return m_outcome;
    }
    if (!m_decided) {
        m_head.append(data, size);
        decide(false, out);
        return m_outcome;
    }
    if (!m_decoder) {
        passUtf8(QByteArrayView(data, size), out);
    } else {
        decode(QByteArrayView(data, size), out);
    }
    return m_outcome;
}

XmlUtf8Transcoder::Outcome XmlUtf8Transcoder::finish(QByteArray& out)
{
    if (m_outcome == Outcome::passing && !m_decided) {
        decide(true, out);
    }
    if (m_outcome == Outcome::passing && m_decoder) {
        // The whole read's decoder is given the end of the document too,
        // and keeps a character's first bytes that nothing followed.
        out.append(decodeText(std::exchange(m_uncut, QByteArray())).toUtf8());
        if (!m_heldHalf.isEmpty()) {
            m_outcome = Outcome::textUnknown;
        }
    }
    return m_outcome;
}

QString XmlUtf8Transcoder::decodeText(QByteArrayView bytes)
{
    // The decoder keeps a character's bytes that a block's end cuts, but
    // gives the first half of a surrogate pair on its own.
    QString text = std::exchange(m_heldHalf, QString()) + (*m_decoder)(bytes);
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        m_heldHalf = text.back();
        text.chop(1);
    }
    // The whole read keeps half a pair as it is, where UTF-8 has no form
    // for it.
    if (holdsLoneSurrogate(text)) {
        m_outcome = Outcome::textUnknown;
    }
    return text;
}

void XmlUtf8Transcoder::decode(QByteArrayView bytes, QByteArray& out)
{
    if (!m_cutAtCharacters) {
        out.append(decodeText(bytes).toUtf8());
        return;
    }
    const qsizetype cut = lastCharacterEnd(bytes);
    if (cut == 0) {
        m_uncut.append(bytes);
        if (m_uncut.size() > kMaxUncutBytes) {
            out.append(decodeText(std::exchange(m_uncut, QByteArray())).toUtf8());
            m_outcome = Outcome::textUnknown;
        }
        return;
    }
    if (m_uncut.isEmpty()) {
        out.append(decodeText(bytes.first(cut)).toUtf8());
    } else {
        m_uncut.append(bytes.first(cut));
        out.append(decodeText(m_uncut).toUtf8());
    }
    m_uncut = bytes.sliced(cut).toByteArray();
}

bool XmlUtf8Transcoder::readsAsUtf8(QByteArrayView bytes)
{
    // Decoded into one buffer kept from block to block.
    const qsizetype need = m_utf8Check.requiredSpace(bytes.size());
    if (m_checked.size() < need) {
        m_checked.resize(need);
    }
    m_utf8Check.appendToBuffer(m_checked.data(), bytes);
    if (m_utf8Check.hasError()) {
        m_outcome = Outcome::refused;
        return false;
    }
    return true;
}

void XmlUtf8Transcoder::passUtf8(QByteArrayView bytes, QByteArray& out)
{
    if (readsAsUtf8(bytes)) {
        out.append(bytes);
    }
}

bool XmlUtf8Transcoder::decide(bool atEnd, QByteArray& out)
{
    // The whole read looks at four bytes at least, and takes UTF-8 when
    // they show no other encoding.
    if (m_head.size() < 4 && !atEnd) {
        return false;
    }
    const QStringConverter::Encoding first =
        QStringConverter::encodingForData(m_head, char16_t('<')).value_or(QStringConverter::Utf8);
    QStringDecoder firstDecoder(first);
    const QString text = firstDecoder(m_head);
    const bool declared = text.startsWith(QLatin1String("<?xml")) && text.size() > 5 && isDeclarationBlank(text.at(5));
    if (!declared && text.size() <= 5 && QStringLiteral("<?xml").startsWith(text) && !atEnd) {
        return false; // a declaration may be to come
    }
    const qsizetype declarationEnd = declared ? text.indexOf(QLatin1String("?>")) : -1;
    if (declared && declarationEnd < 0) {
        if (m_head.size() > kMaxHeldDeclarationBytes) {
            m_outcome = Outcome::pastBound;
            return false;
        }
        if (!atEnd) {
            return false;
        }
        // Never ended: passed as it is, to be refused.
        m_decided = true;
        out.append(std::exchange(m_head, QByteArray()));
        return true;
    }
    m_decided = true;
    QString declaration = declared ? text.left(declarationEnd + 2) : QString();
    std::optional<QStringConverter::Encoding> encoding = first;
    QStringDecoder decoder(first);
    QByteArray encodingName; // as declared
    static const QRegularExpression named(QStringLiteral(R"([ \t\r\n]encoding[ \t\r\n]*=[ \t\r\n]*(["'])([^"']*)\1)"));
    const QRegularExpressionMatch match = named.match(declaration);
    if (match.hasMatch()) {
        // The declared encoding decides, by the same name rules as the
        // whole read's; the document is read again from its start with it.
        static const QRegularExpression nameForm(QStringLiteral("^[A-Za-z][A-Za-z0-9._-]*$"));
        const QString name = match.captured(2);
        encodingName = name.toLatin1();
        if (!nameForm.match(name).hasMatch()) {
            m_outcome = Outcome::refused;
            return false;
        }
        decoder = QStringDecoder(encodingName.constData());
        if (!decoder.isValid()) {
            m_outcome = Outcome::refused;
            return false;
        }
        encoding = QStringConverter::encodingForName(encodingName.constData());
        declaration.replace(match.capturedStart(2), match.capturedLength(2), QStringLiteral("UTF-8"));
    }
    const QByteArray head = std::exchange(m_head, QByteArray());
    if (encoding == QStringConverter::Utf8 && first != QStringConverter::Utf8) {
        // Wide characters that say they are UTF-8: read so, they are no XML.
        m_outcome = Outcome::refused;
        return false;
    }
    if (encoding == QStringConverter::Utf8) {
        // Passed as it is but for its declaration: a mark, then the declaration as rewritten.
        if (!readsAsUtf8(head)) {
            return false;
        }
        qsizetype rest = 0;
        if (declared) {
            if (head.startsWith("\xEF\xBB\xBF")) {
                out.append(head.left(3));
            }
            out.append(declaration.toUtf8());
            rest = head.indexOf("?>") + 2;
        }
        out.append(head.constData() + rest, head.size() - rest);
        return true;
    }
    m_decoder.emplace(std::move(decoder));
    // Qt's own decoders (UTF-8, UTF-16, UTF-32, Latin-1) read a document in
    // any pieces alike. One of another encoding (ICU's), given bytes its
    // encoding does not allow where a call's end cut them from those
    // before, puts other text in their place than given them at once, or
    // drops the byte after them. In an encoding that reads each ASCII byte
    // alone, it is given the document up to a character's end (or the
    // declaration's), where it holds nothing back; the text of any other
    // is not known.
    m_cutAtCharacters = !encoding && readsAsciiBytesAlone(encodingName);
    const bool textKnown = encoding || m_cutAtCharacters;
    qsizetype decodedBytes = head.size();
    if (m_cutAtCharacters) {
        decodedBytes = std::max(lastCharacterEnd(head), declared ? head.indexOf("?>") + 2 : 0);
        m_uncut = head.sliced(decodedBytes);
    }
    QString again = decodeText(QByteArrayView(head).first(decodedBytes));
    if (again.startsWith(QChar::ByteOrderMark)) {
        again.remove(0, 1);
    }
    if (declared && !again.startsWith(text.left(declarationEnd + 2))) {
        // Its bytes do not read in the encoding it declares.
        m_outcome = Outcome::refused;
        return false;
    }
    if (!textKnown) {
        m_outcome = Outcome::textUnknown;
        return false;
    }
    out.append(declaration.toUtf8());
    out.append(QStringView(again).sliced(declaration.isEmpty() ? 0 : declarationEnd + 2).toUtf8());
    return true;
}

} // namespace brimwell::helper
