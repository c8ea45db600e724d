// brimwell-extension-host: started by the browser for the extension's native
// messages. Standard output carries only framed replies; the log line of each
// request and any error go to standard error, which browsers keep in their log.

#include "BuildInfo.h"
#include "NativeMessagingHost.h"
#include "SafariWebExtensionHandler.h"

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (brimwell::answerVersionOption(argc, argv, "brimwell-extension-host")) {
        return 0;
    }
    using namespace brimwell::extension;
    const auto toStderr = [](const QString& line) {
        const QByteArray bytes = line.toUtf8();
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
    };
    const SafariWebExtensionHandler handler(toStderr);
    return runNativeMessagingHost(STDIN_FILENO, STDOUT_FILENO, handler, [&](const QString& error) {
        toStderr(QStringLiteral("brimwell-extension-host: ") + error);
    });
}
