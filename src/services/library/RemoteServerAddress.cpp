/*
 * Turns the text of a server address into a URL, and that URL into one comparable spelling.
 * remoteServerOrigin parses through remoteServerBaseURL, so both accept the same addresses.
 */
#include "services/library/RemoteServerAddress.h"

namespace brimwell {

std::optional<QUrl> remoteServerBaseURL(const QString& serverAddress)
{
    QString text = serverAddress.trimmed();
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        text.prepend(QStringLiteral("http://"));
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QString remoteServerOrigin(const QString& serverAddress)
{
    const std::optional<QUrl> url = remoteServerBaseURL(serverAddress);
    if (!url) {
        return serverAddress.trimmed();
    }
    const QString scheme = url->scheme().toLower();
    return QStringLiteral("%1://%2:%3")
        .arg(scheme, url->host().toLower())
        .arg(url->port(scheme == QLatin1String("https") ? 443 : 80));
}

} // namespace brimwell
