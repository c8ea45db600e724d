#pragma once

#include <QString>

#include <optional>

namespace brimwell {

// Memory and processor use of the running process.
struct ProcessResourceUsage {
    quint64 residentBytes = 0;
    // Memory the process itself dirtied: resident anonymous pages plus swapped ones.
    quint64 footprintBytes = 0;
    quint64 virtualBytes = 0;
    double userCPUSeconds = 0;
    double systemCPUSeconds = 0;
};

// Reads /proc/self/status and /proc/self/stat; what cannot be read stays 0
// (the footprint falls back to the resident size). Never fails.
ProcessResourceUsage currentProcessResourceUsage();

// The pieces of the above, over the files' text, so they can be checked.
// `status` is /proc/<pid>/status; `stat` is /proc/<pid>/stat.
ProcessResourceUsage processResourceUsageFrom(const QByteArray& status, const QByteArray& stat, long clockTicksPerSecond);

// Facts about the machine for diagnostic lines.
struct SystemFacts {
    QString operatingSystemVersion; // e.g. "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))"
    int processorCount = 0;
    int activeProcessorCount = 0;
    quint64 physicalMemoryBytes = 0;
    qint64 uptimeSeconds = 0;
};

SystemFacts currentSystemFacts();

} // namespace brimwell
