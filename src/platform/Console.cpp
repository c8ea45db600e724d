#include "Console.h"

#include <QMutex>

#include <algorithm>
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

QString oneLogLine(const QString& text)
{
    const auto isEscaped = [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isEscaped(c.unicode()); })) {
        return text;
    }
    QString line;
    line.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!isEscaped(code)) {
            line.append(c);
        } else if (code == u'\n') {
            line.append(QLatin1String("\\n"));
        } else if (code == u'\r') {
            line.append(QLatin1String("\\r"));
        } else if (code == u'\t') {
            line.append(QLatin1String("\\t"));
        } else if (code > 0xFF) {
            line.append(QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0')));
        } else {
            line.append(QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0')));
        }
    }
    return line;
}

void consoleMessage(const QString& text)
{
    consoleReport(oneLogLine(text));
}

void consoleReport(const QString& line)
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
