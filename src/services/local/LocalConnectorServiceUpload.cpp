// Turning an upload request into the record the controller imports: the
// multipart form (file, metadata and description parts) or the raw form (the
// body is the file, the page metadata comes in x-brimwell-* headers).

#include "LocalConnectorHTTPRequest.h"
#include "LocalConnectorMultipartPart.h"
#include "LocalConnectorService.h"

namespace brimwell {

namespace {

const LocalConnectorMultipartPart* firstPartNamed(const QList<LocalConnectorMultipartPart>& parts, const QString& name)
{
    for (const LocalConnectorMultipartPart& part : parts) {
        if (part.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &part;
        }
    }
    return nullptr;
}

// The refusal of texts past their budget, naming the parts that carried them.
QString uploadTextsTooLargeText(qsizetype metadataBytes, qsizetype descriptionBytes, qsizetype limit)
{
    constexpr qsizetype mebibyte = 1024 * 1024;
    const QString size = limit % mebibyte == 0 ? QStringLiteral("%1 MiB").arg(limit / mebibyte)
                                               : QStringLiteral("%1 bytes").arg(limit);
    if (metadataBytes > 0 && descriptionBytes > 0) {
        return QStringLiteral("Upload metadata and description are larger than %1 together.").arg(size);
    }
    return QStringLiteral("Upload %1 is larger than %2.")
        .arg(descriptionBytes > 0 ? QStringLiteral("description") : QStringLiteral("metadata"), size);
}

std::optional<LocalConnectorUploadRequest> multipartUpload(const LocalConnectorHTTPRequest& request, const QString& contentType,
    const LocalConnectorOptions& limits)
{
    const std::optional<QString> boundary = multipartBoundary(contentType);
    if (!boundary) {
        return std::nullopt;
    }
    const QByteArrayView body = request.body.view();
    const std::optional<QList<LocalConnectorMultipartPart>> parts
        = multipartParts(body, *boundary, request.body.knownDelimiterPositions(QByteArray("--" + boundary->toUtf8())),
            limits.maximumMultipartParts);
    if (!parts) {
        return std::nullopt;
    }
    const LocalConnectorMultipartPart* file = firstPartNamed(*parts, QStringLiteral("file"));
    if (!file) {
        return std::nullopt;
    }
    const LocalConnectorMultipartPart* metadataPart = firstPartNamed(*parts, QStringLiteral("metadata"));
    const LocalConnectorMultipartPart* descriptionPart = firstPartNamed(*parts, QStringLiteral("description"));
    // Every text of an upload ends up in the library database and is read at
    // each start, and decoding JSON takes many times its size in memory: the
    // metadata and the description share one budget.
    const qsizetype metadataBytes = metadataPart ? metadataPart->data.size() : 0;
    const qsizetype descriptionBytes = descriptionPart ? descriptionPart->data.size() : 0;
    if (metadataBytes + descriptionBytes > limits.maximumMetadataBytes) {
        throw LocalConnectorUploadTooLarge(uploadTextsTooLargeText(metadataBytes, descriptionBytes, limits.maximumMetadataBytes));
    }
    LocalConnectorImportMetadata metadata = LocalConnectorImportMetadata::decode(
        metadataPart ? std::optional<QByteArray>(metadataPart->data.toByteArray()) : std::nullopt);
    if (descriptionPart && !descriptionPart->data.isEmpty() && descriptionPart->data.isValidUtf8()) {
        metadata.description = QString::fromUtf8(descriptionPart->data);
    }

    LocalConnectorUploadRequest upload;
    // The file part stays where it is in the body: a range, not a copy.
    upload.fileData = request.body.mid(file->data.data() - body.data(), file->data.size());
    upload.fileName = file->fileName.isEmpty() ? metadata.fileName : file->fileName;
    upload.folder = metadata.folder;
    upload.metadata = std::move(metadata);
    return upload;
}

LocalConnectorUploadRequest rawUpload(const LocalConnectorHTTPRequest& request)
{
    LocalConnectorUploadRequest upload;
    upload.fileData = request.body;
    upload.metadata = LocalConnectorImportMetadata::fromHeaders(request.headers);
    upload.fileName = upload.metadata.fileName;
    upload.folder = upload.metadata.folder;
    return upload;
}

} // namespace

std::optional<LocalConnectorUploadRequest> LocalConnectorService::makeUploadRequest(const LocalConnectorHTTPRequest& request,
    const LocalConnectorOptions& limits)
{
    const QString contentType = request.headers.value(QStringLiteral("content-type"));
    std::optional<LocalConnectorUploadRequest> upload = contentType.toLower().startsWith(QStringLiteral("multipart/form-data"))
        ? multipartUpload(request, contentType, limits)
        : rawUpload(request);
    if (upload) {
        if (const std::optional<QString> refusal = oversizedUploadMetadataText(upload->metadata)) {
            throw LocalConnectorUploadTooLarge(*refusal);
        }
    }
    return upload;
}

} // namespace brimwell
