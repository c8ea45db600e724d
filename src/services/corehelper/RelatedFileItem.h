#pragma once

#include "platform/JsonDecode.h"

#include <QString>

#include <optional>

namespace brimwell {

// One file that belongs with a model: beside it on disk or inside its archive.
struct RelatedFileItem {
    QString id;
    QString modelId;
    QString displayName;
    QString relativePath;
    QString fileType;
    QString kind;
    std::optional<qint64> fileSizeBytes;
    QString containerPath;
    std::optional<QString> archiveEntryPath;
    bool isArchiveEntry = false;

    bool operator==(const RelatedFileItem&) const = default;

    // `kind` compared without regard to case; anything else is an other file.
    bool isImage() const;
    bool isDocument() const;

    static RelatedFileItem decode(const JsonObjectReader& reader);
};

size_t qHash(const RelatedFileItem& item, size_t seed = 0) noexcept;

} // namespace brimwell
