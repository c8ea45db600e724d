#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace brimwell::helper {

// Reads a COLLADA document from `device` a block at a time for the images it
// names (an <image>'s <init_from>, or its <ref> in the newer form), and hands
// each to `found` as written, blanks around it kept. Text is taken in the
// pieces the parser gives it, and only that of a reference is kept, up to a
// few kilobytes (a longer one names no file), so a document of any size is
// read in bounded memory and time, whatever its markup and its encoding.
// `found` answers false to stop the read there. What it finds is what the
// whole read of the document (QXmlStreamReader) finds, wherever the blocks
// end: up to where the document stops being XML, when it does.
enum class ColladaScanEnd : quint8 {
    read,
    // It stops being XML somewhere (it is cut short, or holds junk): what
    // was found before that point stands, as the whole read keeps it.
    malformed,
    // A document with a document type of declarations of its own, or in an
    // encoding or with bytes the whole read does not take: it names nothing,
    // whatever was found before the read knew it.
    refused,
    // Its markup holds a token longer than is read (or its declaration
    // is), or its text cannot be decoded as the whole read decodes it from
    // where the parser still reads: what it names is not known.
    pastBound,
};

// The size of the blocks a document is read in.
inline constexpr qint64 kColladaScanBlockBytes = 1 << 20;

ColladaScanEnd scanColladaReferences(QIODevice& device, const std::function<bool(const QString&)>& found,
                                     qint64 blockBytes = kColladaScanBlockBytes);

} // namespace brimwell::helper
