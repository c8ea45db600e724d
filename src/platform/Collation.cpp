#include "platform/Collation.h"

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

bool localizedCaseInsensitiveContains(const QString& text, const QString& query)
{
    // Full Unicode case folding, no accent or width folding.
    return text.contains(query, Qt::CaseInsensitive);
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
