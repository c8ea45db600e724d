#include "LocalConnectorDelimiterScanner.h"

#include "LocalConnectorMultipartPart.h"

#include <algorithm>

namespace brimwell {

LocalConnectorDelimiterScanner::LocalConnectorDelimiterScanner(QByteArray delimiter)
    : m_delimiter(std::move(delimiter))
{
}

void LocalConnectorDelimiterScanner::feed(QByteArrayView piece)
{
    const qint64 length = m_delimiter.size();
    if (length == 0 || piece.isEmpty()) {
        return;
    }
    const qint64 pieceStart = m_consumed;

    // Occurrences that start in the carried tail and end in this piece.
    if (!m_tail.isEmpty()) {
        const qint64 tailStart = pieceStart - m_tail.size();
        const QByteArray joined = m_tail + piece.first(std::min<qint64>(piece.size(), length - 1)).toByteArray();
        qsizetype from = static_cast<qsizetype>(std::max<qint64>(0, m_next - tailStart));
        for (;;) {
            const qsizetype at = findMultipartDelimiter(joined, m_delimiter, from);
            if (at < 0 || at >= m_tail.size()) {
                break;
            }
            m_positions.push_back(tailStart + at);
            m_next = tailStart + at + length;
            from = at + length;
        }
    }

    // Occurrences that lie wholly in this piece.
    for (qsizetype at = findMultipartDelimiter(piece, m_delimiter, std::max<qint64>(0, m_next - pieceStart)); at >= 0;
         at = findMultipartDelimiter(piece, m_delimiter, at + length)) {
        m_positions.push_back(pieceStart + at);
        m_next = pieceStart + at + length;
    }

    m_consumed += piece.size();
    // Whatever could still begin an occurrence that ends in a later piece.
    if (piece.size() >= length - 1) {
        m_tail = piece.last(length - 1).toByteArray();
    } else {
        m_tail = (m_tail + piece.toByteArray()).right(length - 1);
    }
}

} // namespace brimwell
