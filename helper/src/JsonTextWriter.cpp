/*
 * Builds JSON text in one growing buffer and places the commas itself. Keys, values and opening
 * brackets pass through beforeValue(), which decides from m_firstInLevel, the stack of open
 * levels, and m_afterKey, set by key(). The bytes go through room(), which calls grow() when space
 * runs short. The caller keeps the order right: an end for each begin, and in an object a key
 * before each value.
 */
#include "JsonTextWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace brimwell::helper {

namespace {

char hexDigit(unsigned value)
{
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

} // namespace

QByteArray JsonTextWriter::take()
{
    // Cuts off the spare room. The level stack stays, so if "[1" is taken, a following 2 is
    // written as ",2".
    m_text.truncate(m_used);
    m_used = 0;
    return std::exchange(m_text, QByteArray());
}

// The second size covers an empty buffer or a large piece: 10 bytes into an empty one give 4106.
// Resizing may move the buffer, so a pointer from room() holds only until the next call.
void JsonTextWriter::grow(qsizetype size)
{
    // Doubling, so that writing piece by piece stays linear; the bytes beyond
    // m_used are left as they are (QByteArray does not fill them).
    m_text.resize(std::max<qsizetype>(2 * m_text.size(), m_used + size + 4096));
}

void JsonTextWriter::put(const char* data, qsizetype size)
{
    std::memcpy(room(size), data, static_cast<std::size_t>(size));
}

void JsonTextWriter::unicodeEscape(char16_t unit)
{
    const char escape[6] = {'\\', 'u', hexDigit((unit >> 12) & 0xf), hexDigit((unit >> 8) & 0xf), hexDigit((unit >> 4) & 0xf),
                            hexDigit(unit & 0xf)};
    put(escape, 6);
}

void JsonTextWriter::beforeValue()
{
    // The comma was settled before the key, so its value must not add another.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_firstInLevel.empty()) {
        if (!m_firstInLevel.back()) {
            put(',');
        }
        m_firstInLevel.back() = false;
    }
}

void JsonTextWriter::beginObject()
{
    // Must run before the push, so that the comma is judged in the enclosing level.
    beforeValue();
    put('{');
    m_firstInLevel.push_back(true);
}

void JsonTextWriter::endObject()
{
    m_firstInLevel.pop_back();
    put('}');
}

void JsonTextWriter::beginArray()
{
    beforeValue();
    put('[');
    m_firstInLevel.push_back(true);
}

void JsonTextWriter::endArray()
{
    m_firstInLevel.pop_back();
    put(']');
}

void JsonTextWriter::key(QLatin1StringView name)
{
    // The whole name is checked before a byte is written, because the general path calls
    // beforeValue() itself.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
            key(QString(name)); // needs escaping or UTF-8: the general path
            return;
        }
    }
    beforeValue();
    put('"');
    put(name.data(), name.size());
    put("\":", 2);
    m_afterKey = true;
}

void JsonTextWriter::key(QStringView name)
{
    beforeValue();
    put('"');
    appendEscaped(name);
    put("\":", 2);
    m_afterKey = true;
}

void JsonTextWriter::value(bool flag)
{
    beforeValue();
    flag ? put("true", 4) : put("false", 5);
}

void JsonTextWriter::value(qint64 number)
{
    beforeValue();
    // The longest qint64 takes 20 characters, sign included. to_chars adds no terminator, so the
    // length comes from end.ptr.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
    put(digits, end.ptr - digits);
}

void JsonTextWriter::value(QStringView text)
{
    beforeValue();
    put('"');
    appendEscaped(text);
    put('"');
}

void JsonTextWriter::value(QStringView first, char16_t separator, QStringView second)
{
    beforeValue();
    put('"');
    appendEscaped(first);
    appendEscaped(QStringView(&separator, 1));
    appendEscaped(second);
    put('"');
}

// The text goes in unchanged, so it must be one complete JSON value.
void JsonTextWriter::rawValue(const QByteArray& json)
{
    beforeValue();
    put(json.constData(), json.size());
}

// The escaping QJsonDocument uses: the two JSON specials and control
// characters escaped (short forms where JSON has them), everything else as
// UTF-8, and a UTF-16 unit that is no character (a lone surrogate) as \uXXXX.
void JsonTextWriter::appendEscaped(QStringView text)
{
    const char16_t* unit = text.utf16();
    const char16_t* const end = unit + text.size();
    while (unit != end) {
        // Runs of plain ASCII are copied at once.
        const char16_t* run = unit;
        while (run != end && *run >= 0x20 && *run < 0x80 && *run != u'"' && *run != u'\\') {
            ++run;
        }
        if (run != unit) {
            // One byte per unit is enough, since the run holds only units below 0x80.
            char* to = room(run - unit);
            for (; unit != run; ++unit) {
                *to++ = static_cast<char>(*unit);
            }
            if (unit == end) {
                break;
            }
        }
        const char16_t u = *unit++;
        if (u < 0x80) {
            switch (u) {
            case u'"': put("\\\"", 2); break;
            case u'\\': put("\\\\", 2); break;
            case u'\b': put("\\b", 2); break;
            case u'\f': put("\\f", 2); break;
            case u'\n': put("\\n", 2); break;
            case u'\r': put("\\r", 2); break;
            case u'\t': put("\\t", 2); break;
            default: unicodeEscape(u); break;
            }
        } else if (u < 0x800) {
            // Two bytes: 0xe9 becomes 0xc3 0xa9.
            const char bytes[2] = {static_cast<char>(0xc0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3f))};
            put(bytes, 2);
        } else if (u < 0xd800 || u > 0xdfff) {
            const char bytes[3] = {static_cast<char>(0xe0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3f)),
                                   static_cast<char>(0x80 | (u & 0x3f))};
            put(bytes, 3);
        } else if (u < 0xdc00 && unit != end && *unit >= 0xdc00 && *unit <= 0xdfff) {
            // Joins a surrogate pair and steps over its second half: 0xd83d 0xde00 gives 0x1f600,
            // written as f0 9f 98 80.
            const char32_t point = 0x10000 + ((static_cast<char32_t>(u) - 0xd800) << 10) + (*unit++ - 0xdc00);
            const char bytes[4] = {static_cast<char>(0xf0 | (point >> 18)), static_cast<char>(0x80 | ((point >> 12) & 0x3f)),
                                   static_cast<char>(0x80 | ((point >> 6) & 0x3f)), static_cast<char>(0x80 | (point & 0x3f))};
            put(bytes, 4);
        } else {
            // Only this unit is used up; the one after it is judged on its own.
            unicodeEscape(u);
        }
    }
}

} // namespace brimwell::helper
