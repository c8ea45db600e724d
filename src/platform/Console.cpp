#include "Console.h"

#include <QMutex>

#include <cstdio>

namespace brimwell {

namespace {
QMutex& sinkMutex()
{
    static QMutex mutex;
    return mutex;
}
ConsoleSink& sink()
{
    static ConsoleSink value;
    return value;
}
} // namespace

void consoleMessage(const QString& line)
{
    QMutexLocker lock(&sinkMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

void setConsoleSink(ConsoleSink newSink)
{
    QMutexLocker lock(&sinkMutex());
    sink() = std::move(newSink);
}

} // namespace brimwell
