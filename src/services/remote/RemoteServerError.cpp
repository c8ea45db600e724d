/*
 * Carries failures of the remote client as exceptions that keep their text as a QString, and picks
 * the text to show for whichever one was caught.
 */
#include "services/remote/RemoteServerError.h"

#include "platform/JsonDecode.h"

namespace brimwell {

RemoteServerError::RemoteServerError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

RemoteTransportError::RemoteTransportError(Kind kind, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
    , m_description(description)
{
}

// The known types are asked for their own QString first; what() is the last resort, read in the
// local 8-bit encoding.
QString remoteErrorDescription(const std::exception& error)
{
    if (const auto* server = dynamic_cast<const RemoteServerError*>(&error)) {
        return server->description();
    }
    if (const auto* transport = dynamic_cast<const RemoteTransportError*>(&error)) {
        return transport->description();
    }
    if (const auto* decode = dynamic_cast<const JsonDecodeError*>(&error)) {
        return decode->message();
    }
    return QString::fromLocal8Bit(error.what());
}

} // namespace brimwell
