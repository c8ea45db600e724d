#include "HelperError.h"

namespace brimwell::helper {

HelperError::HelperError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString HelperError::message() const
{
    return QString::fromStdString(what());
}

} // namespace brimwell::helper
