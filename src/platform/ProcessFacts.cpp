/*
 * Collects the memory and CPU use of this process and basic facts about the machine, from /proc,
 * /etc/os-release and system calls. currentProcessResourceUsage reads the two /proc texts and
 * passes them to processResourceUsageFrom, which parses them without touching the system and so
 * can be run on any sample text. Nothing here reports an error: a reading that can't be had
 * becomes 0, falls back to another figure or leaves its member as it was created.
 */
#include "ProcessFacts.h"

#include <QFile>
#include <QList>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace brimwell {

namespace {

QByteArray readWholeFile(const char* path)
{
    // /proc files report a size of 0, so read until the end rather than by size.
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The value of a "Key:   1234 kB" line of /proc/<pid>/status, in bytes.
std::optional<quint64> statusKilobytes(const QByteArray& status, const QByteArray& key)
{
    // The colon belongs to the match, so a key can't match a longer one that begins with it.
    const QByteArray prefix = key + ':';
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith(prefix)) {
            continue;
        }
        const QList<QByteArray> fields = line.mid(prefix.size()).simplified().split(' ');
        bool ok = false;
        // value(0) gives an empty array when the field is missing, which then fails the conversion
        // instead of reading out of bounds.
        const quint64 value = fields.value(0).toULongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        // The file counts in units of 1024 bytes: "VmRSS:   1234 kB" gives 1263616.
        return value * 1024;
    }
    return std::nullopt;
}

} // namespace

ProcessResourceUsage processResourceUsageFrom(const QByteArray& status, const QByteArray& stat, long clockTicksPerSecond)
{
    ProcessResourceUsage usage;
    usage.residentBytes = statusKilobytes(status, "VmRSS").value_or(0);
    usage.virtualBytes = statusKilobytes(status, "VmSize").value_or(0);
    const auto anonymous = statusKilobytes(status, "RssAnon");
    // Memory the process holds for itself, in RAM or swapped out, without file-backed pages. Where
    // the status has no RssAnon line, the resident size stands in; a missing VmSwap counts as 0.
    usage.footprintBytes = anonymous ? *anonymous + statusKilobytes(status, "VmSwap").value_or(0) : usage.residentBytes;

    // The command name (field 2) is in parentheses and may hold spaces; the
    // fields after the last ")" start with field 3 (state). utime and stime
    // are fields 14 and 15, in clock ticks.
    const qsizetype close = stat.lastIndexOf(')');
    // sysconf returns -1 on failure, so the tick rate is checked before anything is divided by it.
    if (close >= 0 && clockTicksPerSecond > 0) {
        const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
        constexpr int firstField = 3;
        bool userOk = false;
        bool systemOk = false;
        // Index 0 is field 3, so field 14 is at index 11 and field 15 at index 12.
        const quint64 user = fields.value(14 - firstField).toULongLong(&userOk);
        const quint64 system = fields.value(15 - firstField).toULongLong(&systemOk);
        // Both times are set or neither is. At 100 ticks a second, 250 ticks give 2.5 seconds.
        if (userOk && systemOk) {
            usage.userCPUSeconds = static_cast<double>(user) / static_cast<double>(clockTicksPerSecond);
            usage.systemCPUSeconds = static_cast<double>(system) / static_cast<double>(clockTicksPerSecond);
        }
    }
    return usage;
}

ProcessResourceUsage currentProcessResourceUsage()
{
    return processResourceUsageFrom(readWholeFile("/proc/self/status"), readWholeFile("/proc/self/stat"), sysconf(_SC_CLK_TCK));
}

SystemFacts currentSystemFacts()
{
    SystemFacts facts;
    struct utsname names {};
    if (uname(&names) == 0) {
        facts.operatingSystemVersion = QString::fromLocal8Bit(names.sysname) + QLatin1Char(' ') + QString::fromLocal8Bit(names.release);
    }
    const QByteArray osRelease = readWholeFile("/etc/os-release");
    for (const QByteArray& line : osRelease.split('\n')) {
        if (line.startsWith("PRETTY_NAME=")) {
            // 12 is the length of "PRETTY_NAME=".
            QByteArray name = line.mid(12).trimmed();
            // The size check keeps a single quote mark from counting as both the opening and the
            // closing one.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) {
                name = name.mid(1, name.size() - 2);
            }
            if (!name.isEmpty()) {
                // Appended to the kernel name and release, giving for example "Linux 6.1.0 (Some
                // System 12)".
                facts.operatingSystemVersion += QStringLiteral(" (") + QString::fromUtf8(name) + QLatin1Char(')');
            }
        }
    }
    // A failed sysconf gives -1, which is raised to 0 here.
    facts.processorCount = static_cast<int>(std::max(0L, sysconf(_SC_NPROCESSORS_CONF)));
    facts.activeProcessorCount = static_cast<int>(std::max(0L, sysconf(_SC_NPROCESSORS_ONLN)));
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        // totalram counts blocks of mem_unit bytes; widening it first makes the multiplication
        // 64-bit where long is 32 bits.
        facts.physicalMemoryBytes = static_cast<quint64>(info.totalram) * info.mem_unit;
        facts.uptimeSeconds = info.uptime;
    }
    return facts;
}

} // namespace brimwell
