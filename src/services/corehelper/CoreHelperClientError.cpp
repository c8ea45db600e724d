/*
 * Turns a failure kind and its payload into the text shown to the user. The constructor and
 * description() both go through describe(), so what() and description() carry the same wording.
 */
#include "CoreHelperClientError.h"

namespace brimwell {

namespace {

QString describe(CoreHelperClientError::Kind kind, const QString& message)
{
    switch (kind) {
    case CoreHelperClientError::Kind::failedToStart:
        return QStringLiteral("Could not start the Brimwell Core helper. ") + message;
    case CoreHelperClientError::Kind::commandFailed:
        return message;
    case CoreHelperClientError::Kind::invalidResponse:
        return QStringLiteral("The Brimwell Core helper returned an invalid response. ") + message;
    case CoreHelperClientError::Kind::helperUnavailable:
        return QStringLiteral("Could not find the Brimwell Core helper.");
    }
    // Reached only when kind holds a value outside the enum.
    return message;
}

} // namespace

// The base is built before the members, so it reads the parameters, not m_kind or m_message.
CoreHelperClientError::CoreHelperClientError(Kind kind, const QString& message)
    : std::runtime_error(describe(kind, message).toStdString())
    , m_kind(kind)
    , m_message(message)
{
}

QString CoreHelperClientError::description() const
{
    return describe(m_kind, m_message);
}

} // namespace brimwell
