/*
 * Keeps the message as UTF-8 in the std::runtime_error base, where message() reads it back through
 * what().
 */
#include "HelperError.h"

#include <cstring>

namespace brimwell::helper {

HelperError::HelperError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString HelperError::message() const
{
    return QString::fromStdString(what());
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace brimwell::helper
