/*
 * Decides from a request's parsed head alone whether the local connector may serve it. The host
 * check cuts the value down to a bare name and compares it with three loopback spellings; the
 * origin check matches a scheme, then tests the characters of the id. The last function combines
 * the two.
 */
#include "LocalConnectorAccessPolicy.h"

#include <QStringList>

#include <algorithm>

namespace brimwell {

bool isLoopbackHost(const QString& host)
{
    QString name = host.trimmed().toLower();
    // Drop a port: after the last ":" for names, after "]" for IPv6 literals.
    if (name.startsWith(QLatin1Char('['))) {
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return false;
        }
        // Only a port may follow the bracket: "[::1]:8080" leaves ":8080" and goes on, while
        // "[::1].example" is refused here instead of being cut down to "[::1]".
        const QString rest = name.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) {
            return false;
        }
        name = name.left(close + 1);
    } else if (const qsizetype colon = name.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        // An IPv6 address without brackets does not survive this: "::1" becomes ":" and is
        // refused.
        name = name.left(colon);
    }
    return name == QStringLiteral("localhost") || name == QStringLiteral("127.0.0.1") || name == QStringLiteral("[::1]");
}

bool isBrowserExtensionOrigin(const QString& origin)
{
    static const QStringList schemes{QStringLiteral("chrome-extension://"), QStringLiteral("moz-extension://"),
                                     QStringLiteral("safari-web-extension://"), QStringLiteral("ms-browser-extension://")};
    const QString value = origin.trimmed();
    for (const QString& scheme : schemes) {
        if (!value.startsWith(scheme, Qt::CaseInsensitive)) {
            continue;
        }
        const QStringView id = QStringView(value).mid(scheme.size());
        // An extension's id: letters, digits and the dashes of a UUID; an
        // origin has no path, port or user.
        return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) {
            // ASCII ranges are spelled out because QChar::isLetterOrNumber() would also accept
            // other alphabets. A "/", ":" or "@" fails the test.
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
                || c == u'_' || c == u'.';
        });
    }
    return false;
}

bool isAllowedLocalConnectorRequest(const LocalConnectorHTTPHead& head)
{
    const QString hostName = QStringLiteral("host");
    const QString originName = QStringLiteral("origin");
    if (head.ambiguousHeaders.contains(hostName) || head.ambiguousHeaders.contains(originName)) {
        return false;
    }
    const auto host = head.headers.constFind(hostName);
    if (host != head.headers.constEnd() && !isLoopbackHost(host.value())) {
        return false;
    }
    const auto origin = head.headers.constFind(originName);
    // Present but empty differs from absent: an empty Origin matches no scheme and is refused.
    return origin == head.headers.constEnd() || isBrowserExtensionOrigin(origin.value());
}

} // namespace brimwell
