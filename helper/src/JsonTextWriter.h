#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <vector>

namespace brimwell::helper {

// Writes compact JSON text as it goes, byte for byte as
// QJsonDocument::toJson(QJsonDocument::Compact) writes the same values, so a
// long list can be answered without building it as QJson values first.
// Members are written in the order given: give them in key order, as a
// QJsonObject keeps them, for the text to equal Qt's.
class JsonTextWriter {
public:
    explicit JsonTextWriter(QByteArray& out);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next object member.
    void key(QLatin1StringView name);
    void key(QStringView name);

    void value(bool flag);
    void value(qint64 number);
    void value(QStringView text);
    // One text made of two parts with a separator between them, without
    // building it first.
    void value(QStringView first, char16_t separator, QStringView second);
    // A value already written as JSON text.
    void rawValue(const QByteArray& json);

private:
    void beforeValue();
    void appendEscaped(QStringView text);
    // Room for `size` more bytes at the end of the text, to be filled in.
    char* room(qsizetype size);
    void put(const char* data, qsizetype size);
    void put(char c);
    void unicodeEscape(char16_t unit);

    QByteArray& m_out;
    std::vector<bool> m_firstInLevel; // per open object or array: nothing written in it yet
    bool m_afterKey = false;
};

} // namespace brimwell::helper
