/*
 * Derives the install folders from the running executable's location and hands out the version
 * texts fixed at build time. The folder paths need the QCoreApplication object to exist first; the
 * version texts do not.
 */
#include "ApplicationBundle.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDir>

namespace brimwell {

QString ApplicationBundle::prefix()
{
    QDir dir(QCoreApplication::applicationDirPath());
    // An executable in /opt/brimwell/bin gives the prefix /opt/brimwell.
    dir.cdUp();
    return dir.absolutePath();
}

QString ApplicationBundle::helpersFolder()
{
    return prefix() + QStringLiteral("/" BRIMWELL_INSTALL_LIBEXECDIR);
}

QString ApplicationBundle::librariesFolder()
{
    return prefix() + QStringLiteral("/" BRIMWELL_INSTALL_LIBDIR);
}

QString ApplicationBundle::resourcesFolder()
{
    return prefix() + QStringLiteral("/" BRIMWELL_INSTALL_DATADIR);
}

QString ApplicationBundle::helperPath(const QString& name)
{
    return helpersFolder() + QLatin1Char('/') + name;
}

QString ApplicationBundle::version()
{
    return QStringLiteral(BRIMWELL_VERSION);
}

QString ApplicationBundle::buildNumber()
{
    return QStringLiteral(BRIMWELL_BUILD_NUMBER);
}

} // namespace brimwell
