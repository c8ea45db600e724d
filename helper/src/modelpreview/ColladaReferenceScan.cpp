#include "modelpreview/ColladaReferenceScan.h"

#include "modelpreview/ModelFilePrechecks.h"
#include "modelpreview/XmlMarkupThinner.h"
#include "modelpreview/XmlUtf8Transcoder.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>

#include <expat.h>

#include <cstring>

namespace brimwell::helper {

namespace {

// A file's name is short: a longer text names no file. Counted as the
// whole read counts it, in UTF-16 code units.
constexpr qsizetype kMaxReferenceUnits = 4096;
// What of a reference's text is kept, in UTF-8: the most its units can take.
constexpr qsizetype kMaxReferenceBytes = 3 * kMaxReferenceUnits;

// The UTF-16 code units of UTF-8 text: one for each character, two for one
// past the first plane.
qsizetype utf16Units(const char* text, qsizetype size)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        units += (byte & 0xC0) == 0x80 ? 0 : byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The parser's state between its calls.
class ColladaScan {
public:
    ColladaScan(XML_Parser parser, const std::function<bool(const QString&)>& found)
        : m_parser(parser)
        , m_found(found)
    {
    }

    static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char* systemId, const XML_Char* publicId,
                                  int hasInternalSubset)
    {
        // Declarations of its own would be applied here and not by the
        // model reader: two readers, two documents. The whole read takes a
        // bracket anywhere in the document type for their start.
        const auto bracketIn = [](const XML_Char* literal) { return literal && std::strchr(literal, '[') != nullptr; };
        if (hasInternalSubset || bracketIn(systemId) || bracketIn(publicId)) {
            static_cast<ColladaScan*>(self)->stop(true);
        }
    }
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char**)
    {
        static_cast<ColladaScan*>(self)->start(localName(name));
    }
    static void XMLCALL onEnd(void* self, const XML_Char*)
    {
        static_cast<ColladaScan*>(self)->end();
    }
    static void XMLCALL onText(void* self, const XML_Char* text, int size)
    {
        static_cast<ColladaScan*>(self)->addText(text, size);
    }

    bool refused() const { return m_refused; }
    bool stopped() const { return m_stopped; }

private:
    static QByteArray localName(const XML_Char* name)
    {
        const QByteArray qualified(name);
        return qualified.mid(qualified.lastIndexOf(':') + 1);
    }

    void stop(bool refused)
    {
        m_refused = m_refused || refused;
        m_stopped = true;
        XML_StopParser(m_parser, XML_FALSE);
    }

    void start(const QByteArray& name)
    {
        if (m_open.size() >= kMaxXmlElementDepth) {
            stop(false);
            return;
        }
        const qsizetype depth = m_open.size();
        m_inReference = (name == "init_from" && depth >= 1 && m_open.at(depth - 1) == "image")
            || (name == "ref" && depth >= 2 && m_open.at(depth - 1) == "init_from" && m_open.at(depth - 2) == "image");
        m_text.clear();
        m_textUnits = 0;
        m_open.append(name);
    }

    void end()
    {
        if (m_inReference) {
            m_inReference = false;
            if (m_textUnits < kMaxReferenceUnits && !m_found(QString::fromUtf8(m_text))) {
                stop(false);
                return;
            }
        }
        if (!m_open.isEmpty()) {
            m_open.removeLast();
        }
    }

    void addText(const XML_Char* text, int size)
    {
        if (m_inReference && m_textUnits < kMaxReferenceUnits) {
            m_textUnits += utf16Units(text, size);
            m_text.append(text, std::min<qsizetype>(size, kMaxReferenceBytes + 1 - m_text.size()));
        }
    }

    XML_Parser m_parser;
    const std::function<bool(const QString&)>& m_found;
    QByteArrayList m_open; // the names of the open elements
    QByteArray m_text;     // of an image's <init_from> (1.4) or its <ref> (1.5)
    qsizetype m_textUnits = 0; // of all its text, kept or not
    bool m_inReference = false;
    bool m_refused = false;
    bool m_stopped = false;
};

} // namespace

ColladaScanEnd scanColladaReferences(QIODevice& device, const std::function<bool(const QString&)>& found,
                                     qint64 blockBytes)
{
    const XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        return ColladaScanEnd::refused;
    }
    ColladaScan scan(parser, found);
    XML_SetUserData(parser, &scan);
    XML_SetStartDoctypeDeclHandler(parser, &ColladaScan::onDoctype);
    XML_SetElementHandler(parser, &ColladaScan::onStart, &ColladaScan::onEnd);
    XML_SetCharacterDataHandler(parser, &ColladaScan::onText);
    // The parser knows few encodings, and the thinner one: both are given
    // UTF-8. The parser holds a token whole (a comment, an attribute value,
    // a tag), and reads it again with each block while it is open: it is
    // given none that is long.
    XmlUtf8Transcoder transcoder;
    XmlMarkupThinner thinner;
    bool parsing = true;
    bool malformed = false;
    bool pastBound = false;
    // The buffers are kept from block to block.
    QByteArray block(blockBytes, Qt::Uninitialized);
    QByteArray utf8;
    QByteArray thinned;
    thinned.reserve(blockBytes);
    // Read to its end whatever the parser makes of it: the whole read takes
    // no document with bytes its encoding does not allow, wherever they are.
    for (bool atEnd = false; !atEnd;) {
        const qint64 got = device.read(block.data(), block.size());
        atEnd = got <= 0;
        utf8.resize(0);
        thinned.resize(0);
        const XmlUtf8Transcoder::Outcome coded =
            atEnd ? transcoder.finish(utf8) : transcoder.transcode(block.constData(), got, utf8);
        if (coded == XmlUtf8Transcoder::Outcome::refused) {
            XML_ParserFree(parser);
            return ColladaScanEnd::refused;
        }
        if (coded == XmlUtf8Transcoder::Outcome::pastBound) {
            pastBound = true;
            break;
        }
        if (coded == XmlUtf8Transcoder::Outcome::textUnknown) {
            // Where the parser has stopped already, the whole read has too.
            pastBound = pastBound || parsing;
            break;
        }
        if (!parsing) {
            continue;
        }
        thinner.thin(utf8.constData(), utf8.size(), thinned);
        // Past what makes it no XML, the parser need be given nothing more.
        const bool last = atEnd || thinner.passedError();
        if (last) {
            thinner.finish(thinned);
        }
        const bool parsed = XML_Parse(parser, thinned.constData(), int(thinned.size()), last ? 1 : 0) == XML_STATUS_OK;
        // What the parser refuses ends the document there, as for the whole
        // read; but for an entity no declaration names where a document type
        // passed over named an outside subset: the whole read goes on past
        // it, and what it finds there is not known.
        const bool unknowable = !parsed && !scan.stopped() && thinner.passedOverOutsideSubset()
            && XML_GetErrorCode(parser) == XML_ERROR_UNDEFINED_ENTITY;
        malformed = !parsed && !scan.stopped() && !unknowable;
        pastBound = unknowable || (!malformed && thinner.passedBound());
        parsing = !last && parsed && !pastBound;
    }
    XML_ParserFree(parser);
    if (scan.refused()) {
        return ColladaScanEnd::refused;
    }
    if (scan.stopped()) {
        return ColladaScanEnd::read;
    }
    return malformed ? ColladaScanEnd::malformed : pastBound ? ColladaScanEnd::pastBound : ColladaScanEnd::read;
}

} // namespace brimwell::helper
