#pragma once

#include "services/local/LocalConnectorHTTPRequest.h"

#include <QString>

namespace brimwell {

// Who may talk to the local connector. Browsers let any web page send requests
// to localhost; these two checks keep pages out while browser extensions (and
// local tools that send no Origin) get through:
// - the Host must name the loopback interface ("localhost", "127.0.0.1" or
//   "[::1]", any port), so a page served from a rebound DNS name is refused;
// - an Origin must be a browser extension's ("chrome-extension://<id>",
//   "moz-extension://<id>", "safari-web-extension://<id>",
//   "ms-browser-extension://<id>"); a web page's ("http://...", "https://...",
//   the opaque "null"), a file's or any other is refused.
// A request without Host or Origin passes that check. A Host or Origin given
// on more than one line, or folded, is refused: a browser sends neither, and
// which line counts would be the parser's guess.
bool isLoopbackHost(const QString& host);
bool isBrowserExtensionOrigin(const QString& origin);
// Both checks over a request's head.
bool isAllowedLocalConnectorRequest(const LocalConnectorHTTPHead& head);

} // namespace brimwell
