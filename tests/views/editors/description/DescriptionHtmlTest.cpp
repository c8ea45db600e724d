#include "views/editors/description/DescriptionHtml.h"

#include <gtest/gtest.h>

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
    // One tag anywhere makes the whole text markup, passed through unescaped.
    EXPECT_EQ(bodyLine(buildDescriptionDocument(QStringLiteral("T"), QStringLiteral("x < y <b>bold</b>"), QString())),
              QStringLiteral("x < y <b>bold</b>"));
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
        {QStringLiteral("<p>text onfoo=bar more</p>"), QStringLiteral("<p>text more</p>")},
        {QStringLiteral("<img src=x ONERROR='a()'>"), QStringLiteral("<img src=x>")},
        {QStringLiteral("<a href=\"javascript:evil()\">x</a>"), QStringLiteral("<a>x</a>")},
        {QStringLiteral("<a href=javascript:evil()>x</a>"), QStringLiteral("<a href=javascript:evil()>x</a>")},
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
        {"<svg><meta/></svg>", "<svg></svg>"},
        // Left open at the end: it would take the page's own closing tags as its attributes.
        {R"(<p>a</p><meta http-equiv=refresh content="0;url=http://x/")", "<p>a</p>"},
        // Words that only begin like those tags stay.
        {"<metadata>m</metadata><linker>l</linker><basement>b</basement>", "<metadata>m</metadata><linker>l</linker><basement>b</basement>"},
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
