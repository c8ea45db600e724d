#pragma once

#include <QString>

#include <exception>

namespace brimwell {

// The user-facing text of a failure thrown by any of the application's
// components: their own description when they have one, else what() as UTF-8.
QString errorDescription(const std::exception& error);
// The same for the exception being handled now (inside a catch block).
QString currentErrorDescription();

} // namespace brimwell
