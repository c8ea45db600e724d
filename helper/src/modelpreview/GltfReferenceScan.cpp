#include "modelpreview/GltfReferenceScan.h"

#include "modelpreview/UriPathText.h"

#include <QByteArray>
#include <QIODevice>

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace brimwell::helper {

namespace {

constexpr qint64 kScanBlockBytes = 1 << 20;
// Qt's JSON parser refuses a deeper document, so the look does too.
constexpr std::size_t kMaxScanDepth = 1024;
// The keys the look asks for are short: a longer one is none of them.
constexpr std::size_t kMaxScanKeyBytes = 8;

enum class ScanRole : quint8 { other, root, collection, item };
enum class ScanKey : quint8 { other, buffers, images, shaders, uri };

struct ScanFrame {
    ScanRole role = ScanRole::other;
    GltfNamingCollection collection = GltfNamingCollection::buffers;
    ScanKey key = ScanKey::other; // the last key read in an object
};

ScanKey scanKeyOf(std::string_view key)
{
    if (key == "buffers") {
        return ScanKey::buffers;
    }
    if (key == "images") {
        return ScanKey::images;
    }
    if (key == "shaders") {
        return ScanKey::shaders;
    }
    return key == "uri" ? ScanKey::uri : ScanKey::other;
}

// What the parser reports, as far as the look needs it: the open objects and
// arrays, the keys, and the text of each URI in a member of a naming
// collection. Every other string goes by in parts and is not held.
class GltfReferenceHandler {
public:
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    explicit GltfReferenceHandler(const std::function<bool(GltfNamingCollection, const QString&)>& found)
        : m_found(found)
    {
    }

    bool stopped() const { return m_stopped; }
    bool readAnObject() const { return m_readAnObject; }

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code& error) { return open(true, error); }
    bool on_object_end(std::size_t, boost::json::error_code&) { return close(); }
    bool on_array_begin(boost::json::error_code& error) { return open(false, error); }
    bool on_array_end(std::size_t, boost::json::error_code&) { return close(); }

    bool on_key_part(boost::json::string_view part, std::size_t, boost::json::error_code&)
    {
        addKeyPart(part);
        return true;
    }
    bool on_key(boost::json::string_view part, std::size_t, boost::json::error_code&)
    {
        addKeyPart(part);
        m_open.back().key = m_keyTooLong ? ScanKey::other : scanKeyOf(m_key);
        m_key.clear();
        m_keyTooLong = false;
        return true;
    }

    bool on_string_part(boost::json::string_view part, std::size_t, boost::json::error_code&)
    {
        if (isUri()) {
            m_uri.append({part.data(), part.size()});
        }
        return true;
    }
    bool on_string(boost::json::string_view part, std::size_t, boost::json::error_code& error)
    {
        if (!isUri()) {
            return true;
        }
        m_uri.append({part.data(), part.size()});
        const std::optional<QString> uri = m_uri.take();
        if (uri && !m_found(m_open.back().collection, *uri)) {
            m_stopped = true;
            error = boost::json::error::exception; // an error ends the parse
            return false;
        }
        return true;
    }

    bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_double(double, boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_bool(bool, boost::json::error_code&) { return true; }
    bool on_null(boost::json::error_code&) { return true; }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
    bool open(bool object, boost::json::error_code& error)
    {
        ScanFrame frame;
        if (m_open.empty()) {
            if (!object) {
                // A description is an object.
                error = boost::json::error::syntax;
                return false;
            }
            frame.role = ScanRole::root;
            m_readAnObject = true;
        } else {
            const ScanFrame& parent = m_open.back();
            if (parent.role == ScanRole::root && parent.key != ScanKey::other && parent.key != ScanKey::uri) {
                frame.role = ScanRole::collection;
                frame.collection = parent.key == ScanKey::buffers ? GltfNamingCollection::buffers
                    : parent.key == ScanKey::images              ? GltfNamingCollection::images
                                                                 : GltfNamingCollection::shaders;
            } else if (parent.role == ScanRole::collection && object) {
                frame.role = ScanRole::item;
                frame.collection = parent.collection;
            }
        }
        m_open.push_back(frame);
        return true;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    void addKeyPart(boost::json::string_view part)
    {
        if (m_key.size() + part.size() > kMaxScanKeyBytes) {
            m_keyTooLong = true;
        } else {
            m_key.append(part.data(), part.size());
        }
    }

    // The string being read is the "uri" of a member of a naming collection.
    bool isUri() const
    {
        if (m_open.empty()) {
            return false;
        }
        const ScanFrame& frame = m_open.back();
        return frame.role == ScanRole::item && frame.key == ScanKey::uri;
    }

    const std::function<bool(GltfNamingCollection, const QString&)>& m_found;
    std::vector<ScanFrame> m_open; // as deep as the parser follows
    std::string m_key;
    bool m_keyTooLong = false;
    UriPathText m_uri;
    bool m_stopped = false;
    bool m_readAnObject = false;
};

} // namespace

bool scanGltfReferences(QIODevice& device, qint64 bytes,
                        const std::function<bool(GltfNamingCollection, const QString&)>& found)
{
    boost::json::parse_options options;
    options.max_depth = kMaxScanDepth;
    boost::json::basic_parser<GltfReferenceHandler> parser(options, found);
    QByteArray block;
    bool first = true;
    for (qint64 left = bytes; left > 0;) {
        block.resize(qsizetype(std::min(left, kScanBlockBytes)));
        const qint64 got = device.read(block.data(), block.size());
        if (got <= 0) {
            return false;
        }
        left -= got;
        std::string_view text(block.constData(), std::size_t(got));
        // A byte order mark before the text is no part of it.
        if (first && text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        first = false;
        boost::json::error_code error;
        parser.write_some(true, text.data(), text.size(), error);
        if (parser.handler().stopped()) {
            return true;
        }
        if (error) {
            return false;
        }
        if (parser.done()) {
            // The description is read; what follows is no part of it.
            return parser.handler().readAnObject();
        }
    }
    return false; // ended inside the description
}

} // namespace brimwell::helper
