#include "modelpreview/ModelNamedFiles.h"

#include "modelpreview/ColladaReferenceScan.h"
#include "modelpreview/GltfIndexedForm.h"
#include "modelpreview/GltfReferenceScan.h"
#include "modelpreview/ModelFilePrechecks.h"
#include "modelpreview/NamedFileReads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace brimwell::helper {

namespace {

// Descriptions and material libraries are small: one read whole is held
// up to this size. A larger description is read for its references alone;
// a larger material library is not read.
constexpr qint64 kMaxDescriptionBytes = 64LL << 20;

QByteArray readLimited(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
        return {};
    }
    return file.readAll();
}

// A name a model gives for a file, read for the path it gives.
struct NamedPath {
    // "." dropped: from the model's folder, or from the root for an absolute one.
    QStringList components;
    // A path from this machine's root ("/x", "file:///x").
    bool absolute = false;
};

// A reference read for the path it names; nothing for a data: URI, a
// scheme, NUL or a name with no file name in it. A path the exporter's
// machine gave that cannot be one of this machine's (a drive letter, a
// network share, as Windows writes them) names the file of its name beside
// the model: that is where such a file arrives with the model.
std::optional<NamedPath> namedPathOf(const QString& reference, bool percentEncoded)
{
    QString text = reference.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const auto hasDriveLetter = [](const QString& name) {
        return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter() && name.at(0).unicode() < 0x80;
    };
    bool uri = percentEncoded;
    bool foreign = hasDriveLetter(text);
    if (!foreign && text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        // file:///path, file://localhost/path, file:/path; file://host/path is a share.
        text = text.mid(5);
        uri = true;
        if (text.startsWith(QLatin1String("//"))) {
            const qsizetype slash = text.indexOf(QLatin1Char('/'), 2);
            const QString host = text.mid(2, slash < 0 ? -1 : slash - 2);
            if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
                foreign = true;
            } else {
                text = slash < 0 ? QString() : text.mid(slash);
            }
        }
        // "file:///C:/x": the drive stands behind the root.
        if (text.startsWith(QLatin1Char('/')) && hasDriveLetter(text.mid(1))) {
            foreign = true;
        }
    } else if (!foreign) {
        // Any other scheme ("http:") names no file beside the model.
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        if (scheme.match(text).hasMatch()) {
            return std::nullopt;
        }
    }
    if (uri) {
        text = QUrl::fromPercentEncoding(text.toUtf8());
    }
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (text.contains(QChar(0))) {
        return std::nullopt;
    }
    foreign = foreign || text.startsWith(QLatin1String("//"));
    QStringList kept;
    for (const QString& component : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component != QLatin1String(".")) {
            kept.append(component);
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    if (foreign) {
        QString name = kept.last();
        // "c:x.mtl" is x.mtl in the drive's current folder: the name is
        // what follows the drive.
        if (kept.size() == 1 && hasDriveLetter(name)) {
            name = name.mid(2);
        }
        // A name longer than a file's name can be is none.
        if (name.isEmpty() || name == QLatin1String("..") || hasDriveLetter(name) || name.toUtf8().size() > 255) {
            return std::nullopt;
        }
        return NamedPath{{name}, false};
    }
    return NamedPath{kept, text.startsWith(QLatin1Char('/'))};
}

// A reference that names a path relative to the model, by its text alone:
// its components, "." dropped; nothing for a data: URI, a scheme, an
// absolute path or NUL. A path of another machine names the file of its
// name beside the model.
std::optional<QStringList> relativeComponents(const QString& reference, bool percentEncoded)
{
    std::optional<NamedPath> named = namedPathOf(reference, percentEncoded);
    if (!named || named->absolute) {
        return std::nullopt;
    }
    return std::move(named->components);
}

// How an absolute path a model names is read: the components of the file it
// names from the model's folder (through ".." where it lies elsewhere), or
// nothing where it names no file that goes with the model.
// `written` is the reference as the model gives it.
using AbsoluteNameRule = std::function<std::optional<QStringList>(const QString& absolutePath, const QString& written)>;

// How a path relative to the model's folder that climbs ("..") is read: its
// components as they are, the file of its name beside the model where it
// leads out of where the model may read, or nothing.
using ClimbingNameRule = std::function<std::optional<QStringList>(const QStringList& components)>;

// Told each path a model names (relative to its folder, as the reader keeps
// it) as it is met: once while the paths are within kMaxNamedFiles, each time
// it comes past them (none is remembered there); with `unreadLibrary` for a
// material library past them, whose textures are not read.
using FollowedName = std::function<void(const QString& path, bool unreadLibrary)>;

// A name of the exporter's machine: the file of its name beside the model,
// or nothing for a name that is no file's.
std::optional<QStringList> besideTheModel(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return std::nullopt;
    }
    return QStringList{name};
}

// Where a name that is not a plain path down from the model's folder (an
// absolute path, or one that climbs) leads, for a model in `folder` (the
// real folder of the file the model leads to) read below `root` (either
// spelling of it; `realRoot` its real path, resolved once by the caller for
// all the names of a model): the one rule of every reader of named files.
struct NameLead {
    enum class Kind {
        here,      // to `path`, below the root
        leadsOut,  // out of the root: the exporter's name, the file `path` beside the model
        exporters, // an absolute path to nothing here: the exporter's name, the file `path` beside the model
        nowhere,   // to no file's name
    };
    Kind kind = Kind::nowhere;
    QString path;
};

NameLead leadOfName(const QString& folder, const QStringList& components, bool absolute, const QString& root,
                    const QString& realRoot)
{
    const QString joined = components.join(QLatin1Char('/'));
    const QString path = absolute ? QDir::cleanPath(QLatin1Char('/') + joined) : folder + QLatin1Char('/') + joined;
    const QString name = components.isEmpty() ? QString() : components.last();
    const auto beside = [&name](NameLead::Kind kind) {
        const std::optional<QStringList> file = besideTheModel(name);
        return file ? NameLead{kind, file->first()} : NameLead{};
    };
    if (!leadsWithin(path, root, realRoot)) {
        return beside(NameLead::Kind::leadsOut);
    }
    const QFileInfo file(path);
    if (absolute && !file.exists() && !file.isSymLink()) {
        return beside(NameLead::Kind::exporters);
    }
    return {NameLead::Kind::here, path};
}

// The rule where the model's folder is not known (a model read from an
// archive): an absolute path that leads to no file here was the exporter's
// machine's, and names the file of its name beside the model; one that leads
// to a file here names a file of this machine, never one that came with the
// model, and is noted in `elsewhere` when given (as written).
std::optional<QStringList> absoluteNameByText(const QString& absolutePath, const QString& written, QStringList* elsewhere)
{
    const QFileInfo file(absolutePath);
    if (!file.exists() && !file.isSymLink()) {
        return QStringList{file.fileName()};
    }
    if (elsewhere && !elsewhere->contains(written)) {
        elsewhere->append(written);
    }
    return std::nullopt;
}

// The references of one model read so far: the confined ones in `files`,
// the climbing ones in the caller's list (when given), each once. Counted
// together, whether the caller keeps the climbing ones or not, so a model
// passes the bound the same way for every reader of it.
class ModelReferences {
public:
    // Absolute paths are read by `absolute`; without it, by their text (absoluteNameByText).
    // Climbing paths are read by `climbingRule`; without it, as they are.
    // With `followed`, a model naming more than kMaxNamedFiles files is read
    // to its end: each path past those is told to it alone, kept nowhere.
    explicit ModelReferences(QStringList* climbing, AbsoluteNameRule absolute = {}, ClimbingNameRule climbingRule = {},
                             FollowedName followed = {})
        : m_climbing(climbing)
        , m_absolute(std::move(absolute))
        , m_climbingRule(std::move(climbingRule))
        , m_followed(std::move(followed))
    {
        if (m_climbing) {
            m_climbingSeen = QSet<QString>(m_climbing->cbegin(), m_climbing->cend());
        }
    }

    // Adds a reference when it names a file that goes with the model.
    void add(const QString& reference, bool percentEncoded)
    {
        if (const std::optional<NamedPath> named = namedPathOf(reference, percentEncoded)) {
            addNamed(*named, reference);
        }
    }

    // Adds a path as namedPathOf read it from `written`. A name given again
    // as before adds nothing new, so it is read once: a model may repeat one
    // line a million times, and where a climbing or absolute name leads is
    // found by a walk of the disk. As many names are remembered as a model
    // may name files; past that a name is walked each time it comes.
    void addNamed(const NamedPath& named, const QString& written)
    {
        if (named.absolute || named.components.contains(QStringLiteral(".."))) {
            const QString given = (named.absolute ? QStringLiteral("/") : QString())
                + named.components.join(QLatin1Char('/')) + QChar(0) + written;
            if (m_namesGiven.contains(given)) {
                return;
            }
            if (m_namesGiven.size() < kMaxNamedFiles) {
                m_namesGiven.insert(given);
            }
        }
        if (!named.absolute) {
            addComponents(named.components, written);
            return;
        }
        const QString path = QDir::cleanPath(QLatin1Char('/') + named.components.join(QLatin1Char('/')));
        const std::optional<QStringList> components =
            m_absolute ? m_absolute(path, written) : absoluteNameByText(path, written, nullptr);
        if (components) {
            m_byAbsolutePath = true;
            addComponents(*components, written);
            m_byAbsolutePath = false;
        }
    }

    // Adds a path relative to the model's folder, by its components;
    // `written` is the reference as the file gives it.
    void addComponents(const QStringList& given, const QString& written)
    {
        QStringList components = given;
        bool asWritten = !m_byAbsolutePath;
        if (m_climbingRule && components.contains(QStringLiteral(".."))) {
            std::optional<QStringList> read = m_climbingRule(components);
            if (!read) {
                return;
            }
            asWritten = asWritten && *read == components;
            components = std::move(*read);
        }
        const bool climbs = components.contains(QStringLiteral(".."));
        const QString path = components.join(QLatin1Char('/'));
        if (!m_byAbsolutePath) {
            namedOtherwise.insert(path);
        }
        if (asWritten) {
            namedAsWritten.insert(path);
        }
        QSet<QString>& seen = climbs ? m_climbingSeen : m_filesSeen;
        if (seen.contains(path)) {
            return;
        }
        if (m_filesSeen.size() + m_climbingSeen.size() >= kMaxNamedFiles) {
            if (!m_followed) {
                throw NamedFilesBoundError(written);
            }
            m_followed(path, addingLibraries);
            return;
        }
        seen.insert(path);
        if (m_followed) {
            m_followed(path, false);
        }
        if (!climbs) {
            files.append(path);
            return;
        }
        climbingAdded.append(path);
        if (m_climbing) {
            m_climbing->append(path);
        }
    }

    QStringList files;
    QStringList climbingAdded; // in the order read, whether the caller keeps them or not
    bool addingLibraries = false; // what is added now are material libraries, read for what they name
    // The paths named other than through an absolute path.
    QSet<QString> namedOtherwise;
    // The paths named as written: by no absolute path, by no climbing one
    // read as the exporter's.
    QSet<QString> namedAsWritten;

private:
    QStringList* m_climbing;
    AbsoluteNameRule m_absolute;
    ClimbingNameRule m_climbingRule;
    FollowedName m_followed;
    bool m_byAbsolutePath = false; // what is added comes from an absolute path
    QSet<QString> m_filesSeen;
    QSet<QString> m_climbingSeen;
    QSet<QString> m_namesGiven; // climbing and absolute paths, each with the reference it was read from (addNamed)
};

// What a line's trimming drops, other than its end.
bool isBlankWithinLine(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The statements of a text file of keyword lines (OBJ, MTL): keyword and rest.
template <typename Visit>
void forEachStatement(const QByteArray& text, Visit visit)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        const QByteArray line = text.mid(start, end - start).trimmed();
        start = end + 1;
        // The keyword ends at the first blank, a space or a tab, whichever comes first.
        const auto blank = std::find_if(line.cbegin(), line.cend(), [](char c) { return c == ' ' || c == '\t'; });
        const qsizetype space = blank == line.cend() ? -1 : blank - line.cbegin();
        if (line.isEmpty() || line.startsWith('#') || space < 0) {
            continue;
        }
        visit(line.left(space), QString::fromUtf8(line.mid(space + 1).trimmed()));
    }
}

// The references of a glTF description (either form) to `references`.
void readGltfReferences(const QByteArray& json, ModelReferences& references)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) {
        return;
    }
    // Older descriptions keep these keyed by name, and name their shader
    // sources the same way: all are read in the numbered form.
    const QJsonObject root = gltfInIndexedForm(document.object());
    for (const char* list : {"buffers", "images", "shaders"}) {
        const QJsonArray items = root.value(QLatin1String(list)).toArray();
        for (const QJsonValue& item : items) {
            references.add(item.toObject().value(QStringLiteral("uri")).toString(), true);
        }
    }
}

// The material libraries an OBJ's "mtllib" lines name to `references`.
void readObjLibraries(const QByteArray& obj, ModelReferences& references)
{
    forEachStatement(obj, [&references](const QByteArray& keyword, const QString& rest) {
        // The model reader takes the rest of the line as one name, spaces
        // and all: exporters write names such as "my mat.mtl".
        if (keyword == "mtllib") {
            references.add(rest, false);
        }
    });
}

// Each texture file a material library's "map_..." and similar lines name,
// as written (options dropped).
template <typename Visit>
void forEachTextureReference(const QByteArray& mtl, Visit visit)
{
    forEachStatement(mtl, [&visit](const QByteArray& keyword, const QString& rest) {
        const QByteArray lower = keyword.toLower();
        const bool texture = lower.startsWith("map_") || lower == "bump" || lower == "disp" || lower == "decal"
            || lower == "refl" || lower == "norm";
        if (!texture) {
            return;
        }
        // Options ("-bm 0.5", "-clamp on") come first; the file name is the
        // rest of the line as written, blanks inside it kept as they are.
        static const QHash<QString, int> arguments = {
            {QStringLiteral("-blendu"), 1}, {QStringLiteral("-blendv"), 1}, {QStringLiteral("-bm"), 1},
            {QStringLiteral("-boost"), 1},  {QStringLiteral("-cc"), 1},     {QStringLiteral("-clamp"), 1},
            {QStringLiteral("-imfchan"), 1}, {QStringLiteral("-mm"), 2},    {QStringLiteral("-o"), 3},
            {QStringLiteral("-s"), 3},      {QStringLiteral("-t"), 3},      {QStringLiteral("-texres"), 1},
            {QStringLiteral("-type"), 1}};
        const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        qsizetype at = 0;
        const auto nextWord = [&] {
            while (at < rest.size() && isBlank(rest.at(at))) {
                ++at;
            }
            const qsizetype begin = at;
            while (at < rest.size() && !isBlank(rest.at(at))) {
                ++at;
            }
            return rest.mid(begin, at - begin);
        };
        const auto skipBlanks = [&] {
            while (at < rest.size() && isBlank(rest.at(at))) {
                ++at;
            }
        };
        skipBlanks();
        while (at < rest.size() && rest.at(at) == QLatin1Char('-')) {
            const int count = arguments.value(nextWord(), 0);
            for (int i = 0; i < count; ++i) {
                nextWord();
            }
            skipBlanks();
        }
        if (at < rest.size()) {
            visit(rest.mid(at));
        }
    });
}

// Each reference of a COLLADA document's images (an <image>'s <init_from>,
// or its <ref> in the newer form), as written, read from `xml` token by
// token; `visit` answers false to stop. False for a document with
// declarations of its own: it reaches no reader, so it names nothing.
template <typename Visit>
bool forEachColladaReference(QXmlStreamReader& xml, Visit visit)
{
    // The names of the open elements, as far as the look needs them.
    QStringList open;
    QString text; // of an image's <init_from> (1.4) or its <ref> (1.5)
    bool inReference = false;
    while (!xml.atEnd()) {
        // A document the look and the model reader would read differently
        // reaches no reader, so it names nothing either.
        if (readXmlToken(xml)) {
            return false;
        }
        if (xml.isStartElement()) {
            if (open.size() >= kMaxXmlElementDepth) {
                break;
            }
            const QString name = xml.name().toString();
            const qsizetype depth = open.size();
            inReference = (name == QLatin1String("init_from") && depth >= 1 && open.at(depth - 1) == QLatin1String("image"))
                || (name == QLatin1String("ref") && depth >= 2 && open.at(depth - 1) == QLatin1String("init_from")
                    && open.at(depth - 2) == QLatin1String("image"));
            text.clear();
            open.append(name);
        } else if (xml.isCharacters() && inReference) {
            // A file's name is short: a longer text names no file.
            if (text.size() < 4096) {
                text += xml.text();
            }
        } else if (xml.isEndElement()) {
            if (inReference) {
                inReference = false;
                if (text.size() < 4096 && !visit(text)) {
                    return true;
                }
            }
            if (!open.isEmpty()) {
                open.removeLast();
            }
        }
    }
    return true;
}

// The references a COLLADA document names to `references`.
void readColladaReferences(const QByteArray& dae, ModelReferences& references)
{
    QXmlStreamReader xml(dae);
    // The name is a URI: percent-encoded, and one with a scheme ("file://")
    // or an absolute path names no file that goes with the model.
    forEachColladaReference(xml, [&references](const QString& reference) {
        references.add(reference, true);
        return true;
    });
}

// Counts the distinct files the references of a large description name, to
// stop reading it one past the bound.
class NamedPathCount {
public:
    // Whether `reference` names a path not counted before (and counts it).
    bool isNew(const QString& reference, bool percentEncoded)
    {
        // An absolute path may name a file too, as its reader of references decides.
        const std::optional<NamedPath> named = namedPathOf(reference, percentEncoded);
        if (!named) {
            return false;
        }
        const qsizetype before = m_paths.size();
        m_paths.insert((named->absolute ? QStringLiteral("/") : QString()) + named->components.join(QLatin1Char('/')));
        return m_paths.size() > before;
    }
    bool passedBound() const { return m_paths.size() > kMaxNamedFiles; }

private:
    QSet<QString> m_paths;
};

// A glTF description of `bytes` bytes from where `device` stands: whole when
// it is small, else a description holding only the references it makes.
QByteArray gltfReferenceText(QIODevice& device, qint64 bytes)
{
    if (bytes <= kMaxDescriptionBytes) {
        return device.read(bytes);
    }
    QJsonArray collections[3];
    NamedPathCount count;
    const bool read = scanGltfReferences(device, bytes, [&](GltfNamingCollection collection, const QString& uri) {
        if (count.isNew(uri, true)) {
            collections[int(collection)].append(QJsonObject{{QStringLiteral("uri"), uri}});
        }
        return !count.passedBound();
    });
    if (!read) {
        return {};
    }
    const QJsonObject root{{QStringLiteral("buffers"), collections[int(GltfNamingCollection::buffers)]},
                           {QStringLiteral("images"), collections[int(GltfNamingCollection::images)]},
                           {QStringLiteral("shaders"), collections[int(GltfNamingCollection::shaders)]}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// A glTF model file's description: a GLB's JSON part (a ".gltf" file may be
// one by its content, and is read as its reader reads it), else the file.
QByteArray gltfModelReferenceText(const QString& path, const QString& fileType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    std::array<char, 20> head{};
    const qint64 headBytes = file.read(head.data(), qint64(head.size()));
    if (headBytes >= 4 && std::memcmp(head.data(), "glTF", 4) == 0) {
        std::uint32_t length = 0;
        std::uint32_t type = 0;
        if (headBytes < 20) {
            return {};
        }
        std::memcpy(&length, head.data() + 12, 4);
        std::memcpy(&type, head.data() + 16, 4);
        if (type != 0x4E4F534Au || qint64(length) > file.size() - 20) { // "JSON"
            return {};
        }
        return gltfReferenceText(file, length);
    }
    if (fileType != QLatin1String("GLTF") || !file.seek(0)) {
        return {};
    }
    return gltfReferenceText(file, file.size());
}

// A COLLADA document: whole when it is small, else a document holding only
// its images' references.
QByteArray colladaModelReferenceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    if (file.size() <= kMaxDescriptionBytes) {
        return file.readAll();
    }
    return colladaReferenceText(file);
}

// How the reader of references reaches the files a model names.
struct NamedFileAccess {
    // The file a path relative to the model's folder leads to: one text for
    // every spelling of one file; empty when it leads to none.
    std::function<QString(const QString& relative)> fileOf;
    // The text of such a file; nothing when it cannot be opened (its
    // reader then looks for another), an empty text when it is not read.
    std::function<std::optional<QByteArray>(const QString& file)> read;
    // How an absolute path is read; by its text when not given.
    AbsoluteNameRule absolute;
    // How a climbing path is read; as it is when not given.
    ClimbingNameRule climbing = {};
    // Told each path named; with it, a model is read past the bound.
    FollowedName followed = {};
};

// A texture reference of a material library: its path and the reference
// as written.
struct TextureReference {
    NamedPath path;
    QString written;
};

// The texture references of a material library, each path once.
QList<TextureReference> textureReferencesOf(const QByteArray& mtl)
{
    QList<TextureReference> textures;
    QSet<QString> seen;
    forEachTextureReference(mtl, [&](const QString& texture) {
        std::optional<NamedPath> named = namedPathOf(texture, false);
        if (!named) {
            return;
        }
        const QString key = (named->absolute ? QStringLiteral("/") : QString()) + named->components.join(QLatin1Char('/'));
        if (!seen.contains(key)) {
            seen.insert(key);
            textures.append({std::move(*named), texture});
        }
    });
    return textures;
}

// namedFilesOfModel for the model text `model`, reaching what it names
// through `access`. Each file is read once whatever its spelling: a model
// may name one library thousands of ways ("./a.mtl", "d/../a.mtl", a link),
// and each spelling still names the textures beside it.
// With `namedOtherwise`, the paths named other than through an absolute path;
// with `namedAsWritten`, those named as written (ModelReferences).
QStringList namedFilesThrough(const QString& fileType, const QByteArray& model, const NamedFileAccess& access,
                              QStringList* climbing, const QString& modelFileName, QSet<QString>* namedOtherwise = nullptr,
                              QSet<QString>* namedAsWritten = nullptr)
{
    ModelReferences references(climbing, access.absolute, access.climbing, access.followed);
    if (fileType == QLatin1String("GLTF") || fileType == QLatin1String("GLB")) {
        readGltfReferences(model, references);
    } else if (fileType == QLatin1String("DAE")) {
        readColladaReferences(model, references);
    } else if (fileType == QLatin1String("OBJ")) {
        references.addingLibraries = true;
        readObjLibraries(model, references);
        references.addingLibraries = false;
        // Those reached through ".." are read too: the textures beside them
        // are named from there.
        QStringList libraries = references.files + references.climbingAdded;
        // A library the model reader cannot open makes it read the one named
        // after the model instead ("car.obj": "car.mtl"), when there is one.
        const QString fallback = objFallbackMaterialLibrary(modelFileName);
        bool fallbackRead = fallback.isEmpty() || references.files.contains(fallback);
        // What each library gave, by the file it leads to.
        struct LibraryRead {
            bool opens = false;
            QList<TextureReference> textures;
        };
        QHash<QString, LibraryRead> readLibraries;
        const auto readOnce = [&](const QString& file) {
            auto known = readLibraries.constFind(file);
            if (known == readLibraries.cend()) {
                const std::optional<QByteArray> text = file.isEmpty() ? std::nullopt : access.read(file);
                known = readLibraries.insert(file, {text.has_value(), text ? textureReferencesOf(*text) : QList<TextureReference>()});
            }
            return *known;
        };
        for (qsizetype i = 0; i < libraries.size(); ++i) {
            const QString library = libraries.at(i);
            const LibraryRead read = readOnce(access.fileOf(library));
            if (!read.opens && !fallbackRead) {
                fallbackRead = true;
                if (readOnce(access.fileOf(fallback)).opens) {
                    references.add(fallback, false);
                    libraries.append(fallback);
                }
            }
            // Nearly every library lies beside its model, where the two
            // places are one; one elsewhere has its textures looked for
            // beside it as well as beside the model.
            const QStringList libraryFolder = library.split(QLatin1Char('/')).mid(0, library.count(QLatin1Char('/')));
            for (const TextureReference& texture : read.textures) {
                references.addNamed(texture.path, texture.written);
                // An absolute path leads where it leads, wherever the library is.
                if (libraryFolder.isEmpty() || texture.path.absolute) {
                    continue;
                }
                // "../x.png" beside "mats/a.mtl" is "x.png": the library's folder is there.
                QStringList path = libraryFolder;
                QStringList components = texture.path.components;
                while (!components.isEmpty() && components.first() == QLatin1String("..") && !path.isEmpty()
                       && path.last() != QLatin1String("..")) {
                    components.removeFirst();
                    path.removeLast();
                }
                if (!path.isEmpty() || !components.isEmpty()) {
                    references.addComponents(path + components, texture.written);
                }
            }
        }
    }
    if (namedOtherwise) {
        *namedOtherwise = std::move(references.namedOtherwise);
    }
    if (namedAsWritten) {
        *namedAsWritten = std::move(references.namedAsWritten);
    }
    return references.files;
}

} // namespace

std::optional<QString> confinedReference(const QString& reference, bool percentEncoded)
{
    const std::optional<QStringList> components = relativeComponents(reference, percentEncoded);
    if (!components || components->contains(QStringLiteral(".."))) {
        return std::nullopt;
    }
    return components->join(QLatin1Char('/'));
}

QStringList gltfNamedFiles(const QByteArray& json, QStringList* climbing)
{
    ModelReferences references(climbing);
    readGltfReferences(json, references);
    return references.files;
}

QStringList objMaterialLibraries(const QByteArray& obj, QStringList* climbing)
{
    ModelReferences references(climbing);
    readObjLibraries(obj, references);
    return references.files;
}

QStringList materialTextureFiles(const QByteArray& mtl, QStringList* climbing, QStringList* elsewhere)
{
    ModelReferences references(climbing, [elsewhere](const QString& path, const QString& written) {
        return absoluteNameByText(path, written, elsewhere);
    });
    forEachTextureReference(mtl, [&references](const QString& reference) { references.add(reference, false); });
    return references.files;
}

QStringList colladaImageFiles(const QByteArray& dae, QStringList* climbing)
{
    ModelReferences references(climbing);
    readColladaReferences(dae, references);
    return references.files;
}

NamedFilesBoundError::NamedFilesBoundError(const QString& reference)
    : HelperError(QStringLiteral("the file it names, %1, cannot come with it (the model names more than %2 files, "
                                 "more than one model can take along)")
                      .arg(reference.left(200))
                      .arg(kMaxNamedFiles))
{
}

NamedFilesBoundError::NamedFilesBoundError(const Message& message)
    : HelperError(message.text)
{
}

NamedFilesBoundError NamedFilesBoundError::markupPastBound()
{
    return NamedFilesBoundError(Message{QStringLiteral(
        "the files it names cannot be known (its description holds markup larger than is read for them)")});
}

const QStringList& fileTypesNamingFiles()
{
    static const QStringList types = {QStringLiteral("GLTF"), QStringLiteral("GLB"), QStringLiteral("OBJ"),
                                      QStringLiteral("DAE")};
    return types;
}

bool canNameFiles(const QString& fileType)
{
    return fileTypesNamingFiles().contains(fileType);
}

QString objFallbackMaterialLibrary(const QString& modelFileName)
{
    return modelFileName.size() > 3 ? modelFileName.chopped(3) + QStringLiteral("mtl") : QString();
}

QStringList namedFilesOfModel(const QString& fileType, const std::function<QByteArray(const QString&)>& read,
                              QStringList* climbing, const QString& modelFileName, QStringList* elsewhere)
{
    // Each path is a file of its own here, and one that reads as nothing
    // cannot be read.
    const NamedFileAccess access{[](const QString& relative) { return relative; },
                                 [&read](const QString& relative) -> std::optional<QByteArray> {
                                     QByteArray text = read(relative);
                                     return text.isEmpty() ? std::nullopt : std::optional<QByteArray>(std::move(text));
                                 },
                                 [elsewhere](const QString& path, const QString& written) {
                                     return absoluteNameByText(path, written, elsewhere);
                                 }};
    return namedFilesThrough(fileType, read(QString()), access, climbing, modelFileName);
}

QByteArray modelReferenceText(const QString& path, const QString& fileType)
{
    if (fileType == QLatin1String("GLTF") || fileType == QLatin1String("GLB")) {
        return gltfModelReferenceText(path, fileType);
    }
    if (fileType == QLatin1String("DAE")) {
        return colladaModelReferenceText(path);
    }
    QByteArray text;
    QFile file(path);
    if (fileType != QLatin1String("OBJ") || !file.open(QIODevice::ReadOnly)) {
        return text;
    }
    // Material libraries are usually named at the top, but may be named
    // anywhere, so the whole mesh is passed over: in large blocks, each line
    // looked at where it lies, as a line-by-line read costs an allocation
    // per line of a mesh of millions.
    const auto take = [&text](QByteArrayView line) {
        line = line.trimmed();
        if (line.startsWith("mtllib") && text.size() < kMaxDescriptionBytes) {
            text += line.toByteArray() + '\n';
        }
    };
    constexpr qint64 kBlockBytes = 1 << 20;
    // An "mtllib" line is short: a longer one is mesh data or junk.
    constexpr qsizetype kMaxLineBytes = 1 << 16;
    QByteArray pending; // the start of a line the last block cut
    bool skipping = false; // within a line too long to be one
    // One buffer for every block of every file a thread reads: a fresh one
    // each time cost more in page faults than the pass over its lines.
    thread_local const std::unique_ptr<char[]> buffer(new char[kBlockBytes]);
    for (qint64 got = file.read(buffer.get(), kBlockBytes); got > 0; got = file.read(buffer.get(), kBlockBytes)) {
        const QByteArrayView block(buffer.get(), got);
        qsizetype start = 0;
        if (skipping || !pending.isEmpty()) {
            const qsizetype end = block.indexOf('\n');
            if (end < 0) {
                if (!skipping) {
                    pending += block;
                    skipping = pending.size() > kMaxLineBytes;
                }
                if (skipping) {
                    pending.clear();
                }
                continue;
            }
            if (!skipping) {
                pending.append(block.constData(), end);
                take(pending);
            }
            pending.clear();
            skipping = false;
            start = end + 1;
        }
        // The whole lines of the block are searched for the keyword, so the
        // lines of mesh data between are never looked at one by one.
        const qsizetype lastEnd = block.lastIndexOf('\n');
        if (lastEnd >= start) {
            const QByteArrayView lines = block.sliced(start, lastEnd - start);
            for (qsizetype from = 0; from < lines.size();) {
                // Mesh data holds no 'm': looking for it alone skips such lines fastest.
                const void* found = std::memchr(lines.data() + from, 'm', std::size_t(lines.size() - from));
                if (!found) {
                    break;
                }
                const qsizetype hit = static_cast<const char*>(found) - lines.data();
                if (!lines.sliced(hit).startsWith("mtllib")) {
                    from = hit + 1;
                    continue;
                }
                qsizetype lineStart = hit;
                while (lineStart > 0 && isBlankWithinLine(lines.at(lineStart - 1))) {
                    --lineStart;
                }
                qsizetype lineEnd = lines.indexOf('\n', hit);
                if (lineEnd < 0) {
                    lineEnd = lines.size();
                }
                if (lineStart == 0 || lines.at(lineStart - 1) == '\n') {
                    take(lines.sliced(lineStart, lineEnd - lineStart));
                }
                from = lineEnd + 1;
            }
            start = lastEnd + 1;
        }
        pending = block.sliced(start).toByteArray();
        skipping = pending.size() > kMaxLineBytes;
        if (skipping) {
            pending.clear();
        }
    }
    if (!skipping) {
        take(pending);
    }
    return text;
}

QByteArray colladaReferenceText(QIODevice& device, qint64 blockBytes)
{
    QByteArray text = "<COLLADA><library_images>";
    NamedPathCount count;
    const ColladaScanEnd end = scanColladaReferences(
        device,
        [&](const QString& reference) {
            if (count.isNew(reference, true)) {
                text += "<image><init_from>" + reference.toHtmlEscaped().toUtf8() + "</init_from></image>";
            }
            return !count.passedBound();
        },
        blockBytes);
    switch (end) {
    case ColladaScanEnd::read:
    case ColladaScanEnd::malformed:
        // What was found up to where it stops being XML, as the whole read keeps it.
        return text + "</library_images></COLLADA>";
    case ColladaScanEnd::refused:
        return {};
    case ColladaScanEnd::pastBound:
        break;
    }
    // Not read to its end, so it may name anything: never nothing.
    throw NamedFilesBoundError::markupPastBound();
}

QStringList namedFilesOfModelFile(const QString& path, const QString& fileType, QStringList* climbing, QStringList* elsewhere)
{
    return namedFilesOfModel(
        fileType, [&](const QString& reference) { return reference.isEmpty() ? modelReferenceText(path, fileType) : QByteArray(); },
        climbing, {}, elsewhere);
}

namespace {

// namedFilesOnDisk, telling `followed` (when given) each path named as it is
// met, past the bound too.
QStringList namedFilesOnDiskFollowing(const QString& modelPath, const QString& fileType, const QString& readRoot,
                                      QStringList* kept, NamedFileReads* reads, QStringList* missing, QStringList* unread,
                                      QList<NameLeadingOut>* leadingOut, const FollowedName& followed)
{
    if (!canNameFiles(fileType)) {
        return {};
    }
    // The file the model leads to, resolved once: its folder is where the
    // model's names are read from, its name the one the model may give itself.
    const QFileInfo model(QFileInfo(modelPath).canonicalFilePath());
    if (model.filePath().isEmpty()) {
        return {};
    }
    const QString folder = model.path();
    const QString root = QFileInfo(readRoot).canonicalFilePath();
    // The regular file a reference leads to, wherever that is, as a reader
    // following it finds it; empty when it leads to none.
    // Each is looked up once: a library is asked for when it is read and again when it is listed.
    QHash<QString, QString> reachedPaths;
    const auto reached = [&folder, &reachedPaths](const QString& relative) -> QString {
        if (const auto known = reachedPaths.constFind(relative); known != reachedPaths.cend()) {
            return *known;
        }
        const QString canonical = QFileInfo(folder + QLatin1Char('/') + relative).canonicalFilePath();
        return *reachedPaths.insert(relative,
                                    !canonical.isEmpty() && QFileInfo(canonical).isFile() ? canonical : QString());
    };
    const auto inFolder = [&folder](const QString& canonical) { return canonical.startsWith(folder + QLatin1Char('/')); };
    const auto readOnce = [reads](const QString& path, const QString& kind, const std::function<QByteArray()>& read) {
        return reads ? reads->bytes(path, kind, read) : read();
    };
    // A material library reached through ".." or a link is read as well:
    // the model reader reads it, and it names the textures beside it. One
    // that leads out of the root is not opened at all; it still counts as
    // there, so the reader of the model is not taken to read another.
    // An absolute path that leads to a file below the root is read and
    // recorded as the relative path that leads there. Such a file stays
    // where the path says, so it is kept by that path, never carried. One
    // that leads to no file names the file of its name beside the model:
    // the exporter's machine wrote it.
    QSet<QString> reachedByAbsolutePath;
    QSet<QString> leadingOutSeen;
    const auto noteLeadingOut = [&](const QString& path, const QString& beside) {
        if (leadingOut && !leadingOutSeen.contains(path)) {
            leadingOutSeen.insert(path);
            leadingOut->append({path, beside});
        }
    };
    // An absolute path that leads out of the root, like one that leads to no
    // file, was the exporter's: it is never opened, wherever it leads here.
    const auto absolute = [&](const QString& path, const QString&) -> std::optional<QStringList> {
        const NameLead lead = leadOfName(folder, path.split(QLatin1Char('/'), Qt::SkipEmptyParts), true, readRoot, root);
        switch (lead.kind) {
        case NameLead::Kind::nowhere:
            return std::nullopt;
        case NameLead::Kind::leadsOut:
            noteLeadingOut(path, lead.path);
            [[fallthrough]];
        case NameLead::Kind::exporters:
            return QStringList{lead.path};
        case NameLead::Kind::here:
            break;
        }
        const QFileInfo file(lead.path);
        if (!file.isFile()) {
            return std::nullopt;
        }
        const QString relative = QDir(folder).relativeFilePath(file.canonicalFilePath());
        reachedByAbsolutePath.insert(relative);
        return relative.split(QLatin1Char('/'));
    };
    const NamedFileAccess access{reached,
                                 [&](const QString& path) -> std::optional<QByteArray> {
                                     if (!liesWithin(path, root)) {
                                         if (unread) {
                                             unread->append(path);
                                         }
                                         return QByteArray();
                                     }
                                     QByteArray text = readOnce(path, QStringLiteral("named"),
                                                                [&] { return readLimited(path, kMaxDescriptionBytes); });
                                     return text.isEmpty() ? std::nullopt : std::optional<QByteArray>(std::move(text));
                                 },
                                 absolute,
                                 // So is a path that climbs out of the root.
                                 [&](const QStringList& components) -> std::optional<QStringList> {
                                     const NameLead lead = leadOfName(folder, components, false, readRoot, root);
                                     if (lead.kind == NameLead::Kind::here) {
                                         return components;
                                     }
                                     if (lead.kind == NameLead::Kind::nowhere) {
                                         return std::nullopt;
                                     }
                                     noteLeadingOut(components.join(QLatin1Char('/')), lead.path);
                                     return QStringList{lead.path};
                                 },
                                 followed};
    QStringList climbing;
    QSet<QString> namedOtherwise;
    QSet<QString> namedAsWritten;
    const QStringList named = namedFilesThrough(
        fileType, readOnce(modelPath, fileType, [&] { return modelReferenceText(modelPath, fileType); }), access,
        kept || missing ? &climbing : nullptr, model.fileName(), &namedOtherwise, &namedAsWritten);
    if (leadingOut) {
        for (NameLeadingOut& name : *leadingOut) {
            name.besideAlone = !namedAsWritten.contains(name.beside);
        }
    }
    // A file named only by its path here stays where that path leads: kept
    // by that path, which leads there from wherever the model goes.
    const auto keptByPathHere = [&](const QString& relative, const QString& path) {
        if (path.isEmpty() || !reachedByAbsolutePath.contains(relative) || namedOtherwise.contains(relative)) {
            return false;
        }
        if (kept) {
            kept->append(path);
        }
        return true;
    };
    QStringList present;
    for (const QString& relative : named) {
        const QString path = reached(relative);
        if (path.isEmpty()) {
            if (missing) {
                missing->append(relative);
            }
            continue;
        }
        if (keptByPathHere(relative, path)) {
            continue;
        }
        // A link inside the folder may lead anywhere: only plain files are taken.
        if (!QFileInfo(folder + QLatin1Char('/') + relative).isSymLink() && inFolder(path)) {
            present.append(relative);
        } else if (kept) {
            kept->append(relative);
        }
    }
    for (const QString& relative : std::as_const(climbing)) {
        if (keptByPathHere(relative, reached(relative))) {
            continue;
        }
        QStringList* list = reached(relative).isEmpty() ? missing : kept;
        if (list) {
            list->append(relative);
        }
    }
    return present;
}

} // namespace

QStringList namedFilesOnDisk(const QString& modelPath, const QString& fileType, const QString& readRoot, QStringList* kept,
                             NamedFileReads* reads, QStringList* missing, QStringList* unread, QList<NameLeadingOut>* leadingOut)
{
    return namedFilesOnDiskFollowing(modelPath, fileType, readRoot, kept, reads, missing, unread, leadingOut, {});
}

std::optional<QString> namedFileBelow(const QString& modelPath, const QString& fileType, const QString& readRoot,
                                      const QString& folder)
{
    const QString model = QFileInfo(modelPath).canonicalFilePath();
    const QString root = QFileInfo(readRoot).canonicalFilePath();
    if (model.isEmpty() || root.isEmpty()) {
        return std::nullopt;
    }
    const QString modelFolder = QFileInfo(model).path();
    const QString prefix = folder + QLatin1Char('/');
    std::optional<QString> found;
    const FollowedName followed = [&](const QString& relative, bool unreadLibrary) {
        if (found && !found->isEmpty()) {
            return;
        }
        // The entry the name meets there (a link, or a file) goes with the
        // folder, as does the file a kernel following it reaches.
        const QString path = modelFolder + QLatin1Char('/') + relative;
        const QString written = QDir::cleanPath(path);
        const QFileInfo entry(written);
        const bool entryThere = entry.exists() || entry.isSymLink();
        // Most names of such a model find nothing: nothing to take, and no
        // walk of the links on their way.
        const QFileInfo file(path);
        const QString reached = entryThere || file.exists() ? file.canonicalFilePath() : QString();
        if (entryThere && written.startsWith(prefix)) {
            found = written;
        } else if (!reached.isEmpty() && reached.startsWith(prefix)) {
            found = reached;
        } else if (unreadLibrary && !reached.isEmpty() && liesWithin(reached, root)) {
            found = QString(); // a library of the root, unread: it may name any file
        }
    };
    try {
        namedFilesOnDiskFollowing(modelPath, fileType, readRoot, nullptr, nullptr, nullptr, nullptr, nullptr, followed);
    } catch (const NamedFilesBoundError&) {
        return QString(); // its text cannot be read whole
    }
    return found;
}

QString whereNameLeadsBelow(const QString& modelFolder, const NameLeadingOut& name, const QString& readRoot)
{
    const NameLead lead = leadOfName(modelFolder, name.path.split(QLatin1Char('/'), Qt::SkipEmptyParts),
                                     QDir::isAbsolutePath(name.path), readRoot, QFileInfo(readRoot).canonicalFilePath());
    if (lead.kind != NameLead::Kind::here) {
        return {};
    }
    // Within the root on its way, so its folder's links lead within it too.
    const QFileInfo file(lead.path);
    const QString folder = QFileInfo(file.path()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(lead.path) : folder + QLatin1Char('/') + file.fileName();
}

QStringList readableNamedFiles(const QString& modelPath, const QString& fileType, const QString& readRoot)
{
    if (QFileInfo(modelPath).canonicalPath().isEmpty() || QFileInfo(readRoot).canonicalFilePath().isEmpty()) {
        return {};
    }
    QStringList reached;
    const QStringList named = namedFilesOnDisk(modelPath, fileType, readRoot, &reached);
    return readableFilesBelow(modelPath, named + reached, readRoot);
}

QString namedFilePathHere(const QString& modelPath, const QString& reference, bool percentEncoded, const QString& readRoot)
{
    const std::optional<NamedPath> named = namedPathOf(reference, percentEncoded);
    // The folder of the file the model leads to, as namedFilesOnDisk reads it.
    const QString folder = QFileInfo(modelPath).canonicalPath();
    if (!named || folder.isEmpty()) {
        return {};
    }
    if (!named->absolute && !named->components.contains(QStringLiteral(".."))) {
        return folder + QLatin1Char('/') + named->components.join(QLatin1Char('/'));
    }
    const NameLead lead =
        leadOfName(folder, named->components, named->absolute, readRoot, QFileInfo(readRoot).canonicalFilePath());
    switch (lead.kind) {
    case NameLead::Kind::here:
        return lead.path;
    case NameLead::Kind::leadsOut:
    case NameLead::Kind::exporters:
        return folder + QLatin1Char('/') + lead.path;
    case NameLead::Kind::nowhere:
        break;
    }
    return {};
}

QStringList readableFilesBelow(const QString& modelPath, const QStringList& files, const QString& readRoot)
{
    const QString folder = QFileInfo(modelPath).canonicalPath();
    const QString root = QFileInfo(readRoot).canonicalFilePath();
    if (folder.isEmpty() || root.isEmpty()) {
        return {};
    }
    QStringList readable;
    QSet<QString> seen;
    for (const QString& relative : files) {
        const QString canonical = QFileInfo(QDir(folder).filePath(relative)).canonicalFilePath();
        if (liesWithin(canonical, root) && !seen.contains(canonical)) {
            seen.insert(canonical);
            readable.append(canonical);
        }
    }
    return readable;
}

} // namespace brimwell::helper
