#pragma once

#include <QString>

namespace brimwell {

// A text usable as one file or folder name: "/", "\", "?", "%", "*", "|",
// '"', "<", ">", ":", line breaks and control or format characters each
// become "_", the ends are trimmed, and nothing left gives "model".
QString sanitizedRemoteFileName(const QString& text);

// Whether a sanitised name names something other than an entry of its own
// folder ("." and ".." address the folder itself and its parent).
bool isConfinedFileName(const QString& name);

} // namespace brimwell
