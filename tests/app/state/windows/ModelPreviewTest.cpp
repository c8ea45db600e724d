// Preview routing and the preview windows' fallback chain, with the real Core
// helper on fixture files, the loopback library server, and stand-ins for the
// preview runtime where it must be missing or fail.

#include "app/state/AppState.h"
#include "app/state/MacWatchFolderSource.h"
#include "app/state/SessionFixtures.h"
#include "common/ModelPlace.h"
#include "platform/Workspace.h"
#include "support/RecordingWorkspace.h"
#include "preview/FilamentModelPreviewWindowView.h"
#include "preview/FilamentPreviewRuntime.h"
#include "preview/ModelPreviewWindowView.h"
#include "preview/QuickPreviewPanel.h"
#include "preview/QuickLookPreviewer.h"
#include "preview/WebModelPreviewWindowView.h"
#include "support/ArchiveFixture.h"
#include "support/ConsoleCapture.h"
#include "support/FakeLibraryServer.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"

#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// Previews finish through the event loop, so a plain sleep would hang them; qWaitFor keeps it
// running and returns as soon as the condition holds. The minute is a ceiling for slow machines,
// and false means that it ran out.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

using test::RecordingWorkspace;

// The preview windows opened during one test, closed when it ends.
struct PreviewWindows {
    // The previewer is shared by the whole process, so windows that were already open are
    // remembered here and left out of opened() and count().
    PreviewWindows() : before(ModelPreviewer::shared().windows()) {}
    ~PreviewWindows()
    {
        // Goes over the previewer's whole list, not over opened(), so a window left from earlier
        // is closed too. The tests declare this object before their AppState, so it is destroyed
        // after it and the windows close when the controller is already gone.
        for (QWidget* window : ModelPreviewer::shared().windows()) {
            window->close();
        }
        // Lets the event loop run briefly, so that what the closes have posted is handled before
        // the next test looks at the shared list.
        QTest::qWait(50);
        // The panel may not exist, as when no file of the run has reached the quick preview.
        if (QuickLookPreviewer::shared().panel()) {
            QuickLookPreviewer::shared().panel()->close();
        }
    }
    QList<QWidget*> opened() const
    {
        QList<QWidget*> result;
        for (QWidget* window : ModelPreviewer::shared().windows()) {
            if (!before.contains(window)) {
                result.append(window);
            }
        }
        return result;
    }
    // Counts windows that hold a view of this type somewhere below them; a window with several
    // still counts once. The view's type is how the tests tell which step of the fallback chain
    // opened a window.
    template <typename View>
    int count() const
    {
        int n = 0;
        for (QWidget* window : opened()) {
            n += window->findChild<View*>() ? 1 : 0;
        }
        return n;
    }
    QList<QWidget*> before;
};

// A Core helper that answers some commands itself and hands the rest to the
// real one: `answers` maps "preview html" and the like to a JSON answer.
QString helperAnswering(AppState& state, const QMap<QString, QByteArray>& answers)
{
    Q_UNUSED(state);
    // Numbers the scripts across calls, so a second helper in one test gets its own file and does
    // not overwrite a script that may still be running.
    static int made = 0;
    // Matches on the first two arguments, such as "preview html"; paths and options that follow
    // make no difference to the answer.
    QByteArray script = "#!/bin/sh\ncase \"$1 $2\" in\n";
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        // The quoted marker keeps the shell from expanding a dollar sign or backquote in the JSON.
        // An answer must not contain a line that is just ANSWER, which would end it early.
        script += "  \"" + it.key().toUtf8() + "\") cat <<'ANSWER'\n" + it.value() + "\nANSWER\n    exit 0;;\n";
    }
    // The path comes from a fresh client, not from the given state, so a helper made after another
    // hands over to the real one and not to the script before it. exec passes the arguments and
    // the exit status through unchanged.
    script += "esac\nexec '" + CoreHelperClient().bundleHelperPath().toUtf8() + "' \"$@\"\n";
    const QString path = test::testTempFolder() + QStringLiteral("/partial-helper-%1").arg(++made);
    test::writeFile(path, script);
    // The script is written as an ordinary file; without the owner's execute right it could not be
    // started and each command would fail, the handed-on ones too.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

void missingRuntime(AppState& state)
{
    // The return type is spelled out because the body only throws: a deduced type would be void
    // and would not fit the factory. Setting this replaces a factory installed earlier, which one
    // test uses to lose the runtime halfway.
    state.previewRendererViewFactory = [](const QString&, const MeshPreviewTheme&, bool) -> QWidget* {
        throw FilamentPreviewRuntimeError(FilamentPreviewRuntimeError::Kind::runtimeUnavailable, "not installed");
    };
}

// A stand-in runtime whose views are plain widgets; records what it was asked.
struct RecordingRuntime {
    explicit RecordingRuntime(AppState& state)
    {
        // The factory holds a pointer to this object, so it must stay where it is and live as long
        // as previews may open. The tests declare it right after the state, so it goes away just
        // before it.
        state.previewRendererViewFactory = [this](const QString& scene, const MeshPreviewTheme&, bool imperial) {
            scenes << scene;
            imperialFlags << imperial;
            return new QWidget;
        };
    }
    QStringList scenes;
    QList<bool> imperialFlags;
};

// True for success and for the final failure alike, so a failed preview ends the wait at once and
// the check after it names the status, instead of running into the timeout. An intermediate text
// such as "Preparing preview..." is no outcome.
bool isOutcome(const AppState& state, const QString& title)
{
    return state.statusText() == "Previewing " + title || state.statusText() == "Could not open preview";
}

struct PreviewLibrary {
    // The folder is already made when this body runs, since members are initialized first, though
    // root is declared below. Tests construct the library before their AppState, so the settings
    // file is in place by then.
    PreviewLibrary() { test::writeSessionSettings({{"libraryFolderPath", root}}); }
    QString file(const QString& name, const QByteArray& contents)
    {
        test::writeFile(root + "/" + name, contents);
        return root + "/" + name;
    }
    QString root = test::makeDirectory(QStringLiteral("Library"));
};

// Only what the routing reads is filled in; the file URL stays unset.
ModelItem modelAt(const QString& id, const QString& relativePath)
{
    ModelItem model;
    model.id = id;
    model.title = id;
    model.relativePath = relativePath;
    // The last part after a slash: "kit.zip::parts/b.stl" gives "b.stl", and a path without a
    // slash, such as "none.zip", gives itself.
    model.fileName = relativePath.section(QLatin1Char('/'), -1);
    return model;
}

} // namespace

TEST(PreviewRouting, FilesGoToTheirViewerByExtension)
{
    PreviewLibrary library;
    RecordingWorkspace workspace;
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);

    // Scene formats, in any letter case, go to the interactive preview.
    const QString stl = library.file("Model.STL", test::stlModel("cube"));
    // True says that a viewer inside the program took the file, not that it is shown: the status
    // first reads "Preparing preview..." and the outcome comes later.
    EXPECT_TRUE(state.previewFile(QUrl::fromLocalFile(stl), "Cube", "m1", std::nullopt));
    EXPECT_EQ(state.statusText(), "Preparing preview...");
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Cube"); }));
    EXPECT_EQ(state.statusText(), "Previewing Cube");
    EXPECT_EQ(runtime.scenes.size(), 1);
    EXPECT_EQ(windows.count<FilamentModelPreviewWindowView>(), 1);
    EXPECT_EQ(console.linesContaining("file preview requested title=Cube sharedCandidate=true path=" + stl).size(), 1);
    EXPECT_EQ(console.linesContaining("core preview started title=Cube path=" + stl + " upAxis=Z").size(), 1);
    EXPECT_EQ(console.linesContaining("Filament preview result=opened title=Cube").size(), 1);

    // Anything else goes to the quick preview panel.
    const QString zipped = library.file("Model.step.zip", "not really");
    // The last extension decides, so a name with .step inside still goes to the quick preview.
    // That path opens within the call, which is why its status is checked without a wait.
    EXPECT_TRUE(state.previewFile(QUrl::fromLocalFile(zipped), "Zipped", "m2", std::nullopt));
    EXPECT_EQ(state.statusText(), "Previewing Zipped");
    EXPECT_EQ(QuickLookPreviewer::shared().previewURLs(), QStringList{zipped});
    EXPECT_EQ(console.linesContaining("quicklook preview result=opened title=Zipped path=" + zipped).size(), 1);

    // Blender files go to the default application; a refusal names the file.
    const QString blend = library.file("scene.blend1", "blender");
    // The desktop answers later: the open says its own outcome when it has it.
    EXPECT_FALSE(state.previewFile(QUrl::fromLocalFile(blend), "Scene", "m3", std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return state.statusText() == "Opened Scene in the default application"; }))
        << state.statusText().toStdString();
    ASSERT_EQ(workspace.asked.size(), 1);
    EXPECT_EQ(workspace.asked.first(), std::pair(Workspace::Action::open, blend));
    // From here the recorded desktop refuses. The call returns false as it did for the accepted
    // open, so the status that arrives later is what tells the two apart, and it names the file
    // rather than the title.
    workspace.accepts = false;
    EXPECT_FALSE(state.previewFile(QUrl::fromLocalFile(blend), "Scene", "m3", std::nullopt));
    ASSERT_TRUE(waitUntil([&] {
        return state.statusText() == "Install Blender or choose an application that can open scene.blend1";
    })) << state.statusText().toStdString();
    EXPECT_EQ(console.linesContaining("Blender file delegated to default application result=failed title=Scene").size(), 1);
}

// A title from outside may be a megabyte and hold line breaks: the status
// line names it on one line, cut to what the line shows, whichever viewer
// took the file.
TEST(PreviewRouting, TheStatusLineNamesALongTitleCut)
{
    PreviewLibrary library;
    RecordingWorkspace workspace;
    PreviewWindows windows;
    AppState state;
    RecordingRuntime runtime(state);
    // 1 << 20 makes 1,048,576 letters, and the line break comes after them, so a cut has to happen
    // as well as a join into one line.
    const QString title = "Part " + QString(1 << 20, QLatin1Char('t')) + "\nsecond line";
    // One file for each viewer: the interactive preview, the quick preview and the default
    // application, since each writes its status on its own path.
    const struct {
        QString file;
        QString prefix;
    } cases[] = {
        {library.file("Model.stl", test::stlModel("cube")), "Previewing Part ttt"},
        {library.file("Model.step.zip", "not really"), "Previewing Part ttt"},
        {library.file("scene.blend", "blender"), "Opened Part ttt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Cleared each round because the first two cases wait for the same prefix: the second
        // would otherwise be satisfied by the status the first one left.
        state.setStatusText(QString());
        state.previewFile(QUrl::fromLocalFile(c.file), title, "m1", std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return state.statusText().startsWith(c.prefix); }, 20000))
            << state.statusText().left(200).toStdString();
        const QString status = state.statusText();
        // The bound covers the whole line, including fixed words after the title such as those of
        // "Opened ... in the default application". The ellipsis checked next shows that the title
        // was cut and not dropped.
        EXPECT_LE(status.size(), 260) << status.left(300).toStdString();
        EXPECT_TRUE(status.contains(QChar(0x2026))) << status.left(300).toStdString();
        EXPECT_FALSE(status.contains(QLatin1Char('\n')));
    }
}

TEST(PreviewRouting, TheUpAxisComesFromThisRunsChoiceThenTheModelThenTheSettings)
{
    PreviewLibrary library;
    AppState state;
    // Y here and no axis on the model means that the first result can come from the settings
    // alone.
    state.settings().setPreviewDefaultUpAxis("Y");
    ModelItem model = modelAt("m1", "a.stl");
    model.previewUpAxis = "  ";
    EXPECT_EQ(state.previewUpAxisOf(model), "Y") << "blank: the settings' default";
    // Spellings are brought to one letter: "z-up" reads as Z, and " y_up\n" as Y once the space
    // around it is gone.
    model.previewUpAxis = "z-up";
    EXPECT_EQ(state.previewUpAxisOf(model), "Z");
    model.previewUpAxis = " y_up\n";
    EXPECT_EQ(state.previewUpAxisOf(model), "Y");
    // The model says Y and so do the settings, so a Z can come from nowhere but this entry, which
    // is looked up by the model's id.
    state.previewUpAxisOverrides.insert("m1", "Z");
    EXPECT_EQ(state.previewUpAxisOf(model), "Z") << "this run's choice wins";
    EXPECT_EQ(state.effectivePreviewUpAxis(std::nullopt), "Y");
}

namespace {

// A Core helper that notes the arguments of each command it is given (one
// per line, a blank line after each) in `log`, then runs the real one.
QString helperNotingArguments(const QString& log)
{
    const QString path = test::testTempFolder() + QStringLiteral("/noting-helper");
    // printf repeats its format for each argument, and the empty last one makes the blank line:
    // "preview scene" is noted as preview, scene, blank. The note is written before exec, so a
    // command that fails is noted as well.
    test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" '' >> '" + log.toUtf8() + "'\nexec '"
                              + CoreHelperClient().bundleHelperPath().toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// The arguments of each command noted by helperNotingArguments, in order.
QList<QStringList> notedCommands(const QString& log)
{
    QFile file(log);
    QList<QStringList> commands;
    // No file means that no command was run, since the script makes the log on its first call.
    // Tests remove the log and rely on an empty list here.
    if (!file.open(QIODevice::ReadOnly)) {
        return commands;
    }
    // The blank line separates commands, so an empty argument would split one command in two. The
    // piece after the last separator is empty and is skipped.
    for (const QString& command : QString::fromUtf8(file.readAll()).split("\n\n", Qt::SkipEmptyParts)) {
        commands.append(command.split('\n'));
    }
    return commands;
}

} // namespace

TEST(PreviewRouting, AModelIsReadAgainstTheFolderItIsListedInAndNotAtAllWhenItLeadsOutOfIt)
{
    PreviewLibrary library;
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);
    const QString log = test::testTempFolder() + "/noted-commands";
    state.coreHelper().setBundleHelperPath(helperNotingArguments(log));
    const QString watched = test::makeDirectory(QStringLiteral("Watched"));
    auto source = std::make_shared<MacWatchFolderSource>();
    source->key = "k";
    source->rootPath = watched;
    // The watched folder is entered by hand, without a running watcher. Both entries are needed to
    // find the root: the model's id leads to key "k", and the source under "k" gives the folder.
    state.watchFolderSources["k"] = source;
    state.watchFolderModels.insert("watched:k:1", WatchedModelOrigin{"k", "1"});
    test::writeFile(watched + "/w.stl", test::stlModel("w"));

    // Each preview names the folder its model is listed in: the library, a
    // watched folder; none for a file of no library.
    const QString outside = test::makeDirectory(QStringLiteral("Elsewhere"));
    test::writeFile(outside + "/loose.stl", test::stlModel("loose"));
    const struct {
        QString path;
        std::optional<QString> modelID;
        std::optional<QString> root;
    } listed[] = {
        {library.file("cube.stl", test::stlModel("cube")), QString("m1"), library.root},
        {watched + "/w.stl", QString("watched:k:1"), watched},
        {outside + "/loose.stl", std::nullopt, std::nullopt},
    };
    for (const auto& c : listed) {
        SCOPED_TRACE(c.path.toStdString());
        // The log grows with each command, so it starts afresh for each file. The count of exactly
        // one below then also shows that no second command, such as the page's, was asked for.
        QFile::remove(log);
        console.clear();
        EXPECT_TRUE(state.previewFile(QUrl::fromLocalFile(c.path), "Model", c.modelID, std::nullopt));
        ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Model"); }));
        EXPECT_EQ(state.statusText(), "Previewing Model");
        const QList<QStringList> commands = notedCommands(log);
        ASSERT_EQ(commands.size(), 1);
        const qsizetype option = commands.first().indexOf("--library-root");
        // A missing option and a file of no library both become "(none)", so one comparison covers
        // the two cases, and for the loose file it shows that no root was named.
        EXPECT_EQ(option >= 0 ? commands.first().value(option + 1).toStdString() : "(none)",
                  c.root.value_or("(none)").toStdString())
            << commands.first().join(' ').toStdString();
    }

    // A listed model that became a link leading out of its folder is read by
    // no preview: not the helper's, not the native window, not the quick
    // preview, whatever its kind.
    test::writeFile(outside + "/secret.stl", test::stlModel("secret"));
    test::writeFile(outside + "/secret.amf", "<amf>secret</amf>");
    // The first link would go to the interactive preview, the second is of another kind, and the
    // third lies in the watched folder, so the refusal is tried for both roots. The ids below
    // match by position.
    const QStringList links{library.root + "/linked.stl", library.root + "/linked.amf", watched + "/linked.stl"};
    ASSERT_TRUE(QFile::link(outside + "/secret.stl", links[0]));
    ASSERT_TRUE(QFile::link(outside + "/secret.amf", links[1]));
    ASSERT_TRUE(QFile::link(outside + "/secret.stl", links[2]));
    const QString ids[] = {"m2", "m3", "watched:k:1"};
    const qsizetype windowsBefore = windows.opened().size();
    // Puts a known file into the quick preview first. If a refused link reached the panel all the
    // same, the list checked at the end would no longer name loose.stl.
    QuickLookPreviewer::shared().show({outside + "/loose.stl"});
    QFile::remove(log);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(links[i].toStdString());
        EXPECT_FALSE(state.previewFile(QUrl::fromLocalFile(links[i]), "Linked", ids[i], std::nullopt));
        EXPECT_EQ(state.statusText().toStdString(), modelLeadsOutText().toStdString());
    }
    // Nor is an archive that became one, from which an entry would be taken.
    test::writeFixtureArchive(outside + "/secret.zip", test::FixtureFormat::zip, {{"s.stl", test::stlText("s")}});
    ASSERT_TRUE(QFile::link(outside + "/secret.zip", library.root + "/linked.zip"));
    ModelItem archive = modelAt("m4", "linked.zip");
    archive.isPackage = true;
    // The loop above has left the very text expected next, so without this the archive's check
    // would pass even if previewModel did nothing.
    state.setStatusText(QString());
    state.previewModel(archive);
    EXPECT_EQ(state.statusText().toStdString(), modelLeadsOutText().toStdString());
    // The checks below are about things that do not happen. A helper started in the background
    // needs a moment to write its note, so an immediate look could miss it.
    QTest::qWait(300);
    EXPECT_EQ(notedCommands(log).size(), 0) << "the helper was asked";
    EXPECT_EQ(windows.opened().size(), windowsBefore);
    EXPECT_EQ(QuickLookPreviewer::shared().previewURLs().join(' ').toStdString(), (outside + "/loose.stl").toStdString());
}

TEST(PreviewWindows, TheChainFallsBackStepByStep)
{
    PreviewLibrary library;
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    missingRuntime(state);
    const QString stl = library.file("cube.stl", test::stlModel("cube"));
    const QString obj = library.file("part.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");

    // Runtime missing: the helper's page in the web window.
    state.previewFile(QUrl::fromLocalFile(stl), "Cube", "m1", std::nullopt);
    // The title "Cube" comes back in the next step, which is why that wait also asks for a console
    // line and not for the status alone.
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Cube"); }));
    EXPECT_EQ(state.statusText(), "Previewing Cube");
    EXPECT_EQ(windows.count<WebModelPreviewWindowView>(), 1);
    EXPECT_EQ(console.linesContaining("Filament preview result=failed error=").size(), 1);
    EXPECT_EQ(console.linesContaining("web fallback ready path=").size(), 1);
    test::grabWidgetToPng(windows.opened().last(), "app-preview-fallback-web");

    // No page either: the native window, for STL files.
    state.coreHelper().setBundleHelperPath(
        helperAnswering(state, {{"preview html", R"({"ok": false, "error": "no page"})"}}));
    // Lines of the step before would satisfy the waits and upset the counts of one below, so the
    // console is emptied before each step.
    console.clear();
    state.previewFile(QUrl::fromLocalFile(stl), "Cube", "m1", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Cube") && !console.linesContaining("SceneKit").isEmpty(); }));
    EXPECT_EQ(state.statusText(), "Previewing Cube");
    EXPECT_EQ(windows.count<ModelPreviewWindowView>(), 1);
    EXPECT_EQ(console.linesContaining("SceneKit fallback result=opened title=Cube").size(), 1);
    test::grabWidgetToPng(windows.opened().last(), "app-preview-fallback-native");
    EXPECT_TRUE(console.linesContaining("no page").isEmpty()) << "the page's failure is not news";

    // An OBJ file whose scene and page both fail: the native preview answers
    // unsupported and the quick preview panel shows it.
    state.coreHelper().setBundleHelperPath(helperAnswering(
        state, {{"preview html", R"({"ok": false})"}, {"preview scene", R"({"ok": false, "error": "bad mesh"})"}}));
    console.clear();
    state.previewFile(QUrl::fromLocalFile(obj), "Part", "m2", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Part") && !console.linesContaining("quicklook").isEmpty(); }));
    EXPECT_EQ(console.linesContaining("core scene preview failed elapsedMs=").size(), 1);
    EXPECT_TRUE(console.linesContaining("core scene preview failed").first().endsWith("; falling back error=bad mesh"));
    EXPECT_EQ(console.linesContaining("SceneKit fallback result=unsupported title=Part").size(), 1);
    EXPECT_EQ(console.linesContaining("quicklook fallback result=opened title=Part").size(), 1);
    EXPECT_EQ(state.statusText(), "Previewing Part");
    // Reached through three refusals: no scene, no page, and a native preview that answers
    // "unsupported" for this kind of file.
    EXPECT_EQ(QuickLookPreviewer::shared().previewURLs(), QStringList{obj});
}

TEST(PreviewWindows, ABrokenModelFileInTheQuickPreviewSaysWhyThe3DPreviewRefusedIt)
{
    PreviewLibrary library;
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    // Text in a model's name: the real helper reads no model from it.
    const QString broken = library.file("Broken Part.obj", "this is not a model\nv one two three\nf a b c\n");
    state.previewFile(QUrl::fromLocalFile(broken), "Broken Part", "m3", std::nullopt);
    // The second condition waits for the quick preview's line, since the panel's note is read
    // straight afterwards.
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Broken Part") && !console.linesContaining("quicklook").isEmpty(); }))
        << console.lines().join("\n").toStdString();
    const QStringList failed = console.linesContaining("core scene preview failed");
    ASSERT_EQ(failed.size(), 1) << console.lines().join("\n").toStdString();
    // Brings the logged error into the note's shape: what follows the marker, its first line, with
    // runs of spaces made one.
    const QString reason = failed.first().section("; falling back error=", 1).section('\n', 0, 0).simplified();
    ASSERT_FALSE(reason.isEmpty());
    QuickPreviewPanel* panel = QuickLookPreviewer::shared().panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    const QString note = panel->shownNote();
    EXPECT_FALSE(note.contains('\n'));
    // The note may be cut to fit. Then the text before the ellipsis must be how the reason begins;
    // otherwise the two must be equal.
    if (note.endsWith(QChar(0x2026))) {
        EXPECT_TRUE(reason.startsWith(note.chopped(1))) << note.toStdString();
    } else {
        EXPECT_EQ(note, reason);
    }
    auto* label = panel->findChild<QLabel*>("quickLookNote");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    // Measured in pixels with the label's own font: a reason too long for the panel would run past
    // its edge although the text itself is right.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), panel->width());
    test::grabWidgetToPng(panel, "app-preview-quick-look-refusal");

    // A file the quick preview shows as it is has nothing to explain.
    const QString notes = library.file("notes.txt", "print at 0.2 mm\n");
    state.previewFile(QUrl::fromLocalFile(notes), "notes", std::nullopt, std::nullopt);
    // Read through the pointers taken above, so this holds as long as the quick preview keeps
    // using the same panel. The old note must go with the old file, or it would explain the wrong
    // one.
    EXPECT_TRUE(panel->shownNote().isEmpty());
    EXPECT_FALSE(label->isVisible());
}

TEST(PreviewWindows, SceneResultsFillTheDocumentOrFailAsIncomplete)
{
    PreviewLibrary library;
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);
    const QString gcode = library.file("print.gcode", "G1 X1 Y1 Z0.2\n");
    const QString scene = library.file("print.scene", "stand-in scene");

    // Without dimensions the scene is incomplete: on to the web page.
    state.coreHelper().setBundleHelperPath(helperAnswering(
        state, {{"preview scene", QByteArray(R"({"ok": true, "scenePath": ")") + scene.toUtf8() + R"("})"},
                {"preview html", R"({"ok": false})"}}));
    state.previewFile(QUrl::fromLocalFile(gcode), "Print", "g1", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Print") && !console.linesContaining("quicklook").isEmpty(); }));
    EXPECT_EQ(console.linesContaining("Filament preview result=failed error=The Core helper returned incomplete preview "
                                      "scene information. title=Print").size(), 1);
    // The incomplete answer is turned down before a view is asked for, so the runtime has noted no
    // scene.
    EXPECT_TRUE(runtime.scenes.isEmpty());

    // A G-code scene without a format takes the extension's; only the exact
    // word "Imperial" asks for inches.
    const QByteArray complete = QByteArray(R"({"ok": true, "scenePath": ")") + scene.toUtf8()
        + R"(", "dimensions": {"x": 10, "y": 20, "z": 0.2}, "triangleCount": 12})";
    state.coreHelper().setBundleHelperPath(helperAnswering(state, {{"preview scene", complete}}));
    // The lower-case word comes first and must give false, the exact one true. The setting is
    // changed between two previews of one state, so it is read anew for each.
    for (const char* units : {"imperial", "Imperial"}) {
        state.settings().setPreviewMeasurementUnits(units);
        console.clear();
        state.previewFile(QUrl::fromLocalFile(gcode), "Print", "g1", std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("Filament preview result").isEmpty(); }));
    }
    EXPECT_EQ(runtime.imperialFlags, (QList<bool>{false, true}));
    EXPECT_EQ(runtime.scenes, (QStringList{scene, scene}));
    // The elapsed time differs from run to run, so it is cut off with the text before it. The log
    // says "unknown" because the helper gave no format; the document checked below has taken GCODE
    // from the file's extension.
    EXPECT_EQ(console.linesContaining("core preview scene ready elapsedMs=").first().section("elapsedMs=", 1).section(' ', 1),
              "format=unknown meshes=0 instances=0 triangles=12");
    // Opening the same file again adds a window and leaves the first one open.
    ASSERT_EQ(windows.count<FilamentModelPreviewWindowView>(), 2);
    EXPECT_EQ(windows.opened().last()->findChild<FilamentModelPreviewWindowView*>()->document().format, "GCODE");
}

TEST(PreviewWindows, TheRealRuntimeDrawsTheHelpersScene)
{
    // Without the built library the chain would fall back to another window and the count below
    // would fail for a reason that has nothing to do with the drawing.
    if (!QFileInfo::exists(FilamentPreviewRuntime::bundledLibraryPath())) {
        GTEST_SKIP() << "the preview runtime library is not built";
    }
    PreviewLibrary library;
    PreviewWindows windows;
    AppState state;
    const QString stl = library.file("cube.stl", test::stlModel("cube"));
    state.previewFile(QUrl::fromLocalFile(stl), "Cube", "m1", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Cube"); }));
    EXPECT_EQ(state.statusText(), "Previewing Cube");
    // The status reads the same when the web page or the native window steps in, so the window's
    // type is what shows that the real runtime took the scene.
    EXPECT_EQ(windows.count<FilamentModelPreviewWindowView>(), 1);
}

namespace {

// A scanned library holding `files`, loaded into the controller.
void scanLibrary(AppState& state)
{
    // Port 0 lets the system pick a free port, so tests running side by side do not compete for
    // one. The scan itself depends on "scanOnStartup", which the test has to write to the settings
    // beforehand.
    state.localConnectorOptions.port = 0;
    test::waitForTask(state.startLibrarySession());
}

// The pointer leads into the controller's list and may not outlive its next reload; null when no
// model has this file name.
const ModelItem* modelNamed(const AppState& state, const QString& fileName)
{
    for (const ModelItem& model : state.models()) {
        if (model.fileName == fileName) {
            return &model;
        }
    }
    return nullptr;
}

} // namespace

TEST(PreviewWindows, AnUpAxisChosenInTheWindowReopensThePreviewAndIsSaved)
{
    PreviewLibrary library;
    // Replaces the settings that PreviewLibrary wrote, to add the scan at startup. It has to come
    // before the AppState below, as does the model file, which the session's scan is to find.
    test::writeSessionSettings({{"libraryFolderPath", library.root}, {"scanOnStartup", true}});
    library.file("Gear.stl", test::stlModel("gear"));
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);
    scanLibrary(state);
    ASSERT_NE(modelNamed(state, "Gear.stl"), nullptr);
    // Copied, because the library is loaded again further down and the pointer may then lead to a
    // list that is gone.
    const ModelItem gear = *modelNamed(state, "Gear.stl");

    state.previewModel(gear);
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Gear"); }));
    ASSERT_EQ(windows.count<FilamentModelPreviewWindowView>(), 1);
    auto* view = windows.opened().first()->findChild<FilamentModelPreviewWindowView*>();
    EXPECT_EQ(view->document().upAxis, "Z");

    // The window closes and a new preview with the new axis opens at once,
    // while the helper saves the choice.
    console.clear();
    // The choice closes the window this view belongs to, so the view is not touched again; the
    // check below looks up the new window's view instead.
    view->setSelectedUpAxis("Y");
    ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("up axis saved").isEmpty(); }));
    EXPECT_EQ(console.linesContaining("up axis changed model=" + gear.id + " value=Y path=" + library.root + "/Gear.stl").size(), 1);
    EXPECT_EQ(console.linesContaining("core preview started title=Gear path=" + library.root + "/Gear.stl upAxis=Y").size(), 1);
    EXPECT_EQ(console.linesContaining("up axis saved model=" + gear.id + " value=Y").size(), 1);
    EXPECT_EQ(state.previewUpAxisOverrides.value(gear.id), "Y");
    // Asks for exactly one window: the old one must be gone and the new one open, and the two need
    // not happen in the same turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Gear") && windows.opened().size() == 1; }));
    EXPECT_EQ(windows.opened().first()->findChild<FilamentModelPreviewWindowView*>()->document().upAxis, "Y");

    // The override would answer Y in any case, so the library is read again and the model's own
    // field is checked.
    test::waitForTask(state.loadLibrarySnapshot());
    ASSERT_NE(modelNamed(state, "Gear.stl"), nullptr);
    EXPECT_EQ(modelNamed(state, "Gear.stl")->previewUpAxis, "Y") << "stored in the library";

    // A failing save only writes its line.
    state.coreHelper().setBundleHelperPath(
        helperAnswering(state, {{"library batch-metadata", R"({"ok": false, "error": "read-only library"})"}}));
    console.clear();
    state.previewUpAxisChanged("Z", gear.id, QUrl::fromLocalFile(library.root + "/Gear.stl"), "Gear");
    ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("up axis save failed").isEmpty(); }));
    EXPECT_EQ(console.linesContaining("up axis save failed model=" + gear.id + " error=read-only library").size(), 1);
    // The choice is not taken back when the save fails: Z goes on holding for this run.
    EXPECT_EQ(state.previewUpAxisOverrides.value(gear.id), "Z");
}

TEST(PreviewWindows, WatchedAndRemoteChoicesHoldForTheRunOnly)
{
    PreviewLibrary library;
    const QString stl = library.file("w.stl", test::stlModel("w"));
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);
    // This helper refuses whatever it is asked. Previews end in the native window, and an
    // attempted save would leave an "up axis save failed" line, which the last check would find.
    state.coreHelper().setBundleHelperPath(test::stubHelper("no-saving-helper", R"({"ok": false})"));

    state.watchFolderModels.insert("watched:k:1", WatchedModelOrigin{"k", "1"});
    // The lower-case "y" is stored as "Y" in the overrides, in the same form the up-axis lookup
    // gives back.
    state.previewUpAxisChanged("y", QString("watched:k:1"), QUrl::fromLocalFile(stl), "W");
    EXPECT_EQ(console.linesContaining("up axis retained for session only model=watched:k:1 reason=watched folder").size(), 1);
    EXPECT_EQ(state.previewUpAxisOverrides.value("watched:k:1"), "Y");
    EXPECT_EQ(state.statusText(), "Preparing preview...") << "the preview reopens at once";

    test::FakeLibraryServer server;
    state.settings().setRemoteServerUrl(server.address());
    state.settings().setUseRemoteLibrary(true);
    state.previewUpAxisChanged("Z", QString("r1"), QUrl::fromLocalFile(stl), "W");
    EXPECT_EQ(console.linesContaining("up axis retained for session only model=r1 reason=remote library").size(), 1);

    // Without a model id there is nothing to save to or to remember the choice for; the file is
    // still reopened with the new axis.
    state.previewUpAxisChanged("Y", std::nullopt, QUrl::fromLocalFile(stl), "W");
    EXPECT_EQ(console.linesContaining("up axis changed model=none value=Y").size(), 1);
    // Three choices reopened three previews, and each must have ended before the console is
    // searched for something that should not be there.
    ASSERT_TRUE(waitUntil([&] { return console.linesContaining("SceneKit fallback result").size() == 3; }));
    // The text matches both "up axis saved" and "up axis save failed", so it also catches an
    // attempt that this helper refused.
    EXPECT_TRUE(console.linesContaining("up axis save").isEmpty()) << "nothing is written for these";
}

// A server's model id and title of a megabyte each take a bounded share of
// every line that a choice of up axis for the model writes.
TEST(PreviewWindows, ALongRemoteModelIdIsQuotedCut)
{
    const QString longID(1 << 20, QLatin1Char('r'));
    const QString longTitle(1 << 20, QLatin1Char('t'));
    PreviewLibrary library;
    const QString stl = library.file("w.stl", test::stlModel("w"));
    test::FakeLibraryServer server;
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);
    state.settings().setRemoteServerUrl(server.address());
    state.settings().setUseRemoteLibrary(true);
    // Refusing each command makes the chain write its failure and fallback lines as well, so these
    // are measured too.
    state.coreHelper().setBundleHelperPath(test::stubHelper("no-saving-helper", R"({"ok": false})"));
    state.previewUpAxisChanged("Z", longID, QUrl::fromLocalFile(stl), longTitle);
    ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("SceneKit fallback result").isEmpty(); }));
    // The cut id still begins with its own letters, so the line can be matched to its model;
    // searching for the whole id would find nothing.
    EXPECT_EQ(console.linesContaining("up axis changed model=rrrr").size(), 1);
    EXPECT_EQ(console.linesContaining("up axis retained for session only model=rrrr").size(), 1);
    // Goes over each line, not just those about the axis. The limit leaves room for the cut id,
    // the cut title and a file path together.
    for (const QString& line : console.lines()) {
        EXPECT_LT(line.size(), 1000) << line.left(200).toStdString();
    }
}

TEST(PreviewRouting, ArchivesOfferTheirPreviewableEntries)
{
    PreviewLibrary library;
    test::writeFixtureArchive(library.root + "/none.zip", test::FixtureFormat::zip,
                              {{"data.bin", "x"}, {"licence.rtf", "y"}});
    test::writeFixtureArchive(library.root + "/one.zip", test::FixtureFormat::zip,
                              {{"data.bin", "x"}, {"parts/only.stl", test::stlText("only")}});
    test::writeFixtureArchive(library.root + "/three.zip", test::FixtureFormat::zip,
                              {{"a.stl", test::stlText("a")}, {"b.obj", "v 0 0 0\n"}, {"c.txt", "c"}, {"d.bin", "d"}});
    test::writeFixtureArchive(library.root + "/blend.zip", test::FixtureFormat::zip, {{"scene.blend", "b"}});
    PreviewWindows windows;
    RecordingWorkspace workspace;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);

    // The name serves as id, title and path at once, so the console lines can be searched by it,
    // as in "id=none.zip".
    auto package = [](const QString& name) {
        ModelItem model = modelAt(name, name);
        model.isPackage = true;
        return model;
    };

    state.previewModel(package("none.zip"));
    ASSERT_TRUE(waitUntil([&] { return state.statusText() == "No previewable files in archive"; }));
    EXPECT_EQ(console.linesContaining("archive preview failed no previewable entries id=none.zip").size(), 1);

    state.previewModel(package("one.zip"));
    // With a single previewable entry there is nothing to choose: it opens at once under its own
    // name, and no sheet appears.
    ASSERT_TRUE(waitUntil([&] { return state.statusText() == "Previewing only.stl"; }));
    EXPECT_FALSE(state.archiveContentsSheet().has_value());
    EXPECT_EQ(console.linesContaining("archive preview inspect complete id=one.zip previewableCount=1").size(), 1);
    ASSERT_TRUE(waitUntil([&] { return runtime.scenes.size() == 1; }));

    state.previewModel(package("three.zip"));
    ASSERT_TRUE(waitUntil([&] { return state.archiveContentsSheet().has_value(); }));
    EXPECT_EQ(state.statusText(), "Choose a file to preview");
    QStringList listed;
    for (const ArchiveEntryItem& entry : state.archiveContentsSheet()->entries) {
        listed << entry.entryPath;
    }
    // d.bin is left out because no viewer takes it. The three that remain are enough to ask the
    // user, where one.zip with its single entry was not.
    EXPECT_EQ(listed, (QStringList{"a.stl", "b.obj", "c.txt"}));
    EXPECT_EQ(state.archiveContentsSheet()->model.fileURL.toLocalFile(), library.root + "/three.zip");

    // An entry that ends in a failure keeps the failure's text.
    workspace.accepts = false;
    const ModelItem blend = package("blend.zip");
    ArchiveEntryItem entry;
    entry.entryPath = "scene.blend";
    // This calls the step after the sheet directly. The model from the helper above has no file
    // URL, so the archive's place is added here.
    test::waitForTask(state.previewArchiveEntry(entry, blend.withFileURL(QUrl::fromLocalFile(library.root + "/blend.zip"))));
    // (The name is the extracted file's, which the helper makes unique.)
    EXPECT_TRUE(state.statusText().startsWith("Install Blender or choose an application that can open ")
                && state.statusText().endsWith(".blend"))
        << state.statusText().toStdString();

    // A damaged archive ends in the inspection's failure line.
    library.file("broken.zip", "not a zip");
    state.previewModel(package("broken.zip"));
    ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("archive preview inspect failed id=broken.zip").isEmpty(); }));
    // The status must repeat the logged error word for word, so the expected text is taken from
    // the console and not written out here.
    EXPECT_EQ(state.statusText(), console.linesContaining("inspect failed id=broken.zip").first().section("error=", 1));
}

// The entry is extracted into a cache folder named by a digest; every window
// that shows it names the entry's own file, never the cache's names.
TEST(PreviewWindows, ArchiveEntryPreviewsAreTitledWithTheEntrysName)
{
    PreviewLibrary library;
    // A real tetrahedron of four points and four triangles, since the real helper has to build a
    // scene and a page from it.
    const QByteArray tetrahedron = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                                   "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n"
                                   "0 0 0\n0.05 0 0\n0 0.05 0\n0 0 0.05\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";
    test::writeFixtureArchive(library.root + "/kit.zip", test::FixtureFormat::zip,
                              {{"data.bin", "x"}, {"parts/Tiny Bracket.ply", tetrahedron}});
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);
    ModelItem kit = modelAt("kit.zip", "kit.zip");
    kit.isPackage = true;

    // In the preview runtime's window.
    state.previewModel(kit);
    ASSERT_TRUE(waitUntil([&] { return windows.count<FilamentModelPreviewWindowView>() == 1; }, 20000))
        << state.statusText().toStdString() << console.linesContaining("preview").join("\n").toStdString();
    QWidget* window = windows.opened().last();
    EXPECT_EQ(window->windowTitle(), "Tiny Bracket.ply Preview");
    const FilamentPreviewDocument& document = window->findChild<FilamentModelPreviewWindowView*>()->document();
    EXPECT_EQ(document.title, "Tiny Bracket.ply");
    // Here the file name alone is compared: the folders above it belong to the cache and may carry
    // its names.
    EXPECT_EQ(QFileInfo(document.sourceURL).fileName(), "Tiny Bracket.ply");
    EXPECT_EQ(document.format, "PLY");
    EXPECT_EQ(state.statusText(), "Previewing Tiny Bracket.ply");

    // In the web page, when the runtime cannot show it.
    missingRuntime(state);
    state.previewModel(kit);
    ASSERT_TRUE(waitUntil([&] { return windows.count<WebModelPreviewWindowView>() == 1; }));
    // The window from the first half is still open, so the list holds both and the web one is
    // picked out by its view.
    for (QWidget* opened : windows.opened()) {
        if (auto* web = opened->findChild<WebModelPreviewWindowView*>()) {
            EXPECT_EQ(opened->windowTitle(), "Tiny Bracket.ply Preview");
            QFile page(web->htmlPath());
            ASSERT_TRUE(page.open(QIODevice::ReadOnly));
            // The page carries a title of its own beside the window's, and it is written into the
            // file, so it is checked there.
            EXPECT_TRUE(page.readAll().contains("<title>Tiny Bracket.ply</title>"));
        }
    }
}

TEST(PreviewRouting, ArchiveEntriesAreExtractedAndRemoteModelsDownloadedFirst)
{
    PreviewLibrary library;
    test::writeFixtureArchive(library.root + "/kit.zip", test::FixtureFormat::zip,
                              {{"parts/a.stl", test::stlText("a")}, {"parts/b.stl", test::stlText("b")}});
    PreviewWindows windows;
    test::ConsoleCapture console;
    AppState state;
    RecordingRuntime runtime(state);

    // An archive-backed model previews its own entry; the archive is never inspected.
    ModelItem entry = modelAt("e1", "kit.zip::parts/b.stl");
    entry.title = "Part B";
    // Marked as a package although it stands for one entry: the entry in its path must win, or the
    // archive would be inspected and its two models offered.
    entry.isPackage = true;
    state.previewModel(entry);
    EXPECT_EQ(state.statusText(), "Extracting preview...");
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Part B"); }));
    EXPECT_EQ(state.statusText(), "Previewing Part B");
    EXPECT_TRUE(console.linesContaining("archive preview inspect").isEmpty());
    EXPECT_EQ(console.linesContaining("archive-backed extraction started id=e1 archive=" + library.root + "/kit.zip entry=parts/b.stl").size(), 1);
    EXPECT_EQ(console.linesContaining("archive-backed extraction finished id=e1 path=").size(), 1);

    // Not marked as a package this time, so the path alone leads to extraction. The entry does not
    // exist, which makes the extraction fail.
    ModelItem missing = modelAt("e2", "kit.zip::parts/none.stl");
    state.previewModel(missing);
    ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("archive-backed extraction failed id=e2").isEmpty(); }));
    // After a failure the progress text must not stay, or the user would go on waiting for a
    // preview that has ended.
    EXPECT_NE(state.statusText(), "Extracting preview...");

    // A remote model is downloaded before anything else.
    test::FakeLibraryServer server;
    auto served = test::FakeLibraryServer::model("r1", "Remote");
    served.file = test::stlText("remote");
    server.addModel(served);
    state.settings().setRemoteServerUrl(server.address());
    state.settings().setUseRemoteLibrary(true);
    // Nothing of this name lies in the local library, so a preview of it can come only from the
    // server's file.
    ModelItem remote = modelAt("r1", "remote.stl");
    remote.title = "Remote";
    state.previewModel(remote);
    EXPECT_EQ(state.statusText(), "Downloading preview");
    ASSERT_TRUE(waitUntil([&] { return isOutcome(state, "Remote"); }));
    EXPECT_EQ(server.requests("/api/model/download").size(), 1);
    EXPECT_EQ(console.linesContaining("remote preview download ready id=r1 path=").size(), 1);

    // The same model has just been downloaded, yet this second preview must fail: it asks the
    // server again instead of showing the earlier copy.
    server.setRoute("/api/model/download", test::FakeLibraryServer::error(404, "gone"));
    state.previewModel(remote);
    ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("remote preview download failed id=r1").isEmpty(); }));
    EXPECT_EQ(state.statusText(), console.linesContaining("remote preview download failed").first().section("error=", 1));
}
