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
