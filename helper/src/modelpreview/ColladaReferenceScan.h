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
// `found` answers false to stop the read there.
enum class ColladaScanEnd : quint8 {
    read,
    // A document with a document type of declarations of its own (it
    // reaches no reader, so it names nothing), or one that is not XML as
    // far as it was read.
    refused,
    // Its markup holds a token longer than is read (or its declaration
    // is): what it names is not known.
    pastBound,
};
// The size of the blocks a document is read in.
inline constexpr qint64 kColladaScanBlockBytes = 1 << 20;

ColladaScanEnd scanColladaReferences(QIODevice& device, const std::function<bool(const QString&)>& found,
                                     qint64 blockBytes = kColladaScanBlockBytes);

} // namespace brimwell::helper
