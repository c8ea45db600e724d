/*
 * Decides the symbol, colour, drop rule and texts of an entry from its folder record alone. The
 * switches settle the built-in kinds by themselves; a real folder falls through to rules on its
 * depth, its watched state or its path. The tooltip asks the same drop rule as the row painting,
 * so the hint and the highlight agree.
 */
#include "views/sidebar/SidebarFolderStyle.h"

#include "app/rules/SidebarSections.h"
#include "views/style/Palette.h"
#include "platform/ShownTextCut.h"

#include <array>
#include <cstdint>

namespace brimwell {

QString sidebarFolderIconName(const LibraryFolder& folder)
{
    switch (folder.kind) {
    case LibraryFolder::Kind::all:
        return QStringLiteral("square.grid.2x2");
    case LibraryFolder::Kind::recent:
        return QStringLiteral("clock");
    case LibraryFolder::Kind::favourites:
        return QStringLiteral("star");
    case LibraryFolder::Kind::unsorted:
        return QStringLiteral("tray");
    case LibraryFolder::Kind::folder:
        break;
    }
    // Watched entries share the kind of ordinary folders, so the kind alone can't tell them apart.
    if (isWatchedFolderEntry(folder) && folder.depth == 0) {
        return QStringLiteral("externaldrive");
    }
    return QStringLiteral("folder");
}

QColor sidebarKindColor(const LibraryFolder& folder)
{
    switch (folder.kind) {
    case LibraryFolder::Kind::all:
        return Palette::accent();
    case LibraryFolder::Kind::recent:
        // The desktop's teal and orange as the dark scheme draws them.
        return srgb(0.25, 0.78, 0.88);
    case LibraryFolder::Kind::favourites:
        return srgb(1.00, 0.84, 0.31);
    case LibraryFolder::Kind::unsorted:
        return srgb(1.00, 0.62, 0.04);
    case LibraryFolder::Kind::folder:
        break;
    }
    return sidebarFolderPathColor(folder.path);
}

// Each character takes the hash times 31 plus its code point. For "a/b", upper-cased to "A/B", it
// runs 592, 18399, 570435, and the remainder by 8 gives index 3. An empty path keeps the start
// value 17 and gets index 1. Paths that differ only in case share a colour.
int sidebarFolderPathColorIndex(const QString& path)
{
    // Wrapping arithmetic on a signed 64-bit value, done unsigned to stay defined.
    std::uint64_t hash = 17;
    for (const char32_t scalar : path.toUpper().toUcs4()) {
        hash = hash * 31u + std::uint64_t(scalar);
    }
    const auto signedHash = static_cast<std::int64_t>(hash);
    // The remainder takes the sign of the hash, so -13 gives -5 and then index 5. The divisor has
    // to match the size of the colour table, or the lookup there could throw or leave colours out.
    const std::int64_t remainder = signedHash % 8;
    return int(remainder < 0 ? -remainder : remainder);
}

QColor sidebarFolderPathColor(const QString& path)
{
    static const std::array<QColor, 8> colours{
        srgb(0.90, 0.45, 0.45), srgb(0.51, 0.78, 0.52), srgb(0.39, 0.71, 0.96), srgb(1.00, 0.84, 0.31),
        srgb(0.73, 0.41, 0.78), srgb(0.30, 0.71, 0.67), srgb(1.00, 0.54, 0.40), srgb(0.68, 0.84, 0.51),
    };
    return colours.at(std::size_t(sidebarFolderPathColorIndex(path)));
}

bool sidebarAcceptsModelDrop(const LibraryFolder& folder)
{
    const bool movable = folder.kind == LibraryFolder::Kind::unsorted || folder.kind == LibraryFolder::Kind::folder;
    return movable && !isWatchedFolderEntry(folder);
}

QString sidebarRowToolTip(const LibraryFolder& folder)
{
    const QString name = sidebarIconToolTip(folder);
    return sidebarAcceptsModelDrop(folder) ? QStringLiteral("Drop to move models to ") + name : name;
}

QString sidebarIconToolTip(const LibraryFolder& folder)
{
    return cutToShownLine(folder.name, Qt::ElideRight);
}

// Zero takes the plural, "0 models".
QString sidebarModelCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 model") : QStringLiteral("%1 models").arg(count);
}

} // namespace brimwell
