#include "LibraryTextRules.h"

#include "HtmlCharacterReferences.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace brimwell {

QString plainDescriptionText(const QString& richDescription)
{
    if (richDescription.isEmpty()) {
        return {};
    }
    // Hand-written equivalents of replacing "<[^>]+>" by a space and then
    // "\\s+" by a space: with regular expressions this ran at about 12 µs per
    // description, most of a large library's load time.
    // Pass 1: tags become spaces. The result is never longer than the input.
    QString text(richDescription.size(), Qt::Uninitialized);
    QChar* out = text.data();
    const QChar* const begin = richDescription.constData();
    const QChar* const end = begin + richDescription.size();
    const QChar* at = begin;
    while (at != end) {
        if (*at == u'<') {
            const QChar* close = std::find(at + 1, end, u'>');
            if (close == end) {
                out = std::copy(at, end, out); // no tag can close any more
                break;
            }
            if (close > at + 1) {
                *out++ = u' ';
                at = close + 1;
                continue;
            }
        }
        *out++ = *at++;
    }
    text.truncate(out - text.constData());
    // After the tags, so that an escaped "&lt;b&gt;" stays text. What the
    // references give is white space like any other (a no-break space too).
    if (text.contains(u'&')) {
        text = decodeHtmlCharacterReferences(text);
    }
    // Pass 2, in place (it never writes ahead of what it reads): white space
    // runs collapse to one space; the ends are trimmed.
    QChar* const textBegin = text.data();
    const QChar* const textEnd = textBegin + text.size();
    out = textBegin;
    bool pendingSpace = false;
    for (const QChar* c = textBegin; c != textEnd; ++c) {
        if (c->isSpace()) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && out != textBegin) {
            *out++ = u' ';
        }
        pendingSpace = false;
        *out++ = *c;
    }
    text.truncate(out - textBegin);
    text.squeeze();
    return text;
}

namespace {

// The host as written in the link (URL parsing lower-cases it), or none when
// it cannot be found there.
std::optional<QString> hostAsWritten(const QString& link, const QString& parsedHost)
{
    const qsizetype schemeEnd = link.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) {
        return std::nullopt;
    }
    const qsizetype start = schemeEnd + 3;
    qsizetype end = start;
    while (end < link.size() && link.at(end) != QLatin1Char('/') && link.at(end) != QLatin1Char('?') && link.at(end) != QLatin1Char('#')) {
        ++end;
    }
    QStringView authority = QStringView(link).mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        authority = authority.mid(at + 1);
    }
    if (!authority.startsWith(QLatin1Char('['))) {
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            authority = authority.left(colon);
        }
    }
    const QString host = QUrl::fromPercentEncoding(authority.toUtf8());
    if (host.compare(parsedHost, Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    return host;
}

} // namespace

QString sourceDisplayName(const std::optional<QString>& sourceUrl)
{
    const QString local = QStringLiteral("Local");
    if (!sourceUrl) {
        return local;
    }
    const QUrl url(*sourceUrl, QUrl::StrictMode);
    if (!url.isValid()) {
        return local;
    }
    const QString parsedHost = url.host(QUrl::FullyDecoded);
    if (parsedHost.isEmpty()) {
        return local;
    }
    const QString host = hostAsWritten(*sourceUrl, parsedHost).value_or(parsedHost);
    if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        return host.mid(4);
    }
    return host;
}

QString fileSizeText(qint64 bytes)
{
    if (bytes == 0) {
        return QStringLiteral("Zero KB");
    }
    struct Unit {
        double size;
        const char* name;
        int fractionDigits;
    };
    static constexpr Unit units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}};
    const double magnitude = std::abs(static_cast<double>(bytes));
    // The unit by the size itself; a value that rounds up to 1000 moves to the next unit.
    size_t unit = magnitude >= units[2].size ? 2 : magnitude >= units[1].size ? 1 : 0;
    const double scale = std::pow(10.0, units[unit].fractionDigits);
    double value = std::round(magnitude / units[unit].size * scale) / scale;
    if (unit == 0 && value < 1.0) {
        value = 1.0; // anything above zero shows as at least 1 KB
    }
    if (unit + 1 < std::size(units) && value >= 1000.0) {
        ++unit;
        value = 1.0;
    }
    QString number = QLocale().toString(bytes < 0 ? -value : value, 'f', units[unit].fractionDigits);
    // Drop a fraction of zeros ("1.0 MB" reads "1 MB"), keep significant ones.
    const QString decimal = QLocale().decimalPoint();
    if (units[unit].fractionDigits > 0 && number.contains(decimal)) {
        while (number.endsWith(QLatin1Char('0'))) {
            number.chop(1);
        }
        if (number.endsWith(decimal)) {
            number.chop(decimal.size());
        }
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit].name);
}

} // namespace brimwell
