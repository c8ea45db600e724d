#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace brimwell {

// One part of a multipart/form-data body. `data` points into the body it was
// split from and is valid as long as that body is.
struct LocalConnectorMultipartPart {
    QString name;     // the form field name
    QString fileName; // empty when the part has none
    QByteArrayView data;
};

// The "boundary" parameter of a content type (quotes trimmed, case kept), or
// nothing when there is none or it is empty.
std::optional<QString> multipartBoundary(const QString& contentType);

// A parameter of a header value such as "form-data; name=\"file\"" (quotes
// trimmed); empty when missing. Parameter names match in any case.
QString headerParameter(const QString& name, const QString& value);

// The first occurrence of `delimiter` in `body` at or after `from`, or -1.
// Bodies run to hundreds of megabytes: this compares the delimiter's first and
// last bytes sixteen positions at a time and checks the rest only where both
// match.
qsizetype findMultipartDelimiter(QByteArrayView body, QByteArrayView delimiter, qsizetype from);

// Splits a body at "--<boundary>". Parts without a head, with a head that is
// not UTF-8 or without a name are skipped; nothing after the last delimiter
// is looked at. Nothing when the body holds fewer than two delimiters.
// `knownDelimiters`, when given, are the delimiter's positions in the body as
// found while it arrived; the body is then not searched again. A body split
// into more than `maximumParts` pieces (when given) throws
// LocalConnectorUploadTooLarge as soon as that is known.
std::optional<QList<LocalConnectorMultipartPart>> multipartParts(QByteArrayView body, const QString& boundary,
    const std::vector<qint64>* knownDelimiters = nullptr, std::optional<int> maximumParts = std::nullopt);

// The text of the refusal of a body with too many parts.
QString tooManyMultipartPartsText(int maximumParts);

} // namespace brimwell
