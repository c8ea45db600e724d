// The rules behind the library watcher's notices: when a notice may take the
// status line, and which Core helper commands write into a library tree.

#include "app/rules/LibraryChangeNotice.h"

#include <gtest/gtest.h>

using namespace brimwell;

TEST(LibraryChangeNotice, TextsAndWhenANoticeMayReplaceTheStatus)
{
    EXPECT_EQ(libraryChangeNoticeText(1), "Library change detected");
    EXPECT_EQ(libraryChangeNoticeText(3), "3 library changes detected");

    // An empty status may be replaced in any case. A status with text may be replaced only if it
    // equals the given replaceable text, so with none given a filled status stays.
    const struct {
        const char* status;
        std::optional<QString> replaceable;
        bool mayReplace;
    } cases[] = {
        {"", std::nullopt, true},
        {"", QStringLiteral("Library up to date"), true},
        {"Library up to date", QStringLiteral("Library up to date"), true},
        {"Library change detected", QStringLiteral("Library change detected"), true},
        // What the user's last action did stays.
        {"Import complete", QStringLiteral("Library change detected"), false},
        {"Moved 2 models to Parts", std::nullopt, false},
        {"Sent to slicer", QStringLiteral("Library up to date"), false},
    };
    // The status is converted from UTF-8 for the call, and the plain text is kept to name the
    // failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(libraryChangeNoticeMayReplace(QString::fromUtf8(c.status), c.replaceable), c.mayReplace) << c.status;
    }
}

TEST(LibraryChangeNotice, HelperCommandsThatWriteIntoALibraryTree)
{
    // The answer needs both a writing command and a value after "--library-root". The first row
    // shows that a trailing slash is dropped, so the root can be compared with other paths. A list
    // that ends right after the option, or holds only "library", must give no tree and not read
    // past its end.
    const struct {
        QStringList arguments;
        std::optional<QString> tree;
    } cases[] = {
        {{"library", "import", "--library-root", "/home/u/Models/", "--path", "/tmp/a.stl"}, QStringLiteral("/home/u/Models")},
        {{"library", "folder-move-models", "--library-root", "/lib", "--folder", "Parts", "--id", "1"}, QStringLiteral("/lib")},
        {{"library", "delete", "--library-root", "/lib", "--id", "1"}, QStringLiteral("/lib")},
        {{"library", "slicer-result", "--library-root", "/watched", "--model-id", "7"}, QStringLiteral("/watched")},
        // Scans write into the index folder only; these read, or write elsewhere.
        {{"library", "scan", "--library-root", "/lib"}, std::nullopt},
        {{"library", "scan-startup", "--library-root", "/lib"}, std::nullopt},
        {{"library", "scan-external", "--library-root", "/watched", "--settings-folder", "/s"}, std::nullopt},
        {{"library", "related-files", "--library-root", "/lib", "--id", "1"}, std::nullopt},
        {{"archive", "extract", "--path", "/lib/a.zip", "--model-id", "1", "--entry", "a.stl"}, std::nullopt},
        {{"preview", "scene", "--path", "/lib/a.stl"}, std::nullopt},
        // A command without its root names no tree.
        {{"library", "import", "--path", "/tmp/a.stl"}, std::nullopt},
        {{"library", "import", "--library-root"}, std::nullopt},
        {{"library"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(libraryTreeWrittenByHelper(c.arguments), c.tree) << c.arguments.join(' ').toStdString();
    }

    // The root counts as part of its own tree.
    EXPECT_TRUE(isPathInTree("/lib", "/lib"));
    EXPECT_TRUE(isPathInTree("/lib/a/b.stl", "/lib"));
    // "/library" begins with the letters of "/lib" but is a sibling, so a match has to end at a
    // path separator and a bare prefix test would be wrong.
    EXPECT_FALSE(isPathInTree("/library/b.stl", "/lib"));
    EXPECT_FALSE(isPathInTree("/elsewhere/b.stl", "/lib"));
}
