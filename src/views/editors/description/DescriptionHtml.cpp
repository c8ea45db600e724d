/*
 * Turns a title, a stored description and its source link into one complete HTML page, and turns
 * video links into embed markup. The page builder picks one of three bodies (a fixed sentence,
 * sanitised markup or escaped plain text) and wraps it in a head with a content policy, a base
 * address and a stylesheet. The video functions share one path: a link is parsed, its id checked
 * against a pattern, and a new address is built on a fixed host, so the given link is never copied
 * into the markup. Text that goes into markup from outside passes through the escaping or the
 * sanitiser first.
 */
#include "views/editors/description/DescriptionHtml.h"

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QUrlQuery>

namespace brimwell::views {

namespace {

// What the page builder reads is never destroyed: a page still being built as
// the program ends reads it.

// The video service's public hosts.
constexpr QLatin1String kShortLinkHost("youtu.be");
constexpr QLatin1String kMainDomain("youtube.com");
constexpr QLatin1String kPrivacyEnhancedDomain("youtube-nocookie.com");
// Host of the addresses videoEmbedURL builds. The frame-src list in kContentSecurityPolicy has to
// name it too, or the page would refuse to load the frame.
constexpr QLatin1String kEmbedHost("www.youtube.com");

// The second video service the editor holds: its public hosts and its player's.
constexpr QLatin1String kVimeoDomain("vimeo.com");
constexpr QLatin1String kVimeoWebHost("www.vimeo.com");
constexpr QLatin1String kVimeoPlayerHost("player.vimeo.com");

// Letters, digits, "_" and "-", at least six of them. Such an id has no slash, "?" or "%", so it
// can be appended to a path as it is.
const QRegularExpression& videoIdPattern()
{
    static const auto* pattern = new QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{6,}$"));
    return *pattern;
}

// Whether the text holds something that looks like a tag: "<", a letter, and
// a ">" somewhere after it. One pass, whatever the text.
bool looksLikeMarkup(const QString& text)
{
    // Without any ">" this is -1 and the loop never runs. For "<b>" it is 2, so position 0 is
    // tested and the letter after "<" makes it markup; "a < b > c" stays plain text because a
    // space follows the "<".
    const qsizetype lastClose = text.lastIndexOf(QLatin1Char('>'));
    for (qsizetype i = 0; i + 1 < lastClose; ++i) {
        if (text[i] == u'<') {
            const char16_t next = text[i + 1].unicode();
            if ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z')) {
                return true;
            }
        }
    }
    return false;
}

// A whole number with an optional sign, or none. The pattern runs first because toLongLong by
// itself also accepts white space around the digits; a number too large for 64 bits passes the
// pattern and is then turned down through `ok`.
std::optional<qint64> decimalInteger(const QString& text)
{
    static const auto* integer = new QRegularExpression(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer->match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// Closes the block with "</div>", so the start tag passed in must open a div. The attributes are
// inserted as they are: callers escape the values in them beforehand.
QString videoEmbedBlock(const QString& divStartTag, const QString& iframeAttributes)
{
    return divStartTag + QStringLiteral("\n    <iframe ") + iframeAttributes + QStringLiteral("></iframe>\n</div>");
}

// Read through QLatin1String, so the text must stay plain ASCII. The .video-embed rules belong to
// the class name written by displayVideoEmbedHTML: the box keeps a 16:9 shape and the frame is
// laid over it absolutely, which is why the frame there has no width or height. Below 760 pixels
// table cells become blocks and stack.
const char* const kStylesheet =
    "        :root { color-scheme: dark; }\n"
    "        html, body { min-height: 100%; }\n"
    "        body {\n"
    "            margin: 0;\n"
    "            padding: 24px;\n"
    "            box-sizing: border-box;\n"
    "            background: #15131a;\n"
    "            color: #f3edf7;\n"
    "            font-family: -apple-system, BlinkMacSystemFont, \"SF Pro Text\", \"Segoe UI\", sans-serif;\n"
    "            font-size: 14px;\n"
    "            line-height: 1.55;\n"
    "        }\n"
    "        main { max-width: 1120px; margin: 0 auto; }\n"
    "        h1, h2, h3, h4, h5, h6 { color: #f6edff; margin: 1.1em 0 .45em; line-height: 1.2; }\n"
    "        h1 { font-size: 28px; } h2 { font-size: 24px; } h3 { font-size: 21px; } h4, h5, h6 { font-size: 17px; }\n"
    "        p { margin: .65em 0; }\n"
    "        a { color: #c8b8ff; }\n"
    "        ul, ol { padding-left: 1.45rem; }\n"
    "        li { margin: .28em 0; }\n"
    "        figure { margin: 14px 0; }\n"
    "        figcaption { color: #cfc6d6; font-size: 13px; margin-top: 6px; }\n"
    "        img { max-width: 100%; height: auto; border-radius: 8px; display: block; }\n"
    "        .video-embed {\n"
    "            position: relative;\n"
    "            width: 100%;\n"
    "            aspect-ratio: 16 / 9;\n"
    "            margin: 16px 0;\n"
    "            overflow: hidden;\n"
    "            border-radius: 10px;\n"
    "            background: #0b0a0f;\n"
    "            border: 1px solid rgba(255,255,255,.12);\n"
    "        }\n"
    "        .video-embed iframe {\n"
    "            position: absolute;\n"
    "            inset: 0;\n"
    "            width: 100%;\n"
    "            height: 100%;\n"
    "            border: 0;\n"
    "        }\n"
    "        table {\n"
    "            width: 100%;\n"
    "            border-collapse: separate;\n"
    "            border-spacing: 10px;\n"
    "            margin: 16px 0;\n"
    "            table-layout: fixed;\n"
    "        }\n"
    "        td, th { vertical-align: top; padding: 0; }\n"
    "        td figure, th figure { margin: 0; }\n"
    "        td img, th img {\n"
    "            width: 100%;\n"
    "            max-height: 360px;\n"
    "            object-fit: contain;\n"
    "            background: rgba(255,255,255,.04);\n"
    "        }\n"
    "        blockquote {\n"
    "            margin: 12px 0;\n"
    "            padding-left: 14px;\n"
    "            border-left: 3px solid #9a7cff;\n"
    "            color: #d8d0de;\n"
    "        }\n"
    "        code, pre {\n"
    "            font-family: ui-monospace, \"SF Mono\", Menlo, monospace;\n"
    "            background: rgba(255,255,255,.07);\n"
    "            border-radius: 6px;\n"
    "        }\n"
    "        code { padding: 1px 5px; }\n"
    "        pre { padding: 12px; overflow-x: auto; }\n"
    "        hr { border: 0; border-top: 1px solid rgba(255,255,255,.16); margin: 18px 0; }\n"
    "        @media (max-width: 760px) {\n"
    "            body { padding: 16px; }\n"
    "            table, tbody, tr, td, th { display: block; width: 100%; }\n"
    "            td, th { margin-bottom: 10px; }\n"
    "        }\n";

// Descriptions come from outside (web pages, uploads). The sanitiser keeps
// only the elements and attributes it knows; behind it the page still
// forbids every script and plugin and allows frames only from the video
// player's hosts: whatever slips through cannot run (and the window runs no
// JavaScript at all, nor lets the page navigate away).
const char* const kContentSecurityPolicy =
    "default-src 'none'; img-src * data: blob:; media-src *; style-src 'unsafe-inline'; font-src * data:; "
    "frame-src https://www.youtube.com https://www.youtube-nocookie.com; form-action 'none'; base-uri *";

} // namespace

namespace {

// One pass, whatever the text holds: replacing each character in turn over
// the whole text moves its tail once per replacement.
QString escapedHTML(const QString& text, bool lineBreaks)
{
    QString out;
    // Leaves an eighth more room than the input for the longer entities; text with more of them
    // just makes the string grow again.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        // Both kinds of quote are replaced, so the result fits inside an attribute value as well
        // as between tags.
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        case u'\n':
            // Only the plain-text body asks for "<br>"; escapeHTML keeps the line feed, since a
            // tag has no place inside an attribute.
            out += lineBreaks ? QLatin1String("<br>") : QLatin1String("\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString escapeHTML(const QString& text)
{
    return escapedHTML(text, false);
}

// Keeps only scheme and host, followed by "/"; path, query and fragment are dropped. A link
// without a scheme or a host, such as a relative path, has no origin and gives none.
std::optional<QUrl> originURL(const QString& link)
{
    const QUrl url(link);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QUrl origin(url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char('/'));
    if (!origin.isValid()) {
        return std::nullopt;
    }
    return origin;
}

// Finds the first `attribute=value` in the element's text, in any letter case, and returns the
// value as written, with entities left undecoded. The three groups stand for a double-quoted, a
// single-quoted and an unquoted value. An absent attribute and an empty one both come back as an
// empty string.
QString embedAttributeValue(const QString& element, const QString& attribute)
{
    const QRegularExpression expression(QStringLiteral(R"re(\b)re") + QRegularExpression::escape(attribute) +
                                            QStringLiteral(R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) {
        return {};
    }
    const QRegularExpressionMatch match = expression.match(element);
    if (!match.hasMatch()) {
        return {};
    }
    for (int group = 1; group <= 3; ++group) {
        // Groups that took no part in the match start at -1, whereas an empty quoted value has a
        // real position; testing the position picks the group that matched even when it holds
        // nothing.
        if (match.capturedStart(group) >= 0) {
            return match.captured(group);
        }
    }
    return {};
}

// Reads the start time from "start" or, failing that, from "t", with names in any letter case.
// Negative numbers become 0. "t=90s" gives 90, while "t=1m30s" gives none, because only an "s" at
// either end is stripped and "1m30" is no whole number.
std::optional<qint64> videoStartSeconds(const QUrl& url)
{
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& [name, value] : items) {
        if (name.toLower() == QLatin1String("start")) {
            if (const auto seconds = decimalInteger(value)) {
                return std::max<qint64>(*seconds, 0);
            }
            // Only the first "start" counts; if its value is no number, the search goes on with
            // "t" below.
            break;
        }
    }
    for (const auto& [name, value] : items) {
        if (name.toLower() == QLatin1String("t")) {
            QString trimmed = value;
            while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char('s') || trimmed.front() == QLatin1Char('S'))) {
                trimmed.remove(0, 1);
            }
            while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char('s') || trimmed.back() == QLatin1Char('S'))) {
                trimmed.chop(1);
            }
            if (const auto seconds = decimalInteger(trimmed)) {
                return std::max<qint64>(*seconds, 0);
            }
            // Likewise only the first "t" counts, but here a bad value ends the search.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Accepts an id from the short host's first path segment, from the segment after "embed", "shorts"
// or "v", or from the "v" query item. For example, a "/shorts/abcdef" path with "t=90s" becomes
// "/embed/abcdef?start=90" on kEmbedHost, always with https. Other query items, such as a
// playlist, are lost.
std::optional<QString> videoEmbedURL(const QString& link)
{
    const QUrl url(link.trimmed());
    // A link typed without its scheme parses as a bare path with no host, so it ends here.
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString host = url.host().toLower();
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);

    QString id;
    if (host == kShortLinkHost) {
        if (segments.isEmpty()) {
            return std::nullopt;
        }
        id = segments.first();
    } else if (host.endsWith(kMainDomain) || host.endsWith(kPrivacyEnhancedDomain)) {
        static const auto* kIdInSecondSegment =
            new QStringList{QStringLiteral("embed"), QStringLiteral("shorts"), QStringLiteral("v")};
        if (segments.size() >= 2 && kIdInSecondSegment->contains(segments.first().toLower())) {
            id = segments.at(1);
        } else {
            bool found = false;
            for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
                if (name.toLower() == QLatin1String("v")) {
                    if (value.isEmpty()) {
                        // An empty first "v" rejects the link, even if another "v" follows.
                        return std::nullopt;
                    }
                    id = value;
                    found = true;
                    break;
                }
            }
            if (!found) {
                return std::nullopt;
            }
        }
    } else {
        return std::nullopt;
    }
    if (!videoIdPattern().match(id).hasMatch()) {
        return std::nullopt;
    }

    QUrl embed;
    embed.setScheme(QStringLiteral("https"));
    embed.setHost(QString(kEmbedHost));
    embed.setPath(QStringLiteral("/embed/") + id);
    const std::optional<qint64> start = videoStartSeconds(url);
    // A start of 0 is the beginning anyway, so it adds no query.
    if (start && *start >= 1) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("start"), QString::number(*start));
        embed.setQuery(query);
    }
    if (!embed.isValid()) {
        return std::nullopt;
    }
    return embed.toString(QUrl::FullyEncoded);
}

// Knows two forms: "/video/ID" on the player host, and "/ID" or "/ID/HASH" on the two web hosts.
// Hosts are compared whole here, and only http and https links pass. So "/123/ab12" on the web
// host becomes "/video/123?h=ab12" on the player host.
std::optional<QString> vimeoPlayerURL(const QString& link)
{
    const QUrl url(link.trimmed());
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return std::nullopt;
    }
    const QString host = url.host().toLower();
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString id;
    // The hash may come as the "h" query item; a second path segment on a web host replaces it
    // below.
    QString hash = QUrlQuery(url).queryItemValue(QStringLiteral("h"), QUrl::FullyDecoded);
    if (host == kVimeoPlayerHost && segments.size() == 2 && segments.first() == QLatin1String("video")) {
        id = segments.at(1);
    } else if ((host == kVimeoDomain || host == kVimeoWebHost) && (segments.size() == 1 || segments.size() == 2)) {
        id = segments.first();
        if (segments.size() == 2) {
            hash = segments.at(1); // the address of a video shared by a private link
        }
    } else {
        return std::nullopt;
    }
    static const auto* number = new QRegularExpression(QStringLiteral("^[0-9]{1,20}$"));
    static const auto* privateHash = new QRegularExpression(QStringLiteral("^[0-9a-f]{1,40}$"));
    // An empty hash is fine, as public videos have none, but a malformed one rejects the whole
    // link. After this check id and hash hold only digits and lower-case hex, which is why the
    // address below can be put together without encoding.
    if (!number->match(id).hasMatch() || (!hash.isEmpty() && !privateHash->match(hash).hasMatch())) {
        return std::nullopt;
    }
    QString player = QStringLiteral("https://") + kVimeoPlayerHost + QStringLiteral("/video/") + id;
    if (!hash.isEmpty()) {
        player += QStringLiteral("?h=") + hash;
    }
    return player;
}

// Markup for the read-only page. Only videoEmbedURL is asked, so a Vimeo link gives none here, in
// line with the page's policy, which lists no Vimeo host for frames.
std::optional<QString> displayVideoEmbedHTML(const QString& link)
{
    const std::optional<QString> address = videoEmbedURL(link);
    if (!address) {
        return std::nullopt;
    }
    return videoEmbedBlock(QStringLiteral("<div class=\"video-embed\">"),
                      QStringLiteral("src=\"%1\" title=\"YouTube video\" loading=\"lazy\" "
                                     "referrerpolicy=\"strict-origin-when-cross-origin\" "
                                     "allow=\"accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; "
                                     "picture-in-picture; web-share\" allowfullscreen")
                          .arg(escapeHTML(*address)));
}

// The same block for the editor, which holds both services. The data attribute on the div tells
// them apart, and the frame has a fixed size because this markup does not carry the .video-embed
// class.
std::optional<QString> editorVideoEmbedHTML(const QString& link)
{
    // A shared template: `arg` returns a new string, so each branch fills its own copy.
    const QString frame = QStringLiteral("src=\"%1\" width=\"640\" height=\"360\" allowfullscreen");
    if (const std::optional<QString> address = videoEmbedURL(link)) {
        return videoEmbedBlock(QStringLiteral("<div data-youtube-video=\"\">"), frame.arg(escapeHTML(*address)));
    }
    if (const std::optional<QString> player = vimeoPlayerURL(link)) {
        return videoEmbedBlock(QStringLiteral("<div data-vimeo-video=\"\">"), frame.arg(escapeHTML(*player)));
    }
    return std::nullopt;
}

// A plain link to the player address in place of a frame. One `arg` call fills both places marked
// %1, so the link's text and its target are the same.
std::optional<QString> videoLinkHTML(const QString& link)
{
    std::optional<QString> address = videoEmbedURL(link);
    if (!address) {
        address = vimeoPlayerURL(link);
    }
    if (!address) {
        return std::nullopt;
    }
    const QString escaped = escapeHTML(*address);
    return QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(escaped);
}

// Joins the page by appending, not with `arg`, so a "%1" inside a title or description stays
// ordinary text. The result is always a full page, even with an empty title, description or link.
QString buildDescriptionDocument(const QString& title, const QString& description, const QString& baseLink)
{
    QString body;
    if (description.trimmed().isEmpty()) {
        body = QStringLiteral("<p>No description.</p>");
    } else if (looksLikeMarkup(description)) {
        // The only body that keeps tags from outside; it enters the page with no further escaping,
        // so this call must not be skipped.
        body = sanitizeDescriptionHTML(description);
    } else {
        body = escapedHTML(description, true);
        // Added after escaping, or the paragraph tags themselves would show up as text.
        body.prepend(QLatin1String("<p>"));
        body.append(QLatin1String("</p>"));
    }

    QString baseElement;
    const QUrl base(baseLink);
    if (base.isValid() && !base.scheme().isEmpty() && !base.host().isEmpty()) {
        const QString origin = base.scheme() + QStringLiteral("://") + base.host() + QLatin1Char('/');
        // Lets relative image and link addresses in the description resolve against the site it
        // came from. Without a usable link the element is left out, and its line in the head holds
        // only spaces.
        baseElement = QStringLiteral("<base href=\"") + escapeHTML(origin) + QStringLiteral("\">");
    }

    QString page;
    page.reserve(body.size() + title.size() * 2 + 8192);
    page += QStringLiteral("<!doctype html>\n<html>\n<head>\n");
    page += QStringLiteral("    <meta charset=\"utf-8\">\n");
    // Has to come ahead of the styles and the body, because a policy given in a meta element does
    // not cover what stands before it. The policy is written unescaped between double quotes, so
    // it may use single quotes only.
    page += QStringLiteral("    <meta http-equiv=\"Content-Security-Policy\" content=\"") +
            QLatin1String(kContentSecurityPolicy) + QStringLiteral("\">\n");
    page += QStringLiteral("    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    page += QStringLiteral("    ") + baseElement + QLatin1Char('\n');
    page += QStringLiteral("    <style>\n") + QLatin1String(kStylesheet) + QStringLiteral("    </style>\n");
    page += QStringLiteral("</head>\n<body>\n    <main>\n");
    // The title is always treated as plain text, even when the description is markup.
    page += QStringLiteral("        <h1>") + escapeHTML(title) + QStringLiteral("</h1>\n");
    page += QLatin1String("        ");
    page += body;
    page += QLatin1Char('\n');
    page += QStringLiteral("    </main>\n</body>\n</html>");
    return page;
}

} // namespace brimwell::views
