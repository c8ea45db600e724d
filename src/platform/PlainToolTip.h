#pragma once

#include <QString>

namespace brimwell {

// A hover help that shows `text` exactly as written. Qt takes any help text
// that looks like markup for rich text, so a file, folder or model name such
// as "<b>x</b>" would otherwise be drawn bold; such a text is escaped into
// markup that reads as the original, on one line unless it holds line breaks.
QString plainToolTip(const QString& text);

} // namespace brimwell
