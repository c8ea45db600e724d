/*
 * Builds archive entries and the summary of unlisted files from the helper's JSON, and hashes
 * entries so they can serve as keys in Qt's hash containers.
 */
#include "ArchiveEntryItem.h"

#include <QHashFunctions>

namespace brimwell {

ArchiveEntryItem ArchiveEntryItem::decode(const JsonObjectReader& reader)
{
    ArchiveEntryItem item;
    item.id = reader.requiredString(QStringLiteral("id"));
    item.modelId = reader.requiredString(QStringLiteral("modelId"));
    item.entryPath = reader.requiredString(QStringLiteral("entryPath"));
    item.fileType = reader.requiredString(QStringLiteral("fileType"));
    item.fileSizeBytes = reader.optionalInt(QStringLiteral("fileSizeBytes"));
    item.canPreview = reader.requiredBool(QStringLiteral("canPreview"));
    item.canSendToSlicer = reader.requiredBool(QStringLiteral("canSendToSlicer"));
    return item;
}

UnlistedArchiveFiles UnlistedArchiveFiles::decode(const JsonObjectReader& reader)
{
    UnlistedArchiveFiles item;
    item.count = reader.requiredInt(QStringLiteral("count"));
    item.reason = reader.requiredString(QStringLiteral("reason"));
    return item;
}

// Covers the same fields as the defaulted operator==, so equal items get equal hashes; a field
// added to the struct belongs here too.
size_t qHash(const ArchiveEntryItem& item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.modelId);
    seed = combine(seed, item.entryPath);
    seed = combine(seed, item.fileType);
    // Hashed apart from the value because value_or(0) alone would make a missing size and a size
    // of 0 look the same.
    seed = combine(seed, item.fileSizeBytes.has_value());
    seed = combine(seed, item.fileSizeBytes.value_or(0));
    seed = combine(seed, item.canPreview);
    seed = combine(seed, item.canSendToSlicer);
    return seed;
}

} // namespace brimwell
