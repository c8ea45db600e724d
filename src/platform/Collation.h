#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

namespace brimwell {

// The one ordering of texts shown to the user: the current locale's collation
// with letter case ignored and accents kept ("cube" equals "CUBE", not "Cubé").
//
// A collator is cheap to copy but not to create; sorting code builds one sort
// key per text with sortKey() and compares the keys, never the texts.
class LibraryCollator {
public:
    // Collates under the current default locale.
    LibraryCollator();
    explicit LibraryCollator(const QLocale& locale);

    // Negative, zero or positive as `a` orders before, with or after `b`.
    int compare(const QString& a, const QString& b) const;
    bool lessThan(const QString& a, const QString& b) const { return compare(a, b) < 0; }

    QCollatorSortKey sortKey(const QString& text) const;

    QLocale locale() const { return m_collator.locale(); }

private:
    QCollator m_collator;
};

// The locale whose collation orders texts for `locale`. The C and POSIX
// locales have no collation of their own (their sort keys would not ignore
// letter case), so they collate like English.
QLocale collationLocale(const QLocale& locale);

// Compares two texts in that ordering under the current locale (one collator
// is kept per thread and rebuilt when the locale changes).
int localizedCaseInsensitiveCompare(const QString& a, const QString& b);

// `text` in its composed Unicode form (NFC). A name from a Mac holds its
// accents as separate characters ("e" and a combining acute); typed, the same
// name holds "é": both give the same composed text. Text that is already
// composed (all of plain ASCII among it) comes back as it is, without a copy.
QString composedText(const QString& text);

// Whether `text` contains `query` with letter case ignored and accents kept,
// whichever Unicode form each is in (a decomposed "é" is the composed
// "é"; a plain "e" matches neither). An empty query is contained in
// every text.
bool localizedCaseInsensitiveContains(const QString& text, const QString& query);

} // namespace brimwell
