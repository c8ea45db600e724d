#pragma once

#include <QString>
#include <QStringView>

namespace brimwell {

// The text with its HTML character references decoded, the way a browser
// reads them in text and attribute values: numeric ones ("&#176;", "&#xB0;",
// the ";" optional), where nothing, a surrogate or a number past Unicode
// stands for U+FFFD and 128 to 159 for the Windows-1252 characters there; and
// the named ones of HTML written with their ";" ("&deg;", "&NotEqualTilde;").
// Anything else, a lone "&" or an unknown name, stays as written. One pass,
// linear in the length of the text.
QString decodeHtmlCharacterReferences(QStringView text);

} // namespace brimwell
