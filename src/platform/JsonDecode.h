#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace brimwell {

// A JSON text that does not have the shape a record needs.
class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString& message);
    QString message() const;
};

// Parses text that must be exactly one JSON object.
QJsonObject parseJsonObject(const QByteArray& text);

// The project's one strict decoder: every record decodes through it.
// Required members must be present, non-null and of the right type; optional
// members that are absent or null give no value; unknown members are ignored.
// Integers must be whole numbers that fit in 64 bits.
class JsonObjectReader {
public:
    explicit JsonObjectReader(QJsonObject object, QString context = {});

    const QJsonObject& object() const { return m_object; }
    bool has(const QString& key) const;

    QString requiredString(const QString& key) const;
    std::optional<QString> optionalString(const QString& key) const;

    bool requiredBool(const QString& key) const;
    std::optional<bool> optionalBool(const QString& key) const;

    qint64 requiredInt(const QString& key) const;
    std::optional<qint64> optionalInt(const QString& key) const;

    double requiredDouble(const QString& key) const;
    std::optional<double> optionalDouble(const QString& key) const;

    QStringList requiredStringList(const QString& key) const;
    std::optional<QStringList> optionalStringList(const QString& key) const;

    QJsonObject requiredObject(const QString& key) const;
    std::optional<QJsonObject> optionalObject(const QString& key) const;

    QJsonArray requiredArray(const QString& key) const;
    std::optional<QJsonArray> optionalArray(const QString& key) const;

    // Decodes an array member whose elements are objects, each through `decode`
    // (a callable taking a JsonObjectReader and giving the element).
    template <typename Decode>
    auto requiredObjectList(const QString& key, Decode decode) const
    {
        return decodeObjectList(key, requiredArray(key), decode);
    }
    template <typename Decode>
    auto optionalObjectList(const QString& key, Decode decode) const
        -> std::optional<decltype(requiredObjectList(key, decode))>
    {
        auto array = optionalArray(key);
        if (!array) {
            return std::nullopt;
        }
        return decodeObjectList(key, *array, decode);
    }

private:
    template <typename Decode>
    auto decodeObjectList(const QString& key, const QJsonArray& array, Decode decode) const
    {
        using Element = decltype(decode(std::declval<const JsonObjectReader&>()));
        QList<Element> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue value = array.at(i);
            if (!value.isObject()) {
                fail(key, QStringLiteral("element %1 is not an object").arg(i));
            }
            result.push_back(decode(JsonObjectReader(value.toObject(), path(key) + QStringLiteral("[%1]").arg(i))));
        }
        return result;
    }

    QJsonValue present(const QString& key) const;
    [[noreturn]] void fail(const QString& key, const QString& problem) const;
    QString path(const QString& key) const;

    QJsonObject m_object;
    QString m_context;
};

// Converts one JSON value to a 64-bit integer, or gives no value when it is not
// a whole number that fits.
std::optional<qint64> jsonInteger(const QJsonValue& value);

} // namespace brimwell
