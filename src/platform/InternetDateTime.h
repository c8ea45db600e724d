#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string_view>

namespace brimwell {

// ISO 8601 internet date-times ("2026-03-01T09:15:42Z", "2026-03-01T09:15:42.317+01:00"):
// a full date, "T", a time with seconds, optional fractional seconds and a zone
// ("Z" or an offset). Anything else, including a missing zone, gives no value.
// Fractional digits beyond milliseconds are dropped.
std::optional<QDateTime> parseInternetDateTime(std::string_view text);
std::optional<QDateTime> parseInternetDateTime(const QString& text);

// "2026-03-01T09:15:42Z": UTC, whole seconds.
QString internetDateTimeText(const QDateTime& time);
// "2026-03-01T09:15:42.317Z": UTC, milliseconds.
QString internetDateTimeTextWithMilliseconds(const QDateTime& time);

} // namespace brimwell
