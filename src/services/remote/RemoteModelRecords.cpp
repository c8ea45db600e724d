/*
 * Turns the JSON bodies a library server answers with into plain records. The model list is parsed
 * as an array and each element read through a JsonObjectReader that carries its index; the detail,
 * the configuration and the error text start from a JSON object instead. The list and the detail
 * share one row reader and one folder check, but differ in what a refused folder does: the list
 * sets that row aside, the detail throws. Malformed input leaves as JsonDecodeError, except in the
 * error text decoder, which turns it into no text.
 */
#include "services/remote/RemoteModelRecords.h"

#include "platform/JsonDecode.h"
#include "platform/OutsideNames.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace brimwell {

namespace {

// fromJson reports a failure through `error` and does not throw, so it is turned into
// JsonDecodeError here, the one type callers of the decoders have to handle. The result may be an
// array or an object: the caller checks which.
QJsonDocument parseDocument(const QByteArray& json)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonDecodeError(QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    }
    return document;
}

// Reads the same keys for a list row and for the "model" member of a detail, so both are held to
// one standard. The first required key that fails throws out of here, so a summary that is
// returned has been read to its end.
RemoteModelSummary readSummary(const JsonObjectReader& row)
{
    RemoteModelSummary summary;
    summary.id = row.requiredString(QStringLiteral("id"));
    summary.title = row.requiredString(QStringLiteral("title"));
    summary.author = row.requiredString(QStringLiteral("author"));
    summary.folder = row.requiredString(QStringLiteral("folder"));
    summary.fileName = row.requiredString(QStringLiteral("fileName"));
    summary.relativePath = row.requiredString(QStringLiteral("relativePath"));
    summary.fileType = row.requiredString(QStringLiteral("fileType"));
    summary.fileSizeBytes = row.requiredInt(QStringLiteral("fileSizeBytes"));
    summary.fileSizeDisplay = row.requiredString(QStringLiteral("fileSizeDisplay"));
    summary.source = row.requiredString(QStringLiteral("source"));
    // The one key of a row that may be missing; the other fourteen are required.
    summary.projectType = row.optionalString(QStringLiteral("projectType"));
    summary.isPackage = row.requiredBool(QStringLiteral("isPackage"));
    summary.hasThumbnail = row.requiredBool(QStringLiteral("hasThumbnail"));
    summary.printedStatus = row.requiredInt(QStringLiteral("printedStatus"));
    summary.isDuplicate = row.requiredBool(QStringLiteral("isDuplicate"));
    return summary;
}

// Why a row's folder cannot be taken, "<context>.folder: <reason>", or
// nothing. Every level becomes a folder entry holding its whole path, so a
// folder past the bounds of a path from outside would cost the square of its
// length.
std::optional<QString> summaryFolderRefusal(const RemoteModelSummary& summary, const QString& context)
{
    const std::optional<QString> refusal = outsideFolderPathRefusal(summary.folder);
    if (!refusal) {
        return std::nullopt;
    }
    // Both values go into one arg() call, which fills the places in a single pass: a "%1" or "%2"
    // inside the reason stays as it is.
    return QStringLiteral("%1.folder: %2").arg(context, *refusal);
}

// The members are filled by position, so the order here must follow the declaration of
// RemoteModelImageSummary. Only the id is required.
RemoteModelImageSummary readImage(const JsonObjectReader& image)
{
    return RemoteModelImageSummary{
        image.requiredString(QStringLiteral("id")),
        image.optionalInt(QStringLiteral("sortOrder")),
        image.optionalString(QStringLiteral("caption")),
    };
}

} // namespace

// Failures have two weights: a body that is no array, an element that is no object or a row with a
// bad key throws and loses the whole list, while a folder past its bounds costs only its own row.
// An empty array is valid and gives an empty list.
RemoteModelList decodeRemoteModelSummaries(const QByteArray& json)
{
    const QJsonDocument document = parseDocument(json);
    if (!document.isArray()) {
        throw JsonDecodeError(QStringLiteral("expected a JSON array of models"));
    }
    const QJsonArray rows = document.array();
    RemoteModelList list;
    list.rows.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonValue row = rows.at(i);
        if (!row.isObject()) {
            throw JsonDecodeError(QStringLiteral("[%1]: expected an object").arg(i));
        }
        // The index is the place in the server's array, not in list.rows. When the second of three
        // rows is refused, rows holds the elements 0 and 2, and refusedRows holds one text that
        // begins with "[1].folder: ".
        const QString context = QStringLiteral("[%1]").arg(i);
        RemoteModelSummary summary = readSummary(JsonObjectReader(row.toObject(), context));
        if (std::optional<QString> refusal = summaryFolderRefusal(summary, context)) {
            list.refusedRows.push_back(std::move(*refusal));
        } else {
            list.rows.push_back(std::move(summary));
        }
    }
    return list;
}

RemoteModelDetail decodeRemoteModelDetail(const QByteArray& json)
{
    const JsonObjectReader reader(parseJsonObject(json));
    RemoteModelDetail detail;
    const QString modelContext = QStringLiteral("model");
    // The one word serves as the key to read and as the context of errors, which is why a refused
    // folder reads "model.folder: <reason>".
    detail.model = readSummary(JsonObjectReader(reader.requiredObject(modelContext), modelContext));
    // A detail has no other rows to save, so the refusal ends the decoding before the remaining
    // keys are read.
    if (const std::optional<QString> refusal = summaryFolderRefusal(detail.model, modelContext)) {
        throw JsonDecodeError(*refusal);
    }
    detail.authorUrl = reader.optionalString(QStringLiteral("authorUrl"));
    detail.sourceUrl = reader.optionalString(QStringLiteral("sourceUrl"));
    detail.summary = reader.optionalString(QStringLiteral("summary"));
    detail.description = reader.optionalString(QStringLiteral("description"));
    detail.tags = reader.optionalString(QStringLiteral("tags"));
    // Read from the top level of the detail and kept apart from detail.model.projectType, which
    // comes from the row: either may be set without the other.
    detail.projectType = reader.optionalString(QStringLiteral("projectType"));
    detail.printSettingsJson = reader.optionalString(QStringLiteral("printSettingsJson"));
    detail.packageInfo = reader.optionalString(QStringLiteral("packageInfo"));
    detail.images = reader.optionalObjectList(QStringLiteral("images"), readImage);
    return detail;
}

RemoteConfigPayload decodeRemoteConfigPayload(const QByteArray& json)
{
    const JsonObjectReader reader(parseJsonObject(json));
    // Both members have the same type and are filled by position, so swapping these two lines
    // would still compile and exchange the paths.
    return RemoteConfigPayload{
        reader.optionalString(QStringLiteral("resolvedLibraryPath")),
        reader.optionalString(QStringLiteral("databasePath")),
    };
}

// Runs while another failure is being reported, so a JsonDecodeError must not leave it:
// validateRemoteResponse takes an empty result as the sign to word the message from the HTTP
// status.
std::optional<QString> decodeRemoteErrorText(const QByteArray& body)
{
    try {
        const std::optional<QString> text = JsonObjectReader(parseJsonObject(body)).optionalString(QStringLiteral("error"));
        if (text && !text->isEmpty()) {
            return text;
        }
    } catch (const JsonDecodeError&) {
        // A body that is not the error record says nothing of its own.
    }
    return std::nullopt;
}

size_t qHash(const RemoteModelImageSummary& image, size_t seed) noexcept
{
    // Each optional goes in as a value and a flag, so a missing sortOrder and a sortOrder of -1
    // feed different input to the hash, as do a missing and an empty caption. Images that compare
    // equal still hash equal.
    return qHashMulti(seed, image.id, image.sortOrder.value_or(-1), image.sortOrder.has_value(),
                      image.caption.value_or(QString()), image.caption.has_value());
}

} // namespace brimwell
