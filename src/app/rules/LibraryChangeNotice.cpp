/*
 * Words the notice of outside changes, decides whether it may take the status line, and tells
 * which paths belong to the tree a helper command writes. libraryTreeWrittenByHelper returns its
 * root in the cleaned form that isPathInTree needs, since that function compares plain text and
 * does not look at the disk.
 */
#include "app/rules/LibraryChangeNotice.h"

#include <QDir>

namespace brimwell {

QString libraryChangeNoticeText(qsizetype count)
{
    return count == 1 ? QStringLiteral("Library change detected")
                      : QStringLiteral("%1 library changes detected").arg(count);
}

bool libraryChangeNoticeMayReplace(const QString& status, const std::optional<QString>& replaceable)
{
    return status.isEmpty() || (replaceable && status == *replaceable);
}

std::optional<QString> libraryTreeWrittenByHelper(const QStringList& arguments)
{
    if (arguments.size() < 2 || arguments.at(0) != QLatin1String("library")) {
        return std::nullopt;
    }
    // Any other "library" command that names a root counts as a writer, so a new command that
    // leaves the tree alone must be added here.
    static const QStringList leaveTheTreeAlone{
        QStringLiteral("scan"), QStringLiteral("scan-startup"), QStringLiteral("scan-external"),
        QStringLiteral("related-files"), QStringLiteral("related-file-materialize"),
    };
    if (leaveTheTreeAlone.contains(arguments.at(1))) {
        return std::nullopt;
    }
    // The search starts behind the command's name, and the value is the argument that follows the
    // option.
    const qsizetype option = arguments.indexOf(QStringLiteral("--library-root"), 2);
    if (option < 0 || option + 1 >= arguments.size() || arguments.at(option + 1).isEmpty()) {
        return std::nullopt;
    }
    return QDir::cleanPath(arguments.at(option + 1));
}

bool isPathInTree(const QString& path, const QString& root)
{
    if (path == root) {
        return true;
    }
    // The slash keeps "/a/Lib2" out of "/a/Lib". A root of "/" already ends in one, and a second
    // would match no cleaned path.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace brimwell
