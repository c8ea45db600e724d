/*
 * Cuts HTML into tokens that follow one another without gaps: next() starts at m_position, looks
 * at the character after a "<" to choose between a tag, skipped markup and text, and leaves
 * m_position at the token's end. Callers can therefore copy a token's range from the source
 * unchanged. After a start tag, skipPastEndTag() can jump over the element's content, moving the
 * same position and remembering its searches in m_endTags. The tokenizer holds a view, so the text
 * must outlive it; names and attribute values are copies.
 */
#include "views/editors/description/HtmlTokenizer.h"

#include <algorithm>

namespace brimwell::views {

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// A start tag keeps this many attributes at most; those after are read past.
constexpr qsizetype maximumAttributes = 64;

bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

// Changes A to Z alone, because full Unicode lowering could turn a foreign character into an ASCII
// one (the Kelvin sign becomes "k") and so make a different name match.
QString asciiLower(QStringView text)
{
    QString lower = text.toString();
    for (QChar& c : lower) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return lower;
}

} // namespace

// Compares exactly, so a name passed with capitals finds nothing. The pointer leads into this
// token's list and ends with it.
const HtmlAttribute* HtmlToken::attribute(QStringView attributeName) const
{
    for (const HtmlAttribute& attribute : attributes) {
        if (attribute.name == attributeName) {
            return &attribute;
        }
    }
    return nullptr;
}

HtmlTokenizer::HtmlTokenizer(QStringView html)
    : m_html(html)
{
}

HtmlToken HtmlTokenizer::skipTo(qsizetype begin, QStringView terminator, qsizetype from)
{
    // With the default `from` of 0 the search starts at `begin`; a caller that has already found
    // the terminator passes its place to save a second scan.
    const qsizetype found = m_html.indexOf(terminator, std::max(begin, from));
    m_position = found < 0 ? m_html.size() : found + terminator.size();
    HtmlToken token;
    token.kind = HtmlToken::Kind::ignorable;
    token.begin = begin;
    token.end = m_position;
    return token;
}

// Expects `begin` at a "<" whose tag name starts with a letter, which next() has checked.
HtmlToken HtmlTokenizer::readTag(qsizetype begin, bool endTag)
{
    const qsizetype size = m_html.size();
    qsizetype at = begin + (endTag ? 2 : 1);
    const qsizetype nameStart = at;
    while (at < size && !isHtmlSpace(m_html[at]) && m_html[at] != u'/' && m_html[at] != u'>') {
        ++at;
    }
    HtmlToken token;
    token.kind = endTag ? HtmlToken::Kind::endTag : HtmlToken::Kind::startTag;
    token.begin = begin;
    token.name = asciiLower(m_html.sliced(nameStart, at - nameStart));

    // Taking the whole rest as one token means the unfinished tag is not scanned again from a
    // later "<".
    const auto endOfText = [&] {
        // A tag the text ends inside of is no tag at all.
        m_position = size;
        HtmlToken cut;
        cut.kind = HtmlToken::Kind::ignorable;
        cut.begin = begin;
        cut.end = size;
        return cut;
    };
    const auto skipSpaces = [&] {
        while (at < size && isHtmlSpace(m_html[at])) {
            ++at;
        }
    };

    while (true) {
        while (at < size && (isHtmlSpace(m_html[at]) || m_html[at] == u'/')) {
            // Counts only when "/" stands directly before ">": "<br/>" is self-closing, "<br / >"
            // is not.
            if (m_html[at] == u'/' && at + 1 < size && m_html[at + 1] == u'>') {
                token.selfClosing = true;
            }
            ++at;
        }
        if (at >= size) {
            return endOfText();
        }
        if (m_html[at] == u'>') {
            ++at;
            break;
        }
        // An attribute name may begin with any character, "=" included.
        const qsizetype attributeStart = at++;
        // The first character was taken unseen, so each round moves forward even on a stray "=":
        // "<a =b>" gives an attribute named "=b".
        while (at < size && !isHtmlSpace(m_html[at]) && m_html[at] != u'/' && m_html[at] != u'>'
               && m_html[at] != u'=') {
            ++at;
        }
        // End tags keep no attributes, and a start tag only its first ones.
        const bool kept = !endTag && token.attributes.size() < maximumAttributes;
        HtmlAttribute attribute;
        // Attributes that are not kept are still parsed in full, since a ">" inside their quotes
        // must not end the tag.
        if (kept) {
            attribute.name = asciiLower(m_html.sliced(attributeStart, at - attributeStart));
        }
        skipSpaces();
        if (at < size && m_html[at] == u'=') {
            ++at;
            skipSpaces();
            if (at >= size) {
                return endOfText();
            }
            attribute.hasValue = true;
            const QChar quote = m_html[at];
            if (quote == u'"' || quote == u'\'') {
                // Only the same quote character ends the value, so ">" and "<" may stand inside
                // it. Without a closing quote the tag never ends.
                const qsizetype close = m_html.indexOf(quote, at + 1);
                if (close < 0) {
                    return endOfText();
                }
                if (kept) {
                    attribute.value = m_html.sliced(at + 1, close - at - 1).toString();
                }
                at = close + 1;
            } else {
                const qsizetype valueStart = at;
                // A "/" belongs to an unquoted value: "<a href=x/>" gives "x/" and is not
                // self-closing.
                while (at < size && !isHtmlSpace(m_html[at]) && m_html[at] != u'>') {
                    ++at;
                }
                if (kept) {
                    attribute.value = m_html.sliced(valueStart, at - valueStart).toString();
                }
            }
        }
        // Repeats do not use up the limit, which also bounds this search through the list.
        if (kept && !token.attribute(attribute.name)) {
            token.attributes.append(std::move(attribute));
        }
    }
    m_position = at;
    token.end = at;
    return token;
}

std::optional<HtmlToken> HtmlTokenizer::next()
{
    const qsizetype size = m_html.size();
    const qsizetype begin = m_position;
    if (begin >= size) {
        return std::nullopt;
    }
    // Past the end this gives a null character, which equals none of those tested below, so
    // looking ahead needs no length checks.
    const auto charAt = [&](qsizetype index) { return index < size ? m_html[index] : QChar(); };
    if (m_html[begin] == u'<') {
        const QChar second = charAt(begin + 1);
        if (isAsciiLetter(second)) {
            return readTag(begin, false);
        }
        if (second == u'/') {
            const QChar third = charAt(begin + 2);
            if (isAsciiLetter(third)) {
                return readTag(begin, true);
            }
            if (third == u'>') {
                return skipTo(begin, u">");
            }
            // A "</" that ends the text falls through and becomes text; before any other
            // non-letter, as in "</3>", it is skipped up to ">".
            if (begin + 2 < size) {
                return skipTo(begin, u">");
            }
        } else if (second == u'!') {
            if (m_html.sliced(begin).startsWith(u"<!--")) {
                // "<!-->" and "<!--->" are whole (empty) comments.
                for (QStringView shortComment : {QStringView(u"<!-->"), QStringView(u"<!--->")}) {
                    // Tested first because the search below starts after the opening dashes and
                    // would miss these endings, running on into the text that follows.
                    if (m_html.sliced(begin).startsWith(shortComment)) {
                        m_position = begin + shortComment.size();
                        HtmlToken token;
                        token.kind = HtmlToken::Kind::ignorable;
                        token.begin = begin;
                        token.end = m_position;
                        return token;
                    }
                }
                // Ends at the first "-->" or "--!>".
                qsizetype from = begin + 4;
                while (true) {
                    const qsizetype dashes = m_html.indexOf(u"--", from);
                    if (dashes < 0) {
                        // Searching from the end of the text fails at once, so the token takes the
                        // rest without another scan.
                        return skipTo(begin, u"-->", size);
                    }
                    if (charAt(dashes + 2) == u'>') {
                        return skipTo(begin, u"-->", dashes);
                    }
                    if (charAt(dashes + 2) == u'!' && charAt(dashes + 3) == u'>') {
                        return skipTo(begin, u"--!>", dashes);
                    }
                    // Moves one character, not two, because dashes overlap: in "--->" the first
                    // pair is followed by "-", and the pair one further on by ">".
                    from = dashes + 1;
                }
            }
            return skipTo(begin, u">");
        } else if (second == u'?') {
            return skipTo(begin, u">");
        }
    }
    // Text: a "<" that opens nothing is text too.
    qsizetype end = m_html.indexOf(u'<', begin + 1);
    // The search began after the first character, so a lone "<" cannot give an empty token: "a <
    // b" becomes "a " and "< b".
    if (end < 0) {
        end = size;
    }
    m_position = end;
    HtmlToken token;
    token.kind = HtmlToken::Kind::text;
    token.begin = begin;
    token.end = end;
    return token;
}

std::optional<qsizetype> HtmlTokenizer::skipPastEndTag(const QString& name)
{
    const qsizetype size = m_html.size();
    qsizetype found = -1;
    const auto known = m_endTags.constFind(name);
    // An earlier search still holds anywhere between its start and its result. One from 10 that
    // found 50 answers for 30, but from 60, or from 5 after a rewind, the text is searched again.
    if (known != m_endTags.cend() && known->first <= m_position && (known->second < 0 || known->second >= m_position)) {
        found = known->second;
    } else {
        qsizetype from = m_position;
        while (true) {
            const qsizetype candidate = m_html.indexOf(u"</", from);
            if (candidate < 0) {
                break;
            }
            const qsizetype after = candidate + 2 + name.size();
            // The name must end here too: "</scripts>" does not close "script".
            if (after <= size && m_html.sliced(candidate + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
                && (after == size || isHtmlSpace(m_html[after]) || m_html[after] == u'/' || m_html[after] == u'>')) {
                found = candidate;
                break;
            }
            from = candidate + 2;
        }
        // Failures are stored as well, so many unclosed elements of one name share a single scan
        // to the end.
        m_endTags.insert(name, {m_position, found});
    }
    if (found < 0) {
        return std::nullopt;
    }
    // Takes the first ">", even one within quotes, unlike readTag(). If there is none, the
    // position goes to the end and the end tag still counts as found.
    const qsizetype close = m_html.indexOf(u'>', found + 2 + name.size());
    m_position = close < 0 ? size : close + 1;
    return found;
}

} // namespace brimwell::views
