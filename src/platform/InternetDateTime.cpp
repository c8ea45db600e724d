/*
 * Turns internet date-time text into UTC date-times and back. The parser walks a cursor over the
 * text from left to right, and the first piece that doesn't match ends the parse with no value.
 * Ranges are checked only after the whole text has been read, except for the zone offset, which is
 * checked where it is read. The result is computed as milliseconds since 1970, so the machine's
 * own time zone plays no part.
 */
#include "InternetDateTime.h"

#include <QDate>

namespace brimwell {

namespace {

// Reads forward through text it doesn't own, so the text must outlive it. m_pos never passes the
// end, which keeps the subtraction in digits from wrapping round.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
    }
    bool atEnd() const { return m_pos == m_text.size(); }
    // The end reads as '\0', so take fails there for the characters the parser asks for, without a
    // bounds check of its own.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool take(char c)
    {
        if (peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }
    // Exactly `count` digits.
    std::optional<int> digits(int count)
    {
        if (m_text.size() - m_pos < static_cast<size_t>(count)) {
            return std::nullopt;
        }
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = m_text[m_pos + static_cast<size_t>(i)];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        // The position moves only after all digits have been accepted, so a failed read consumes
        // nothing.
        m_pos += static_cast<size_t>(count);
        return value;
    }
    // One or more digits, read as milliseconds (extra digits dropped).
    std::optional<int> fractionMilliseconds()
    {
        int value = 0;
        int used = 0;
        const size_t start = m_pos;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            // Digits past the third are still consumed, or the zone would not be found after them:
            // ".3179" gives 317.
            if (used < 3) {
                value = value * 10 + (peek() - '0');
                ++used;
            }
            ++m_pos;
        }
        if (m_pos == start) {
            return std::nullopt;
        }
        // Short fractions are scaled up to milliseconds: ".5" goes 5, 50, 500.
        while (used < 3) {
            value *= 10;
            ++used;
        }
        return value;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

std::optional<QDateTime> parseInternetDateTime(std::string_view text)
{
    Cursor c(text);
    const auto year = c.digits(4);
    if (!year || !c.take('-')) {
        return std::nullopt;
    }
    const auto month = c.digits(2);
    if (!month || !c.take('-')) {
        return std::nullopt;
    }
    const auto day = c.digits(2);
    if (!day || !(c.take('T') || c.take('t'))) {
        return std::nullopt;
    }
    const auto hour = c.digits(2);
    if (!hour || !c.take(':')) {
        return std::nullopt;
    }
    const auto minute = c.digits(2);
    if (!minute || !c.take(':')) {
        return std::nullopt;
    }
    const auto second = c.digits(2);
    if (!second) {
        return std::nullopt;
    }
    int millisecond = 0;
    if (c.take('.')) {
        const auto fraction = c.fractionMilliseconds();
        if (!fraction) {
            return std::nullopt;
        }
        millisecond = *fraction;
    }
    int offsetSeconds = 0;
    if (c.take('Z') || c.take('z')) {
    } else if (c.peek() == '+' || c.peek() == '-') {
        // The branch has already seen a sign, so when '+' isn't taken the comma expression
        // consumes the '-' and yields -1.
        const int sign = c.take('+') ? 1 : (c.take('-'), -1);
        const auto offsetHours = c.digits(2);
        if (!offsetHours) {
            return std::nullopt;
        }
        // The colon is optional: "+01:00" and "+0100" read the same.
        c.take(':');
        const auto offsetMinutes = c.digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (!c.atEnd()) {
        return std::nullopt;
    }
    const QDate date(*year, *month, *day);
    // QDate refuses days that don't exist, such as 30 February. Second 60 is let through here and
    // clamped below.
    if (!date.isValid() || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    // A leap second reads as the last second of its minute.
    const QTime time(*hour, *minute, std::min(*second, 59), millisecond);
    // Whole days since 1970 plus the time of day, as if the written clock time were UTC.
    const qint64 localMs = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400000LL
        + time.msecsSinceStartOfDay();
    // Subtracting the offset gives real UTC: 09:15:42 at +01:00 has an offset of 3600 seconds and
    // becomes 08:15:42Z.
    return QDateTime::fromMSecsSinceEpoch(localMs - offsetSeconds * 1000LL, Qt::UTC);
}

std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // The bytes need a named variable, since the view passed on only points into them.
    const QByteArray utf8 = text.toUtf8();
    return parseInternetDateTime(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString internetDateTimeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

QString internetDateTimeTextWithMilliseconds(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace brimwell
