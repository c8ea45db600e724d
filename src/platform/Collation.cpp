#include "platform/Collation.h"

#include <QStringView>

#include <algorithm>
#include <optional>

namespace brimwell {

QLocale collationLocale(const QLocale& locale)
{
    if (locale.language() == QLocale::C) {
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }
    return locale;
}

LibraryCollator::LibraryCollator()
    : LibraryCollator(QLocale())
{
}

LibraryCollator::LibraryCollator(const QLocale& locale)
    : m_collator(collationLocale(locale))
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

int LibraryCollator::compare(const QString& a, const QString& b) const
{
    return m_collator.compare(a, b);
}

QCollatorSortKey LibraryCollator::sortKey(const QString& text) const
{
    return m_collator.sortKey(text);
}

namespace {

// Whether every character of `text` lies below U+0300: each is then its own
// composed form and none combines with the one before it, so the text is
// composed as it is. One pass without branches, for the common text.
bool liesBelowCombiningMarks(QStringView text)
{
    char16_t highest = 0;
    for (const QChar c : text) {
        highest = std::max(highest, c.unicode());
    }
    return highest < 0x300;
}

// Whether a composed text that contains `query` must contain it as it stands
// too. Composing joins a letter and its accents into a letter beyond ASCII and
// never takes a character away between two others, so an ASCII query found in
// the composed text stands in the text as it was; but for two characters that
// compose to ASCII punctuation (U+037E to ";", U+1FEF to "`"). The third that
// composes to ASCII, the Kelvin sign, folds to "k" as "K" does.
bool isFoundOnlyWhereItStands(QStringView query)
{
    return std::all_of(query.begin(), query.end(), [](QChar c) {
        return c.unicode() < 0x80 && c != QLatin1Char(';') && c != QLatin1Char('`');
    });
}

} // namespace

QString composedText(const QString& text)
{
    if (liesBelowCombiningMarks(text)) {
        return text;
    }
    return text.normalized(QString::NormalizationForm_C);
}

bool localizedCaseInsensitiveContains(const QString& text, const QString& query)
{
    // Unicode case folding on the composed forms: no accent or width folding.
    if (liesBelowCombiningMarks(text) && liesBelowCombiningMarks(query)) {
        return text.contains(query, Qt::CaseInsensitive);
    }
    const QString wanted = composedText(query);
    // Composing a text costs more than searching it: a text that does not
    // hold the query as it stands is passed over without it.
    if (isFoundOnlyWhereItStands(wanted) && !text.contains(wanted, Qt::CaseInsensitive)) {
        return false;
    }
    return composedText(text).contains(wanted, Qt::CaseInsensitive);
}

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    thread_local std::optional<LibraryCollator> collator;
    const QLocale locale;
    if (!collator || collator->locale() != collationLocale(locale)) {
        collator.emplace(locale);
    }
    return collator->compare(a, b);
}

} // namespace brimwell
