/*
 * Turns text into a bounded, escaped log line and writes lines to a replaceable sink or, without
 * one, to standard error. Text is cut first and escaped second, so the work stays bounded, though
 * escapes and the cut mark can make the result longer than the limit. One mutex covers replacing
 * the sink and writing.
 */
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

// Whether the UTF-16 unit at `at` is written escaped: a control character, a
// line or paragraph separator, or a surrogate that is not half of a pair
// (which no UTF-8 text can hold, so the line would be lost or mangled).
bool isEscapedInLogLine(const QString& text, qsizetype at)
{
    const char16_t code = text[at].unicode();
    // In the run high, high, low only the first unit is escaped: the second forms a pair with the
    // low one.
    if (QChar::isHighSurrogate(code)) {
        return at + 1 >= text.size() || !text[at + 1].isLowSurrogate();
    }
    if (QChar::isLowSurrogate(code)) {
        return at == 0 || !text[at - 1].isHighSurrogate();
    }
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}
} // namespace

QString cutForLog(QStringView text, qsizetype keptCharacters)
{
    if (text.size() <= keptCharacters) {
        return text.toString();
    }
    qsizetype headEnd = keptCharacters / 2;
    // The text is longer than keptCharacters here, so text[headEnd] exists. A split pair goes
    // whole to the part left out.
    if (headEnd > 0 && text[headEnd - 1].isHighSurrogate() && text[headEnd].isLowSurrogate()) {
        --headEnd;
    }
    // The tail takes the odd unit: keeping 5 of 10 gives a head of 2, a tail from 7 and a mark
    // that counts 5.
    qsizetype tailStart = text.size() - (keptCharacters - keptCharacters / 2);
    if (tailStart < text.size() && text[tailStart].isLowSurrogate() && text[tailStart - 1].isHighSurrogate()) {
        ++tailStart;
    }
    const QString mark = QStringLiteral("\u2026(%1 characters left out)\u2026").arg(tailStart - headEnd);
    QString cut;
    cut.reserve(headEnd + mark.size() + text.size() - tailStart);
    cut.append(text.first(headEnd)).append(mark).append(text.sliced(tailStart));
    return cut;
}

QString loggedName(QStringView name)
{
    return oneLogLine(cutForLog(name, maximumLoggedNameCharacters));
}

QString oneLogLine(const QString& wholeText)
{
    const QString text = wholeText.size() > maximumLogLineCharacters ? cutForLog(wholeText, maximumLogLineCharacters) : wholeText;
    qsizetype first = 0;
    while (first < text.size() && !isEscapedInLogLine(text, first)) {
        ++first;
    }
    if (first == text.size()) {
        return text;
    }
    QString line;
    line.reserve(text.size() + 16);
    line.append(QStringView(text).first(first));
    for (qsizetype at = first; at < text.size(); ++at) {
        const char16_t code = text[at].unicode();
        if (!isEscapedInLogLine(text, at)) {
            line.append(text[at]);
        } else if (code == u'\n') {
            line.append(QLatin1String("\\n"));
        } else if (code == u'\r') {
            line.append(QLatin1String("\\r"));
        } else if (code == u'\t') {
            line.append(QLatin1String("\\t"));
        } else if (code > 0xFF) {
            // Separators and unpaired surrogates end here; what remains for the last branch fits
            // two hex digits, so 0x1B becomes \x1b.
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
    // The sink runs with the mutex held, so it must not call back into consoleReport or
    // setConsoleSink: the mutex is not recursive.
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
    // Waits for a report in progress, so once this returns the previous sink is not called again.
    QMutexLocker lock(&sinkMutex());
    sink() = std::move(newSink);
}

} // namespace brimwell
