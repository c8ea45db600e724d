#pragma once

#include <QList>
#include <QString>

namespace brimwell {

// A name in the form that names are compared in: lower case, letters and
// digits only ("Orca Slicer" and "OrcaSlicer" both become "orcaslicer"), with
// the places where words began and ended in the original kept, so that one
// name can be looked for inside another as whole words only ("Cura" is in
// "UltiMaker-Cura-5.7" but not in "Curator").
class NormalisedName {
public:
    explicit NormalisedName(const QString& name);

    const QString& text() const { return m_text; }

    // Whether `other`'s normalised text equals this one or appears in it
    // starting and ending on word boundaries. An empty name is in nothing.
    bool containsWords(const NormalisedName& other) const;

private:
    bool isBoundary(qsizetype position) const;

    QString m_text;
    // Sorted positions in m_text where a word starts or ends (0 and the end included).
    QList<qsizetype> m_boundaries;
};

} // namespace brimwell
