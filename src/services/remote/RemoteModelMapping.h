#pragma once

#include "services/library/LibraryRecords.h"
#include "services/remote/RemoteModelRecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace brimwell {

// The one mapping of a server row (with its detail, thumbnail and images when
// known) to a library model. Pure: list rows and details map the same way.
ModelItem makeRemoteModelItem(const RemoteModelSummary& row, const QString& thumbnailBase64,
                              const std::optional<RemoteModelDetail>& detail, const QList<ModelImageItem>& images);

// The file URL of a remote model before it is downloaded: names no local file.
QUrl remoteModelPlaceholderFileURL();

// "a\\ b /./../c" -> ["a", "b", "c"]: "\" counts as "/", names are trimmed,
// empty names, "." and ".." are dropped.
QStringList remoteFolderComponents(const QString& folder);

// The source name when it is not blank; else the host of the source link
// without "www."; else "Remote".
QString remoteSourceLabel(const QString& sourceUrl, const QString& sourceName);

// Tags split at ",", ";" and line feeds, trimmed, empty ones dropped.
QStringList remoteTags(const std::optional<QString>& tags);

// The rich description as plain text: tags and &nbsp; become spaces, &amp;
// becomes "&", the ends are trimmed; inner runs of spaces are kept.
QString remotePlainDescription(const QString& richDescription);

// The folder list of a remote library, built from the models' folders: All
// Models, Recent, the Unsorted entries, then every folder and its parents with
// the models in and below it, by path.
QList<LibraryFolder> buildRemoteFolderTree(const QList<ModelItem>& models);

// One folder entry: "folder:<path>", the last name, depth = names - 1, kind
// unsorted for "Unsorted" in any case.
LibraryFolder makeRemoteFolder(const QString& path, qint64 count);

} // namespace brimwell
