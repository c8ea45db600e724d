/*
 * Derives an archive's unpacking limit from its size on disk and words the refusal.
 */
#include "import/InflatedBudget.h"

#include <QFileInfo>

#include <algorithm>

namespace brimwell::helper {

namespace {

constexpr qint64 kInflatedBytesPerArchiveByte = 200;
constexpr qint64 kMinInflatedLimit = 512LL << 20;
constexpr qint64 kMaxInflatedLimit = 32LL << 30;

qint64 minInflatedLimit()
{
    bool ok = false;
    const qint64 fromEnvironment = qEnvironmentVariable("BRIMWELL_HELPER_MIN_INFLATED_BYTES").toLongLong(&ok);
    return ok && fromEnvironment > 0 ? std::min(fromEnvironment, kMinInflatedLimit) : kMinInflatedLimit;
}

} // namespace

// A 1 MB archive would get 200 MB by ratio and is raised to the 512 MB floor; above roughly 164 MB
// the 32 GB ceiling holds.
InflatedBudget::InflatedBudget(const QString& archivePath)
    : m_limit(std::clamp(QFileInfo(archivePath).size() * kInflatedBytesPerArchiveByte, minInflatedLimit(), kMaxInflatedLimit))
    , m_archiveBytes(QFileInfo(archivePath).size())
{
}

QString InflatedBudget::refusal() const
{
    // Kilobytes round up, so a 1-byte archive shows as 1 KB, not 0.
    return QStringLiteral("it unpacks to more than %1 MB from %2 KB; refused as a likely decompression bomb")
        .arg(m_limit >> 20)
        .arg((m_archiveBytes + 1023) / 1024);
}

} // namespace brimwell::helper
