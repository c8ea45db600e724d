/*
 * Checks which models the library view shows and in what order. Most tests build a list of models,
 * describe the view in a query (selected entry, filters, search text, sort mode, current time) and
 * compare the ids that come back. The filter tests sort by size while the sizes are equal, so a
 * stable sort leaves library order and the expected lists show membership alone. Other tests cover
 * the menus, the folder group key and the sort modes. The last one compares a large list with a
 * plain reference calculation.
 */
#include "app/LibraryFixtures.h"

#include "platform/Collation.h"
#include "app/rules/VisibleModels.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;
using Kind = LibraryFolder::Kind;

namespace {

// A fixed time in UTC keeps the age limits below independent of the clock and the time zone of the
// machine.
const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// A query that keeps library order: every test model has the same size.
LibraryViewQuery libraryOrder()
{
    LibraryViewQuery query;
    query.sortMode = SortMode::size;
    query.now = now;
    return query;
}

// Turns the result into ids, so that a failed comparison prints something readable.
QStringList visibleIDs(const QList<ModelItem>& models, const LibraryViewQuery& query)
{
    return idsOf(visibleModels(models, query));
}

} // namespace

TEST(VisibleModelsTest, selectedEntryDecidesMembership)
{
    // The folders differ in letter case, in depth and in shared first letters, so a loose path
    // comparison would pull a wrong model into one of the rows. The positions matter too: two of
    // them are given other dates by index below.
    QList<ModelItem> models = {
        makeModel("ab", "", "a/b"),
        makeModel("ABc", "", "A/B/c"),
        makeModel("abc-sibling", "", "a/bc"),
        makeModel("root", "", ""),
        makeModel("unsorted", "", "Unsorted"),
        makeModel("unsorted-sub", "", "Unsorted/x"),
        makeModel("watched", "", "__brimwell_watched__/Shop/parts"),
        makeModel("old", "", "a"),
    };
    for (ModelItem& model : models) {
        model.indexedAt = now.addDays(-1);
    }
    models[7].indexedAt = now.addDays(-15);
    // 1209600 seconds are 14 days of 86400 seconds. The model sits exactly on the limit and must
    // be included, while the one 15 days old is left out.
    models[2].indexedAt = now.addSecs(-1209600); // exactly on the cutoff still counts

    struct Row {
        const char* name;
        std::optional<LibraryFolder> folder;
        QStringList expected;
    };
    const QStringList all = idsOf(models);
    // Folder "a" takes a/b and a/bc as well as its own model, but not A/B/c. Folder "a/b" must not
    // take a/bc, which only shares its first letters. The recent row leaves out the old model: as
    // long as something lies inside the limit, nothing older is added.
    const Row rows[] = {
        {"no entry", std::nullopt, all},
        {"all", makeFolder("", Kind::all), all},
        {"folder takes its sub-folders", makeFolder("A/B"), {"ABc"}},
        {"folder of another letter case is another folder", makeFolder("a/b"), {"ab"}},
        {"folder in a letter case no folder has", makeFolder("A/b"), {}},
        {"top folder", makeFolder("a"), {"ab", "abc-sibling", "old"}},
        {"unsorted", makeFolder("Unsorted", Kind::unsorted), {"unsorted", "unsorted-sub"}},
        {"watched folder", makeFolder("__brimwell_watched__/Shop"), {"watched"}},
        {"recent", makeFolder("__brimwell_recent__", Kind::recent),
         {"ab", "ABc", "abc-sibling", "root", "unsorted", "unsorted-sub", "watched"}},
        {"empty folder", makeFolder("nothing/here"), {}},
    };
    for (const Row& row : rows) {
        LibraryViewQuery query = libraryOrder();
        query.selectedFolder = row.folder;
        EXPECT_EQ(visibleIDs(models, query), row.expected) << row.name;
    }
}

TEST(VisibleModelsTest, favouritesEntryAsksThePredicate)
{
    const QList<ModelItem> models = {makeModel("a"), makeModel("b"), makeModel("c")};
    LibraryViewQuery query = libraryOrder();
    query.selectedFolder = makeFolder("__brimwell_favourites__", Kind::favourites);
    // The query has no list of favourites; it asks this function about a model. Refusing b shows
    // that the answer is used.
    query.isFavourite = [](const ModelItem& model) { return model.id != QStringLiteral("b"); };
    EXPECT_EQ(visibleIDs(models, query), QStringList({"a", "c"}));
    // Without a function no model counts as a favourite. The view becomes empty and must not fail
    // on the call.
    query.isFavourite = nullptr;
    EXPECT_TRUE(visibleIDs(models, query).isEmpty());
}

TEST(VisibleModelsTest, recentFallsBackToTheTwentyFiveNewest)
{
    QList<ModelItem> models;
    for (int i = 0; i < 30; ++i) {
        // The newest date is 72 days back, well outside the 14 days, so the ordinary rule finds
        // nothing and the fallback has to step in. Models 28 and 29 both get -100 + 28 = -72 days.
        ModelItem model = makeModel(QStringLiteral("m%1").arg(i));
        // Indexed long ago, each one day after the previous, two on the same day.
        model.indexedAt = now.addDays(-100 + (i == 29 ? 28 : i));
        models.append(model);
    }
    const QList<ModelItem> recent = recentModels(models, now);
    ASSERT_EQ(recent.size(), 25);
    // Newest first; m28 and m29 were indexed at the same time and keep library order.
    EXPECT_EQ(recent.at(0).id, "m28");
    EXPECT_EQ(recent.at(1).id, "m29");
    EXPECT_EQ(recent.at(2).id, "m27");
    // After m28 and m29, 23 places are left, which m27 down to m5 fill. The five oldest, m0 to m4,
    // drop out.
    EXPECT_EQ(recent.at(24).id, "m5");

    // With fewer than 25 models the fallback gives what there is.
    EXPECT_EQ(recentModels(models.mid(0, 10), now).size(), 10);

    // Under the Recent entry the members are then ordered by the sort mode.
    LibraryViewQuery query;
    query.now = now;
    query.selectedFolder = makeFolder("__brimwell_recent__", Kind::recent);
    // The choice of members and their order are separate steps: the 25 newest are picked by date
    // and then sorted by title.
    query.sortMode = SortMode::title;
    const QStringList shown = visibleIDs(models, query);
    ASSERT_EQ(shown.size(), 25);
    // Digits in titles are compared as characters, not as numbers, so m10 comes first and m9 last
    // among m5 to m29.
    EXPECT_EQ(shown.first(), "m10");
    EXPECT_EQ(shown.last(), "m9");
}

TEST(VisibleModelsTest, filtersCombine)
{
    // Fields that aren't set below keep the fixture's values; the expected rows rely on these
    // being type STL and source Local.
    QList<ModelItem> models = {makeModel("stl-local"), makeModel("stl-web"), makeModel("3mf-web"),
                               makeModel("obj-local"), makeModel("lower-stl")};
    models[1].source = "printables.example";
    models[2].source = "printables.example";
    models[2].fileType = "3MF";
    models[3].fileType = "OBJ";
    models[4].fileType = "stl";

    struct Row {
        const char* name;
        QSet<QString> types;
        QSet<QString> sources;
        QStringList expected;
    };
    // Values within one filter widen the result, while the type and source filters narrow each
    // other. An empty set means no restriction. "STL" doesn't match the model of type "stl", so
    // letter case counts here.
    const Row rows[] = {
        {"no filter", {}, {}, {"stl-local", "stl-web", "3mf-web", "obj-local", "lower-stl"}},
        {"one type, exact case", {"STL"}, {}, {"stl-local", "stl-web"}},
        {"two types show either", {"3MF", "OBJ"}, {}, {"3mf-web", "obj-local"}},
        {"type and source show both", {"STL"}, {"printables.example"}, {"stl-web"}},
        {"source alone", {}, {"Local"}, {"stl-local", "obj-local", "lower-stl"}},
        {"value nobody has", {"STEP"}, {}, {}},
    };
    for (const Row& row : rows) {
        LibraryViewQuery query = libraryOrder();
        query.selectedTypeFilters = row.types;
        query.selectedSourceFilters = row.sources;
        EXPECT_EQ(visibleIDs(models, query), row.expected) << row.name;
    }
}

TEST(VisibleModelsTest, duplicateFilterCountsTwinsAcrossTheWholeLibrary)
{
    // Two pairs share a hash: one is spread over two folders, the other has two file types. The
    // model at index 5 gets no hash at all and the last two get an empty one, which must not make
    // them twins of each other.
    QList<ModelItem> models = {makeModel("a", "", "one"), makeModel("a-twin", "", "two"), makeModel("b", "", "one"),
                               makeModel("b-twin-obj", "", "one"), makeModel("unique", "", "one"),
                               makeModel("no-hash", "", "one"), makeModel("empty-hash", "", "one"),
                               makeModel("empty-hash-2", "", "one")};
    models[0].contentHash = "h1";
    models[1].contentHash = "h1";
    models[2].contentHash = "h2";
    models[3].contentHash = "h2";
    models[3].fileType = "OBJ";
    models[4].contentHash = "h3";
    models[6].contentHash = "";
    models[7].contentHash = "";

    LibraryViewQuery query = libraryOrder();
    query.isDuplicateFilterEnabled = true;
    EXPECT_EQ(visibleIDs(models, query), QStringList({"a", "a-twin", "b", "b-twin-obj"}));

    // The twin in another folder, or hidden by the type filter, still counts.
    query.selectedFolder = makeFolder("one");
    // The folder removes a-twin and the type removes b-twin-obj, yet a and b stay. Twins have to
    // be counted before the other filters apply; counting among the remaining models would find
    // none.
    query.selectedTypeFilters = {"STL"};
    EXPECT_EQ(visibleIDs(models, query), QStringList({"a", "b"}));

    // Shows first that these four are visible without the duplicate filter, so the empty result
    // below can come from nothing else.
    EXPECT_TRUE(visibleIDs(models.mid(4), libraryOrder()).size() == 4);
    LibraryViewQuery uniqueOnly = libraryOrder();
    uniqueOnly.isDuplicateFilterEnabled = true;
    EXPECT_TRUE(visibleIDs(models.mid(4), uniqueOnly).isEmpty());
}

TEST(VisibleModelsTest, searchMatchesOnePhraseInTheTextFields)
{
    // The word is placed in a different field for each model: title, tag, author, file name and
    // source. The accented and the reversed title are there to be missed by some of the searches.
    QList<ModelItem> models = {makeModel("title", "Calibration Cube"), makeModel("tag", "Block"),
                               makeModel("accent", "Cubé"), makeModel("author", "Hinge"),
                               makeModel("file", "Hook"), makeModel("source", "Clip"),
                               makeModel("reversed", "Cube calibration")};
    models[1].tags = {"test", "CUBE"};
    models[3].author = "Cubes Inc";
    models[4].fileName = "hook_cube.stl";
    models[5].source = "cube.example";

    struct Row {
        const char* search;
        QStringList expected;
    };
    const QStringList all = idsOf(models);
    // The search text is trimmed and compared without regard to case, and blanks alone count as no
    // search. Several words form one phrase, so "calibration cube" misses the reversed title.
    // Accents are kept apart in both directions: "cube" misses "Cubé" and "cubé" finds nothing
    // else.
    const Row rows[] = {
        {"cube", {"title", "tag", "author", "file", "source", "reversed"}},
        {"  CUBE \n", {"title", "tag", "author", "file", "source", "reversed"}},
        {" \n\t ", all},
        {"", all},
        {"calibration cube", {"title"}},
        {"cubé", {"accent"}},
        {"nothing like it", {}},
    };
    for (const Row& row : rows) {
        LibraryViewQuery query = libraryOrder();
        query.searchText = QString::fromUtf8(row.search);
        EXPECT_EQ(visibleIDs(models, query), row.expected) << row.search;
    }
}

TEST(VisibleModelsTest, searchFindsNamesInEitherUnicodeForm)
{
    // Mac-made names hold "e" and a combining accent; the search field gets
    // the composed letter from the keyboard.
    const auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
    QList<ModelItem> models = {makeModel("mac-title", text("Canard de\u0301core\u0301")),
                               makeModel("typed-title", text("Canard d\u00e9cor\u00e9")),
                               makeModel("mac-author", "Duck"),
                               makeModel("mac-tag", "Goose"),
                               makeModel("mac-file", "Swan"),
                               makeModel("mac-source", "Heron"),
                               makeModel("plain", "Canard decore")};
    models[2].author = text("Atelier De\u0301core\u0301");
    models[3].tags = {text("de\u0301core\u0301")};
    models[4].fileName = text("swan_de\u0301core\u0301.stl");
    models[5].source = text("de\u0301core\u0301.example");

    struct Row {
        const char* name;
        const char* search;
        QStringList expected;
    };
    const QStringList accented = {"mac-title", "typed-title", "mac-author", "mac-tag", "mac-file", "mac-source"};
    // The last row is the strict one. In decomposed text the letters "de" stand unbroken before
    // the accent, so a raw search for them would find the accented names too. Both sides have to
    // be composed first; then "de" matches the plain title alone. The row with "décor" shows that
    // part of a word is enough.
    const Row rows[] = {
        {"typed", "d\u00e9cor\u00e9", accented},
        {"typed, upper case", "D\u00c9COR\u00c9", accented},
        {"decomposed", "de\u0301core\u0301", accented},
        {"decomposed, upper case", "DE\u0301CORE\u0301", accented},
        {"typed, the first accent only", "d\u00e9cor", accented},
        {"no accent folding", "decore", {"plain"}},
        {"no accent folding, start of the word", "de", {"plain"}},
    };
    for (const Row& row : rows) {
        LibraryViewQuery query = libraryOrder();
        query.searchText = QString::fromUtf8(row.search);
        EXPECT_EQ(visibleIDs(models, query), row.expected) << row.name;
    }
}

TEST(VisibleModelsTest, filterMenusTakeEitherUnicodeFormAndFoldersOnlyTheirOwn)
{
    const auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
    // The same word appears in two Unicode forms and once without accents. Folder paths must keep
    // the three apart, while the sources and types set below must join the two accented forms.
    QList<ModelItem> models = {makeModel("mac", "", text("Jouets/De\u0301core\u0301")),
                               makeModel("mac-sub", "", text("Jouets/De\u0301core\u0301/Vieux")),
                               makeModel("typed", "", text("Jouets/D\u00e9cor\u00e9")),
                               makeModel("plain", "", "Jouets/Decore"),
                               makeModel("plain-sub", "", "Jouets/Decore/Vieux")};
    models[0].source = text("cafe\u0301.example");
    models[1].source = text("caf\u00e9.example");
    models[2].fileType = text("E\u0301");
    models[3].fileType = text("\u00c9");

    struct Row {
        const char* name;
        const char* folder;
        QStringList expected;
    };
    // The two folders are two on disk (the program makes no second one in the
    // other form; another program did): each row shows its own models.
    const Row rows[] = {
        {"composed folder", "Jouets/D\u00e9cor\u00e9", {"typed"}},
        {"Mac folder", "Jouets/De\u0301core\u0301", {"mac", "mac-sub"}},
        {"Mac sub-folder", "Jouets/De\u0301core\u0301/Vieux", {"mac-sub"}},
        {"composed sub-folder", "Jouets/D\u00e9cor\u00e9/Vieux", {}},
        {"plain folder", "Jouets/Decore", {"plain", "plain-sub"}},
    };
    for (const Row& row : rows) {
        LibraryViewQuery query = libraryOrder();
        query.selectedFolder = makeFolder(text(row.folder));
        EXPECT_EQ(visibleIDs(models, query), row.expected) << row.name;
    }

    // One menu entry for the two spellings of a source or type; it shows both.
    const QStringList sources = availableSourceFilters(models);
    // The menu offers the composed spelling, even though the first model with this source holds
    // the decomposed one.
    EXPECT_EQ(sources, QStringList({text("caf\u00e9.example"), "Local"}));
    const QStringList types = availableTypeFilters(models);
    EXPECT_EQ(types, QStringList({text("\u00c9"), "STL"}));
    LibraryViewQuery query = libraryOrder();
    query.selectedSourceFilters = {sources.first()};
    EXPECT_EQ(visibleIDs(models, query), QStringList({"mac", "mac-sub"}));
    // A selection in the decomposed spelling must work like the menu's own entry, so the chosen
    // value is normalised as well as the model's.
    query.selectedSourceFilters = {text("cafe\u0301.example")};
    EXPECT_EQ(visibleIDs(models, query), QStringList({"mac", "mac-sub"}));
    // The source filter has to be cleared first. The two models expected below have source Local
    // and would otherwise be filtered out.
    query.selectedSourceFilters.clear();
    query.selectedTypeFilters = {types.first()};
    EXPECT_EQ(visibleIDs(models, query), QStringList({"typed", "plain"}));
}

TEST(VisibleModelsTest, sortsAreStableAndFollowTheirKeys)
{
    // Folders are written with both slashes, with outer blanks and in another letter case, to see
    // them fall into one group. Three titles differ in case alone, which creates ties.
    QList<ModelItem> models = {
        makeModel("banana", "banana", "Prints/Tools"), makeModel("Apple", "Apple", "Prints\\Tools"),
        makeModel("apple", "apple", ""),               makeModel("cherry", "Cherry", " Prints/Tools/ "),
        makeModel("apple2", "APPLE", "prints/tools"),  makeModel("zeta", "Zeta", "Attic"),
    };
    // Five billion doesn't fit in 32 bits, so a size cut down to int on the way would change the
    // order. The negative size has to sort below 0.
    models[0].fileSizeBytes = 5'000'000'000;
    models[1].fileSizeBytes = 10;
    models[2].fileSizeBytes = 5'000'000'000;
    models[3].fileSizeBytes = -1;
    models[4].fileSizeBytes = 10;
    models[5].fileSizeBytes = 0;
    models[0].indexedAt = now.addDays(-2);
    models[1].indexedAt = now.addDays(-1);
    models[2].indexedAt = now.addDays(-2);
    models[3].indexedAt = now;
    // The distant past stands for the oldest possible date, so this model comes last under newest.
    models[4].indexedAt = ModelItem::distantPast();
    models[5].indexedAt = now.addDays(-1);
    // Same folder group and title: the file name decides.
    models[1].fileName = "b.stl";
    models[4].fileName = "a.stl";

    struct Row {
        SortMode mode;
        QStringList expected;
    };
    // Under size, the two pairs of equal sizes stay in library order: banana before apple, Apple
    // before apple2. Under group, Attic comes first. In Prints\Tools the titles Apple and APPLE
    // tie, and a.stl before b.stl puts apple2 ahead; banana and cherry follow.
    const Row rows[] = {
        // Titles equal but for letter case keep library order.
        {SortMode::title, {"Apple", "apple", "apple2", "banana", "cherry", "zeta"}},
        {SortMode::newest, {"cherry", "Apple", "zeta", "banana", "apple", "apple2"}},
        {SortMode::size, {"banana", "apple", "Apple", "apple2", "zeta", "cherry"}},
        // Folder groups (one group for Prints/Tools in every spelling), the root last.
        {SortMode::group, {"zeta", "apple2", "Apple", "banana", "cherry", "apple"}},
    };
    for (const Row& row : rows) {
        // The query starts empty in each round with no entry selected, so the rows differ in sort
        // mode alone.
        LibraryViewQuery query;
        query.now = now;
        query.sortMode = row.mode;
        EXPECT_EQ(visibleIDs(models, query), row.expected) << int(row.mode);
    }
}

TEST(VisibleModelsTest, groupFolderKey)
{
    // Separators become backslashes and outer blanks and separators are removed, so different
    // spellings of a folder give one key. Letter case stays in the key; ignoring it is left to the
    // comparison.
    EXPECT_EQ(groupFolderKey("Prints/Tools"), "Prints\\Tools");
    EXPECT_EQ(groupFolderKey(" /Prints\\Tools/ "), "Prints\\Tools");
    // The root has no name to sort by. It gets the highest 16-bit character as its key, which puts
    // it after the named folders.
    EXPECT_EQ(groupFolderKey(""), QString(QChar(0xFFFF)));
    EXPECT_EQ(groupFolderKey(" / "), QString(QChar(0xFFFF)));
}

TEST(VisibleModelsTest, filterMenusAndCount)
{
    QList<ModelItem> models = {makeModel("a"), makeModel("b"), makeModel("c"), makeModel("d")};
    models[0].fileType = "STL";
    models[1].fileType = "3MF";
    models[2].fileType = "";
    models[3].fileType = "STL";
    models[1].source = "zeta.example";
    models[2].source = "Alpha.example";
    // Each value appears once, and an empty type is kept as an entry of its own so that models
    // without a type can be filtered too.
    EXPECT_EQ(availableTypeFilters(models), QStringList({"", "3MF", "STL"}));
    EXPECT_EQ(availableSourceFilters(models), QStringList({"Alpha.example", "Local", "zeta.example"}));

    // Each chosen value counts, not each kind of filter: two types, one source and the duplicate
    // switch make 4.
    EXPECT_EQ(activeFilterCount({"STL", "OBJ"}, {"Local"}, true), 4);
    EXPECT_EQ(activeFilterCount({}, {}, false), 0);
}

TEST(VisibleModelsTest, largeListsKeepTheOrderAndMatchesOfSmallOnes)
{
    // Enough models for the passes to be split over threads; few distinct
    // titles, so that ties are everywhere.
    const QStringList titles = {"Gear", "gear", "Äxe", "axe", "Bracket", "bracket holder", "Zeta", "ÉCLAIR", "eclair"};
    QList<ModelItem> models;
    // 7 and 9 share no factor, so the titles run through all nine in turn. With 13 folders and 5
    // file names there are 585 combinations for 20000 models, about 34 models each. Within such a
    // set only library order decides, so an unstable sort or merge shows up.
    for (int i = 0; i < 20000; ++i) {
        ModelItem model = makeModel(QString::number(i), titles.at((i * 7) % titles.size()), QString("f%1").arg(i % 13));
        model.fileName = QString("%1.stl").arg(i % 5);
        models.append(model);
    }
    // The reference sorts use the same collator as the program, so a difference points to the
    // splitting or merging and not to the language rules.
    const LibraryCollator collator;

    LibraryViewQuery query;
    query.sortMode = SortMode::title;
    // Starts from library order and sorts stably on one thread, which gives the one correct answer
    // even where titles tie.
    std::vector<qsizetype> expected = visibleModelIndices(models, libraryOrder());
    std::stable_sort(expected.begin(), expected.end(),
                     [&](qsizetype a, qsizetype b) { return collator.lessThan(models.at(a).title, models.at(b).title); });
    EXPECT_EQ(visibleModelIndices(models, query), expected);

    query.searchText = "BRACKET";
    std::vector<qsizetype> matching;
    // Filtering the sorted list keeps its order, so this is the result whether the program
    // searches before sorting or after. The titles "Bracket" and "bracket holder" match, and the
    // folders and file names made above don't contain the word.
    for (qsizetype i : expected) {
        if (models.at(i).title.contains("bracket", Qt::CaseInsensitive)) {
            matching.push_back(i);
        }
    }
    EXPECT_EQ(visibleModelIndices(models, query), matching);

    // The search text must go, or the group order would be compared on the matching models alone.
    query.searchText.clear();
    query.sortMode = SortMode::group;
    std::vector<qsizetype> grouped = visibleModelIndices(models, libraryOrder());
    // Compares folder group, then title, then file name, going on to the next key when the one
    // before is equal. Returning false for full ties leaves them to the stable sort, and so to
    // library order.
    std::stable_sort(grouped.begin(), grouped.end(), [&](qsizetype a, qsizetype b) {
        const ModelItem& x = models.at(a);
        const ModelItem& y = models.at(b);
        if (int c = collator.compare(groupFolderKey(x.folder), groupFolderKey(y.folder)); c != 0) {
            return c < 0;
        }
        if (int c = collator.compare(x.title, y.title); c != 0) {
            return c < 0;
        }
        return collator.lessThan(x.fileName, y.fileName);
    });
    EXPECT_EQ(visibleModelIndices(models, query), grouped);
}
