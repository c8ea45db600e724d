#include "archive/HelperCacheFolders.h"

#include "HelperError.h"

#include "platform/StandardFolders.h"

#include <QDir>

namespace brimwell::helper {

QString helperCacheFolder(const QString& name)
{
    const QString dataHome = StandardFolders::userDataHome();
    const QString support = dataHome.isEmpty() ? StandardFolders::home() + QStringLiteral("/.local/share/Brimwell")
                                               : QDir(dataHome).filePath(QStringLiteral("Brimwell"));
    const QString folder = support + QStringLiteral("/Cache/") + name;
    if (!QDir().mkpath(folder)) {
        throw HelperError(QStringLiteral("Could not create the folder %1.").arg(folder));
    }
    return folder;
}

} // namespace brimwell::helper
