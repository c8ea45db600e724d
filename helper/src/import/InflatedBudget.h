#pragma once

#include <QString>

namespace brimwell::helper {

// Counts what an archive has unpacked so far against its limit: far more
// than real model files compress by, far less than a decompression bomb
// gives. BRIMWELL_HELPER_MIN_INFLATED_BYTES lowers the floor of the limit,
// so tests can show the refusal without unpacking half a gigabyte.
class InflatedBudget {
public:
    explicit InflatedBudget(const QString& archivePath);

    // False once the archive has unpacked to more than its limit.
    bool take(qint64 bytes)
    {
        m_used += bytes;
        return m_used <= m_limit;
    }
    bool exceeded() const { return m_used > m_limit; }

    QString refusal() const;

private:
    qint64 m_limit;
    qint64 m_archiveBytes;
    qint64 m_used = 0;
};

} // namespace brimwell::helper
