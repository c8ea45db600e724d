/*
 * Decides whether one archive entry is a model to import, testing its kind, then its path, then
 * its names. An empty result has two meanings, told apart only by whether a text was added to the
 * failures: the entry was refused, or it was passed over silently.
 */
#include "import/ArchiveModelEntry.h"

#include "import/ImportFiles.h"
#include "safety/LibraryPaths.h"

#include <algorithm>

namespace brimwell::helper {

namespace {

// Links could point anywhere once unpacked, and devices or pipes are no files:
// such entries are never written or indexed.
QString unusableEntryText(const ArchiveEntryHeader& header)
{
    if (header.kind == ArchiveEntryHeader::Kind::symbolicLink || header.kind == ArchiveEntryHeader::Kind::hardLink) {
        return QStringLiteral("skipped the link \"") + header.path + QStringLiteral("\" (links inside archives are not imported)");
    }
    return QStringLiteral("skipped \"") + header.path + QStringLiteral("\", which is not a regular file");
}

} // namespace

std::optional<QStringList> modelEntryComponents(const ArchiveEntryHeader& header, const QString& archiveName, QStringList& failures)
{
    using Kind = ArchiveEntryHeader::Kind;
    // Tested before the other kinds, or each folder of an archive would be reported as a failure.
    if (header.kind == Kind::directory) {
        return std::nullopt;
    }
    if (header.kind != Kind::file) {
        failures.append(archiveName + QStringLiteral(": ") + unusableEntryText(header));
        return std::nullopt;
    }
    QStringList components;
    try {
        components = archiveEntryComponents(header.path);
    } catch (const LibraryPathError& error) {
        // A refused path costs only this entry, and is reported even when the file is no model,
        // since names are looked at later.
        failures.append(archiveName + QStringLiteral(": ") + error.message());
        return std::nullopt;
    }
    // Emptiness comes first because last() needs an element.
    if (components.isEmpty() || std::any_of(components.begin(), components.end(), isJunkPathComponent)
        || !isModelFileName(components.last())) {
        return std::nullopt;
    }
    return components;
}

} // namespace brimwell::helper
