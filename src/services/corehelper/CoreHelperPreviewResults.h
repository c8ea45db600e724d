/*
 * Declares value types for answers about archives, related files and previews. The nested types,
 * some declared here and some in the included headers, have a decode of their own that the outer
 * records call. Lists held directly can be looped over at once, whereas members in std::optional
 * must be tested first.
 */
#pragma once

// The answers of the Core helper's archive, related-file and preview commands,
// decoded by the same strict rules as the library-command records.

#include "platform/JsonDecode.h"
#include "services/corehelper/ArchiveEntryItem.h"
#include "services/corehelper/RelatedFileItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace brimwell {

struct CoreHelperArchiveInspectResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> path;
    // Never missing in a decoded record, because decode requires the list; it can still be empty.
    QList<ArchiveEntryItem> entries;
    // Empty both when the helper sent no such list and when it sent an empty one.
    QList<UnlistedArchiveFiles> unlistedFiles;
    std::optional<QString> error;

    static CoreHelperArchiveInspectResult decode(const JsonObjectReader& reader);
};

struct CoreHelperArchiveExtractResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> path;
    // Test this apart from ok: decode does not tie the two together, and a successful answer
    // without an entry is accepted.
    std::optional<ArchiveEntryItem> entry;
    std::optional<QString> extractedPath;
    std::optional<QString> error;

    static CoreHelperArchiveExtractResult decode(const JsonObjectReader& reader);
};

struct CoreHelperRelatedFilesResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> modelId;
    QList<RelatedFileItem> files;
    std::optional<QString> error;

    static CoreHelperRelatedFilesResult decode(const JsonObjectReader& reader);
};

struct CoreHelperRelatedFileMaterializeResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> modelId;
    std::optional<QString> relatedId;
    // Not bound to ok by decode, so check that it holds a value before opening the file.
    std::optional<QString> materializedPath;
    std::optional<QString> error;

    static CoreHelperRelatedFileMaterializeResult decode(const JsonObjectReader& reader);
};

struct CoreHelperPreviewDimensions {
    double x = 0;
    double y = 0;
    double z = 0;

    // Compares the doubles exactly, with no tolerance: 0.1 + 0.2 is not equal to 0.3 here.
    bool operator==(const CoreHelperPreviewDimensions&) const = default;
    static CoreHelperPreviewDimensions decode(const JsonObjectReader& reader);
};

// One build plate; identified by its number.
struct CoreHelperPreviewPlate {
    qint64 number = 0;
    QString name;
    // Instances on this plate alone; the scene result has an instanceCount of its own, and nothing
    // here checks one against the other.
    qint64 instanceCount = 0;

    // Compares the name and the instance count too, so two plates with the same number can still
    // be unequal.
    bool operator==(const CoreHelperPreviewPlate&) const = default;
    static CoreHelperPreviewPlate decode(const JsonObjectReader& reader);
};

struct CoreHelperPreviewSceneResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> path;
    std::optional<QString> scenePath;
    std::optional<QString> sourceFormat;
    std::optional<qint64> meshCount;
    std::optional<qint64> instanceCount;
    std::optional<qint64> triangleCount;
    std::optional<CoreHelperPreviewDimensions> dimensions;
    // No value and an empty list are different answers, so test for presence before reading the
    // size.
    std::optional<QList<CoreHelperPreviewPlate>> plates;
    std::optional<QString> error;

    static CoreHelperPreviewSceneResult decode(const JsonObjectReader& reader);
};

struct CoreHelperPreviewHtmlResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> path;
    std::optional<QString> htmlPath;
    std::optional<QString> error;

    static CoreHelperPreviewHtmlResult decode(const JsonObjectReader& reader);
};

} // namespace brimwell
