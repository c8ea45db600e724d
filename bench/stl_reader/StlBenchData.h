#pragma once

#include <QString>

#include <cstdint>

namespace brimwell::bench {

// Writes a binary STL of `triangleCount` triangles of a wavy surface (every
// corner shared by neighbouring triangles, as in a real mesh). Returns false
// when the file cannot be written.
bool writeBinaryBenchStl(const QString& path, std::uint32_t triangleCount);

// The same surface as ASCII STL, formatted the way common exporters write it.
bool writeAsciiBenchStl(const QString& path, std::uint32_t triangleCount);

} // namespace brimwell::bench
