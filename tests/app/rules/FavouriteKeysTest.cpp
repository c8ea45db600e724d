/*
 * Pins down the favourites rules from key to sidebar entry. A model's key is built from its source
 * and id, stored keys are then matched without regard to letter case, and toggling a selection
 * works on those keys to give a new stored set and a count for the status text. The number of
 * favourites finally feeds an entry that is placed among the library folders. Since the keys are
 * what is stored, a change in their form would leave existing favourites unmatched.
 */
#include "app/LibraryFixtures.h"

#include "app/rules/FavouriteKeys.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;
using Kind = LibraryFolder::Kind;

TEST(FavouriteKeysTest, keysNameTheirSource)
{
    struct Row {
        const char* name;
        QString id;
        std::optional<WatchedModelOrigin> watched;
        bool remote;
        QString server;
        QString expected;
    };
    // The id is trimmed and then percent-encoded as UTF-8, so " a b/é " becomes "a%20b%2F%C3%A9".
    // A remote key also holds the normalized server address, encoded the same way, which turns the
    // colon before a port into "%3A". An empty key means the model cannot be a favourite, as with
    // a blank id or a remote model without a server. A watched origin comes before the remote
    // setting, and its own two parts replace the id passed in.
    const Row rows[] = {
        {"local", "abc", std::nullopt, false, "", "local|abc"},
        {"local id with reserved characters", " a b/é ", std::nullopt, false, "", "local|a%20b%2F%C3%A9"},
        {"unreserved characters stay", "A-z_0.9~", std::nullopt, false, "", "local|A-z_0.9~"},
        {"blank id has no key", "  ", std::nullopt, false, "", ""},
        {"remote without scheme, with path", "7", std::nullopt, true, "Printer-Host/lib/", "remote|printer-host%2Flib|7"},
        {"remote with scheme, port and slash", "7", std::nullopt, true, "HTTPS://Printer-Host:5225/", "remote|printer-host%3A5225|7"},
        {"remote without server", "7", std::nullopt, true, "  ", ""},
        {"local while remote is off", "7", std::nullopt, false, "http://host", "local|7"},
        {"watched, even in remote mode", "watched:k:12", WatchedModelOrigin{"k1", "12"}, true, "host", "watched|k1|12"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(favouriteKey(row.id, row.watched, row.remote, row.server), row.expected) << row.name;
    }
}

TEST(FavouriteKeysTest, serverAddressKey)
{
    struct Row {
        const char* address;
        const char* key;
    };
    // Scheme, letter case and trailing slashes drop out, so http and https addresses of one host
    // and port share a key. Port and path stay, because they can tell two libraries apart.
    const Row rows[] = {
        {"printer-host:5225", "printer-host:5225"},
        {"http://PRINTER-host:5225///", "printer-host:5225"},
        {"https://printer-host:5225/", "printer-host:5225"},
        {"http://host/Lib/Sub/", "host/lib/sub"},
        {"  ", ""},
        {"///", ""},
        {"http://", "http"},       // trailing "/" go first: "http:" names the host http
        {"http://a b", "http://a b"}, // unparsable: the whole text, lower-cased
    };
    for (const Row& row : rows) {
        EXPECT_EQ(normalizedServerAddressKey(row.address), row.key) << row.address;
    }
}

TEST(FavouriteKeysTest, storedKeysMatchIgnoringCase)
{
    const QSet<QString> stored = {"local|ABC"};
    // The lookup returns the key as it is stored, not as it was asked for, so a caller can remove
    // exactly that entry from the set.
    EXPECT_EQ(storedFavouriteKey(stored, "local|abc"), QString("local|ABC"));
    EXPECT_FALSE(storedFavouriteKey(stored, "local|abd"));
    // The index answers the same case-blind question as the lookup above, and an empty key is not
    // found in it.
    const FavouriteKeyIndex index(stored);
    EXPECT_TRUE(index.contains("LOCAL|abc"));
    EXPECT_FALSE(index.contains(""));
}

TEST(FavouriteKeysTest, toggleAddsUnlessAllAreFavourites)
{
    struct Row {
        const char* name;
        QStringList modelKeys;
        QSet<QString> stored;
        bool adds;
        int changed;
        QSet<QString> after;
    };
    // Removal happens only when every model has a key and every key is stored. One model without a
    // key turns the toggle into an add, even if that add then changes nothing. The second row
    // removes the stored "LOCAL|A" for the asked "local|a" and leaves the unrelated "local|z". The
    // count is of keys that really changed, so a repeated key counts once.
    const Row rows[] = {
        {"one of three missing adds it", {"local|a", "local|b", "local|c"}, {"local|a", "local|b"}, true, 1,
         {"local|a", "local|b", "local|c"}},
        {"all favourites are removed", {"local|a", "local|b"}, {"LOCAL|A", "local|b", "local|z"}, false, 2,
         {"local|z"}},
        {"a model without key makes it add", {"", "local|a"}, {"local|a"}, true, 0, {"local|a"}},
        {"nothing keyed changes nothing", {"", ""}, {"local|a"}, true, 0, {"local|a"}},
        {"the same key twice counts once", {"local|a", "local|a"}, {}, true, 1, {"local|a"}},
    };
    for (const Row& row : rows) {
        const FavouriteToggle toggle = toggleFavouriteKeys(row.modelKeys, row.stored);
        EXPECT_EQ(toggle.adds, row.adds) << row.name;
        EXPECT_EQ(toggle.changed, row.changed) << row.name;
        EXPECT_EQ(toggle.keys, row.after) << row.name;
    }
    // The name is used only for a single model; for three the text gives the number and ignores
    // it.
    EXPECT_EQ(favouritesToggleStatusText(true, 3, "ignored"), "3 models added to Favourites");
    EXPECT_EQ(favouritesToggleStatusText(false, 1, "Bracket"), "Bracket removed from Favourites");
    // A title from outside is named on one line, cut to what the status line shows.
    const QString named = favouritesToggleStatusText(true, 1, "Part " + QString(1 << 20, QLatin1Char('t')) + "\nsecond");
    // The title holds over a million letters. The beginning has to survive the cut, and the
    // ellipsis must stand before the fixed ending so that the reader still sees what happened.
    EXPECT_TRUE(named.startsWith("Part ttt")) << named.left(200).toStdString();
    EXPECT_TRUE(named.endsWith("\u2026 added to Favourites")) << named.right(200).toStdString();
    // The fixed ending " added to Favourites" takes 20 characters, which leaves at most 210 for
    // the cut title and its ellipsis.
    EXPECT_LE(named.size(), 230);
    EXPECT_FALSE(named.contains(QLatin1Char('\n')));
    EXPECT_EQ(sortedFavouriteKeys({"local|b", "Local|a", "remote|x|1"}), QStringList({"Local|a", "local|b", "remote|x|1"}));
}

TEST(FavouriteKeysTest, favouritesEntryGoesAfterTheCollections)
{
    const QList<LibraryFolder> usual = {makeFolder("", Kind::all), makeFolder("__brimwell_recent__", Kind::recent),
                                        makeFolder("Unsorted", Kind::unsorted), makeFolder("a")};
    QList<LibraryFolder> result = foldersWithFavourites(usual, 4);
    // This one is an assertion that stops the test, because the lines below read index 2 and must
    // not run on a shorter list.
    ASSERT_EQ(result.size(), 5);
    // Index 2 is the place right after All and Recent and before Unsorted.
    EXPECT_EQ(result.at(2), favouritesFolder(4));
    EXPECT_EQ(result.at(2).id, "favourites");
    EXPECT_EQ(result.at(2).name, "Favourites");
    EXPECT_EQ(result.at(2).path, "__brimwell_favourites__");
    EXPECT_EQ(result.at(2).count, 4);

    // An old entry is replaced, not doubled.
    result = foldersWithFavourites(result, 0);
    // The list passed in already held the entry, so the size stays 5 instead of growing to 6. A
    // count of zero updates the entry and does not remove it.
    EXPECT_EQ(result.size(), 5);
    EXPECT_EQ(result.at(2).count, 0);

    // Without All or Recent it goes first.
    result = foldersWithFavourites({makeFolder("a"), makeFolder("b")}, 1);
    EXPECT_EQ(pathsOf(result), QStringList({"__brimwell_favourites__", "a", "b"}));
}
