#pragma once

#include <QString>

#include <stdexcept>

namespace brimwell::helper {

// A command failure with the text the application shows. Thrown anywhere in a
// command; the dispatcher turns it into {"ok":false,"error":...} and a non-zero
// exit status.
class HelperError : public std::runtime_error {
public:
    explicit HelperError(const QString& message);
    QString message() const;
};

// The system's text for an errno value, as the commands quote it in their
// errors ("Could not write x: No space left on device").
QString systemErrorText(int error);

} // namespace brimwell::helper
