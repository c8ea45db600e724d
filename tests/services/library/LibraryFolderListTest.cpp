/*
 * Checks how the library's sidebar folders are built from the models' folder names, the folders on
 * disk and a given current time. Each model counts for its own folder and its ancestors, disk
 * folders without models join with a count of zero, and the result is sorted so that a folder's
 * subtree follows it. The ordinary list starts with entries for all models and recent ones, while
 * a list for a watched folder starts at its navigation root.
 */
#include "services/library/LibraryFolderList.h"
#include "support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// A fixed time keeps the two-week limit independent of the day on which the tests run.
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

ModelItem modelIn(const QString& folder, const QDateTime& indexedAt = now)
{
    ModelItem model;
    // The id depends only on folder and time, so two models that share both also share an id.
    // Tests that need distinct models vary the time.
    model.id = folder + QString::number(qHash(indexedAt.toMSecsSinceEpoch()));
    model.folder = folder;
    model.indexedAt = indexedAt;
    return model;
}

QString emptyRoot()
{
    const QString root = test::testTempFolder() + "/lib";
    QDir().mkpath(root);
    return root;
}

// Holds just the compared fields. The default kind lets expected rows leave it out for ordinary
// folders.
struct Entry {
    QString path;
    qint64 count;
    qint64 depth;
    LibraryFolder::Kind kind = LibraryFolder::Kind::folder;
};

// `from` skips the leading entries: 2 passes over all models and recent, 0 keeps the whole list.
QList<Entry> entries(const QList<LibraryFolder>& folders, qsizetype from)
{
    QList<Entry> result;
    for (qsizetype i = from; i < folders.size(); ++i) {
        result.push_back({folders[i].path, folders[i].count, folders[i].depth, folders[i].kind});
    }
    return result;
}

void expectEntries(const QList<Entry>& actual, const QList<Entry>& expected)
{
    // Guards the indexing below. A fatal failure here leaves only this helper, and the calling
    // test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].path, expected[i].path) << "entry " << i;
        EXPECT_EQ(actual[i].count, expected[i].count) << actual[i].path.toStdString();
        EXPECT_EQ(actual[i].depth, expected[i].depth) << actual[i].path.toStdString();
        EXPECT_EQ(actual[i].kind, expected[i].kind) << actual[i].path.toStdString();
    }
}

} // namespace

TEST(LibraryFolderList, AnEmptyLibraryHasOnlyAllModelsAndRecent)
{
    const QList<LibraryFolder> folders = buildLibraryFolders({}, emptyRoot(), std::nullopt, now);
    EXPECT_EQ(folders, (QList<LibraryFolder>{
                           {"all", "All Models", "", 0, LibraryFolder::Kind::all, 0},
                           {"recent", "Recent", "__brimwell_recent__", 0, LibraryFolder::Kind::recent, 0},
                       }));
}

TEST(LibraryFolderList, CountsModelsInEveryAncestorAndAddsEmptyDiskFolders)
{
    const QString root = emptyRoot();
    QDir().mkpath(root + "/d");
    QDir().mkpath(root + "/.brimwell/cache/deep");
    QDir().mkpath(root + "/.hidden");
    test::writeFile(root + "/a/b/model.stl", "solid");
    // "x//y/" has to be treated as "x/y", and the model with an empty folder counts only towards
    // the total of 4. The folder a/b comes from both a model and the disk and must appear once.
    const QList<ModelItem> models{modelIn("a/b"), modelIn("a/c"), modelIn(""), modelIn("x//y/")};

    const QList<LibraryFolder> folders = buildLibraryFolders(models, root, std::nullopt, now);
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders[0].count, 4);
    expectEntries(entries(folders, 2), {
                                           {".hidden", 0, 0},
                                           {"a", 2, 0},
                                           {"a/b", 1, 1},
                                           {"a/c", 1, 1},
                                           {"d", 0, 0},
                                           {"x", 1, 0},
                                           {"x/y", 1, 1},
                                       });
    // Index 3, not 2, because ".hidden" sorts first. Hidden folders are listed, but .brimwell and
    // everything below it are left out.
    EXPECT_EQ(folders[3].name, "a");
    EXPECT_EQ(folders[4].name, "b");
    EXPECT_EQ(folders[4].id, "folder:a/b");
}

TEST(LibraryFolderList, PutsUnsortedDirectlyAfterRecent)
{
    const QList<ModelItem> models{modelIn("Alpha"), modelIn("UNSORTED/x"), modelIn("UNSORTED")};
    const QList<LibraryFolder> folders = buildLibraryFolders(models, emptyRoot(), std::nullopt, now);
    // The count of 2 includes the model in the subfolder. That subfolder does not move up with its
    // parent: it stays an ordinary folder in sorted order, after Alpha.
    expectEntries(entries(folders, 2), {
                                           {"UNSORTED", 2, 0, LibraryFolder::Kind::unsorted},
                                           {"Alpha", 1, 0},
                                           {"UNSORTED/x", 1, 1},
                                       });
}

TEST(LibraryFolderList, DiskFoldersSkipTheDatabaseFolderAndSymbolicLinks)
{
    const QString root = emptyRoot();
    QDir().mkpath(root + "/.brimwell/inner");
    // A second .brimwell further down shows that the folder is skipped below the root as well.
    QDir().mkpath(root + "/real/.brimwell");
    QDir().mkpath(root + "/real/sub");
    // Following the link would list the contents of "real" a second time under "link".
    QFile::link(root + "/real", root + "/link");
    QStringList paths = libraryDiskFolderPaths(root);
    // Sorted here so that the test does not depend on the order in which the disk is walked.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"real", "real/sub"}));
    EXPECT_TRUE(libraryDiskFolderPaths(root + "/missing").isEmpty());
}

TEST(LibraryFolderList, RecentTakesTwoWeeksOrElseTheNewestTwentyFive)
{
    struct Case {
        int recent;
        int old;
        qint64 expected;
    };
    // Any recent model switches the fallback off: with 1 recent and 30 old the result is 1, not
    // 25. The limit of 25 applies only to the fallback, so 40 recent models all count.
    const Case cases[] = {{0, 30, 25}, {0, 25, 25}, {0, 10, 10}, {40, 0, 40}, {1, 30, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        QList<ModelItem> models;
        for (int i = 0; i < c.old; ++i) {
            models.push_back(modelIn("", now.addDays(-15 - i)));
        }
        for (int i = 0; i < c.recent; ++i) {
            // 1,209,600 seconds are 14 days, so the model with i = 0 sits exactly on the limit and
            // must still count as recent.
            models.push_back(modelIn("", now.addSecs(-1'209'600 + i)));
        }
        EXPECT_EQ(recentLibraryModelCount(models, now), c.expected) << c.recent << " recent, " << c.old << " old";
        EXPECT_EQ(recentLibraryModels(models, now).size(), c.expected);
        EXPECT_EQ(buildLibraryFolders(models, emptyRoot(), std::nullopt, now)[1].count, c.expected);
    }
}

TEST(LibraryFolderList, RecentFallbackIsNewestFirstAndStable)
{
    // Even the newest model here is 29 days old, so the fallback is used. "b" and "c" share a time
    // and must keep their input order.
    const QDateTime old = now.addDays(-30);
    QList<ModelItem> models{modelIn("a", old.addDays(-1)), modelIn("b", old), modelIn("c", old), modelIn("d", old.addDays(1))};
    const QList<ModelItem> recent = recentLibraryModels(models, now);
    QStringList folders;
    for (const ModelItem& model : recent) {
        folders << model.folder;
    }
    EXPECT_EQ(folders, (QStringList{"d", "b", "c", "a"}));
}

TEST(LibraryFolderList, WatchedFolderTreeStartsAtItsNavigationRoot)
{
    const QString root = emptyRoot();
    QDir().mkpath(root + "/empty/inner");
    const QString nav = "__brimwell_watched__/Shelf";
    // Model folders already carry the navigation prefix, but the folders on disk do not.
    // "empty/inner" must receive it to join the same tree, with depth counted from the navigation
    // root.
    const QList<ModelItem> models{modelIn(nav), modelIn(nav + "/boats/small"), modelIn(nav + "/boats")};
    const QList<LibraryFolder> folders = buildLibraryFolders(models, root, nav, now);
    expectEntries(entries(folders, 0), {
                                           {nav, 3, 0},
                                           {nav + "/boats", 2, 1},
                                           {nav + "/boats/small", 1, 2},
                                           {nav + "/empty", 0, 1},
                                           {nav + "/empty/inner", 0, 2},
                                       });
    EXPECT_EQ(folders[0].name, "Shelf");
}

TEST(LibraryFolderList, FolderOrderIsTheOneCollationAlsoUnderTheCLocale)
{
    // Remembers the current default locale, which is process-wide and has to be restored before
    // other tests run.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    // Ordering by character code would put "Beta" before "alpha" and "Écran" after "Zeta", so this
    // set tells the two orders apart.
    const QHash<QString, qint64> counts{{"Zeta", 1}, {"Écran", 2}, {"alpha", 3}, {"Beta/gamma", 4}, {"Beta", 5}};
    QStringList paths;
    for (const auto& [path, count] : sortFolderCounts(counts)) {
        paths.append(path);
    }
    QLocale::setDefault(saved);
    // Accented letters sort with their base letter and case is ignored, as in every other list.
    EXPECT_EQ(paths, (QStringList{"alpha", "Beta", "Beta/gamma", "Écran", "Zeta"}));
}

TEST(LibraryFolderList, EveryFolderIsFollowedByItsOwnSubtree)
{
    // Paths are compared one name at a time, so a sibling whose name extends
    // a folder's name comes after that folder's subtree; siblings keep the
    // one collation; names that collate alike keep their subtrees apart.
    const struct {
        QStringList paths;
        QStringList sorted;
    } cases[] = {
        {{"Projects B", "Projects/maker-folder-300", "Projects"}, {"Projects", "Projects/maker-folder-300", "Projects B"}},
        {{"a-b", "a/z", "a", "a.old", "a/z/deep"}, {"a", "a/z", "a/z/deep", "a-b", "a.old"}},
        {{"Beta/gamma", "Beta/Delta", "alpha", "Beta", "Écran/x", "Écran", "Zeta"},
         {"alpha", "Beta", "Beta/Delta", "Beta/gamma", "Écran", "Écran/x", "Zeta"}},
        {{"kit/y", "Kit", "kit", "Kit/x"}, {"Kit", "Kit/x", "kit", "kit/y"}},
    };
    for (const auto& c : cases) {
        QHash<QString, qint64> counts;
        for (const QString& path : c.paths) {
            counts.insert(path, 1);
        }
        QStringList paths;
        for (const auto& [path, count] : sortFolderCounts(counts)) {
            paths.append(path);
        }
        // Joined into one string so that a failure prints the complete order and not just the
        // first difference.
        EXPECT_EQ(paths.join(" | ").toStdString(), c.sorted.join(" | ").toStdString());
    }

    // The sidebar: the models below Projects are counted and drawn under it.
    QList<ModelItem> models{modelIn("Projects B")};
    // No model lies in Projects itself. Its row and its count of 3 come entirely from the
    // subfolder, and the differing seconds give the models separate ids.
    for (int i = 0; i < 3; ++i) {
        models.push_back(modelIn("Projects/maker-folder-300", now.addSecs(i)));
    }
    expectEntries(entries(buildLibraryFolders(models, emptyRoot(), std::nullopt, now), 2),
                  {{"Projects", 3, 0}, {"Projects/maker-folder-300", 3, 1}, {"Projects B", 1, 0}});
}
