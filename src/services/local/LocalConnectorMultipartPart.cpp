/*
 * Splits an in-memory multipart body into named parts without copying their data. The boundary
 * becomes a delimiter whose positions come from the caller or from repeated searches, and the
 * bytes between each neighbouring pair are cut into head and data. Names come from the head's
 * disposition line, through the same parameter lookup that reads the boundary from a content type.
 * Nothing is kept between calls, and the resulting views point into the caller's body.
 */
#include "LocalConnectorMultipartPart.h"

#include "LocalConnectorUploadRequest.h"

#include <QStringList>

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brimwell {

namespace {

constexpr QByteArrayView lineBreak("\r\n");
constexpr QByteArrayView blankLine("\r\n\r\n");

// Strips every quote at both ends, not just one pair. For text made only of quotes the first loop
// moves begin up to end, so the result is empty.
QString trimmedQuotes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('"')) {
        ++begin;
    }
    while (end > begin && text.at(end - 1) == QLatin1Char('"')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The value after "<prefix>" of the first ";"-separated piece that starts with
// it (case-insensitive), quotes trimmed.
std::optional<QString> parameterValue(const QString& prefix, const QString& value)
{
    const QStringList pieces = value.split(QLatin1Char(';'));
    for (const QString& rawPiece : pieces) {
        const QString piece = rawPiece.trimmed();
        // Only the piece is lower-cased, so the prefix must already be lower case. The value is
        // cut from the untouched piece: "Boundary=AbC" gives "AbC". Matching at the start of the
        // piece keeps "name=" from matching "filename=".
        if (piece.toLower().startsWith(prefix)) {
            return trimmedQuotes(piece.mid(prefix.size()));
        }
    }
    return std::nullopt;
}

std::optional<LocalConnectorMultipartPart> partBetween(QByteArrayView bytes)
{
    // The piece still holds the line break that ends the delimiter line and the one before the
    // next delimiter. Only one is removed at each end, so data ending in its own line break keeps
    // it.
    if (bytes.startsWith(lineBreak)) {
        bytes = bytes.sliced(lineBreak.size());
    }
    if (bytes.endsWith(lineBreak)) {
        bytes = bytes.chopped(lineBreak.size());
    }
    if (bytes.isEmpty() || bytes.startsWith("--")) {
        return std::nullopt;
    }
    // The first blank line ends the head; later ones belong to the data.
    const qsizetype headEnd = bytes.indexOf(blankLine);
    if (headEnd < 0) {
        return std::nullopt;
    }
    const QByteArrayView head = bytes.first(headEnd);
    if (!head.isValidUtf8()) {
        return std::nullopt;
    }
    QString disposition;
    const QStringList lines = QString::fromUtf8(head).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (line.toLower().startsWith(QStringLiteral("content-disposition:"))) {
            disposition = line;
            break;
        }
    }
    LocalConnectorMultipartPart part;
    part.name = headerParameter(QStringLiteral("name"), disposition);
    // A head without a disposition line also ends here, because looking up a parameter in an empty
    // string gives an empty name.
    if (part.name.isEmpty()) {
        return std::nullopt;
    }
    part.fileName = headerParameter(QStringLiteral("filename"), disposition);
    part.data = bytes.sliced(headEnd + blankLine.size());
    return part;
}

} // namespace

qsizetype findMultipartDelimiter(QByteArrayView body, QByteArrayView delimiter, qsizetype from)
{
    const qsizetype size = body.size();
    const qsizetype length = delimiter.size();
    // Comparing with size - from avoids an overflowing from + length. An empty delimiter matches
    // at from itself, provided that lies within the body.
    if (from < 0 || length == 0 || length > size - from) {
        return length == 0 && from >= 0 && from <= size ? from : -1;
    }
    const char* const haystack = body.data();
    const char* const needle = delimiter.data();
    qsizetype at = from;
#if defined(__SSE2__)
    // The comparison below covers the length - 2 bytes between first and last, so a one-byte
    // delimiter is left to memmem.
    if (length >= 2) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[length - 1]);
        // Sixteen candidate positions at a time: at .. at + 15.
        for (; at + length - 1 + 16 <= size; at += 16) {
            // The loop bound keeps the second load inside the body. With 40 bytes and a delimiter
            // of 10, the block at 0 reads up to byte 24; a block at 16 would need 41 bytes, so
            // memmem takes over from there.
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at + length - 1));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
            while (mask != 0) {
                // Bit k stands for position at + k. Taking the lowest set bit first makes the
                // returned match the leftmost one.
                const int offset = __builtin_ctz(mask);
                if (std::memcmp(haystack + at + offset + 1, needle + 1, static_cast<size_t>(length - 2)) == 0) {
                    return at + offset;
                }
                mask &= mask - 1;
            }
        }
    }
#endif
    // Searches the positions the blocks did not cover, or everything from the start position when
    // no block ran.
    const void* found = ::memmem(haystack + at, static_cast<size_t>(size - at), needle, static_cast<size_t>(length));
    return found ? static_cast<const char*>(found) - haystack : -1;
}

std::optional<QString> multipartBoundary(const QString& contentType)
{
    // "boundary=" with nothing after it is no boundary: "--" alone would split
    // the body at every pair of dashes.
    std::optional<QString> boundary = parameterValue(QStringLiteral("boundary="), contentType);
    if (boundary && boundary->isEmpty()) {
        return std::nullopt;
    }
    return boundary;
}

QString headerParameter(const QString& name, const QString& value)
{
    return parameterValue(name.toLower() + QLatin1Char('='), value).value_or(QString());
}

QString tooManyMultipartPartsText(int maximumParts)
{
    return QStringLiteral("Upload has more than %1 parts.").arg(maximumParts);
}

std::optional<QList<LocalConnectorMultipartPart>> multipartParts(QByteArrayView body, const QString& boundary,
    const std::vector<qint64>* knownDelimiters, std::optional<int> maximumParts)
{
    const QByteArray delimiter = "--" + boundary.toUtf8();
    // n pieces lie between n + 1 delimiters.
    const auto tooMany = [&](size_t delimiters) { return maximumParts && delimiters > size_t(*maximumParts) + 1; };
    // Every occurrence, each search starting where the previous one ended.
    std::vector<qint64> found;
    if (!knownDelimiters) {
        for (qsizetype at = findMultipartDelimiter(body, delimiter, 0); at >= 0;
             at = findMultipartDelimiter(body, delimiter, at + delimiter.size())) {
            found.push_back(at);
            // Checked during the search so that the rest of a large body is not scanned. With a
            // maximum of 2 parts, the fourth delimiter throws.
            if (tooMany(found.size())) {
                throw LocalConnectorUploadTooLarge(tooManyMultipartPartsText(*maximumParts));
            }
        }
    }
    const std::vector<qint64>& starts = knownDelimiters ? *knownDelimiters : found;
    if (tooMany(starts.size())) {
        throw LocalConnectorUploadTooLarge(tooManyMultipartPartsText(*maximumParts));
    }
    // Too few delimiters give nothing, while two around an unusable piece give an empty list.
    if (starts.size() < 2) {
        return std::nullopt;
    }
    QList<LocalConnectorMultipartPart> parts;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        // Positions must ascend and lie at least one delimiter length apart, or the slice length
        // would be negative. The search above ensures this; positions passed in must keep to it
        // too.
        const qsizetype begin = starts[i] + delimiter.size();
        if (std::optional<LocalConnectorMultipartPart> part = partBetween(body.sliced(begin, starts[i + 1] - begin))) {
            parts.push_back(std::move(*part));
        }
    }
    return parts;
}

} // namespace brimwell
