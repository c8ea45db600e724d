#include "views/editors/ShownFieldText.h"

#include <QStringView>

#include <algorithm>

namespace brimwell {

namespace {

// The last position after the beginning and within the first `maximum`
// characters (so a beginning cut there holds at most `maximum`) whose
// character passes `isBoundary`; -1 when there is none.
template <typename Predicate>
qsizetype lastBoundary(QStringView text, qsizetype maximum, Predicate isBoundary)
{
    for (qsizetype at = std::min(maximum, text.size() - 1); at > 0; --at) {
        if (isBoundary(text[at])) {
            return at;
        }
    }
    return -1;
}

ShownFieldText cutAt(const QString& text, qsizetype at, qsizetype separatorLength)
{
    return {text.first(at), text.sliced(at, separatorLength), text.sliced(at + separatorLength)};
}

} // namespace

QString ShownFieldText::joined(const QString& edited) const
{
    if (edited.isEmpty()) {
        return unseen;
    }
    return edited + separator + unseen;
}

ShownFieldText shownFieldText(const QString& text, qsizetype maximumCharacters, ShownFieldText::Boundary boundary)
{
    if (text.size() <= maximumCharacters) {
        return {text, {}, {}};
    }
    const auto isComma = [](QChar c) { return c == u','; };
    const auto isLineBreak = [](QChar c) { return c == u'\n'; };
    const auto isSpace = [](QChar c) { return c.isSpace(); };
    if (boundary == ShownFieldText::Boundary::tags) {
        const qsizetype at = lastBoundary(text, maximumCharacters, isComma);
        // A first tag longer than the field is not shown at all: cut inside
        // it, an edit would store it as two tags.
        return at > 0 ? cutAt(text, at, 1) : ShownFieldText{{}, QStringLiteral(","), text};
    }
    if (boundary == ShownFieldText::Boundary::lines) {
        if (const qsizetype at = lastBoundary(text, maximumCharacters, isLineBreak); at > 0) {
            return cutAt(text, at, 1);
        }
    }
    if (const qsizetype at = lastBoundary(text, maximumCharacters, isSpace); at > 0) {
        return cutAt(text, at, 1);
    }
    // One word longer than the field: cut between two characters, never
    // inside one made of two code units.
    qsizetype at = std::max<qsizetype>(maximumCharacters, 0);
    if (at > 0 && text[at - 1].isHighSurrogate()) {
        --at;
    }
    return cutAt(text, at, 0);
}

} // namespace brimwell
