// Descriptions come from web pages, uploads and servers: whatever the markup,
// the sanitised text holds no tag that acts on the page or runs anything and
// no frame but the video blocks, reads the same when sanitised again, and the
// editor's embed rewriting keeps every byte it does not rewrite.

#include "FuzzCheck.h"
#include "views/editors/description/DescriptionHtml.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using brimwell::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace brimwell::views;
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString clean = sanitizeDescriptionHTML(html);
    // Every "<" left opens a tag the sanitiser wrote.
    for (qsizetype at = clean.indexOf(QLatin1Char('<')); at >= 0; at = clean.indexOf(QLatin1Char('<'), at + 1)) {
        const qsizetype end = clean.indexOf(QLatin1Char('>'), at);
        check(end > at);
        const QString tag = clean.mid(at, end - at + 1).toLower();
        for (const char* name : {"<script", "<style", "<base", "<meta", "<link", "<svg", "<object", "<embed", "<form"}) {
            check(!tag.startsWith(QLatin1String(name)));
        }
        if (tag.startsWith(QLatin1String("<iframe"))) {
            check(tag.startsWith(QLatin1String("<iframe src=\"https://www.youtube.com/embed/")));
        }
    }
    check(sanitizeDescriptionHTML(clean) == clean);
    // Without embeds the editor's text is the text itself.
    if (!html.contains(QLatin1String("iframe"), Qt::CaseInsensitive)
        && !html.contains(QLatin1String("oembed"), Qt::CaseInsensitive)) {
        check(editorEmbedHTML(html) == html);
    }
    return 0;
}
