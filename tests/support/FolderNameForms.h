#pragma once

#include <QString>

namespace brimwell::test {

// One folder name as a Mac writes it (each accent its own character) and as
// an archive or a keyboard gives it (accented letters composed).
inline QString composedFolderName()
{
    return QString::fromUtf8("Mod\u00e8les");
}

inline QString decomposedFolderName()
{
    return composedFolderName().normalized(QString::NormalizationForm_D);
}

// A name with its form told: the two print alike.
inline QString withNameForm(const QString& name)
{
    return name + (name == name.normalized(QString::NormalizationForm_C) ? " (composed)" : " (decomposed)");
}

} // namespace brimwell::test
