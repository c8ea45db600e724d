#pragma once

#include "services/local/LocalConnectorUploadData.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace brimwell {

// The head of a request: its first line and its headers (names lower-cased
// and trimmed, values trimmed, a later line replacing an earlier one). A
// folded line (one that begins with a space or a tab) continues the value of
// the header before it, joined by one space.
struct LocalConnectorHTTPHead {
    QString requestLine;
    QHash<QString, QString> headers;
    // Names of headers given more than once or continued on a folded line:
    // their value is not the one a browser sent, whichever line is kept.
    QSet<QString> ambiguousHeaders;

    // Parses the bytes before the blank line; nothing when they are not UTF-8
    // or the first line is empty.
    static std::optional<LocalConnectorHTTPHead> parse(QByteArrayView head);
    // The position of the first CR LF CR LF, or -1.
    static qsizetype headEnd(QByteArrayView buffer);

    // The "content-length" header: 0 when missing; nothing when it is present
    // but not a non-negative decimal integer that fits 64 bits (answered 400).
    std::optional<qint64> announcedLength() const;
};

// One parsed request.
struct LocalConnectorHTTPRequest {
    QString requestLine;
    QHash<QString, QString> headers;
    LocalConnectorUploadData body;

    // Parses a buffer: the head up to the first CR LF CR LF, then the body.
    // Without `allowIncompleteBody` the body is cut to the announced length and
    // a shorter body, or an invalid length, gives nothing.
    static std::optional<LocalConnectorHTTPRequest> parse(QByteArrayView buffer, bool allowIncompleteBody);
    // Whether the buffer holds a whole request: a head that parses and, after
    // it, the announced number of bytes. A head with an invalid length is
    // complete at once (it is answered 400 without waiting for a body).
    static bool isComplete(QByteArrayView buffer);
};

} // namespace brimwell
