/*
 * Gives a file being written a random sibling name and later renames it over its target; being in
 * the same folder keeps both on one file system, as rename needs.
 */
#include "platform/FileReplace.h"

#include <QFile>
#include <QUuid>

#include <cstdio>

namespace brimwell {

QString partialPathBeside(const QString& path)
{
    return path + QStringLiteral(".partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool replaceFileWith(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace brimwell
