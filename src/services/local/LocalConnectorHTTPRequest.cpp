/*
 * Turns raw request bytes into a request line, headers and a body. The end of the head is located
 * first, the bytes before it are split into lines and collected as headers, and the body size is
 * then read from those headers. LocalConnectorHTTPRequest's parse() and isComplete() both run
 * these steps on a buffer, one to build the request and the other to test for enough bytes. No
 * state is kept between calls, so a growing buffer is parsed from its start each time.
 */
#include "LocalConnectorHTTPRequest.h"

#include <QStringList>

#include <charconv>
#include <limits>

namespace brimwell {

namespace {

constexpr QByteArrayView headTerminator("\r\n\r\n");

// An optional sign and one or more decimal digits that fit 64 bits.
std::optional<qint64> decimalInteger(const QString& text)
{
    // toLatin1() may drop or replace a character it cannot hold: the size comparison catches the
    // first case, the digit check below the second.
    const QByteArray ascii = text.toLatin1();
    if (text.isEmpty() || ascii.size() != text.size()) {
        return std::nullopt;
    }
    const char* begin = ascii.constData();
    const char* end = begin + ascii.size();
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end) {
        return std::nullopt;
    }
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9') {
            return std::nullopt;
        }
    }
    // Parsed as unsigned magnitude so that the most negative value fits too.
    unsigned long long magnitude = 0;
    // Values above 2^64 - 1 fail here; those between 2^63 and 2^64 - 1 still parse, so the range
    // checks below are needed.
    const auto [rest, error] = std::from_chars(begin, end, magnitude);
    if (error != std::errc() || rest != end) {
        return std::nullopt;
    }
    constexpr auto maximum = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (!negative) {
        return magnitude <= maximum ? std::optional<qint64>(static_cast<qint64>(magnitude)) : std::nullopt;
    }
    if (magnitude > maximum + 1) {
        return std::nullopt;
    }
    // The magnitude 9223372036854775808 has no positive qint64, so the minimum is returned
    // directly instead of being reached by negation.
    return magnitude == maximum + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
}

} // namespace

qsizetype LocalConnectorHTTPHead::headEnd(QByteArrayView buffer)
{
    return buffer.indexOf(headTerminator);
}

std::optional<LocalConnectorHTTPHead> LocalConnectorHTTPHead::parse(QByteArrayView head)
{
    // Checked before decoding, because fromUtf8() would quietly put replacement characters in
    // place of bad bytes.
    if (!head.isValidUtf8()) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(head);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.isEmpty() || lines.first().isEmpty()) {
        return std::nullopt;
    }
    LocalConnectorHTTPHead result;
    result.requestLine = lines.first();
    // The header that a folded line would extend. It is cleared at a line without a colon, so that
    // a continuation of that dropped line is dropped too and not added to an earlier header.
    QString previousName;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) {
            if (!previousName.isEmpty()) {
                // A non-empty previousName was inserted below, so this finds an existing entry.
                // "one" followed by a folded "  two" becomes "one two"; the outer trim removes the
                // joining space when the value was empty.
                QString& value = result.headers[previousName];
                value = (value + QLatin1Char(' ') + line.trimmed()).trimmed();
                result.ambiguousHeaders.insert(previousName);
            }
            continue;
        }
        // Only the first colon separates, so "host: localhost:80" keeps "localhost:80" as its
        // value.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            previousName.clear();
            continue;
        }
        previousName = line.left(colon).trimmed().toLower();
        // Must run before the insert, after which the name would be found every time.
        if (result.headers.contains(previousName)) {
            result.ambiguousHeaders.insert(previousName);
        }
        result.headers.insert(previousName, line.mid(colon + 1).trimmed());
    }
    return result;
}

std::optional<qint64> LocalConnectorHTTPHead::announcedLength() const
{
    const auto found = headers.constFind(QStringLiteral("content-length"));
    if (found == headers.constEnd()) {
        return 0;
    }
    const std::optional<qint64> length = decimalInteger(found.value());
    if (!length || *length < 0) {
        return std::nullopt;
    }
    return length;
}

std::optional<LocalConnectorHTTPRequest> LocalConnectorHTTPRequest::parse(QByteArrayView buffer, bool allowIncompleteBody)
{
    const qsizetype end = LocalConnectorHTTPHead::headEnd(buffer);
    if (end < 0) {
        return std::nullopt;
    }
    std::optional<LocalConnectorHTTPHead> head = LocalConnectorHTTPHead::parse(buffer.first(end));
    if (!head) {
        return std::nullopt;
    }
    QByteArrayView body = buffer.sliced(end + headTerminator.size());
    if (!allowIncompleteBody) {
        const std::optional<qint64> length = head->announcedLength();
        if (!length || body.size() < *length) {
            return std::nullopt;
        }
        // Bytes past the announced length are left out: with 5 announced and 8 present, the body
        // is the first 5.
        body = body.first(*length);
    }
    LocalConnectorHTTPRequest request;
    request.requestLine = std::move(head->requestLine);
    request.headers = std::move(head->headers);
    request.body = LocalConnectorUploadData::fromBytes(body.toByteArray());
    return request;
}

bool LocalConnectorHTTPRequest::isComplete(QByteArrayView buffer)
{
    const qsizetype end = LocalConnectorHTTPHead::headEnd(buffer);
    if (end < 0) {
        return false;
    }
    const std::optional<LocalConnectorHTTPHead> head = LocalConnectorHTTPHead::parse(buffer.first(end));
    if (!head) {
        return false;
    }
    const std::optional<qint64> length = head->announcedLength();
    // With the head ending at 40 and 10 bytes announced, the buffer is complete from 54 bytes on,
    // the terminator taking 4.
    return !length || buffer.size() - end - headTerminator.size() >= *length;
}

} // namespace brimwell
