#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// One row of the server's model list, and the "model" member of a detail.
struct RemoteModelSummary {
    QString id;
    QString title;
    QString author;
    QString folder;
    QString fileName;
    QString relativePath;
    QString fileType;
    qint64 fileSizeBytes = 0;
    QString fileSizeDisplay;
    QString source;
    std::optional<QString> projectType;
    bool isPackage = false;
    bool hasThumbnail = false;
    qint64 printedStatus = 0;
    bool isDuplicate = false;

    bool operator==(const RemoteModelSummary&) const = default;
};

// One extra image of a model as the detail lists it.
struct RemoteModelImageSummary {
    QString id;
    std::optional<qint64> sortOrder;
    std::optional<QString> caption;

    bool operator==(const RemoteModelImageSummary&) const = default;
};

// The detail record of one model.
struct RemoteModelDetail {
    RemoteModelSummary model;
    std::optional<QString> authorUrl;
    std::optional<QString> sourceUrl;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<QString> tags;
    std::optional<QString> projectType;
    std::optional<QString> printSettingsJson;
    std::optional<QString> packageInfo;
    std::optional<QList<RemoteModelImageSummary>> images;

    bool operator==(const RemoteModelDetail&) const = default;
};

// Where the server keeps its library; empty texts when it does not say.
struct RemoteServerStatus {
    QString libraryPath;
    QString databasePath;

    bool operator==(const RemoteServerStatus&) const = default;
};

// The configuration the server answers at /api/config; every key optional.
struct RemoteConfigPayload {
    std::optional<QString> resolvedLibraryPath;
    std::optional<QString> databasePath;
};

// The model list: the rows to show, and for each row left out because its
// folder passes the bounds of a folder path from outside why, as
// "[<index>].folder: <reason>" (outsideFolderPathRefusal).
struct RemoteModelList {
    QList<RemoteModelSummary> rows;
    QStringList refusedRows;
};

// Strict decoders (required keys present, not null and of their type; unknown
// keys ignored). They throw JsonDecodeError; a detail whose row's folder
// passes the bounds is refused so too, as "model.folder: <reason>".
RemoteModelList decodeRemoteModelSummaries(const QByteArray& json);
RemoteModelDetail decodeRemoteModelDetail(const QByteArray& json);
RemoteConfigPayload decodeRemoteConfigPayload(const QByteArray& json);

// The server's explanation of a failed request: the "error" text when the
// body is a JSON object that carries a non-empty one.
std::optional<QString> decodeRemoteErrorText(const QByteArray& body);

size_t qHash(const RemoteModelImageSummary& image, size_t seed = 0) noexcept;

} // namespace brimwell
