#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace brimwell::helper {

class ArchiveReader;

// A model taken out of an archive whose named files (a glTF's buffers and
// images, an OBJ's material libraries and their textures) are to follow it.
struct NamedEntryRequest {
    QString entryFolder;  // the model's folder in the archive: "/"-joined components, "" at the top
    QStringList pending;  // confined references still to find, relative to entryFolder
    QStringList found;
};

// Walks the archive's files and hands each one that a request names to
// `write` with the index of the first request that names it and its
// reference there (every request that names it lists it as found); `write`
// reads the entry's data from `reader` and gives the path it wrote, or an
// empty text. A material library written so adds the textures it names to
// each request that names it, which a further walk finds when they came
// before it (at most three walks). An entry matches a reference only
// through the pieces of its path, so no path that leaves its folder
// matches; a reference is confined but may hold a name that is no file name
// here, which `write` must check. Throws what the archive reader throws.
void extractNamedEntries(const QString& archivePath, QList<NamedEntryRequest>& requests,
                         const std::function<QString(qsizetype request, const QString& reference, ArchiveReader& reader)>& write);

} // namespace brimwell::helper
