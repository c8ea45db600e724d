/*
 * Reduces a name to lower-case letters and digits in one pass, noting the offsets at which words
 * began or ended, and answers whole-word searches from both. The offsets count in the reduced
 * text, not in the original name, so text and offsets have to be built together.
 */
#include "services/local/NormalisedName.h"

#include <algorithm>

namespace brimwell {

namespace {

enum class CharacterKind { separator, lower, upper, digit };

CharacterKind kindOf(QChar c)
{
    if (c.isDigit() || c.isNumber()) {
        return CharacterKind::digit;
    }
    if (c.isLetter()) {
        return c.isUpper() ? CharacterKind::upper : CharacterKind::lower;
    }
    return CharacterKind::separator;
}

} // namespace

NormalisedName::NormalisedName(const QString& name)
{
    // A word ends at a separator, between letters and digits, and where a
    // lower-case letter is followed by an upper-case one ("OrcaSlicer").
    m_boundaries.push_back(0);
    CharacterKind previous = CharacterKind::separator;
    bool separatorSincePrevious = false;
    for (const QChar c : name) {
        const CharacterKind kind = kindOf(c);
        if (kind == CharacterKind::separator) {
            separatorSincePrevious = true;
            continue;
        }
        if (!m_text.isEmpty()) {
            // "UltiMaker-Cura-5.7" becomes "ultimakercura57" with boundaries 0, 4, 9, 13, 14 and
            // 15.
            const bool letterDigitChange = (kind == CharacterKind::digit) != (previous == CharacterKind::digit);
            const bool camelCase = previous == CharacterKind::lower && kind == CharacterKind::upper;
            if (separatorSincePrevious || letterDigitChange || camelCase) {
                m_boundaries.push_back(m_text.size());
            }
        }
        m_text += c.toLower();
        previous = kind;
        separatorSincePrevious = false;
    }
    // An empty name keeps the single boundary 0 instead of getting it twice.
    if (m_boundaries.last() != m_text.size()) {
        m_boundaries.push_back(m_text.size());
    }
}

bool NormalisedName::isBoundary(qsizetype position) const
{
    // Works because the constructor adds offsets in rising order.
    return std::binary_search(m_boundaries.begin(), m_boundaries.end(), position);
}

bool NormalisedName::containsWords(const NormalisedName& other) const
{
    const QString& needle = other.text();
    if (needle.isEmpty()) {
        return false;
    }
    // A hit inside a word does not end the search: in "Curator Cura", "cura" fails at 0 and is
    // accepted at 7.
    for (qsizetype at = m_text.indexOf(needle); at >= 0; at = m_text.indexOf(needle, at + 1)) {
        if (isBoundary(at) && isBoundary(at + needle.size())) {
            return true;
        }
    }
    return false;
}

} // namespace brimwell
