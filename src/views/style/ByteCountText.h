#pragma once

#include <QString>

#include <optional>

namespace brimwell {

// A byte count as file sizes are shown to people: decimal units with their
// names ("Zero KB", "1 byte", "512 bytes", "12 KB", "1.5 MB", "2.25 GB",
// "3.1 TB"), numbers in the current locale.
QString byteCountText(qint64 bytes);

// The same, or "-" when the size is not known.
QString optionalByteCountText(const std::optional<qint64>& bytes);

} // namespace brimwell
