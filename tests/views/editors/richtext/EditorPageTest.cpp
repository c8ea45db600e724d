/*
 * Exercises the loading of the rich text editor's page and the building of the scripts sent to it.
 * A small page in a temporary folder is loaded and compared whole, then loaded again with its
 * stylesheet gone. The script builders are compared as exact strings, and the last test loads the
 * page from the default folder.
 */
#include "views/editors/richtext/EditorPage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brimwell::views;

namespace {

// A failed open leaves this helper alone, not the test. The bytes are flushed when `file` closes
// at the end, so a load afterwards sees them.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(EditorPage, InlinesScriptAndStylesheetSafely)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    write(folder.filePath(QStringLiteral("index.html")),
          "<html><head><link rel=\"stylesheet\" href=\"./editor.css\"></head>"
          "<body><div id=\"editor\"></div><script defer src=\"./editor.js\"></script></body></html>");
    // HTML ends a script at `</script` in either case, even inside a JavaScript string, so both
    // must come out as `<\/script`.
    write(folder.filePath(QStringLiteral("editor.js")), "var a = '</script>'; var b = '</SCRIPT >';");
    write(folder.filePath(QStringLiteral("editor.css")), "p { color: red; }");

    const std::optional<QString> page = loadEditorPage(folder.path());
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, QStringLiteral("<html><head><meta name=\"referrer\" content=\"strict-origin-when-cross-origin\">"
                                    "<style>p { color: red; }</style></head><body><div id=\"editor\"></div>"
                                    "<script>var a = '<\\/script>'; var b = '<\\/script >';</script></body></html>"));

    // A missing stylesheet means no page, not an unstyled one.
    QFile::remove(folder.filePath(QStringLiteral("editor.css")));
    EXPECT_EQ(loadEditorPage(folder.path()), std::nullopt);
}

TEST(EditorPage, ScriptsCarryTheirArgumentsAsStringLiterals)
{
    EXPECT_EQ(commandScript(QStringLiteral("createLink"), QStringLiteral("https://a.example/\"');alert(1)//")),
              QStringLiteral("window.brimwellEditor.command(\"createLink\", \"https://a.example/\\\"');alert(1)//\"); "
                             "window.brimwellEditor.focus();"));
    // A raw line break inside a quoted JavaScript string is a syntax error, so it must travel as
    // `\n`.
    EXPECT_EQ(setHtmlScript(QStringLiteral("<p>a\nb</p>")), QStringLiteral("window.brimwellEditor.setHtml(\"<p>a\\nb</p>\");"));
    EXPECT_EQ(scriptStringLiteral(QString()), QStringLiteral("\"\""));
}

TEST(EditorPage, TheBuiltPageHasTheTextsTheLoaderReplaces)
{
    const std::optional<QString> page = loadEditorPage();
    ASSERT_TRUE(page) << editorPageFolder().toStdString();
    EXPECT_FALSE(page->contains(QStringLiteral("src=\"./editor.js\"")));
    EXPECT_FALSE(page->contains(QStringLiteral("href=\"./editor.css\"")));
    EXPECT_TRUE(page->contains(QStringLiteral("brimwellEditor")));
    EXPECT_TRUE(page->contains(QStringLiteral("<meta name=\"referrer\"")));
}
