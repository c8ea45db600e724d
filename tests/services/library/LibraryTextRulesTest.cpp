#include "services/library/LibraryTextRules.h"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(LibraryTextRules, FileSizesUseKilobytesMegabytesOrGigabytes)
{
    QLocale::setDefault(QLocale::c());
    const std::pair<qint64, const char*> cases[] = {
        {0, "Zero KB"},
        {1, "1 KB"},
        {499, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {12'345'678, "12.3 MB"},
        {999'960'000, "1 GB"},
        {2'250'000'000, "2.25 GB"},
        {1'234'500'000'000, "1234.5 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(fileSizeText(bytes), QString(text)) << bytes;
    }
}

TEST(LibraryTextRules, SourceNamesAreHostsWithoutWww)
{
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {QString("https://www.example.com/a"), "example.com"},
        {QString("https://WWW.Example.com/a"), "Example.com"},
        {QString("https://wwwexample.com/a"), "wwwexample.com"},
        {QString("http://sub.example.org:8080/x?y=1"), "sub.example.org"},
        {QString("example.com/model"), "Local"},
        {QString("not a url"), "Local"},
        {QString(""), "Local"},
        {std::nullopt, "Local"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(sourceDisplayName(url), QString(name)) << url.value_or("<none>").toStdString();
    }
}

TEST(LibraryTextRules, PlainDescriptions)
{
    EXPECT_EQ(plainDescriptionText("<h1>Title</h1><p>One&nbsp;two\n\n three &amp;amp;</p>"), "Title One two three &amp;");
    EXPECT_EQ(plainDescriptionText("a < b and c > d"), "a d");
    EXPECT_EQ(plainDescriptionText(""), "");
}

TEST(LibraryTextRules, PlainDescriptionsShowWhatCharacterReferencesStandFor)
{
    const std::pair<const char*, const char*> cases[] = {
        // What the editor writes for "<", ">" and "&" typed as text.
        {"<p>Nozzle &lt; 220 C &amp; bed &gt; 60</p>", "Nozzle < 220 C & bed > 60"},
        {"<p>210&deg;C</p>", "210\u00b0C"},
        {"&quot;Brim&quot; &apos;n&apos; &copy;&#8482;", "\"Brim\" 'n' \u00a9\u2122"},
        // An escaped tag is text, not a tag to drop.
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        // Numeric references, decimal and hex, with or without the ";".
        {"&#176;&#xB0;&#XB0;&#176 C", "\u00b0\u00b0\u00b0\u00b0 C"},
        {"&#x1F600; &#128512;", "\U0001F600 \U0001F600"},
        // Nothing, surrogates and numbers past Unicode stand for U+FFFD.
        {"a&#0;b &#xD800; &#x110000; &#99999999999999999999;", "a\ufffdb \ufffd \ufffd \ufffd"},
        // 128 to 159 are the Windows-1252 characters there.
        {"&#150; &#x80; &#129;", "\u2013 \u20ac \u0081"},
        // Named references of two characters, and case matters.
        {"&NotEqualTilde; &Amp; &AMP;", "\u2242\u0338 &Amp; &"},
        // A no-break space or a line feed is white space like any other.
        {"a &nbsp; &#10;&Tab; b", "a b"},
        // What is no reference stays as written.
        {"Fish & Chips &unknown; &amp &#; &#x; &# 1; &;", "Fish & Chips &unknown; &amp &#; &#x; &# 1; &;"},
        {"&amp;lt; is written &amp;amp;lt;", "&lt; is written &amp;lt;"},
        {"&CounterClockwiseContourIntegral;&CounterClockwiseContourIntegralX;",
         "\u2233&CounterClockwiseContourIntegralX;"},
    };
    for (const auto& [rich, plain] : cases) {
        EXPECT_EQ(plainDescriptionText(QString::fromUtf8(rich)), QString::fromUtf8(plain)) << rich;
    }
}

TEST(LibraryTextRules, PlainDescriptionsMatchTheRegularExpressionRules)
{
    // The rules as first written, with regular expressions; the fast version must agree.
    const auto reference = [](QString text) {
        if (text.isEmpty()) {
            return text;
        }
        text.replace(QRegularExpression("<[^>]+>"), " ");
        text.replace("&nbsp;", " ");
        text.replace("&amp;", "&");
        text.replace(QRegularExpression("\\s+", QRegularExpression::UseUnicodePropertiesOption), " ");
        return text.trimmed();
    };
    const QString cases[] = {
        "<p>Hello</p>",
        "a <> b",
        "x < y",
        "<<b>>",
        "<a<b>c>d",
        "tail <open",
        "&nb<i>sp; &amp;nbsp;",
        QString::fromUtf8("one\u00a0two\u2003three\tfour\n\r\n five"),
        "  <br/>  ",
        "<p>multi\nline\ntag</p>after",
        "no markup at all",
    };
    for (const QString& text : cases) {
        EXPECT_EQ(plainDescriptionText(text), reference(text)) << text.toStdString();
    }
}
