/*
 * Compares a date-time parser and two formatters with fixed instants in UTC. A text that does not
 * fit the form yields no value instead of an error, and only the formatter with milliseconds
 * produces a text that parses back to the same time here.
 */
#include "platform/InternetDateTime.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(InternetDateTime, ParsesTheInternetFormWithOrWithoutFractions)
{
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return std::optional<QDateTime>(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
    };
    // Offsets are taken off to reach UTC: 00:15:42 at -01:30 is 01:45:42. A fraction is read as a
    // decimal part of the second, so ".3" is 300 ms, and digits past the third are dropped.
    const std::pair<const char*, std::optional<QDateTime>> cases[] = {
        {"2026-03-01T09:15:42Z", utc(2026, 3, 1, 9, 15, 42)},
        {"2026-03-01T09:15:42.317Z", utc(2026, 3, 1, 9, 15, 42, 317)},
        {"2026-03-01T09:15:42.3Z", utc(2026, 3, 1, 9, 15, 42, 300)},
        {"2026-03-01T09:15:42.123456Z", utc(2026, 3, 1, 9, 15, 42, 123)},
        {"2026-03-01T10:15:42+01:00", utc(2026, 3, 1, 9, 15, 42)},
        {"2026-03-01T00:15:42-0130", utc(2026, 3, 1, 1, 45, 42)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {"2026-03-01T09:15:42", std::nullopt},
        {"2026-03-01 09:15:42Z", std::nullopt},
        {"2026-02-30T09:15:42Z", std::nullopt},
        {"2026-03-01T24:00:00Z", std::nullopt},
        {"2026-03-01T09:15:42.Z", std::nullopt},
        {"2026-03-01T09:15:42Zjunk", std::nullopt},
        {"2026-03-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseInternetDateTime(std::string_view(text)), expected) << text;
    }
}

TEST(InternetDateTime, FormatsInUtc)
{
    // The zone is 3600 seconds east, so 10:15:42.007 is written as 09:15:42 in UTC. The short form
    // loses the 7 ms, which is why the round trip goes through the longer one.
    const QDateTime time(QDate(2026, 3, 1), QTime(10, 15, 42, 7), QTimeZone(3600));
    EXPECT_EQ(internetDateTimeText(time), "2026-03-01T09:15:42Z");
    EXPECT_EQ(internetDateTimeTextWithMilliseconds(time), "2026-03-01T09:15:42.007Z");
    EXPECT_EQ(parseInternetDateTime(internetDateTimeTextWithMilliseconds(time)), time);
}
