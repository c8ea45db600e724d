#pragma once

// Pure text routines that turn a model's description into a complete dark
// HTML page, and keep video embeds in the forms the description window and
// the rich-text editor page understand. No state; safe on any thread.

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace brimwell::views {

using VideoBlockBuilder = std::function<std::optional<QString>(const QString& link)>;

// One kind of embed element and the attribute that carries its link.
struct EmbedElementKind {
    QString pattern;
    QString attribute;
};

// oembed elements (link in "url") and iframe elements (link in "src").
EmbedElementKind oembedElementKind();
EmbedElementKind iframeElementKind();

// The complete page: title heading and the description, escaped plain text
// or sanitised HTML; the base element points at the origin of baseLink.
QString buildDescriptionDocument(const QString& title, const QString& description, const QString& baseLink);

// Drops script, style, object and embed elements and meta, base and link
// tags, turns video embeds into the page's video block and strips
// event-handler attributes and script links.
QString sanitizeDescriptionHTML(const QString& html);

// Every oembed and iframe element replaced by the editor's video block, or
// removed when it is no recognised video link. Existing blocks are rewritten
// in place, so applying it again gives the same text.
QString editorEmbedHTML(const QString& html);

// Replaces every match of the element pattern (case-insensitive, "." crossing
// line breaks) by the builder's block for its attribute value, or removes it.
QString replaceVideoEmbeds(const QString& html, const QString& pattern, const QString& attribute,
                           const VideoBlockBuilder& builder);

// The same in one left-to-right pass over several kinds of element: what one
// kind produced is never met again by another.
QString replaceVideoEmbeds(const QString& html, const QList<EmbedElementKind>& kinds, const VideoBlockBuilder& builder);

// The first value of the attribute in the element text, without quotes.
QString embedAttributeValue(const QString& element, const QString& attribute);

// The canonical embed address of a video link, with its start time.
std::optional<QString> videoEmbedURL(const QString& link);
std::optional<qint64> videoStartSeconds(const QUrl& url);

std::optional<QString> displayVideoEmbedHTML(const QString& link);
std::optional<QString> editorVideoEmbedHTML(const QString& link);

QString escapeHTML(const QString& text);

// The link's scheme, "://", host and "/", or none.
std::optional<QUrl> originURL(const QString& link);

} // namespace brimwell::views
