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
    // The text written so far. The writer goes on (at the same depth) with an
    // empty text.
    QByteArray take();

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
    char* room(qsizetype size)
    {
        if (m_text.size() - m_used < size) {
            grow(size);
        }
        char* at = m_text.data() + m_used;
        m_used += size;
        return at;
    }
    void grow(qsizetype size);
    void put(const char* data, qsizetype size);
    void put(char c) { *room(1) = c; }
    void unicodeEscape(char16_t unit);

    // Grown ahead of need; only the first m_used bytes are written.
    QByteArray m_text;
    qsizetype m_used = 0;
    std::vector<bool> m_firstInLevel; // per open object or array: nothing written in it yet
    bool m_afterKey = false;
};

} // namespace brimwell::helper
