// The sanitiser and the embed rewriting of descriptions: both read the HTML
// once, token by token (HtmlTokenizer). The sanitiser writes anew only what
// its allow-list knows: tags by name, attributes by tag, links by scheme, and
// text with its angle brackets escaped, so nothing it drops can leave pieces
// that join into markup again.

#include "views/editors/description/DescriptionHtml.h"
#include "views/editors/description/HtmlTokenizer.h"

#include "services/library/HtmlCharacterReferences.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace brimwell::views {

namespace {

// The tables below are never destroyed: a page still being built as the
// program ends reads them.

// Elements shown as they are, with the attributes each may keep besides the
// ones every element may.
const QHash<QString, QSet<QString>>& allowedElements()
{
    static const auto* elements = new QHash<QString, QSet<QString>>([] {
        QHash<QString, QSet<QString>> table;
        for (const char* name : {"p", "br", "div", "span", "h1", "h2", "h3", "h4", "h5", "h6", "strong", "b", "em", "i",
                                 "u", "s", "strike", "del", "ins", "sub", "sup", "small", "mark", "figure", "figcaption",
                                 "ul", "dl", "dt", "dd", "blockquote", "pre", "code", "hr", "table", "thead", "tbody",
                                 "tfoot", "tr", "caption", "abbr", "cite", "q", "kbd", "samp", "var", "section",
                                 "article", "header", "footer", "aside", "details", "summary", "center", "wbr"}) {
            table.insert(QString::fromLatin1(name), {});
        }
        table.insert(QStringLiteral("a"), {QStringLiteral("href"), QStringLiteral("target"), QStringLiteral("rel")});
        table.insert(QStringLiteral("img"), {QStringLiteral("src"), QStringLiteral("alt"), QStringLiteral("width"),
                                             QStringLiteral("height")});
        table.insert(QStringLiteral("ol"), {QStringLiteral("start"), QStringLiteral("type"), QStringLiteral("reversed")});
        table.insert(QStringLiteral("li"), {QStringLiteral("value")});
        for (const QString& cell : {QStringLiteral("td"), QStringLiteral("th")}) {
            table.insert(cell, {QStringLiteral("colspan"), QStringLiteral("rowspan")});
        }
        for (const QString& column : {QStringLiteral("col"), QStringLiteral("colgroup")}) {
            table.insert(column, {QStringLiteral("span")});
        }
        table.insert(QStringLiteral("time"), {QStringLiteral("datetime")});
        return table;
    }());
    return *elements;
}

bool isGlobalAttribute(const QString& name)
{
    return name == QLatin1String("title") || name == QLatin1String("lang") || name == QLatin1String("dir")
        || name == QLatin1String("class") || name == QLatin1String("id");
}

bool isVoidElement(const QString& name)
{
    return name == QLatin1String("br") || name == QLatin1String("hr") || name == QLatin1String("img")
        || name == QLatin1String("col") || name == QLatin1String("wbr");
}

// Elements whose content is text up to their end tag, never markup; all are
// dropped with it. Without an end tag they take the rest of the text.
bool isRawTextElement(const QString& name)
{
    static const auto* names = new QSet<QString>{QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("textarea"),
                                        QStringLiteral("title"),    QStringLiteral("xmp"),      QStringLiteral("noembed"),
                                        QStringLiteral("noframes"), QStringLiteral("noscript"), QStringLiteral("plaintext")};
    return names->contains(name);
}

// Elements dropped with everything inside them (their own kind may nest).
bool isDroppedWithContent(const QString& name)
{
    static const auto* names = new QSet<QString>{QStringLiteral("object"), QStringLiteral("applet"), QStringLiteral("svg"),
                                        QStringLiteral("math"),   QStringLiteral("template"), QStringLiteral("select"),
                                        QStringLiteral("head"),   QStringLiteral("frameset"), QStringLiteral("video"),
                                        QStringLiteral("audio")};
    return names->contains(name);
}

enum class LinkUse { link, picture };

// Whether a link may stay: relative, or of a scheme the page may follow
// (links: http, https and mailto; pictures: http, https and data pictures).
bool isAllowedLink(const QString& value, LinkUse use)
{
    QString link;
    for (const QChar c : decodeHtmlCharacterReferences(value)) {
        // Browsers drop these from links wherever they stand.
        if (c.unicode() > 0x20) {
            link += c;
        }
    }
    qsizetype schemeEnd = -1;
    qsizetype head = link.size();
    for (qsizetype i = 0; i < link.size(); ++i) {
        const QChar c = link[i];
        if (c == u':') {
            schemeEnd = i;
            head = i;
            break;
        }
        if (c == u'/' || c == u'?' || c == u'#') {
            head = i;
            break;
        }
    }
    // A reference left undecoded where the scheme stands could be a colon.
    if (link.first(head).contains(QLatin1Char('&'))) {
        return false;
    }
    if (schemeEnd < 0) {
        return true;
    }
    const QString scheme = link.first(schemeEnd).toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return true;
    }
    if (use == LinkUse::link) {
        return scheme == QLatin1String("mailto");
    }
    return scheme == QLatin1String("data") && link.sliced(schemeEnd + 1).startsWith(QLatin1String("image/"), Qt::CaseInsensitive);
}

QString escapedAttributeValue(const QString& value)
{
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}

void appendEscapedText(QString& out, QStringView text)
{
    for (const QChar c : text) {
        if (c == u'<') {
            out += QLatin1String("&lt;");
        } else if (c == u'>') {
            out += QLatin1String("&gt;");
        } else {
            out += c;
        }
    }
}

// The start tag with only the attributes its element may keep, written anew.
QString cleanStartTag(const HtmlToken& token, const QSet<QString>& ownAttributes)
{
    QString tag = QLatin1Char('<') + token.name;
    for (const HtmlAttribute& attribute : token.attributes) {
        if (!isGlobalAttribute(attribute.name) && !ownAttributes.contains(attribute.name)) {
            continue;
        }
        if (attribute.name == QLatin1String("href") && !isAllowedLink(attribute.value, LinkUse::link)) {
            continue;
        }
        if (attribute.name == QLatin1String("src") && !isAllowedLink(attribute.value, LinkUse::picture)) {
            continue;
        }
        tag += QLatin1Char(' ') + attribute.name;
        if (attribute.hasValue) {
            tag += QStringLiteral("=\"") + escapedAttributeValue(attribute.value) + QLatin1Char('"');
        }
    }
    return tag + QLatin1Char('>');
}

bool isBlank(QStringView text)
{
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

// After an embed's start tag: moves past its end tag when one follows (the
// content goes with it) and gives the link the element carries.
QString embedLink(HtmlTokenizer& tokenizer, const HtmlToken& start)
{
    tokenizer.skipPastEndTag(start.name);
    const HtmlAttribute* link = start.attribute(start.name == QLatin1String("oembed") ? u"url" : u"src");
    return link ? decodeHtmlCharacterReferences(link->value) : QString();
}

// The block for an embed's link; once `kept` blocks have been written, a
// link to the video instead.
std::optional<QString> keptVideoBlock(const QString& link, const VideoBlockBuilder& builder, int& kept)
{
    // No link is no video, and costs no look at it.
    if (link.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Past the players, a video the builder would show is a link to it; one
    // it would not show is not brought back as a link either.
    if (kept >= maximumVideoEmbeds) {
        return builder(link) ? videoLinkHTML(link) : std::nullopt;
    }
    std::optional<QString> block = builder(link);
    if (block) {
        ++kept;
    }
    return block;
}

// A video block written before, in either form: a div marked as one that
// holds nothing but an iframe. Read whole, it gives the iframe's link and the
// tokenizer stands after the div; otherwise the tokenizer stays where it was.
std::optional<QString> existingVideoBlock(HtmlTokenizer& tokenizer, const HtmlToken& div)
{
    if (div.name != QLatin1String("div")) {
        return std::nullopt;
    }
    const HtmlAttribute* mark = div.attribute(u"class");
    if (!div.attribute(u"data-youtube-video") && !div.attribute(u"data-vimeo-video")
        && !(mark && mark->value == QLatin1String("video-embed"))) {
        return std::nullopt;
    }
    const qsizetype start = tokenizer.position();
    const auto nextTag = [&tokenizer]() -> std::optional<HtmlToken> {
        std::optional<HtmlToken> token = tokenizer.next();
        if (token && token->kind == HtmlToken::Kind::text && isBlank(tokenizer.text().sliced(token->begin, token->end - token->begin))) {
            token = tokenizer.next();
        }
        return token;
    };
    std::optional<HtmlToken> frame = nextTag();
    if (frame && frame->kind == HtmlToken::Kind::startTag && frame->name == QLatin1String("iframe")
        && tokenizer.skipPastEndTag(frame->name)) {
        const std::optional<HtmlToken> close = nextTag();
        if (close && close->kind == HtmlToken::Kind::endTag && close->name == QLatin1String("div")) {
            const HtmlAttribute* link = frame->attribute(u"src");
            return link ? decodeHtmlCharacterReferences(link->value) : QString();
        }
    }
    tokenizer.rewind(start);
    return std::nullopt;
}

bool isEmbedElement(const HtmlToken& token)
{
    return token.kind == HtmlToken::Kind::startTag
        && (token.name == QLatin1String("iframe") || token.name == QLatin1String("oembed"));
}

} // namespace

QString replaceVideoEmbeds(const QString& html, const VideoBlockBuilder& builder)
{
    QString out;
    out.reserve(html.size());
    HtmlTokenizer tokenizer(html);
    int blocks = 0;
    while (const std::optional<HtmlToken> token = tokenizer.next()) {
        std::optional<QString> link;
        if (token->kind == HtmlToken::Kind::startTag) {
            link = existingVideoBlock(tokenizer, *token);
            if (!link && isEmbedElement(*token)) {
                link = embedLink(tokenizer, *token);
            }
        }
        if (link) {
            if (const std::optional<QString> block = keptVideoBlock(*link, builder, blocks)) {
                out += *block;
            }
            continue;
        }
        out += QStringView(html).sliced(token->begin, token->end - token->begin);
    }
    return out;
}

QString sanitizeDescriptionHTML(const QString& html)
{
    QString out;
    out.reserve(html.size());
    HtmlTokenizer tokenizer(html);
    int blocks = 0;
    while (const std::optional<HtmlToken> token = tokenizer.next()) {
        switch (token->kind) {
        case HtmlToken::Kind::ignorable:
            break;
        case HtmlToken::Kind::text:
            appendEscapedText(out, QStringView(html).sliced(token->begin, token->end - token->begin));
            break;
        case HtmlToken::Kind::endTag:
            if (allowedElements().contains(token->name) && !isVoidElement(token->name)) {
                out += QStringLiteral("</") + token->name + QLatin1Char('>');
            }
            break;
        case HtmlToken::Kind::startTag: {
            std::optional<QString> link = existingVideoBlock(tokenizer, *token);
            if (!link && isEmbedElement(*token)) {
                link = embedLink(tokenizer, *token);
            }
            if (link) {
                if (const std::optional<QString> block = keptVideoBlock(*link, displayVideoEmbedHTML, blocks)) {
                    out += *block;
                }
            } else if (isRawTextElement(token->name)) {
                if (!tokenizer.skipPastEndTag(token->name)) {
                    return out;
                }
            } else if (isDroppedWithContent(token->name)) {
                // Skipped to its matching end tag, or to the end of the text.
                qsizetype depth = token->selfClosing ? 0 : 1;
                while (depth > 0) {
                    const std::optional<HtmlToken> inner = tokenizer.next();
                    if (!inner) {
                        return out;
                    }
                    if (inner->name == token->name) {
                        depth += inner->kind == HtmlToken::Kind::startTag ? (inner->selfClosing ? 0 : 1)
                                 : inner->kind == HtmlToken::Kind::endTag ? -1
                                                                          : 0;
                    }
                }
            } else if (const auto element = allowedElements().constFind(token->name); element != allowedElements().cend()) {
                out += cleanStartTag(*token, *element);
            }
            break;
        }
        }
    }
    return out;
}

QString editorEmbedHTML(const QString& html)
{
    return replaceVideoEmbeds(html, editorVideoEmbedHTML);
}

int editorUnheldEmbedCount(const QString& html)
{
    int count = 0;
    HtmlTokenizer tokenizer(html);
    while (const std::optional<HtmlToken> token = tokenizer.next()) {
        if (token->kind != HtmlToken::Kind::startTag) {
            continue;
        }
        if (isEmbedElement(*token)) {
            // No link is nothing to lose.
            const QString link = embedLink(tokenizer, *token);
            count += !link.trimmed().isEmpty() && !editorVideoEmbedHTML(link) ? 1 : 0;
        } else if (token->name == QLatin1String("embed")) {
            ++count;
        } else if (token->name == QLatin1String("video") || token->name == QLatin1String("audio")
                   || token->name == QLatin1String("object")) {
            ++count; // with what it holds (sources, a fallback embed)
            if (!token->selfClosing) {
                tokenizer.skipPastEndTag(token->name);
            }
        }
    }
    return count;
}

} // namespace brimwell::views
