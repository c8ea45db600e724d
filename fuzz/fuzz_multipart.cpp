// The multipart decoder and the upload metadata over arbitrary bytes. The
// first line is the content type's boundary parameter, the rest the body.

#include "services/local/LocalConnectorImportMetadata.h"
#include "services/local/LocalConnectorMultipartPart.h"

#include <cstdlib>

using namespace brimwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArrayView parameter = newline < 0 ? input : input.first(newline);
    const QByteArrayView body = newline < 0 ? QByteArrayView() : input.sliced(newline + 1);

    const std::optional<QString> boundary
        = multipartBoundary(QStringLiteral("multipart/form-data; ") + QString::fromUtf8(parameter));
    if (!boundary) {
        return 0;
    }
    const auto parts = multipartParts(body, *boundary);
    if (!parts) {
        return 0;
    }
    for (const LocalConnectorMultipartPart& part : *parts) {
        // Every part's data lies inside the body it came from.
        if (part.name.isEmpty() || part.data.data() < body.data()
            || part.data.data() + part.data.size() > body.data() + body.size()) {
            std::abort();
        }
        const LocalConnectorImportMetadata metadata = LocalConnectorImportMetadata::decode(part.data.toByteArray());
        for (const QString& url : metadata.imageUrls) {
            if (!url.trimmed().toLower().startsWith(QStringLiteral("http"))) {
                std::abort();
            }
        }
    }
    (void)LocalConnectorImportMetadata::fromHeaders({{QStringLiteral("x-brimwell-tags"), QString::fromUtf8(body)},
        {QStringLiteral("x-brimwell-title"), QString::fromUtf8(parameter)}});
    return 0;
}
