/*
 * Parses JSON text and reads typed members from an object, reporting each mismatch as a
 * JsonDecodeError that names the member. The required readers fetch through present, which throws
 * when the member is missing or null, and then check the type. The optional readers ask has first
 * and hand over to their required twin, so both share one set of checks. The context given to a
 * reader is the path to its object and goes in front of the key in messages. Readers are not
 * changed by reading, so members can be read in any order.
 */
#include "JsonDecode.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace brimwell {

// The text is stored as UTF-8 in the base class, and message() reads it back as UTF-8, so
// non-ASCII keys survive the trip.
JsonDecodeError::JsonDecodeError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString JsonDecodeError::message() const
{
    return QString::fromStdString(what());
}

QJsonObject parseJsonObject(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonDecodeError(QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    }
    // Valid JSON can still be an array at the top level, which the parser accepts and this
    // refuses.
    if (!document.isObject()) {
        throw JsonDecodeError(QStringLiteral("expected a JSON object"));
    }
    return document.object();
}

std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Integer literals that fit are kept exactly by the parser as 64-bit values.
    const QVariant variant = value.toVariant();
    // Taking the 64-bit value directly matters above 2^53, where a double can no longer hold every
    // whole number: 9007199254740993 would turn into 9007199254740992.
    if (variant.typeId() == QMetaType::LongLong) {
        return variant.toLongLong();
    }
    const double d = value.toDouble();
    // 2^63 itself does not fit; every double below it in magnitude that is whole does.
    constexpr double limit = 9223372036854775808.0;
    // The bounds are uneven because -2^63 fits in a qint64 and 2^63 doesn't. So 1e3 gives 1000,
    // while 1.5 and 1e19 give no value. The check must come before the cast, which is undefined
    // for a double out of range.
    if (!std::isfinite(d) || std::trunc(d) != d || d >= limit || d < -limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

JsonObjectReader::JsonObjectReader(QJsonObject object, QString context)
    : m_object(std::move(object))
    , m_context(std::move(context))
{
}

// A member that is null counts as absent, and this is where both the required and the optional
// readers get that rule.
bool JsonObjectReader::has(const QString& key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

// With context "items[2]" and key "name" this gives "items[2].name"; a reader without context
// gives just "name".
QString JsonObjectReader::path(const QString& key) const
{
    return m_context.isEmpty() ? key : m_context + QLatin1Char('.') + key;
}

// Always throws, so callers go on after it without a return, and code below a failed check can
// rely on the value.
void JsonObjectReader::fail(const QString& key, const QString& problem) const
{
    throw JsonDecodeError(QStringLiteral("%1: %2").arg(path(key), problem));
}

// Shared first step of the required readers: what it returns is neither missing nor null, so only
// the type is left to check.
QJsonValue JsonObjectReader::present(const QString& key) const
{
    if (!has(key)) {
        fail(key, QStringLiteral("required value is missing"));
    }
    return m_object.value(key);
}

QString JsonObjectReader::requiredString(const QString& key) const
{
    const QJsonValue value = present(key);
    if (!value.isString()) {
        fail(key, QStringLiteral("expected a string"));
    }
    return value.toString();
}

// Only an absent or null member gives no value; one of the wrong type still throws, from
// requiredString. The other optional readers work the same way.
std::optional<QString> JsonObjectReader::optionalString(const QString& key) const
{
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredString(key);
}

bool JsonObjectReader::requiredBool(const QString& key) const
{
    const QJsonValue value = present(key);
    if (!value.isBool()) {
        fail(key, QStringLiteral("expected a boolean"));
    }
    return value.toBool();
}

std::optional<bool> JsonObjectReader::optionalBool(const QString& key) const
{
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredBool(key);
}

qint64 JsonObjectReader::requiredInt(const QString& key) const
{
    // A fraction or an out-of-range number ends in the same error as a string does, since
    // jsonInteger gives no value for all of them.
    const auto number = jsonInteger(present(key));
    if (!number) {
        fail(key, QStringLiteral("expected a whole number that fits in 64 bits"));
    }
    return *number;
}

std::optional<qint64> JsonObjectReader::optionalInt(const QString& key) const
{
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredInt(key);
}

double JsonObjectReader::requiredDouble(const QString& key) const
{
    const QJsonValue value = present(key);
    if (!value.isDouble()) {
        fail(key, QStringLiteral("expected a number"));
    }
    return value.toDouble();
}

std::optional<double> JsonObjectReader::optionalDouble(const QString& key) const
{
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredDouble(key);
}

QStringList JsonObjectReader::requiredStringList(const QString& key) const
{
    const QJsonArray array = requiredArray(key);
    QStringList result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isString()) {
            // The message carries the zero-based index of the element; one bad element refuses the
            // whole list, null elements included.
            fail(key, QStringLiteral("element %1 is not a string").arg(i));
        }
        result.push_back(element.toString());
    }
    return result;
}

std::optional<QStringList> JsonObjectReader::optionalStringList(const QString& key) const
{
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredStringList(key);
}

QJsonObject JsonObjectReader::requiredObject(const QString& key) const
{
    const QJsonValue value = present(key);
    if (!value.isObject()) {
        fail(key, QStringLiteral("expected an object"));
    }
    return value.toObject();
}

std::optional<QJsonObject> JsonObjectReader::optionalObject(const QString& key) const
{
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredObject(key);
}

QJsonArray JsonObjectReader::requiredArray(const QString& key) const
{
    const QJsonValue value = present(key);
    if (!value.isArray()) {
        fail(key, QStringLiteral("expected an array"));
    }
    return value.toArray();
}

std::optional<QJsonArray> JsonObjectReader::optionalArray(const QString& key) const
{
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredArray(key);
}

} // namespace brimwell
