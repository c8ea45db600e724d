#pragma once

#include <QString>

#include <stdexcept>

namespace brimwell {

// A failed write of a model's images.
class LocalModelImageWriterError : public std::runtime_error {
public:
    enum class Kind {
        databaseNotFound,
        openFailed,
        queryFailed,
    };

    // `databasePath`: the missing database file.
    static LocalModelImageWriterError databaseNotFound(const QString& databasePath);
    static LocalModelImageWriterError openFailed(const QString& message);
    static LocalModelImageWriterError queryFailed(const QString& message);

    Kind kind() const { return m_kind; }
    // The database file's path (databaseNotFound) or the database's message.
    const QString& detail() const { return m_detail; }
    // The user-facing text.
    QString description() const;

private:
    LocalModelImageWriterError(Kind kind, const QString& detail);

    Kind m_kind;
    QString m_detail;
};

} // namespace brimwell
