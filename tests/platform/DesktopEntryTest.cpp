#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

#include <optional>

using namespace brimwell;

namespace {

const QStringList oneFile{"/home/me/Models/Gear box.stl"};
const QString oneFileURL = "file:///home/me/Models/Gear%20box.stl";

} // namespace

TEST(DesktopEntryExec, FieldCodesExpandAsTheDesktopRulesSay)
{
    const DesktopEntryExecContext context{"orca", "Orca Slicer", "/usr/share/applications/orca.desktop"};
    const QStringList twoFiles{"/a/one.stl", "/b/two 2.3mf"};
    struct Case {
        const char* exec;
        QStringList files;
        std::optional<QStringList> expected;
    };
    const Case cases[] = {
        {"orca-slicer %f", oneFile, QStringList{"orca-slicer", oneFile.first()}},
        {"orca-slicer %u", oneFile, QStringList{"orca-slicer", oneFileURL}},
        {"slicer %F", twoFiles, QStringList{"slicer", "/a/one.stl", "/b/two 2.3mf"}},
        {"slicer %U", twoFiles, QStringList{"slicer", "file:///a/one.stl", "file:///b/two%202.3mf"}},
        // %f takes the first file only.
        {"slicer %f", twoFiles, QStringList{"slicer", "/a/one.stl"}},
        // No file: the code gives no argument at all, not an empty one.
        {"slicer %f --new", {}, QStringList{"slicer", "--new"}},
        {"slicer %U", {}, QStringList{"slicer"}},
        // A code inside a longer argument.
        {"slicer --load=%f", oneFile, QStringList{"slicer", "--load=" + oneFile.first()}},
        {"slicer --load=%F", twoFiles, QStringList{"slicer", "--load=/a/one.stl"}},
        // Icon, name, desktop file, literal percent, deprecated codes.
        {"slicer %i %f", oneFile, QStringList{"slicer", "--icon", "orca", oneFile.first()}},
        {"slicer --title=%c %k 100%% %d%D%n%N%v%m %f", oneFile,
         QStringList{"slicer", "--title=Orca Slicer", "/usr/share/applications/orca.desktop", "100%", oneFile.first()}},
        // Quoting: white space kept, escapes for " ` $ \ taken.
        {R"("/opt/My Slicer/run" "a \"b\" \`c\` \$d \\e" %f)", oneFile,
         QStringList{"/opt/My Slicer/run", R"(a "b" `c` $d \e)", oneFile.first()}},
        {R"(slicer "" %f)", oneFile, QStringList{"slicer", "", oneFile.first()}},
        // Flatpak's file forwarding markers stay around the list.
        {"/usr/bin/flatpak run --file-forwarding org.test.Slicer @@u %U @@", twoFiles,
         QStringList{"/usr/bin/flatpak", "run", "--file-forwarding", "org.test.Slicer", "@@u", "file:///a/one.stl",
                     "file:///b/two%202.3mf", "@@"}},
        // Tabs and repeated spaces separate.
        {"slicer\t  --x   %f  ", oneFile, QStringList{"slicer", "--x", oneFile.first()}},
        // No file code: the file is appended so the program still gets it.
        {"env GDK_BACKEND=x11 slicer", oneFile, QStringList{"env", "GDK_BACKEND=x11", "slicer", oneFile.first()}},
        // Not command lines.
        {R"(slicer "unterminated %f)", oneFile, std::nullopt},
        {"slicer %z", oneFile, std::nullopt},
        {"slicer %", oneFile, std::nullopt},
        {"", oneFile, std::nullopt},
        {"%i", oneFile, std::nullopt},
    };
    for (const Case& test : cases) {
        const auto result = expandDesktopEntryExec(QString::fromUtf8(test.exec), test.files,
                                                   QString::fromUtf8(test.exec) == "%i" ? DesktopEntryExecContext{} : context);
        EXPECT_EQ(result, test.expected) << test.exec << " gave " << (result ? result->join("|").toStdString() : "none");
    }
}

TEST(DesktopEntryExec, FileNamesAreNeverSplitOrInterpreted)
{
    // Names that a shell would split, expand or run stay one argument each.
    const QStringList hostile{"/tmp/x; rm -rf ~ $(touch pwned) `id` \"q\" 'p' %f.stl", "/tmp/-rf"};
    EXPECT_EQ(expandDesktopEntryExec("slicer %F", hostile), (QStringList{"slicer", hostile[0], hostile[1]}));
    EXPECT_EQ(expandDesktopEntryExec("slicer %f", hostile), (QStringList{"slicer", hostile[0]}));
    EXPECT_EQ(expandDesktopEntryExec("slicer %u", {"/tmp/a b#c?.stl"}),
              (QStringList{"slicer", "file:///tmp/a%20b%23c%3F.stl"}));
}

TEST(DesktopEntry, ReadsTheMainGroupWithStringEscapes)
{
    const QByteArray text = "# comment\n"
                            "[Desktop Action new]\nExec=wrong %f\n"
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Orca Slicer\n"
                            "Name[de]=Orca Schneider\n"
                            "Icon=orca\n"
                            "Path=/opt/orca\n"
                            "Exec=\"/opt/My\\sSlicer/run\" \"a \\\\\\\\ b\" %F\n"
                            "Exec=second %u\n"
                            "[Other]\nExec=other\n";
    const auto entry = DesktopEntry::parse(text);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, "Application");
    EXPECT_EQ(entry->name, "Orca Slicer");
    EXPECT_EQ(entry->icon, "orca");
    EXPECT_EQ(entry->workingDirectory, "/opt/orca");
    // "\s" is a space; four backslashes in the file are one in the argument.
    EXPECT_EQ(entry->exec, "\"/opt/My Slicer/run\" \"a \\\\ b\" %F");
    EXPECT_EQ(expandDesktopEntryExec(entry->exec, {"/m.stl"}), (QStringList{"/opt/My Slicer/run", "a \\ b", "/m.stl"}));

    EXPECT_FALSE(DesktopEntry::parse("Exec=slicer\n").has_value()) << "no main group";
    EXPECT_FALSE(DesktopEntry::read("/no/such/file.desktop").has_value());
}
