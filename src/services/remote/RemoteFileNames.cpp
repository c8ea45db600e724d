/*
 * Turns outside text into a single file name and checks that a name stays inside its folder.
 */
#include "services/remote/RemoteFileNames.h"

#include "platform/OutsideNames.h"

namespace brimwell {

QString sanitizedRemoteFileName(const QString& text)
{
    // Trimming comes after replacing, so text of nothing but spaces ends up as "model".
    const QString name = replacedOutsideNameCharacters(text, QLatin1Char('_')).trimmed();
    return name.isEmpty() ? QStringLiteral("model") : name;
}

// Dots survive sanitising, hence the separate test.
bool isConfinedFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0))
           && !outsideFolderPathRefusal(name);
}

} // namespace brimwell
