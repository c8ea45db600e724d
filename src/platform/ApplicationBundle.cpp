#include "ApplicationBundle.h"

#include <QCoreApplication>
#include <QDir>

namespace brimwell {

QString ApplicationBundle::prefix()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    return dir.absolutePath();
}

QString ApplicationBundle::helpersFolder()
{
    return prefix() + QStringLiteral("/libexec/brimwell");
}

QString ApplicationBundle::frameworksFolder()
{
    return prefix() + QStringLiteral("/lib/brimwell");
}

QString ApplicationBundle::resourcesFolder()
{
    return prefix() + QStringLiteral("/share/brimwell");
}

QString ApplicationBundle::helperPath(const QString& name)
{
    return helpersFolder() + QLatin1Char('/') + name;
}

} // namespace brimwell
