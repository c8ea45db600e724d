/*
 * Builds the errors a failed library read throws. The two factories fix the kind, and one helper
 * words the text for both the exception's what() and description(), so the two agree.
 */
#include "LocalLibraryReaderError.h"

namespace brimwell {

namespace {
QString describeReaderError(LocalLibraryReaderError::Kind kind, const QString& message)
{
    switch (kind) {
    case LocalLibraryReaderError::Kind::openFailed:
        return QStringLiteral("Could not open Brimwell database: ") + message;
    case LocalLibraryReaderError::Kind::queryFailed:
        return QStringLiteral("Could not read Brimwell database: ") + message;
    }
    // Reached only for a value outside the enum; with no default case, compilers can warn when a
    // new kind is not handled.
    return message;
}
} // namespace

LocalLibraryReaderError::LocalLibraryReaderError(Kind kind, const QString& message)
    : std::runtime_error(describeReaderError(kind, message).toStdString())
    , m_kind(kind)
    , m_message(message)
{
}

LocalLibraryReaderError LocalLibraryReaderError::openFailed(const QString& message)
{
    return LocalLibraryReaderError(Kind::openFailed, message);
}

LocalLibraryReaderError LocalLibraryReaderError::queryFailed(const QString& message)
{
    return LocalLibraryReaderError(Kind::queryFailed, message);
}

QString LocalLibraryReaderError::description() const
{
    return describeReaderError(m_kind, m_message);
}

} // namespace brimwell
