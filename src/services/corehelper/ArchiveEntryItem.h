#pragma once

#include "platform/JsonDecode.h"

#include <QString>

#include <optional>

namespace brimwell {

// One file inside an archive, as the Core helper reports it.
struct ArchiveEntryItem {
    QString id;
    QString modelId;
    QString entryPath;
    QString fileType;
    std::optional<qint64> fileSizeBytes;
    bool canPreview = false;
    bool canSendToSlicer = false;

    bool operator==(const ArchiveEntryItem&) const = default;

    static ArchiveEntryItem decode(const JsonObjectReader& reader);
};

size_t qHash(const ArchiveEntryItem& item, size_t seed = 0) noexcept;

// Files an archive listing leaves out because they cannot be listed safely,
// and why ("path leads outside the archive").
struct UnlistedArchiveFiles {
    qint64 count = 0;
    QString reason;

    bool operator==(const UnlistedArchiveFiles&) const = default;

    static UnlistedArchiveFiles decode(const JsonObjectReader& reader);
};

} // namespace brimwell
