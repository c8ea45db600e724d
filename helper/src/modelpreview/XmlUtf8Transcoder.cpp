#include "modelpreview/XmlUtf8Transcoder.h"

#include <QRegularExpression>
#include <QString>

namespace brimwell::helper {

namespace {

// A declaration is a line: one longer than this is not read.
constexpr qsizetype kMaxHeldDeclarationBytes = 64 * 1024;

bool isDeclarationBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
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
    if (m_outcome == Outcome::passing) {
        // A first half that nothing followed is passed as the whole read
        // keeps it.
        out.append(std::exchange(m_heldHalf, QString()).toUtf8());
    }
    return m_outcome;
}

bool XmlUtf8Transcoder::decodeText(QByteArrayView bytes, QString& text)
{
    // The decoder keeps a character's bytes that a block's end cuts, but
    // gives the first half of a surrogate pair on its own.
    text = std::exchange(m_heldHalf, QString()) + (*m_decoder)(bytes);
    if (m_decoder->hasError()) {
        m_outcome = Outcome::refused;
        return false;
    }
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        m_heldHalf = text.back();
        text.chop(1);
    }
    return true;
}

void XmlUtf8Transcoder::decode(QByteArrayView bytes, QByteArray& out)
{
    QString text;
    if (decodeText(bytes, text)) {
        out.append(text.toUtf8());
    }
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
    static const QRegularExpression named(QStringLiteral(R"([ \t\r\n]encoding[ \t\r\n]*=[ \t\r\n]*(["'])([^"']*)\1)"));
    const QRegularExpressionMatch match = named.match(declaration);
    if (match.hasMatch()) {
        // The declared encoding decides, by the same name rules as the
        // whole read's; the document is read again from its start with it.
        static const QRegularExpression encodingName(QStringLiteral("^[A-Za-z][A-Za-z0-9._-]*$"));
        const QString name = match.captured(2);
        const QByteArray latin = name.toLatin1();
        if (!encodingName.match(name).hasMatch()) {
            m_outcome = Outcome::refused;
            return false;
        }
        decoder = QStringDecoder(latin.constData());
        if (!decoder.isValid()) {
            m_outcome = Outcome::refused;
            return false;
        }
        encoding = QStringConverter::encodingForName(latin.constData());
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
    QString again;
    if (!decodeText(head, again)) {
        return false;
    }
    if (again.startsWith(QChar::ByteOrderMark)) {
        again.remove(0, 1);
    }
    if (declared && !again.startsWith(text.left(declarationEnd + 2))) {
        // Its bytes do not read in the encoding it declares.
        m_outcome = Outcome::refused;
        return false;
    }
    out.append(declaration.toUtf8());
    out.append(QStringView(again).sliced(declaration.isEmpty() ? 0 : declarationEnd + 2).toUtf8());
    return true;
}

} // namespace brimwell::helper
