/*
 * Checks the rules behind the sidebar as plain functions, without a window: the icon, colour,
 * tooltip and count text of a folder, whether it takes dropped models, and the entries of its
 * menu. Tables of folders and expected results drive the longer tests and print the folder's path
 * on failure. The menu rules receive the permissions to edit and to move as arguments, so both
 * answers can be tried without a controller.
 */
#include "views/ViewFixtures.h"

#include "views/sidebar/SidebarFolderMenu.h"
#include "views/sidebar/SidebarFolderStyle.h"
#include "views/style/Palette.h"

#include <gtest/gtest.h>

using namespace brimwell;
using test::makeFolder;
using Kind = LibraryFolder::Kind;

// Depth matters for watched folders: Downloads at depth 0 gets the drive icon, while Kits one
// level below gets the plain folder icon.
TEST(SidebarFolderStyle, IconsByKindAndWatchedDepth)
{
    struct Case {
        LibraryFolder folder;
        const char* symbol;
    };
    const Case cases[] = {
        {makeFolder("", Kind::all), "square.grid.2x2"},
        {makeFolder("", Kind::recent), "clock"},
        {makeFolder("__brimwell_favourites__", Kind::favourites), "star"},
        {makeFolder("Unsorted", Kind::unsorted), "tray"},
        {makeFolder("Parts/Small", Kind::folder), "folder"},
        {makeFolder("__brimwell_watched__/Downloads", Kind::folder, 0), "externaldrive"},
        {makeFolder("__brimwell_watched__/Downloads/Kits", Kind::folder, 1), "folder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sidebarFolderIconName(c.folder), c.symbol) << c.folder.path.toStdString();
    }
}

// The hash starts at 17 and, for each UTF-16 unit, is multiplied by 31 before the unit is added;
// the index is its remainder by 8. "A" gives 17 * 31 + 65 = 592, which 8 divides, hence index 0.
// The empty path leaves 17, hence index 1.
TEST(SidebarFolderStyle, FolderColourComesFromAWrappingHashOfTheUpperCasedPath)
{
    EXPECT_EQ(sidebarFolderPathColorIndex("A"), 0);
    EXPECT_EQ(sidebarFolderPathColorIndex("abc"), 1) << "upper-cased to ABC first";
    EXPECT_EQ(sidebarFolderPathColorIndex("ABC"), 1);
    EXPECT_EQ(sidebarFolderPathColorIndex(""), 1);
    // Long paths wrap the 64-bit hash, negative values included; the index stays in range.
    bool sawNegative = false;
    for (int length = 10; length < 60; ++length) {
        const QString path(length, QLatin1Char('z'));
        std::uint64_t hash = 17;
        for (QChar c : path.toUpper()) {
            hash = hash * 31u + c.unicode();
        }
        // After 12 letters Z the hash is 20 * 31^12 - 3, about 1.58e19. That is above 2^63, so it
        // is negative when read as signed; the flag proves that the loop met such a case.
        sawNegative |= static_cast<std::int64_t>(hash) < 0;
        const int index = sidebarFolderPathColorIndex(path);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 8);
        // The signed remainder comes first and abs second. A hash of -9 gives -1 and then index 1,
        // whereas an unsigned remainder of the same bits would give 7.
        EXPECT_EQ(index, int(std::abs(static_cast<std::int64_t>(hash) % 8)));
    }
    EXPECT_TRUE(sawNegative);
    // Watched and library folders alike take their colour from the path.
    EXPECT_EQ(sidebarKindColor(makeFolder("A")), srgb(0.90, 0.45, 0.45));
    EXPECT_EQ(sidebarKindColor(makeFolder("__brimwell_watched__/X", Kind::folder, 0)),
              sidebarFolderPathColor("__brimwell_watched__/X"));
    EXPECT_EQ(sidebarKindColor(makeFolder("", Kind::all)), Palette::accent());
    EXPECT_EQ(sidebarKindColor(makeFolder("", Kind::favourites)), srgb(1.00, 0.84, 0.31));
}

TEST(SidebarFolderStyle, OnlyUnsortedAndLibraryFoldersTakeModelDrops)
{
    struct Case {
        LibraryFolder folder;
        bool accepts;
    };
    const Case cases[] = {
        {makeFolder("", Kind::all), false},
        {makeFolder("", Kind::recent), false},
        {makeFolder("__brimwell_favourites__", Kind::favourites), false},
        {makeFolder("Unsorted", Kind::unsorted), true},
        {makeFolder("Parts", Kind::folder), true},
        {makeFolder("__brimwell_watched__", Kind::folder), false},
        {makeFolder("__brimwell_watched__/Downloads/Kits", Kind::folder), false},
        // Only the exact pseudo-root and what lies below it are watched.
        {makeFolder("__brimwell_watched__x", Kind::folder), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sidebarAcceptsModelDrop(c.folder), c.accepts) << c.folder.path.toStdString();
        // The tooltip promises a drop exactly where sidebarAcceptsModelDrop() allows one, so the
        // two have to change together.
        EXPECT_EQ(sidebarRowToolTip(c.folder),
                  c.accepts ? "Drop to move models to " + c.folder.name : c.folder.name);
    }
}

TEST(SidebarFolderStyle, ModelCountText)
{
    EXPECT_EQ(sidebarModelCountText(0), "0 models");
    EXPECT_EQ(sidebarModelCountText(1), "1 model");
    EXPECT_EQ(sidebarModelCountText(125), "125 models");
    EXPECT_EQ(sidebarModelCountText(12500), "12500 models") << "no grouping separators";
}

namespace {

// Flattens the entries to strings so that a whole menu, with its order, dividers and disabled
// entries, compares in one step.
QStringList titles(const QList<SidebarFolderMenuEntry>& entries)
{
    QStringList out;
    for (const auto& entry : entries) {
        out.append(entry.isDivider() ? "--" : entry.title + (entry.isEnabled ? "" : " (disabled)"));
    }
    return out;
}

} // namespace

TEST(SidebarFolderMenu, EntriesFollowTheFolderAndTheControllersTests)
{
    struct Case {
        LibraryFolder folder;
        bool canEdit;
        bool canMove;
        QStringList expected;
    };
    const QStringList collectionTail{"--", "Add folder to Collection (disabled)", "Remove folder from Collection (disabled)"};
    // A watched folder gets no entries even when both permissions are given. Without canMove the
    // divider goes along with Move Selected Here, so two dividers never meet.
    const Case cases[] = {
        {makeFolder("__brimwell_watched__/Downloads", Kind::folder, 0), true, true, {}},
        {makeFolder("__brimwell_watched__", Kind::folder, 0), false, false, {}},
        {makeFolder("", Kind::all), false, false, QStringList{"Create subfolder"} + collectionTail},
        {makeFolder("Unsorted", Kind::unsorted), false, true,
         QStringList{"Create subfolder", "--", "Move Selected Here"} + collectionTail},
        {makeFolder("Parts", Kind::folder), true, true,
         QStringList{"Create subfolder", "Rename folder", "Hide folder", "Delete folder", "Batch Edit Metadata", "--",
                     "Move Selected Here"}
             + collectionTail},
        {makeFolder("Parts", Kind::folder), true, false,
         QStringList{"Create subfolder", "Rename folder", "Hide folder", "Delete folder", "Batch Edit Metadata"}
             + collectionTail},
    };
    for (const Case& c : cases) {
        const auto entries = sidebarFolderMenuEntries(c.folder, c.canEdit, c.canMove);
        EXPECT_EQ(titles(entries), c.expected) << c.folder.path.toStdString();
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.isDestructive, entry.title == "Delete folder");
        }
    }
}
