// The multipart decoder and the upload metadata over arbitrary bytes. The
// first line is the content type's boundary parameter, the rest the body.

#include "services/local/LocalConnectorDelimiterScanner.h"
#include "services/local/LocalConnectorImportMetadata.h"
#include "services/local/LocalConnectorMultipartPart.h"

#include <algorithm>
#include <cstdlib>

using namespace brimwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArrayView parameter = newline < 0 ? input : input.first(newline);
    const QByteArrayView body = newline < 0 ? QByteArrayView() : input.sliced(newline + 1);

    // The fast delimiter search agrees with a plain one.
    if (!parameter.isEmpty() && findMultipartDelimiter(body, parameter, 0) != body.indexOf(parameter)) {
        std::abort();
    }

    const std::optional<QString> boundary
        = multipartBoundary(QStringLiteral("multipart/form-data; ") + QString::fromUtf8(parameter));
    if (!boundary) {
        return 0;
    }
    // Found piece by piece (pieces sized by the input itself), the delimiters
    // are the ones a search over the whole body finds.
    const QByteArray delimiter = "--" + boundary->toUtf8();
    LocalConnectorDelimiterScanner scanner(delimiter);
    const qsizetype step = 1 + (size % 13);
    for (qsizetype at = 0; at < body.size(); at += step) {
        scanner.feed(body.sliced(at, std::min(step, body.size() - at)));
    }
    std::vector<qint64> whole;
    for (qsizetype at = body.indexOf(delimiter); at >= 0; at = body.indexOf(delimiter, at + delimiter.size())) {
        whole.push_back(at);
    }
    if (scanner.positions() != whole) {
        std::abort();
    }

    const auto parts = multipartParts(body, *boundary, size % 2 ? &whole : nullptr);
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
