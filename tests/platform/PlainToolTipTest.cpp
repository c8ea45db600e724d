// Hover helps that show outside texts exactly as written.

#include "platform/PlainToolTip.h"

#include <QTextDocument>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// What the tooltip shows: Qt reads a help text as markup when it looks like it.
QString shown(const QString& tip)
{
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

TEST(PlainToolTip, ShowsEveryTextAsWritten)
{
    const QString texts[] = {
        "Parts/Bracket.stl",
        "<b>x</b><font size=7>y</font>",
        "https://example.com/<i>model</i>?a=1&b=2",
        "a &lt; b", // an entity alone already makes Qt read markup
        "Fish & Chips <3",
        "  two\nlines <b>bold</b>",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(shown(plainToolTip(text)).replace(QChar::LineSeparator, QLatin1Char('\n')), text);
    }
    // A text that never looks like markup is kept as it is.
    EXPECT_EQ(plainToolTip("Parts/Bracket.stl"), "Parts/Bracket.stl");
}
