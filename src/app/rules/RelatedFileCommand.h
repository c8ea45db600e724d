#pragma once

// What both related-file commands of the Core helper need to know about a
// model: the library that indexes it, its id in that library's database and,
// for a watched folder, the settings folder that holds its index.

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

struct RelatedFileCommandContext {
    QString libraryRoot;
    QString modelId;
    std::optional<QString> externalSettingsFolder;

    bool operator==(const RelatedFileCommandContext&) const = default;
};

// "library related-file-materialize" for one related file; "--default-app"
// when the file is to be opened with its default application.
QStringList relatedFileMaterializeArguments(const RelatedFileCommandContext& context, const QString& relatedId,
                                            bool defaultApplication);

} // namespace brimwell
