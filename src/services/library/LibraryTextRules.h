#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The rich (HTML) description as plain text: tags become spaces, character
// references the characters they stand for (decodeHtmlCharacterReferences:
// "&lt;" is "<", "&deg;" is "°", "&nbsp;" a space), runs of white space
// collapse to one space, ends trimmed.
QString plainDescriptionText(const QString& richDescription);

// The host of a source link without a leading "www." (any case), or "Local"
// when there is no link, it is not a URL, or it has no host.
QString sourceDisplayName(const std::optional<QString>& sourceUrl);

// A file size for display, in decimal units of KB, MB or GB only
// ("Zero KB", "1 KB", "12 KB", "1.5 MB", "2.25 GB").
QString fileSizeText(qint64 bytes);

} // namespace brimwell
