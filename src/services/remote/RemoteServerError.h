#pragma once

#include <QString>

#include <stdexcept>

namespace brimwell {

// A failure the server explained, or one the client refuses on the server's
// behalf (an address that is not an address, a record that cannot name a
// file). Its user-facing description is the message itself.
class RemoteServerError : public std::runtime_error {
public:
    static RemoteServerError server(const QString& message) { return RemoteServerError(message); }

    QString message() const { return m_message; }
    QString description() const { return m_message; }

private:
    explicit RemoteServerError(const QString& message);

    QString m_message;
};

// A request that never got an HTTP answer: the connection failed, the time
// limit passed, or the request was cancelled. The kind lets the controller
// word its own status text; the description is the transport's reason.
class RemoteTransportError : public std::runtime_error {
public:
    enum class Kind {
        timedOut,
        cannotConnect, // refused
        unreachable, // the network or the host cannot be reached
        hostNotFound,
        networkUnavailable,
        connectionLost,
        cancelled,
        other,
    };

    RemoteTransportError(Kind kind, const QString& description);

    Kind kind() const { return m_kind; }
    QString description() const { return m_description; }

private:
    Kind m_kind;
    QString m_description;
};

// The user-facing description of anything the remote client throws: the
// message of a RemoteServerError, the reason of a transport error, the
// decoder's text of a malformed body, else what() of the exception.
QString remoteErrorDescription(const std::exception& error);

} // namespace brimwell
