/*
 * Derives where a watched folder's index lies by hashing its cleaned absolute path into a short
 * folder name under the settings folder.
 */
#include "scan/WatchFolderKey.h"

#include <QCryptographicHash>
#include <QDir>

namespace brimwell::helper {

QString standardizedFolderPath(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

QString watchFolderKey(const QString& folder)
{
    // Hashing the standardised path gives /m/a/ and /m/b/../a the same key.
    const QByteArray digest = QCryptographicHash::hash(standardizedFolderPath(folder).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(10).toHex());
}

QString watchFolderDatabasePath(const QString& settingsFolder, const QString& folder)
{
    return QDir(settingsFolder).filePath(QStringLiteral("WatchFolders/%1/brimwell.db").arg(watchFolderKey(folder)));
}

} // namespace brimwell::helper
