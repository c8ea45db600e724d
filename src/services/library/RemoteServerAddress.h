#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace brimwell {

// The server an address the user typed (or discovery found) reaches: white
// space trimmed, "http://" put in front unless the text begins with http://
// or https:// (any case), parsed strictly. None when it does not parse as a
// URL with a host.
std::optional<QUrl> remoteServerBaseURL(const QString& serverAddress);

// One spelling per server: "scheme://host:port" in lower case, the port given
// or the scheme's own, so "nas:80", "http://NAS/" and "http://nas:80/x" are
// one server. An address that does not parse is its trimmed text.
QString remoteServerOrigin(const QString& serverAddress);

} // namespace brimwell
