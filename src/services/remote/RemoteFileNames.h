#pragma once

#include <QString>

namespace brimwell {

// A text usable as one file or folder name: every character no name from
// outside may hold ("/", "\", "?", "%", "*", "|", '"', "<", ">", ":", line
// breaks, control, format and direction characters: replacedOutsideNameCharacters)
// becomes "_", the ends are trimmed, and nothing left gives "model".
QString sanitizedRemoteFileName(const QString& text);

// Whether a sanitised name names something other than an entry of its own
// folder ("." and ".." address the folder itself and its parent) and keeps
// within what one name from outside may take (maximumOutsideNameBytes).
bool isConfinedFileName(const QString& name);

} // namespace brimwell
