#include "LocalConnectorAccessPolicy.h"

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
        const QString rest = name.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) {
            return false;
        }
        name = name.left(close + 1);
    } else if (const qsizetype colon = name.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        name = name.left(colon);
    }
    return name == QStringLiteral("localhost") || name == QStringLiteral("127.0.0.1") || name == QStringLiteral("[::1]");
}

bool isWebPageOrigin(const QString& origin)
{
    const QString value = origin.trimmed().toLower();
    return value.startsWith(QStringLiteral("http://")) || value.startsWith(QStringLiteral("https://"))
        || value == QStringLiteral("null");
}

bool isAllowedLocalConnectorRequest(const QHash<QString, QString>& headers)
{
    const auto host = headers.constFind(QStringLiteral("host"));
    if (host != headers.constEnd() && !isLoopbackHost(host.value())) {
        return false;
    }
    const auto origin = headers.constFind(QStringLiteral("origin"));
    return origin == headers.constEnd() || !isWebPageOrigin(origin.value());
}

} // namespace brimwell
