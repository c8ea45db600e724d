#include "views/editors/description/DescriptionHtml.h"

#include "support/ProcessorTime.h"

#include <gtest/gtest.h>

using namespace brimwell::test;
using namespace brimwell::views;

namespace {

QString bodyLine(const QString& page)
{
    const qsizetype start = page.indexOf(QStringLiteral("</h1>\n        "));
    const qsizetype end = page.lastIndexOf(QStringLiteral("\n    </main>"));
    if (start < 0 || end < 0) {
        return {};
    }
    const qsizetype from = start + QStringLiteral("</h1>\n        ").size();
    return page.mid(from, end - from);
}

const QString kVideoId = QStringLiteral("dQw4w9WgXcQ");
const QString kEmbed = QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ");

} // namespace

TEST(DescriptionHtml, VideoLinksGiveTheCanonicalEmbedAddress)
{
    struct Case {
        QString link;
        std::optional<QString> embed;
    };
    const QList<Case> cases = {
        {QStringLiteral("https://youtu.be/%1?t=90s").arg(kVideoId), kEmbed + QStringLiteral("?start=90")},
        {QStringLiteral("https://youtu.be/%1?t=1m30s").arg(kVideoId), kEmbed},
        {QStringLiteral("https://www.youtube.com/watch?v=%1&start=0").arg(kVideoId), kEmbed},
        {QStringLiteral("https://www.youtube.com/watch?v=%1&start=-5").arg(kVideoId), kEmbed},
        {QStringLiteral("https://www.youtube.com/watch?v=%1&start=word&t=45").arg(kVideoId), kEmbed + QStringLiteral("?start=45")},
        {QStringLiteral("  https://m.youtube.com/watch?V=%1  ").arg(kVideoId), kEmbed},
        {QStringLiteral("https://www.youtube.com/shorts/%1").arg(kVideoId), kEmbed},
        {QStringLiteral("https://www.youtube-nocookie.com/EMBED/%1?start=12").arg(kVideoId), kEmbed + QStringLiteral("?start=12")},
        {QStringLiteral("https://www.notyoutube.com/v/%1").arg(kVideoId), kEmbed},
        {QStringLiteral("https://www.youtube.com/watch?v=abc12"), std::nullopt},
        {QStringLiteral("https://www.youtube.com/watch?v="), std::nullopt},
        {QStringLiteral("https://youtu.be/"), std::nullopt},
        {QStringLiteral("https://vimeo.com/12345678"), std::nullopt},
        {QStringLiteral("youtu.be/%1").arg(kVideoId), std::nullopt},
        {QStringLiteral("https://youtu.be/bad%22id%3Cx"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(videoEmbedURL(c.link), c.embed) << c.link.toStdString();
    }
}

TEST(DescriptionHtml, PlainDescriptionsAreEscapedParagraphs)
{
    const QString page = buildDescriptionDocument(QStringLiteral("Tom & Jerry's \"Cat\""),
                                                  QStringLiteral("a < 3 and <5\nsecond line"), QString());
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>Tom &amp; Jerry&#39;s &quot;Cat&quot;</h1>")));
    EXPECT_EQ(bodyLine(page), QStringLiteral("<p>a &lt; 3 and &lt;5<br>second line</p>"));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!doctype html>\n<html>\n<head>\n")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</html>")));

    for (const QString& empty : {QString(), QStringLiteral("  \n\t ")}) {
        EXPECT_EQ(bodyLine(buildDescriptionDocument(QStringLiteral("T"), empty, QString())),
                  QStringLiteral("<p>No description.</p>"));
    }
    // One tag anywhere makes the whole text markup: its tags stay tags, and a
    // "<" that opens none is written as the character it shows.
    EXPECT_EQ(bodyLine(buildDescriptionDocument(QStringLiteral("T"), QStringLiteral("x < y <b>bold</b>"), QString())),
              QStringLiteral("x &lt; y <b>bold</b>"));
}

TEST(DescriptionHtml, BaseElementIsTheOriginOfTheSourceLink)
{
    const auto baseLine = [](const QString& link) {
        const QString page = buildDescriptionDocument(QStringLiteral("T"), QStringLiteral("d"), link);
        const QStringList lines = page.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.trimmed().startsWith(QStringLiteral("<base")) ) {
                return line.trimmed();
            }
        }
        return QString();
    };
    EXPECT_EQ(baseLine(QStringLiteral("https://Models.Example.org:8443/a/b?c=d#e")),
              QStringLiteral("<base href=\"https://models.example.org/\">"));
    EXPECT_EQ(baseLine(QStringLiteral("models.example.org")), QString());
    EXPECT_EQ(baseLine(QString()), QString());
    EXPECT_EQ(originURL(QStringLiteral("http://example.org:81/x")), QUrl(QStringLiteral("http://example.org/")));
    EXPECT_EQ(originURL(QStringLiteral("not a link")), std::nullopt);
}

TEST(DescriptionHtml, SanitiserRemovesScriptCarriers)
{
    struct Case {
        QString html;
        QString expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("<p>a</p><script>alert(1)</script><p>b</p>"), QStringLiteral("<p>a</p><p>b</p>")},
        {QStringLiteral("<p>a</p><SCRIPT type=x>\nline\nline</script >b"), QStringLiteral("<p>a</p>b")},
        {QStringLiteral("<style>\np{}\n</style><p>x</p>"), QStringLiteral("<p>x</p>")},
        {QStringLiteral("<p onclick=\"steal()\">x</p>"), QStringLiteral("<p>x</p>")},
        // Text that only reads like an attribute is text.
        {QStringLiteral("<p>text onfoo=bar more</p>"), QStringLiteral("<p>text onfoo=bar more</p>")},
        {QStringLiteral("<img src=x ONERROR='a()'>"), QStringLiteral("<img src=\"x\">")},
        {QStringLiteral("<a href=\"javascript:evil()\">x</a>"), QStringLiteral("<a>x</a>")},
        {QStringLiteral("<a href=javascript:evil()>x</a>"), QStringLiteral("<a>x</a>")},
        {QStringLiteral("<iframe src='javascript:evil()'></iframe>"), QString()},
        {QStringLiteral("<p>a</p><iframe src=\"https://maps.example.com/x\">inner</iframe>"), QStringLiteral("<p>a</p>")},
        {QStringLiteral("<oembed></oembed>x"), QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizeDescriptionHTML(c.html), c.expected) << c.html.toStdString();
    }
}

TEST(DescriptionHtml, SanitiserRemovesTagsThatActOnThePage)
{
    const struct {
        const char* html;
        const char* expected;
    } cases[] = {
        {R"(<meta http-equiv="refresh" content="0;url=http://127.0.0.1:9/">a)", "a"},
        {R"(<p>a</p><META HTTP-EQUIV=Refresh CONTENT='0; URL=http://x/'/><p>b</p>)", "<p>a</p><p>b</p>"},
        {R"(<base href="http://127.0.0.1:9/"><img src="pixel.png">)", R"(<img src="pixel.png">)"},
        {R"(<link rel="stylesheet" href="http://x/s.css"><link rel=prefetch href=//x/>b)", "b"},
        {"<svg><meta/></svg>after", "after"},
        // Left open at the end: it would take the page's own closing tags as its attributes.
        {R"(<p>a</p><meta http-equiv=refresh content="0;url=http://x/")", "<p>a</p>"},
        // Elements the page does not know leave their text.
        {"<metadata>m</metadata><linker>l</linker><basement>b</basement>", "mlb"},
        {"<p>a &lt;meta&gt; tag</p>", "<p>a &lt;meta&gt; tag</p>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeDescriptionHTML(QString::fromUtf8(c.html)), QString::fromUtf8(c.expected)) << c.html;
    }
    // The page's own head keeps its meta elements.
    const QString page = buildDescriptionDocument(QStringLiteral("T"), QString::fromUtf8(cases[0].html), QString());
    EXPECT_EQ(page.count(QStringLiteral("<meta")), 3);
    EXPECT_FALSE(page.contains(QStringLiteral("refresh")));
}

TEST(DescriptionHtml, VideoEmbedsBecomeOneBlockEachTime)
{
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=%1").arg(kVideoId);
    const QString display = *displayVideoEmbedHTML(watch);
    EXPECT_EQ(display, QStringLiteral("<div class=\"video-embed\">\n    <iframe src=\"%1\" title=\"YouTube video\" "
                                      "loading=\"lazy\" referrerpolicy=\"strict-origin-when-cross-origin\" "
                                      "allow=\"accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; "
                                      "picture-in-picture; web-share\" allowfullscreen></iframe>\n</div>")
                           .arg(kEmbed));
    const QString editor = *editorVideoEmbedHTML(watch);
    EXPECT_EQ(editor, QStringLiteral("<div data-youtube-video=\"\">\n    <iframe src=\"%1\" width=\"640\" height=\"360\" "
                                     "allowfullscreen></iframe>\n</div>")
                          .arg(kEmbed));

    // An oembed and an iframe of the same video each give exactly one block,
    // and a text that already holds blocks keeps them as they are.
    const QString oembed = QStringLiteral("<p>x</p><oembed url=\"%1\"></oembed>").arg(watch);
    const QString iframe = QStringLiteral("<p>x</p><iframe width=\"560\" src=\"%1\"></iframe>").arg(kEmbed);
    for (const QString& html : {oembed, iframe}) {
        EXPECT_EQ(sanitizeDescriptionHTML(html), QStringLiteral("<p>x</p>") + display);
        const QString once = editorEmbedHTML(html);
        EXPECT_EQ(once, QStringLiteral("<p>x</p>") + editor);
        EXPECT_EQ(editorEmbedHTML(once), once);
        EXPECT_EQ(sanitizeDescriptionHTML(sanitizeDescriptionHTML(html)), QStringLiteral("<p>x</p>") + display);
    }
    // A display block handed to the editor becomes an editor block.
    EXPECT_EQ(editorEmbedHTML(display), editor);
    EXPECT_EQ(embedAttributeValue(QStringLiteral("<iframe data-src=\"a\" src='b'>"), QStringLiteral("src")), QStringLiteral("a"));
}

TEST(DescriptionHtml, VideoEmbedsPastTheirNumberAreShownAsLinks)
{
    // Each embed the page keeps is a player page of its own in the web view:
    // a description of thousands of embeds keeps a few dozen, the rest links.
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=%1&t=7s").arg(kVideoId);
    const QString startEmbed = kEmbed + QStringLiteral("?start=7");
    const QString link = QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(startEmbed);
    EXPECT_EQ(videoLinkHTML(watch), link);
    EXPECT_EQ(videoLinkHTML(QStringLiteral("https://example.test/v")), std::nullopt);

    const struct {
        const char* name;
        QString unit;
    } forms[] = {
        {"oembed", QStringLiteral("<oembed url=\"%1\"></oembed>").arg(watch)},
        {"iframe", QStringLiteral("<iframe src=\"%1\"></iframe>").arg(startEmbed)},
        {"display block", *displayVideoEmbedHTML(watch)},
        {"editor block", *editorVideoEmbedHTML(watch)},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        QString html;
        for (int i = 0; i < maximumVideoEmbeds + 5; ++i) {
            html += form.unit + QStringLiteral("<p>%1</p>").arg(i);
        }
        for (const QString& out : {sanitizeDescriptionHTML(html), editorEmbedHTML(html)}) {
            EXPECT_EQ(out.count(QStringLiteral("<iframe")), maximumVideoEmbeds);
            EXPECT_EQ(out.count(link), 5);
            // The links stand where the embeds stood, after the kept ones.
            EXPECT_GT(out.indexOf(link), out.lastIndexOf(QStringLiteral("<iframe")));
            EXPECT_TRUE(out.endsWith(link + QStringLiteral("<p>%1</p>").arg(maximumVideoEmbeds + 4)));
        }
        // Written once, the text stays as it is.
        const QString clean = sanitizeDescriptionHTML(html);
        EXPECT_EQ(sanitizeDescriptionHTML(clean), clean);
        const QString editor = editorEmbedHTML(html);
        EXPECT_EQ(editorEmbedHTML(editor), editor);
    }

    // Megabytes of embeds give a page of about their own size with a few
    // dozen frames, not a frame for each.
    const QString unit = QStringLiteral("<oembed url=\"%1\">").arg(watch);
    QString html;
    while (html.size() < 5 * 1024 * 1024) {
        html += unit;
    }
    const QString page = buildDescriptionDocument(QStringLiteral("T"), html, QString());
    EXPECT_EQ(page.count(QStringLiteral("<iframe")), maximumVideoEmbeds);
    EXPECT_LT(page.size(), 2 * html.size());
    EXPECT_EQ(editorEmbedHTML(html).count(QStringLiteral("<iframe")), maximumVideoEmbeds);
}

TEST(DescriptionHtml, TheEditorHoldsVideosOfTheSecondServiceThatTheWindowDoesNotShow)
{
    const QString player = QStringLiteral("https://player.vimeo.com/video/76979871");
    const struct {
        QString link;
        std::optional<QString> player;
    } links[] = {
        {player, player},
        {player + QStringLiteral("?h=8272103f6e&badge=0&autopause=0"), player + QStringLiteral("?h=8272103f6e")},
        {QStringLiteral(" https://vimeo.com/76979871 "), player},
        {QStringLiteral("https://www.vimeo.com/76979871/8272103f6e"), player + QStringLiteral("?h=8272103f6e")},
        {QStringLiteral("https://vimeo.com/channels/staffpicks/76979871"), std::nullopt},
        {QStringLiteral("https://player.vimeo.com/video/7697x871"), std::nullopt},
        {player + QStringLiteral("?h=%22onload%3D"), std::nullopt},
        {QStringLiteral("https://player.vimeo.com.example.org/video/76979871"), std::nullopt},
        {QStringLiteral("javascript://vimeo.com/76979871"), std::nullopt},
    };
    for (const auto& l : links) {
        EXPECT_EQ(vimeoPlayerURL(l.link), l.player) << l.link.toStdString();
    }

    const QString block = QStringLiteral("<div data-vimeo-video=\"\">\n    <iframe src=\"%1\" width=\"640\" height=\"360\" "
                                         "allowfullscreen></iframe>\n</div>")
                              .arg(player);
    for (const QString& html : {QStringLiteral("<p>x</p><iframe width=\"640\" src=\"%1\" allow=\"autoplay\"></iframe>").arg(player),
                                QStringLiteral("<p>x</p><oembed url=\"https://vimeo.com/76979871\"></oembed>")}) {
        SCOPED_TRACE(html.toStdString());
        const QString editor = editorEmbedHTML(html);
        EXPECT_EQ(editor, QStringLiteral("<p>x</p>") + block);
        EXPECT_EQ(editorEmbedHTML(editor), editor);
        // The window's page frames only the first service: the sanitiser
        // drops this player in every form, as it did.
        EXPECT_EQ(sanitizeDescriptionHTML(html), QStringLiteral("<p>x</p>"));
        EXPECT_FALSE(sanitizeDescriptionHTML(editor).contains(QStringLiteral("vimeo"))) << sanitizeDescriptionHTML(editor).toStdString();
        EXPECT_EQ(editorUnheldEmbedCount(html), 0);
    }

    // What the editor cannot hold is counted, once each, whatever it holds inside.
    const struct {
        const char* html;
        int unheld;
    } embeds[] = {
        {"<p>x</p><img src=\"a.png\"><iframe src=\"https://www.youtube.com/embed/dQw4w9WgXcQ\"></iframe>", 0},
        {"<iframe src=\"https://maps.example.com/x\">inner <iframe src=\"https://maps.example.com/y\"></iframe>", 1},
        {"<iframe></iframe><iframe src=\" \"></iframe><oembed></oembed>", 0},
        {"<oembed url=\"https://example.org/v\"></oembed><embed src=\"a.swf\">", 2},
        {"<video controls><source src=\"a.mp4\"><embed src=\"b.swf\"></video><audio src=\"c.ogg\"></audio>", 2},
        {"<object data=\"a\"><param name=\"b\"></object><video src=\"v.mp4\">", 2},
    };
    for (const auto& e : embeds) {
        EXPECT_EQ(editorUnheldEmbedCount(QString::fromUtf8(e.html)), e.unheld) << e.html;
    }

    // Past the players a description keeps, the editor's second service is
    // a link to its player, as the first service's videos are; the window
    // still shows neither.
    QString many;
    for (int i = 0; i < maximumVideoEmbeds; ++i) {
        many += QStringLiteral("<iframe src=\"%1\"></iframe>").arg(kEmbed);
    }
    many += QStringLiteral("<iframe src=\"%1\"></iframe>").arg(player);
    const QString playerLink = QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(player);
    EXPECT_TRUE(editorEmbedHTML(many).endsWith(playerLink)) << editorEmbedHTML(many).right(200).toStdString();
    EXPECT_FALSE(sanitizeDescriptionHTML(many).contains(QStringLiteral("vimeo")));
}

TEST(DescriptionHtml, PagesForbidScripts)
{
    const QString page = buildDescriptionDocument(QStringLiteral("T"), QStringLiteral("<p>x</p>"), QString());
    const qsizetype head = page.indexOf(QStringLiteral("</head>"));
    const qsizetype policy = page.indexOf(QStringLiteral("http-equiv=\"Content-Security-Policy\""));
    ASSERT_GE(policy, 0);
    EXPECT_LT(policy, head);
    EXPECT_TRUE(page.contains(QStringLiteral("default-src 'none'")));
    EXPECT_FALSE(page.contains(QStringLiteral("script-src")));
}

namespace {

// Every tag the sanitised text holds, lower-cased ("<" in text is always
// written "&lt;", so each "<" that is left opens a tag).
QStringList tagsIn(const QString& html)
{
    QStringList tags;
    qsizetype at = 0;
    while ((at = html.indexOf(QLatin1Char('<'), at)) >= 0) {
        const qsizetype end = html.indexOf(QLatin1Char('>'), at);
        tags << html.mid(at, end < 0 ? -1 : end - at + 1).toLower();
        at = end < 0 ? html.size() : end;
    }
    return tags;
}

// What no sanitised text may hold: the elements that act on the page or run
// something, event handlers, and links of any scheme but the page's own.
void expectNothingActive(const QString& html, const QString& clean)
{
    for (const QString& tag : tagsIn(clean)) {
        for (const char* name : {"<base", "<style", "<meta", "<link", "<script", "<svg", "<object", "<embed", "<math",
                                 "<form", "<textarea", "<title", "<template"}) {
            EXPECT_FALSE(tag.startsWith(QLatin1String(name))) << html.toStdString() << " -> " << clean.toStdString();
        }
        // The only frames are the video blocks' own.
        if (tag.startsWith(QLatin1String("<iframe"))) {
            EXPECT_TRUE(tag.startsWith(QLatin1String("<iframe src=\"https://www.youtube.com/embed/")))
                << html.toStdString() << " -> " << clean.toStdString();
        }
        EXPECT_FALSE(tag.contains(QLatin1String(" on"))) << html.toStdString() << " -> " << clean.toStdString();
        for (const char* scheme : {"javascript", "vbscript", "data:text", "file:", "&#", "&colon"}) {
            EXPECT_FALSE(tag.contains(QLatin1String(scheme))) << html.toStdString() << " -> " << clean.toStdString();
        }
    }
}

} // namespace

TEST(DescriptionHtml, SanitiserRemovesNestedAndSplitFormsOfEveryRemovedTag)
{
    const QStringList removed = {QStringLiteral("base"),   QStringLiteral("style"), QStringLiteral("meta"),
                                 QStringLiteral("link"),   QStringLiteral("script"), QStringLiteral("svg"),
                                 QStringLiteral("object"), QStringLiteral("embed"), QStringLiteral("iframe"),
                                 QStringLiteral("form"),   QStringLiteral("textarea")};
    // What may stand inside a tag's name to split it; each is removed itself.
    const QStringList splitters = {QStringLiteral("<%1>"),     QStringLiteral("<%1/>"),     QStringLiteral("<!-- -->"),
                                   QStringLiteral("<script></script>"), QStringLiteral("<style>x</style>"),
                                   QStringLiteral("<x>"),      QStringLiteral("</%1>"),     QStringLiteral("<?x?>"),
                                   QStringLiteral("<iframe src=\"https://maps.example.com/\"></iframe>")};
    const QString attributes = QStringLiteral(" href=//evil.example/ src=//evil.example/p.png onload=go() "
                                              "http-equiv=refresh content=\"0;url=//evil.example/\">body{background:url(//evil.example/b.png)}");
    int cases = 0;
    for (const QString& name : removed) {
        for (const QString& splitter : splitters) {
            for (qsizetype cut = 1; cut < name.size(); ++cut) {
                const QString inner = splitter.contains(QLatin1String("%1")) ? splitter.arg(name) : splitter;
                const QString html = QStringLiteral("<p>a</p><") + name.left(cut) + inner + name.mid(cut) + attributes;
                expectNothingActive(html, sanitizeDescriptionHTML(html));
                ++cases;
            }
        }
        // Nested whole, upper-case, and left open at the end.
        for (const QString& html : {QStringLiteral("<%1<%1>%1%2").arg(name, attributes),
                                    QStringLiteral("<%1 %2").arg(name.toUpper(), attributes),
                                    QStringLiteral("<p>a</p><%1").arg(name)}) {
            expectNothingActive(html, sanitizeDescriptionHTML(html));
        }
    }
    EXPECT_GT(cases, 100);

    struct Case {
        QString html;
        QString expected;
    };
    const QList<Case> exact = {
        {QStringLiteral("<ba<base>se href=\"http://evil.example/\"><img src=\"p.png\">"),
         QStringLiteral("se href=\"http://evil.example/\"&gt;<img src=\"p.png\">")},
        {QStringLiteral("<sty<style></style>le>body{background:url(//x/)}</style>"),
         QStringLiteral("le&gt;body{background:url(//x/)}")},
        {QStringLiteral("<scr<script>x</script>ipt>alert(1)</script>"), QStringLiteral("xipt&gt;alert(1)")},
        {QStringLiteral("<svg/onload=alert(1)>x"), QStringLiteral("")},
        {QStringLiteral("<svg onload=alert(1) />x"), QStringLiteral("x")},
        {QStringLiteral("<<script>a</script>b>"), QStringLiteral("&lt;b&gt;")},
        {QStringLiteral("<a href=javascript:alert(1)>x</a>"), QStringLiteral("<a>x</a>")},
        {QStringLiteral("<a href=\" &#106;ava&#x09;script&colon;alert(1)\">x</a>"), QStringLiteral("<a>x</a>")},
        {QStringLiteral("<a href=\"java\nscript:x\">x</a><a href=\"JaVaScRiPt:x\">y</a>"), QStringLiteral("<a>x</a><a>y</a>")},
        {QStringLiteral("<a href=\"data:text/html,<script>x</script>\">x</a>"), QStringLiteral("<a>x</a>")},
        {QStringLiteral("<a href=\"file:///etc/passwd\">x</a><a href=\"&unknown;javascript:x\">y</a>"),
         QStringLiteral("<a>x</a><a>y</a>")},
        {QStringLiteral("<img src=\"data:text/html,x\"><img src=\"data:image/png;base64,AAAA\">"),
         QStringLiteral("<img><img src=\"data:image/png;base64,AAAA\">")},
        // What descriptions show stays, its attributes quoted anew.
        {QStringLiteral("<a href='https://example.com/a?b=1&amp;c=\"2\"' target=_blank title=t>x</a>"),
         QStringLiteral("<a href=\"https://example.com/a?b=1&amp;c=&quot;2&quot;\" target=\"_blank\" title=\"t\">x</a>")},
        {QStringLiteral("<a href=\"mailto:me@example.com\">m</a><a href=\"/models/1#top\">r</a>"),
         QStringLiteral("<a href=\"mailto:me@example.com\">m</a><a href=\"/models/1#top\">r</a>")},
        {QStringLiteral("<table><tbody><tr><td colspan=\"2\" style=\"color:red\"><p>c</p></td></tr></tbody></table>"),
         QStringLiteral("<table><tbody><tr><td colspan=\"2\"><p>c</p></td></tr></tbody></table>")},
        {QStringLiteral("<h2>H</h2><ul><li><strong>b</strong> <em>i</em> <code>c</code></li></ul><hr/><br>"),
         QStringLiteral("<h2>H</h2><ul><li><strong>b</strong> <em>i</em> <code>c</code></li></ul><hr><br>")},
        {QStringLiteral("<figure><img src=\"https://example.com/p.jpg\" alt=\"A &amp; B\"><figcaption>f</figcaption></figure>"),
         QStringLiteral("<figure><img src=\"https://example.com/p.jpg\" alt=\"A &amp; B\"><figcaption>f</figcaption></figure>")},
        {QStringLiteral("a<!-- <script>x</script> -->b<!--->c<!-- x --!>d"), QStringLiteral("abcd")},
    };
    for (const Case& c : exact) {
        const QString clean = sanitizeDescriptionHTML(c.html);
        EXPECT_EQ(clean, c.expected) << c.html.toStdString();
        expectNothingActive(c.html, clean);
        EXPECT_EQ(sanitizeDescriptionHTML(clean), clean) << c.html.toStdString();
    }
}

TEST(DescriptionHtml, HostileMarkupOfMegabytesIsReadInOnePass)
{
    // Unclosed openers of every kind the reader looks ahead from: each must
    // cost one pass over the text, not one per opener.
    const QStringList units = {
        QStringLiteral("<iframe>"),
        QStringLiteral("<oembed>"),
        QStringLiteral("<div class=\"video-embed\"><iframe src=\"x\">"),
        QStringLiteral("<div data-youtube-video> <iframe></iframe> x"),
        QStringLiteral("<script>"),
        QStringLiteral("<svg>"),
        QStringLiteral("<!-- -- "),
        QStringLiteral("<a<b"),
        QStringLiteral("<p title='"),
        QStringLiteral("<p>&#106;&colon;"),
        QStringLiteral("</x"),
        QStringLiteral("<p a"),
    };
    constexpr qsizetype size = 5 * 1024 * 1024;
    for (const QString& unit : units) {
        QString html;
        html.reserve(size + unit.size());
        while (html.size() < size) {
            html += unit;
        }
        const qint64 start = processorMilliseconds(ProcessorClock::thread);
        const QString page = buildDescriptionDocument(QStringLiteral("T"), html, QString());
        const qint64 sanitised = processorMilliseconds(ProcessorClock::thread) - start;
        const QString editor = editorEmbedHTML(html);
        const qint64 rewritten = processorMilliseconds(ProcessorClock::thread) - start - sanitised;
        EXPECT_LT(sanitised, 1000) << unit.toStdString();
        EXPECT_LT(rewritten, 1000) << unit.toStdString();
        EXPECT_TRUE(page.endsWith(QStringLiteral("</html>")));
        EXPECT_FALSE(editor.isNull());
    }
}
