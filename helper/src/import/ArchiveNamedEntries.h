#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brimwell::helper {

class ArchiveReader;

// A file a model names, as the archive gave it.
struct FoundNamedEntry {
    QString reference; // as the model writes it, relative to its folder
    QString written;   // what `write` gave for the entry; empty when it could not be written
};

// A model taken out of an archive whose named files (a glTF's buffers and
// images, an OBJ's material libraries and their textures) are to follow it.
struct NamedEntryRequest {
    QString entryFolder;  // the model's folder in the archive: "/"-joined components, "" at the top
    QStringList pending;  // confined references still to find, relative to entryFolder
    QList<FoundNamedEntry> found;
    // Named, but the archive holds two entries of that name with different
    // contents: which one the model means cannot be told.
    QStringList conflicting;
    // References through ".." (relative to entryFolder), as the model writes
    // them. Those that lead to a file the archive holds are listed again in
    // `outside`: the model reads a file that does not go with its folder.
    QStringList climbing;
    QStringList outside;
    // The archive's folders are kept where the model goes and its reader
    // follows "..": a climbing reference that leads to a file the archive
    // holds is written like the others (by the first request that names it,
    // with that reference) and found, not listed in `outside`.
    bool climbingWritten = false;
    // The model is taken out of the archive among the library's files: a
    // reference through ".." that leads above the archive's top, or to a
    // path the archive holds no file at (each ".." taken first), finds
    // nothing in the archive, and is listed in `absent`; a texture a
    // material library names by an absolute path that leads to a file of
    // this machine, a file that never was the archive's, is listed in
    // `outside`. Laid out on its own, where nothing lies above, such a
    // reference names nothing.
    bool takenOut = false;
    // References through ".." of a model taken out that find no file of
    // the archive; with `pending`, the names that find nothing where the
    // model comes from.
    QStringList absent;
};

// Whether the reader of a model of `fileType` follows ".." to the files it
// names (an OBJ's reader to its material libraries and textures); a glTF's
// reads no buffer above the model's folder.
bool followsClimbingReferences(const QString& fileType);

// Whether a reference, as a model writes it, goes through "..".
bool isClimbingReference(const QString& reference);

// Walks the archive's files and hands each one that a request names to
// `write` with the index of the first request that names it and its
// reference there; `write` reads the entry's data from `reader` and gives the
// path it wrote, or an empty text. Every request that names the entry lists
// it as found with that path. A material library written so adds the
// textures it names to each request that names it, which a further walk
// finds when they came before it (at most three walks).
//
// Names are compared in one normal form (NFC), as archivers store them
// composed or decomposed and the reader may hand them back either way; each
// request keeps its references as its model writes them. An entry named
// twice is compared with the copy written: a different one moves the name to
// `conflicting` of every request that names it. An entry matches a
// reference only through the pieces of its path, so no path that leaves its
// folder matches; a reference is confined (or climbs, for a request whose
// climbing references are written) but may hold a name that is no file name
// here, which `write` must check. The climbing references are matched by the
// path they lead to within the archive; they are written only for a request
// that says so, and one that leads above the archive's top is never looked
// for: it is listed in `outside` for a request whose model is taken out.
// Throws what the archive reader throws.
void extractNamedEntries(const QString& archivePath, QList<NamedEntryRequest>& requests,
                         const std::function<QString(qsizetype request, const QString& reference, ArchiveReader& reader)>& write);

// Why the model of a walked request cannot be taken from the archive whole
// (a file it names is there twice with different contents, or lies outside
// its folder), or nothing. A name that finds nothing in the archive is no
// reason here: where the model goes, it may find nothing either
// (refuseNamesFindingAnotherFile).
std::optional<QString> namedEntryRefusal(const NamedEntryRequest& request);

// The models of an archive that cannot be read from it whole, each by its
// entry path from the archive's top, with the reason: for models that stay
// packed in their archive, where the archive's folders are kept. A model is
// refused for namedEntryRefusal's reasons; when another model entry has the
// same name (in matching form) with different contents, as the model would
// be read by its name and which one is meant cannot be told; and when it, or
// a file it names, could not be read to be checked. `stage` writes the
// reader's current entry to a scratch file and gives its path, or an empty
// text with the reason in `failure`; the scratch files are gone on return.
// Throws what the archive reader throws.
QHash<QString, QString> archiveModelRefusals(const QString& archivePath,
                                             const std::function<QString(ArchiveReader& reader, QString& failure)>& stage);

// Whether the reader's current entry holds what the file `path` holds; reads
// no more of the entry than the file's size and a chunk.
bool entryHoldsFile(ArchiveReader& reader, const QString& path);

// The form in which archive names and the references to them are compared.
QString archiveMatchingName(const QString& path);

} // namespace brimwell::helper
