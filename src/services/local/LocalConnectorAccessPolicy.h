#pragma once

#include <QHash>
#include <QString>

namespace brimwell {

// Who may talk to the local connector. Browsers let any web page send requests
// to localhost; these two checks keep pages out while browser extensions (and
// local tools that send no Origin) get through:
// - the Host must name the loopback interface ("localhost", "127.0.0.1" or
//   "[::1]", any port), so a page served from a rebound DNS name is refused;
// - an Origin of a web page ("http://...", "https://...", or the opaque "null"
//   origin that sandboxed pages and frames send) is refused.
// A request without Host or Origin passes that check.
bool isLoopbackHost(const QString& host);
bool isWebPageOrigin(const QString& origin);
// Both checks over a request's headers (names lower-case).
bool isAllowedLocalConnectorRequest(const QHash<QString, QString>& headers);

} // namespace brimwell
