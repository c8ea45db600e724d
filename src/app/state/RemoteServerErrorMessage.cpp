/*
 * Words a failed library load for the user, from the most specific knowledge to the least: the
 * kind of transport failure, then the server's own description, then a general sentence completed
 * by errorDescription.
 */
#include "app/state/RemoteServerErrorMessage.h"

#include "app/state/ErrorDescription.h"
#include "services/remote/RemoteServerError.h"

namespace brimwell {

QString remoteServerErrorMessage(const std::exception& error, const QString& serverAddress)
{
    const QString address = serverAddress.trimmed();
    // Trimming comes first, so an address of spaces alone counts as blank.
    const QString server = address.isEmpty() ? QStringLiteral("the Brimwell Server") : QStringLiteral("Brimwell Server at ") + address;

    if (const auto* transport = dynamic_cast<const RemoteTransportError*>(&error)) {
        using Kind = RemoteTransportError::Kind;
        // Without a default, a Kind added later drops through to the tests below, and compilers
        // can warn that its case is missing.
        switch (transport->kind()) {
        case Kind::timedOut:
            return QStringLiteral("Could not reach ") + server
                + QStringLiteral(". Check that the server is running and reachable, then refresh.");
        case Kind::cannotConnect:
            // A refused connection: something answers at the address, the server does not.
            return QStringLiteral("Could not connect to ") + server + QStringLiteral(". Check that the server is running, then refresh.");
        case Kind::unreachable:
            return QStringLiteral("Could not reach ") + server
                + QStringLiteral(". Check your network connection and server address.");
        case Kind::hostNotFound:
            return QStringLiteral("Could not connect to ") + server
                + QStringLiteral(". Check that the server is running and the address is correct.");
        case Kind::networkUnavailable:
        case Kind::connectionLost:
            return QStringLiteral("Network connection is unavailable. Check your connection, then refresh the Brimwell Server library.");
        // These have no advice of their own; they leave the switch and go on to the later tests,
        // so the general sentence can still carry the error's own description.
        case Kind::cancelled:
        case Kind::other:
            break;
        }
    }
    if (const auto* refusal = dynamic_cast<const RemoteServerError*>(&error)) {
        return refusal->description();
    }
    return QStringLiteral("Could not load the Brimwell Server library. ") + errorDescription(error);
}

} // namespace brimwell
