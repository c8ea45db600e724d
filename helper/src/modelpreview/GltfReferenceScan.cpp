#include "modelpreview/GltfReferenceScan.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brimwell::helper {

namespace {

constexpr qint64 kScanBlockBytes = 1 << 20;
// Qt's JSON parser refuses a deeper document, so the look does too.
constexpr std::size_t kMaxScanDepth = 1024;
// A key, or a URI that names a file: longer ones name nothing.
constexpr qsizetype kMaxKeptStringBytes = 4096;

enum class ScanRole : quint8 { other, root, collection, item };
enum class ScanKey : quint8 { other, buffers, images, shaders, uri };

struct ScanFrame {
    bool object = false;
    ScanRole role = ScanRole::other;
    GltfNamingCollection collection = GltfNamingCollection::buffers;
    ScanKey key = ScanKey::other; // the last key read in an object
    bool keyNext = false;         // in an object, the next string is a key
};

// A JSON string's text as written between its quotes, escapes decoded by the
// one JSON reader the program has.
QString decodedScanString(const QByteArray& written)
{
    if (!written.contains('\\')) {
        return QString::fromUtf8(written);
    }
    const QJsonDocument document = QJsonDocument::fromJson("[\"" + written + "\"]");
    return document.isArray() ? document.array().at(0).toString() : QString();
}

ScanKey scanKeyOf(const QByteArray& written)
{
    const QString key = decodedScanString(written);
    if (key == QLatin1String("buffers")) {
        return ScanKey::buffers;
    }
    if (key == QLatin1String("images")) {
        return ScanKey::images;
    }
    if (key == QLatin1String("shaders")) {
        return ScanKey::shaders;
    }
    return key == QLatin1String("uri") ? ScanKey::uri : ScanKey::other;
}

} // namespace

bool scanGltfReferences(QIODevice& device, qint64 bytes,
                        const std::function<bool(GltfNamingCollection, const QString&)>& found)
{
    std::vector<ScanFrame> open;
    bool inString = false;
    bool escaped = false;
    bool stringIsKey = false;
    bool keeping = false; // the string is a key or a URI
    bool tooLong = false;
    QByteArray kept;
    const auto keep = [&](const char* from, qsizetype size) {
        if (!keeping || tooLong) {
            return;
        }
        if (kept.size() + size > kMaxKeptStringBytes) {
            tooLong = true;
            kept.clear();
            return;
        }
        kept.append(from, size);
    };
    QByteArray block;
    for (qint64 left = bytes; left > 0;) {
        block.resize(qsizetype(std::min(left, kScanBlockBytes)));
        const qint64 got = device.read(block.data(), block.size());
        if (got <= 0) {
            return false;
        }
        left -= got;
        const char* const data = block.constData();
        qsizetype at = 0;
        while (at < got) {
            if (inString) {
                if (escaped) {
                    escaped = false;
                    keep(data + at, 1);
                    ++at;
                    continue;
                }
                // The run of the string up to its next quote or backslash,
                // found a block at a time: inline data is most of a large file.
                const void* quote = std::memchr(data + at, '"', std::size_t(got - at));
                qsizetype end = quote ? static_cast<const char*>(quote) - data : got;
                if (const void* backslash = std::memchr(data + at, '\\', std::size_t(end - at))) {
                    end = static_cast<const char*>(backslash) - data;
                }
                keep(data + at, end - at);
                at = end;
                if (at == got) {
                    break;
                }
                if (data[at] == '\\') {
                    escaped = true;
                    keep(data + at, 1);
                    ++at;
                    continue;
                }
                ++at;
                inString = false;
                if (!keeping) {
                    continue;
                }
                ScanFrame& frame = open.back();
                if (stringIsKey) {
                    frame.key = tooLong ? ScanKey::other : scanKeyOf(kept);
                } else if (!tooLong && !found(frame.collection, decodedScanString(kept))) {
                    return true;
                }
                continue;
            }
            const char c = data[at++];
            switch (c) {
            case '{':
            case '[': {
                ScanFrame frame;
                frame.object = c == '{';
                frame.keyNext = frame.object;
                if (open.empty()) {
                    if (!frame.object) {
                        return false; // a description is an object
                    }
                    frame.role = ScanRole::root;
                } else {
                    const ScanFrame& parent = open.back();
                    if (parent.role == ScanRole::root && parent.key != ScanKey::other && parent.key != ScanKey::uri) {
                        frame.role = ScanRole::collection;
                        frame.collection = parent.key == ScanKey::buffers ? GltfNamingCollection::buffers
                            : parent.key == ScanKey::images              ? GltfNamingCollection::images
                                                                         : GltfNamingCollection::shaders;
                    } else if (parent.role == ScanRole::collection && frame.object) {
                        frame.role = ScanRole::item;
                        frame.collection = parent.collection;
                    }
                }
                if (open.size() >= kMaxScanDepth) {
                    return false;
                }
                open.push_back(frame);
                break;
            }
            case '}':
            case ']':
                if (open.empty()) {
                    return false;
                }
                open.pop_back();
                if (open.empty()) {
                    return true; // the description is read; what follows is no part of it
                }
                break;
            case ',':
                if (!open.empty() && open.back().object) {
                    open.back().keyNext = true;
                }
                break;
            case ':':
                if (!open.empty() && open.back().object) {
                    open.back().keyNext = false;
                }
                break;
            case '"': {
                inString = true;
                kept.clear();
                tooLong = false;
                const ScanFrame* frame = open.empty() ? nullptr : &open.back();
                stringIsKey = frame && frame->object && frame->keyNext;
                keeping = stringIsKey
                    || (frame && frame->object && frame->role == ScanRole::item && frame->key == ScanKey::uri);
                break;
            }
            default:
                break;
            }
        }
    }
    return false; // ended inside the description
}

} // namespace brimwell::helper
