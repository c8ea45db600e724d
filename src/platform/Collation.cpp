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
    return composedText(text).contains(composedText(query), Qt::CaseInsensitive);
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
