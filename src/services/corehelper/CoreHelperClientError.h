#pragma once

#include <QString>

#include <stdexcept>

namespace brimwell {

// A failed Core helper command, with the text the user sees.
class CoreHelperClientError : public std::runtime_error {
public:
    enum class Kind {
        failedToStart,
        commandFailed,
        invalidResponse,
        helperUnavailable,
    };

    static CoreHelperClientError failedToStart(const QString& message) { return {Kind::failedToStart, message}; }
    static CoreHelperClientError commandFailed(const QString& message) { return {Kind::commandFailed, message}; }
    static CoreHelperClientError invalidResponse(const QString& message) { return {Kind::invalidResponse, message}; }
    static CoreHelperClientError helperUnavailable() { return {Kind::helperUnavailable, QString()}; }

    Kind kind() const { return m_kind; }
    // The payload of the case (empty for helperUnavailable).
    QString message() const { return m_message; }
    // The user-facing text.
    QString description() const;

private:
    CoreHelperClientError(Kind kind, const QString& message);

    Kind m_kind;
    QString m_message;
};

} // namespace brimwell
