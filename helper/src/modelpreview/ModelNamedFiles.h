#pragma once

#include "HelperError.h"
#include "common/ModelPlace.h"
#include "modelpreview/ColladaReferenceScan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brimwell::helper {

class NamedFileReads;

// The files a model file names and needs beside it: a glTF's (or a GLB's)
// buffers and images, a COLLADA document's images, an OBJ's material
// libraries and the textures those name. Such
// references are outside input: only a plain relative path to a file in the
// model's folder or below it counts; data: URIs, URIs with a scheme and
// paths with a ".." component name no file that goes with the model. Those
// with ".." are still followed by a reader; a move must see them
// ("climbing" references, kept as written with "." components dropped).
// A path the exporter's machine gave that cannot be this machine's (a drive
// letter with or without a folder, a network share, an absolute path or
// file: URI that leads to no file here) names the file of its name beside
// the model. So does an absolute path or a ".." path that leads out of the
// folder the model's files are read below (see namedFilesOnDisk): such a
// file is never opened. Whether a path leads out is decided by what lies in
// that folder alone: a link outside it is never followed, so a path that
// meets one leads out, wherever the link would lead. An absolute path that
// leads to a file below that folder is read by where that file lies; where
// the model's folder is not known it names nothing.

// The most files one model names, climbing ones included, that a reader of
// references keeps. A model naming more cannot go anywhere whole: the
// readers below throw NamedFilesBoundError for it rather than answer a part.
inline constexpr int kMaxNamedFiles = 10'000;

// A model names more files than kMaxNamedFiles; the text says so in the
// words of the other reasons a named file cannot come with its model.
class NamedFilesBoundError : public HelperError {
public:
    explicit NamedFilesBoundError(const QString& reference);
    // A description whose markup passes the bounds of its read for
    // references: what it names is not known either.
    static NamedFilesBoundError markupPastBound();

private:
    struct Message {
        QString text;
    };
    explicit NamedFilesBoundError(const Message& message);
};

// A reference as a path relative to the model's folder ("/"-separated, "."
// components dropped), or nothing when it names no file there.
// `percentEncoded`: the reference is a URI (glTF), so %xx is decoded first.
std::optional<QString> confinedReference(const QString& reference, bool percentEncoded);

// The confined buffer, image and shader source files a glTF description
// names, in either of its forms; the climbing ones are added to `climbing`
// when it is given.
QStringList gltfNamedFiles(const QByteArray& json, QStringList* climbing = nullptr);
// The confined material libraries of an OBJ's "mtllib" lines (and the
// climbing ones, as above).
QStringList objMaterialLibraries(const QByteArray& obj, QStringList* climbing = nullptr);
// The confined texture files of a material library's "map_..." and similar
// lines (and the climbing ones, as above), relative to the library's folder.
// With `elsewhere`, the absolute paths that lead to a file of this machine
// are added to it, as written: such a file never came with the model.
QStringList materialTextureFiles(const QByteArray& mtl, QStringList* climbing = nullptr, QStringList* elsewhere = nullptr);

// The confined image files a COLLADA document names (an <image>'s
// <init_from>, or its <ref> in the newer form), read as URIs (and the
// climbing ones, as above). A document with declarations of its own names
// nothing: it reaches no reader.
QStringList colladaImageFiles(const QByteArray& dae, QStringList* climbing = nullptr);

// The material library an OBJ's reader opens when the one it names cannot
// be read: the one named after the model ("car.obj": "car.mtl"); empty for
// a name too short to have one.
QString objFallbackMaterialLibrary(const QString& modelFileName);

// Every file a model of this stored type ("GLTF", "GLB", "OBJ", "DAE") names,
// directly or through its material libraries, relative to the model's
// folder, each once. `read` gives the bytes of a file by such a relative
// path (empty when there is none); the model itself is read under the name
// "" (as modelReferenceText gives it). Climbing references are added to
// `climbing` when it is given. A texture a material library names is named
// both beside the model and beside the library (viewers look in either
// place), so a library reached through ".." names the textures beside it as
// climbing references. With the model's `modelFileName`, an OBJ whose
// material library cannot be read names the library the model reader reads
// instead: the one named after the model. Throws NamedFilesBoundError for a
// model naming more than kMaxNamedFiles files.
// With `elsewhere`, the absolute paths that lead to a file of this machine
// are added to it, as written (the model's folder is not known here).
QStringList namedFilesOfModel(const QString& fileType, const std::function<QByteArray(const QString&)>& read,
                              QStringList* climbing = nullptr, const QString& modelFileName = {},
                              QStringList* elsewhere = nullptr);

// The stored types ("GLTF", "GLB", "OBJ", "DAE") of files that can name files
// of their own: those whose reader opens files beside them (an OBJ's material
// libraries, a glTF's or a GLB's buffers) or that name the textures that go
// with them. The other formats the library takes hold all they show.
const QStringList& fileTypesNamingFiles();
// Whether files of this stored type can name files of their own.
bool canNameFiles(const QString& fileType);

// What of a model file on disk says which files it names, as
// namedFilesOfModel reads the model: a glTF description (a GLB's JSON part)
// or a COLLADA document whole up to a bound, a larger one read a block at a
// time into a small description of its references alone (no more than one
// past kMaxNamedFiles of them); of an OBJ only its "mtllib" lines. A large
// mesh or inline data is never held. Throws NamedFilesBoundError for a large
// COLLADA document whose markup passes the bounds of that read.
QByteArray modelReferenceText(const QString& path, const QString& fileType);

// A COLLADA document read from `device` a block at a time (of `blockBytes`)
// into a small description of its references alone, as modelReferenceText
// reads a large one: what the whole read of it finds, never more than one
// past kMaxNamedFiles of them; empty for a document that names nothing.
// Throws NamedFilesBoundError where its markup passes the bounds of that read.
QByteArray colladaReferenceText(QIODevice& device, qint64 blockBytes = kColladaScanBlockBytes);

// What the model file at `path` names by itself, its material libraries
// unread (they are elsewhere still, as in an archive being read):
// namedFilesOfModel over modelReferenceText. Throws as namedFilesOfModel does.
QStringList namedFilesOfModelFile(const QString& path, const QString& fileType, QStringList* climbing = nullptr,
                                  QStringList* elsewhere = nullptr);

// A name a model gives that leads out of the folder it is read below, so
// that it is read as the exporter's: the file of its name beside the model.
struct NameLeadingOut {
    // Where it leads: an absolute path, or a path from the model's folder
    // that climbs ("/"-separated, with "..").
    QString path;
    // The file it names instead, relative to the model's folder.
    QString beside;
    // No other name of the model names that file.
    bool besideAlone = true;
};

// namedFilesOfModel for a model on disk: the named files that are regular
// files in the model's folder or below it (links are not followed out). The
// model's folder is that of the file it leads to (a model that is a link in
// `readRoot` is read as that file), and `readRoot` is one folder by either
// of its spellings, as the application lists it and by its real path
// (leadsWithin), so a name spelled through either leads to the same file.
// Each file is read once, however many spellings name it. A named file is
// read (for the files it names in turn) only where it leads below
// `readRoot`, after links and ".." are resolved: the library a model lies
// in, the folder being imported, or the model's own folder (modelReadRoot),
// so that nothing outside it is opened. An absolute path, or a ".." path,
// that leads out of `readRoot`, and an absolute path that leads to no file,
// name the file of their name beside the model, the exporter's machine's
// names, as does a path that meets a link outside `readRoot` before it
// comes into it; a file reached through a link of `readRoot` that leads
// out of it is still named, as below.
// An absolute path that leads to a file below `readRoot` names that file,
// kept by its canonical path (it stays where the path says) unless the
// model also names it otherwise.
// When `kept` is given, the references that lead to a regular file now but
// to none of those (through "..", or a link) are added to it, as written,
// and the files named only by their path here, by that path: such a file
// cannot go with the model, and a reader still follows it.
// With `reads`, what was read is kept for the next model of a batch. When
// `missing` is given, the references that lead to no file now are added to
// it, as written: a file may come there later, and the model then names it.
// When `unread` is given, the files a reader would read for what they name
// (material libraries) that lie outside `readRoot` are added to it, by
// their canonical paths: what those name is not known.
// When `leadingOut` is given, the names read as the exporter's because they
// lead out of `readRoot` are added to it, each once.
// Throws NamedFilesBoundError as namedFilesOfModel does.
QStringList namedFilesOnDisk(const QString& modelPath, const QString& fileType, const QString& readRoot,
                             QStringList* kept = nullptr, NamedFileReads* reads = nullptr, QStringList* missing = nullptr,
                             QStringList* unread = nullptr, QList<NameLeadingOut>* leadingOut = nullptr);

// For a rename of `folder` (a path by the real spelling of `readRoot`): a file
// there that the model at `modelPath` could read, judged by what its text
// names, read to its end by the rule namedFilesOnDisk reads it by, past
// kMaxNamedFiles too, and none of it kept. A file there is one a name meets
// on its way below the folder (a link included) or reaches through a link.
// Gives the first such path; an empty path where the model may name any
// file (a material library of the root past those read, whose textures are
// not read, or a text that cannot be read whole); none where nothing it
// names lies there. A material library outside `readRoot` is never opened:
// what it names counts for nothing.
std::optional<QString> namedFileBelow(const QString& modelPath, const QString& fileType, const QString& readRoot,
                                      const QString& folder);

// Where a name that led out of one folder (`name`) leads for a model in
// `modelFolder` read below `readRoot`, by the rule namedFilesOnDisk reads
// it by: the path of the file it names there when that lies below
// `readRoot`; empty where it is the exporter's name there too (the file of
// its name beside the model). The folder need not be there yet.
QString whereNameLeadsBelow(const QString& modelFolder, const NameLeadingOut& name, const QString& readRoot);

// What a reader of the model at `modelPath` may open besides the model: the
// files namedFilesOnDisk finds for it and those it keeps, that lie below
// `readRoot` once links and ".." are resolved, each once by its canonical
// path. Nothing else the model's record names, so a reader that opens only
// these reads what its record says. Throws NamedFilesBoundError as
// namedFilesOnDisk does.
QStringList readableNamedFiles(const QString& modelPath, const QString& fileType, const QString& readRoot);

// Where a reference the model at `modelPath` gives leads on this machine, as
// namedFilesOnDisk reads it below `readRoot` (either spelling of it): from
// the folder of the file the model leads to, a relative path; a path of the
// exporter's machine, or one that leads out of `readRoot`, to the file of its
// name beside the model; an absolute path that leads to a file below
// `readRoot` to that file. Empty for a reference that names no file. Whether
// the file may be read is for the caller to decide (readableNamedFiles).
QString namedFilePathHere(const QString& modelPath, const QString& reference, bool percentEncoded, const QString& readRoot);

// Of `files` (relative to the folder of the model at `modelPath`, as
// namedFilesOnDisk gives them), those readableNamedFiles keeps: below
// `readRoot` once links and ".." are resolved, each once by its canonical
// path. For a caller that has read the model's named files already.
QStringList readableFilesBelow(const QString& modelPath, const QStringList& files, const QString& readRoot);

} // namespace brimwell::helper
