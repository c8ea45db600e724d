/*
 * Switches start at sign-in on or off by writing or deleting one desktop file, whose location is
 * worked out anew on each call.
 */
#include "platform/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace brimwell {

namespace {

// Quotes an argument for the Exec key of a desktop entry.
QString execArgument(const QString& text)
{
    QString escaped = text;
    // The backslash must come first: later it would double the backslashes put before the other
    // characters. For example, a$b becomes "a\$b".
    for (const char* special : {"\\", "\"", "`", "$"}) {
        escaped.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    }
    // A literal percent sign is written twice.
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QString AutostartEntry::path()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, as the XDG base directory specification asks.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart/brimwell.desktop");
}

bool AutostartEntry::apply(bool enabled, const QString& executable)
{
    const QString file = path();
    if (!enabled) {
        // An entry that is already absent counts as success, so disabling twice is fine.
        return !QFileInfo::exists(file) || QFile::remove(file);
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        return false;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Brimwell\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(executable));
    out.write(entry.toUtf8());
    // The text goes to a temporary file that replaces the entry only here; a failed write makes
    // commit() return false and leaves the old entry in place.
    return out.commit();
}

} // namespace brimwell
