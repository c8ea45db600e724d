/*
 * Checks how a flat, ordered list of folders is divided into sidebar sections and how collapsed
 * entries hide the branches below them. The main table passes one fixture through the library,
 * watched and collection rules with different sets of collapsed ids and compares the paths that
 * remain. Further tests look at the hiding rule for single entries, at the test for direct
 * children and at grouping watched sources by name. The fixture returns a fresh list on each call,
 * so a test may append to its own copy.
 */
#include "app/LibraryFixtures.h"

#include "app/rules/SidebarSections.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;
using Kind = LibraryFolder::Kind;

namespace {

// Prints 2 shares its first letters with Prints without being below it. The watched entries get an
// explicit depth, as their paths have more parts than their level in the sidebar: Shop is at 0 and
// Parts at 1. The bare watched path at the end has nothing after the prefix and must still land in
// the watched section.
QList<LibraryFolder> sidebar()
{
    return {
        makeFolder("", Kind::all),
        makeFolder("__brimwell_recent__", Kind::recent),
        makeFolder("__brimwell_favourites__", Kind::favourites),
        makeFolder("Unsorted", Kind::unsorted),
        makeFolder("Prints"),
        makeFolder("Prints/Tools"),
        makeFolder("Prints/Tools/Jigs"),
        makeFolder("Prints 2"),
        makeFolder("__brimwell_watched__/Shop", Kind::folder, 0),
        makeFolder("__brimwell_watched__/Shop/Parts", Kind::folder, 1),
        makeFolder("__brimwell_watched__", Kind::folder, 0),
    };
}

} // namespace

TEST(SidebarSectionsTest, collapsedBranchesHideEverythingBelowThem)
{
    struct Row {
        const char* name;
        QSet<QString> collapsed;
        QStringList libraryPaths;
        QStringList watchedPaths;
    };
    // A collapsed id is "folder:" followed by the path. The collapsed entry itself stays visible,
    // since it is what the user opens again. Collapsing Prints also hides Jigs two levels down,
    // but not Prints 2.
    const Row rows[] = {
        {"nothing collapsed", {},
         {"Unsorted", "Prints", "Prints/Tools", "Prints/Tools/Jigs", "Prints 2"},
         {"__brimwell_watched__/Shop", "__brimwell_watched__/Shop/Parts", "__brimwell_watched__"}},
        {"top folder", {"folder:Prints"},
         {"Unsorted", "Prints", "Prints 2"},
         {"__brimwell_watched__/Shop", "__brimwell_watched__/Shop/Parts", "__brimwell_watched__"}},
        {"middle folder", {"folder:Prints/Tools"},
         {"Unsorted", "Prints", "Prints/Tools", "Prints 2"},
         {"__brimwell_watched__/Shop", "__brimwell_watched__/Shop/Parts", "__brimwell_watched__"}},
        {"watched root", {"folder:__brimwell_watched__/Shop"},
         {"Unsorted", "Prints", "Prints/Tools", "Prints/Tools/Jigs", "Prints 2"},
         {"__brimwell_watched__/Shop", "__brimwell_watched__"}},
        {"unknown id hides nothing", {"folder:Nowhere"},
         {"Unsorted", "Prints", "Prints/Tools", "Prints/Tools/Jigs", "Prints 2"},
         {"__brimwell_watched__/Shop", "__brimwell_watched__/Shop/Parts", "__brimwell_watched__"}},
    };
    for (const Row& row : rows) {
        const QList<LibraryFolder> folders = sidebar();
        EXPECT_EQ(pathsOf(sidebarLibraryFolders(folders, row.collapsed)), row.libraryPaths) << row.name;
        EXPECT_EQ(pathsOf(sidebarWatchedFolders(folders, row.collapsed)), row.watchedPaths) << row.name;
        // The collections are the same in each row, because collapsing a folder must not touch
        // them.
        EXPECT_EQ(pathsOf(sidebarCollectionFolders(folders, row.collapsed)),
                  QStringList({"", "__brimwell_recent__", "__brimwell_favourites__"}))
            << row.name;
    }
}

TEST(SidebarSectionsTest, hiddenEntriesMatchPathsAndDepth)
{
    QList<LibraryFolder> folders = sidebar();
    folders.append(makeFolder("Prints/Tools/Other")); // depth 2
    // Prints is not the direct parent of the appended entry, so the first check also proves that
    // hiding reaches deeper levels.
    const QSet<QString> collapsed = {"folder:Prints"};
    EXPECT_TRUE(isHiddenByCollapsedFolder(folders.last(), folders, collapsed));
    EXPECT_FALSE(isHiddenByCollapsedFolder(makeFolder("Prints"), folders, collapsed));
    // Collections are never hidden, even with a path below a collapsed entry.
    EXPECT_FALSE(isHiddenByCollapsedFolder(makeFolder("Prints/x", Kind::recent, 1), folders, collapsed));
    // A collapsed entry hides only deeper entries.
    EXPECT_FALSE(isHiddenByCollapsedFolder(makeFolder("Prints/Tools", Kind::folder, 0), folders, collapsed));

    // Hidden are Tools, Jigs and the appended Other, so 9 of the 12 entries remain.
    EXPECT_EQ(visibleFolders(folders, collapsed).size(), folders.size() - 3);
}

// Two folders whose names differ only in letter case are two folders on disk,
// each with its own sub-folders.
TEST(SidebarSectionsTest, foldersApartOnlyInLetterCaseHaveOnlyTheirOwnBranches)
{
    const QString upper = QString::fromUtf8("MOD\u00c8LES");
    const QString lower = QString::fromUtf8("mod\u00e8les");
    const QList<LibraryFolder> folders = {makeFolder(upper), makeFolder(lower), makeFolder(lower + "/Sub")};
    EXPECT_FALSE(folderHasChildren(makeFolder(upper), folders));
    EXPECT_TRUE(folderHasChildren(makeFolder(lower), folders));
    // Collapsing the upper-case folder hides nothing: Sub belongs to the lower-case one. A
    // comparison that ignored case would hide it here.
    EXPECT_EQ(pathsOf(sidebarLibraryFolders(folders, {"folder:" + upper})), QStringList({upper, lower, lower + "/Sub"}));
    EXPECT_EQ(pathsOf(sidebarLibraryFolders(folders, {"folder:" + lower})), QStringList({upper, lower}));
}

TEST(SidebarSectionsTest, folderHasChildrenOnlyForDirectChildren)
{
    QList<LibraryFolder> folders = sidebar();
    folders.append(makeFolder("Lonely"));
    // A child counts when its own entry is exactly one level down. Lonely therefore gets no
    // children, although a path below it is in the list.
    folders.append(makeFolder("Lonely/a/b")); // two levels down, no entry in between
    struct Row {
        LibraryFolder folder;
        bool expected;
    };
    // The entry for the whole library has an empty path and must not be taken for the parent of
    // the top folders. For Shop, the child is found by the watched path and the explicit depth.
    const Row rows[] = {
        {makeFolder("Prints"), true},
        {makeFolder("Prints/Tools"), true},
        {makeFolder("Prints/Tools/Jigs"), false},
        {makeFolder("Prints 2"), false},
        {makeFolder("prints"), false}, // another folder on disk than "Prints"
        {makeFolder("Lonely"), false},
        {makeFolder("", Kind::all), false},
        {makeFolder("__brimwell_watched__/Shop", Kind::folder, 0), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(folderHasChildren(row.folder, folders), row.expected) << row.folder.path.toStdString();
    }
}

TEST(SidebarSectionsTest, groupsWatchedSourcesByLowerCasedName)
{
    // A local type stands in for a watched source, so the grouping must work with a type it
    // doesn't know and needs a display name from it. The key is there to tell the two shops apart.
    struct Source {
        QString key;
        QString displayName;
    };
    const QList<Source> sources = {{"1", "Shop"}, {"2", "Garage"}, {"3", "shop"}};
    const auto groups = groupWatchFolderSourcesByName(sources);
    ASSERT_EQ(groups.size(), 2);
    ASSERT_EQ(groups.value("shop").size(), 2);
    // Within a group the sources keep the order of the input, so key 1 comes before key 3.
    EXPECT_EQ(groups.value("shop").at(0).key, "1");
    EXPECT_EQ(groups.value("shop").at(1).key, "3");
    EXPECT_EQ(groups.value("garage").size(), 1);
}
