#pragma once

#include <QString>

#include <stdexcept>

namespace brimwell {

// A failed read of a library database, with the database's message.
class LocalLibraryReaderError : public std::runtime_error {
public:
    enum class Kind {
        openFailed,
        queryFailed,
    };

    static LocalLibraryReaderError openFailed(const QString& message);
    static LocalLibraryReaderError queryFailed(const QString& message);

    Kind kind() const { return m_kind; }
    // The database's own message.
    const QString& message() const { return m_message; }
    // The user-facing text: "Could not open Brimwell database: <message>" or
    // "Could not read Brimwell database: <message>".
    QString description() const;

private:
    LocalLibraryReaderError(Kind kind, const QString& message);

    Kind m_kind;
    QString m_message;
};

} // namespace brimwell
