/*
 * Hands files, folders and web addresses to the desktop, or to an installed handler that answers
 * in its place. Opening a file runs the desktop's opener and awaits it; revealing asks the file
 * manager over D-Bus first and falls back to opening the enclosing folder. The handler is one
 * process-wide value read at the start of each call, so it must be installed before the call it is
 * to answer.
 */
#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <QCoro/QCoroProcess>

namespace brimwell {

namespace {

Workspace::Handler& handler()
{
    // Starts empty, which tests as false and means the desktop is used.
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
    // An error or a timeout arrives as another message type and sends revealFile to its fallback.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

std::chrono::milliseconds Workspace::settleTime {5000};

// `path` is a reference and is read only before the first co_await; after that the caller's string
// may be gone. Code that needs it later must copy it first.
QCoro::Task<bool> Workspace::openFile(const QString& path)
{
    if (handler()) {
        co_return handler()(Action::open, path);
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        co_return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    // Not parented: a process that outlives the wait is left running (the
    // application it started must not die with it) and deletes itself when it
    // ends. The application inherits the null device, never a pipe of ours.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto awaitable = qCoro(process);
    const std::chrono::milliseconds startTime = std::chrono::seconds(10);
    auto starting = awaitable.start(QIODevice::ReadOnly, startTime);
    if (!co_await std::move(starting)) {
        process->deleteLater();
        co_return false;
    }
    auto settling = awaitable.waitForFinished(settleTime);
    co_await std::move(settling);
    // The wait's own result is not used, as the state tells the same. No event is handled between
    // this check and the connection, so the process cannot finish unnoticed in between.
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return opened;
}

QCoro::Task<bool> Workspace::revealFile(const QString& path)
{
    if (handler()) {
        co_return handler()(Action::reveal, path);
    }
    if (showInFileManager(path)) {
        co_return true;
    }
    // The desktop's opener says whether something opened the folder; the
    // desktop services only say that they started it.
    const QString folder = QFileInfo(path).absolutePath();
    auto opening = openFile(folder);
    co_return co_await std::move(opening);
}

QString Workspace::revealRefusedText(const QString& name)
{
    return QStringLiteral("No file manager can show ") + name;
}

QString Workspace::openRefusedText(const QString& name)
{
    return QStringLiteral("No application can open ") + name;
}

bool Workspace::openWebAddress(const QUrl& url)
{
    // Checked ahead of the handler, so a refused address, such as a file: one, does not reach it
    // either.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto"))) {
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
