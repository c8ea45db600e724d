#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace brimwell {

// Finds a multipart delimiter in a body that arrives in pieces, while each
// piece is still in the processor's cache: a large upload is then never read
// back from its spool file just to be split. Gives the same positions as
// searching the whole body at once, each search starting where the previous
// occurrence ended.
class LocalConnectorDelimiterScanner {
public:
    explicit LocalConnectorDelimiterScanner(QByteArray delimiter);

    void feed(QByteArrayView piece);

    const QByteArray& delimiter() const { return m_delimiter; }
    // Offsets from the start of the body, ascending.
    const std::vector<qint64>& positions() const { return m_positions; }

private:
    QByteArray m_delimiter;
    QByteArray m_tail;   // the last bytes seen, too few to hold a whole delimiter
    qint64 m_consumed = 0;
    qint64 m_next = 0;   // where the next occurrence may start
    std::vector<qint64> m_positions;
};

} // namespace brimwell
