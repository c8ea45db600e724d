#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace brimwell {

namespace {

Workspace::Handler& handler()
{
    static Workspace::Handler value;
    return value;
}

bool showInFileManager(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList {QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool Workspace::openFile(const QString& path)
{
    if (handler()) {
        return handler()(Action::open, path);
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool Workspace::revealFile(const QString& path)
{
    if (handler()) {
        return handler()(Action::reveal, path);
    }
    if (showInFileManager(path)) {
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

bool Workspace::openWebAddress(const QUrl& url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return false;
    }
    if (handler()) {
        return handler()(Action::openWebAddress, url.toString());
    }
    return QDesktopServices::openUrl(url);
}

void Workspace::setHandler(Handler newHandler)
{
    handler() = std::move(newHandler);
}

} // namespace brimwell
