#pragma once

// A forward-only reader of HTML text as tags, text and comments, in the way a
// browser splits them (a tag name runs to white space, "/" or ">", so
// "<ba<base>" is one tag named "ba<base"). Every character is looked at a
// bounded number of times, whatever the markup: unclosed tags, comments and
// elements cost one pass to the end of the text, not one per opener.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace brimwell::views {

struct HtmlAttribute {
    // Lower-case ASCII.
    QString name;
    // As written, without its quotes; character references are not decoded.
    QString value;
    bool hasValue = false;
};

struct HtmlToken {
    enum class Kind {
        text,
        startTag,
        endTag,
        // Comments, doctypes, processing instructions and other markup that
        // shows nothing, and a tag the text ends inside of.
        ignorable,
    };

    Kind kind = Kind::text;
    // The token's place in the text.
    qsizetype begin = 0;
    qsizetype end = 0;
    // Tags: the name in lower-case ASCII.
    QString name;
    // Start tags: in the order written, the first 64 at most; a repeated name
    // keeps its first.
    QList<HtmlAttribute> attributes;
    bool selfClosing = false;

    // The first attribute of that (lower-case) name.
    const HtmlAttribute* attribute(QStringView attributeName) const;
};

class HtmlTokenizer {
public:
    explicit HtmlTokenizer(QStringView html);

    // The next token; none at the end of the text.
    std::optional<HtmlToken> next();

    // Moves past the next end tag of `name` (lower-case) and gives the place
    // where that end tag began; none, without moving, when no such end tag
    // follows. The text in between is never read as markup, as in the content
    // of a script or an iframe.
    std::optional<qsizetype> skipPastEndTag(const QString& name);

    qsizetype position() const { return m_position; }
    // Goes back to a place this tokenizer has been at (to read ahead).
    void rewind(qsizetype position) { m_position = position; }
    QStringView text() const { return m_html; }

private:
    HtmlToken readTag(qsizetype begin, bool endTag);
    // A token from `begin` to the end of `terminator`, searched from `from`, or
    // to the end of the text.
    HtmlToken skipTo(qsizetype begin, QStringView terminator, qsizetype from = 0);

    QStringView m_html;
    qsizetype m_position = 0;
    // Per name, where a search for its next end tag started and where that
    // end tag begins (-1: there is none after the start).
    QHash<QString, std::pair<qsizetype, qsizetype>> m_endTags;
};

} // namespace brimwell::views
