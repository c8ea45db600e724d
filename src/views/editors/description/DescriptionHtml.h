#pragma once

// Pure text routines that turn a model's description into a complete dark
// HTML page, and keep video embeds in the forms the description window and
// the rich-text editor page understand. No state; safe on any thread.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace brimwell::views {

using VideoBlockBuilder = std::function<std::optional<QString>(const QString& link)>;

// The complete page: title heading and the description, escaped plain text
// or sanitised HTML; the base element points at the origin of baseLink.
QString buildDescriptionDocument(const QString& title, const QString& description, const QString& baseLink);

// The description as markup the page may show, read once from start to end:
// the elements and attributes of an allow-list written anew, links only when
// relative or http, https or mailto (pictures: http, https or data pictures),
// text with its angle brackets escaped, video embeds as the page's video
// block (at most maximumVideoEmbeds of them, then links); script, style and
// the like go with their content. Linear in the length of the text, whatever
// it holds.
QString sanitizeDescriptionHTML(const QString& html);

// Every oembed and iframe element replaced by the editor's video block (past
// maximumVideoEmbeds, by a link to the video), or removed when it is no
// video the editor holds. Existing blocks are rewritten
// in place, so applying it again gives the same text.
QString editorEmbedHTML(const QString& html);

// Every video embed (oembed and iframe elements, with their content, and video
// blocks written before in either form) replaced by the builder's block for
// its link, or removed when it gives none; the embeds past the first
// maximumVideoEmbeds blocks become videoLinkHTML links instead. Everything
// else stays as written.
// One pass: what the builder produced is never met again.
QString replaceVideoEmbeds(const QString& html, const VideoBlockBuilder& builder);

// A description keeps at most this many video embeds as players: each one is
// a page of its own in the web view. Videos past them are shown as links.
inline constexpr int maximumVideoEmbeds = 32;

// A paragraph with a link to the video's canonical address (a player's for
// the editor's second service), as a video past maximumVideoEmbeds is shown;
// nothing when the link is no recognised video.
std::optional<QString> videoLinkHTML(const QString& link);

// The first value of the attribute in the element text, without quotes.
QString embedAttributeValue(const QString& element, const QString& attribute);

// The canonical embed address of a video link, with its start time.
std::optional<QString> videoEmbedURL(const QString& link);
std::optional<qint64> videoStartSeconds(const QUrl& url);

// The player address of a link to a video of the second service the editor
// holds (its watch page, a private link's, or its player's), keeping a private
// link's hash; none for any other link. The description window shows no such
// player: only the editor holds it, so an edit keeps it.
std::optional<QString> vimeoPlayerURL(const QString& link);

std::optional<QString> displayVideoEmbedHTML(const QString& link);
// The editor's block for a video of either service the editor holds.
std::optional<QString> editorVideoEmbedHTML(const QString& link);

// How many embedded things of the description the editor cannot hold (frames
// and embeds that are no video it holds, video, audio and plugin elements):
// an edit in the editor removes them.
int editorUnheldEmbedCount(const QString& html);

QString escapeHTML(const QString& text);

// The link's scheme, "://", host and "/", or none.
std::optional<QUrl> originURL(const QString& link);

} // namespace brimwell::views
