/*
 * Builds the exceptions for a failed image write. The constructor is private, so callers outside
 * the class go through the three factories, each of which pairs a kind with the detail that kind
 * needs. One helper turns that pair into the sentence that both what() and description() give.
 */
#include "LocalModelImageWriterError.h"

namespace brimwell {

namespace {
QString describeWriterError(LocalModelImageWriterError::Kind kind, const QString& detail)
{
    switch (kind) {
    case LocalModelImageWriterError::Kind::databaseNotFound:
        return QStringLiteral("Could not find Brimwell database at ") + detail;
    case LocalModelImageWriterError::Kind::openFailed:
        return QStringLiteral("Could not open Brimwell database: ") + detail;
    case LocalModelImageWriterError::Kind::queryFailed:
        return QStringLiteral("Could not update Brimwell images: ") + detail;
    }
    // Reached only if kind holds a value outside the enum.
    return detail;
}
} // namespace

// The base is built before the members, so the text comes from the parameters, not from m_kind and
// m_detail.
LocalModelImageWriterError::LocalModelImageWriterError(Kind kind, const QString& detail)
    : std::runtime_error(describeWriterError(kind, detail).toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

LocalModelImageWriterError LocalModelImageWriterError::databaseNotFound(const QString& databasePath)
{
    return LocalModelImageWriterError(Kind::databaseNotFound, databasePath);
}

LocalModelImageWriterError LocalModelImageWriterError::openFailed(const QString& message)
{
    return LocalModelImageWriterError(Kind::openFailed, message);
}

LocalModelImageWriterError LocalModelImageWriterError::queryFailed(const QString& message)
{
    return LocalModelImageWriterError(Kind::queryFailed, message);
}

QString LocalModelImageWriterError::description() const
{
    return describeWriterError(m_kind, m_detail);
}

} // namespace brimwell
