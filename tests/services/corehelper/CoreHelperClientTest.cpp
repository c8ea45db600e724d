/*
 * Runs the client against a fake helper, a script that real child processes execute, and checks
 * what goes out and what comes back. A test puts the wanted output, exit status or misbehaviour
 * into environment variables, which the child inherits; the child writes what it received to a
 * JSON file that the test then reads. Commands are coroutines, so small wrappers wait for them and
 * turn a thrown error into a value the test can inspect. The remaining tests call the rules for
 * locating the helper and for moving long values into files directly, without starting a process.
 */
#include "services/corehelper/CoreHelperClient.h"
#include "services/corehelper/CoreHelperCommandLines.h"
#include "services/corehelper/HelperProcess.h"
#include "services/corehelper/LongArgumentFiles.h"

#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <gtest/gtest.h>

namespace brimwell {
namespace {

using namespace std::chrono_literals;

// The environment belongs to the whole test process, so a variable missing from this list would
// leak from one test into the next. A new variable for the fake has to be added here.
const char* const fakeVariables[] = {"BRIMWELL_CLI_PATH", "BRIMWELL_CLI_PROJECT", "DOTNET_ROOT",
                                     "FAKE_HELPER_RECORD", "FAKE_HELPER_STDOUT", "FAKE_HELPER_STDOUT_HEX",
                                     "FAKE_HELPER_STDERR", "FAKE_HELPER_EXIT", "FAKE_HELPER_MODE",
                                     "FAKE_HELPER_MARKER", "FAKE_HELPER_STOP_NOTE", "FAKE_HELPER_STOP_IGNORED"};

// Lines written through a client's logger, safe to fill from any thread.
struct LogLines {
    // Guards the writers. The tests read the lines without it, after the command has finished.
    QMutex mutex;
    QStringList lines;

    // The returned function holds a pointer to this object, so the object must outlive every
    // client that logs through it and must not be moved.
    DiagnosticLogger logger()
    {
        return [this](const QString& category, const QString& message) {
            QMutexLocker lock(&mutex);
            lines << category + QStringLiteral(": ") + message;
        };
    }
};

// Installs the fake helper as an executable in the test's temporary folder and
// points the client at it. Resets every variable it may have set afterwards.
class CoreHelperClientRun : public ::testing::Test {
protected:
    // Leaves each test with a client that finds the fake through the override variable, the first
    // place looked at, and with a log and record of its own.
    void SetUp() override
    {
        // Cleared before the test as well as after it, since the shell that started the tests may
        // have set some of them.
        for (const char* name : fakeVariables) {
            qunsetenv(name);
        }
        fake = test::testTempFolder() + QStringLiteral("/fake_core_helper");
        installFake(fake);
        recordPath = test::testTempFolder() + QStringLiteral("/record.json");
        qputenv("FAKE_HELPER_RECORD", recordPath.toUtf8());
        qputenv("BRIMWELL_CLI_PATH", fake.toUtf8());
        client = CoreHelperClient(log.logger());
        // Names a file that does not exist. Once a test takes the override away, the search finds
        // nothing here instead of a helper that happens to be installed on the machine.
        client.setBundleHelperPath(test::testTempFolder() + QStringLiteral("/no-bundle-helper"));
    }

    void TearDown() override
    {
        // This also runs after a fatal assertion has ended the test early, so the next test starts
        // clean in that case too.
        for (const char* name : fakeVariables) {
            qunsetenv(name);
        }
    }

    static void installFake(const QString& path, bool executable = true)
    {
        test::writeFile(path, test::readFile(test::sourceDir() + QStringLiteral("/tests/services/corehelper/fake_core_helper.py")));
        // The new permissions replace all the old ones. Reading is needed besides executing,
        // because an interpreter has to open the script.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) {
            permissions |= QFile::ExeOwner;
        }
        QFile::setPermissions(path, permissions);
    }

    // Sets all three variables on each call, so an error text or exit status from an earlier
    // answer cannot linger. The answer holds for every following run until it is replaced.
    static void answer(const QByteArray& stdoutText, const QByteArray& stderrText = {}, int exitCode = 0)
    {
        qputenv("FAKE_HELPER_STDOUT", stdoutText);
        qputenv("FAKE_HELPER_STDERR", stderrText);
        qputenv("FAKE_HELPER_EXIT", QByteArray::number(exitCode));
    }

    // What the latest run wrote down about itself. A text that does not parse as JSON gives an
    // empty object, so lookups in it yield empty values instead of failing.
    QJsonObject received() const
    {
        return QJsonDocument::fromJson(test::readFile(recordPath)).object();
    }

    // A value that is not an array gives an empty list, and an element that is not a string gives
    // an empty text, so either shows up as a mismatch in the comparison.
    static QStringList strings(const QJsonValue& value)
    {
        QStringList list;
        for (const QJsonValue& element : value.toArray()) {
            list << element.toString();
        }
        return list;
    }

    // QCoro's waitFor never returns when the awaited task throws, so failures
    // are caught inside a coroutine of our own.
    template <typename T>
    static QCoro::Task<std::optional<CoreHelperClientError>> caught(QCoro::Task<T> task)
    {
        // Just the client's own error type is caught. Any other exception would leave this
        // coroutine and bring back the endless wait described above.
        try {
            co_await std::move(task);
        } catch (const CoreHelperClientError& error) {
            co_return error;
        }
        // No value means the command succeeded.
        co_return std::nullopt;
    }

    // The task is moved into the coroutine's own parameter and so lives as long as the wait, which
    // runs an event loop until the command is done.
    template <typename T>
    static std::optional<CoreHelperClientError> outcomeOf(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(caught(std::move(task)));
    }

    // Keeps the result where the wrapper above drops it, and reports a failed command together
    // with its text.
    template <typename T>
    static QCoro::Task<std::optional<T>> clientValueOrFailure(QCoro::Task<T> task)
    {
        try {
            T value = co_await std::move(task);
            co_return value;
        } catch (const CoreHelperClientError& error) {
            // The fatal assertion macros contain a plain return, which a coroutine does not allow;
            // this one records the failure and goes on.
            ADD_FAILURE() << "the command failed: " << error.description().toStdString();
        }
        co_return std::nullopt;
    }

    // The command's value; a failed command fails the test.
    template <typename T>
    static T valueOf(QCoro::Task<T>&& task)
    {
        auto value = QCoro::waitFor(clientValueOrFailure(std::move(task)));
        if (!value) {
            // There is no result to hand back, and T need not have a default. The throw happens
            // after the wait has ended, so it leaves the test body in the ordinary way and ends
            // the test.
            throw std::runtime_error("the command failed");
        }
        return *value;
    }

    // The opposite of valueOf: here success is what fails the test.
    template <typename T>
    static CoreHelperClientError clientFailureOf(QCoro::Task<T>&& task)
    {
        if (auto error = outcomeOf(std::move(task))) {
            return *error;
        }
        ADD_FAILURE() << "the command did not fail";
        // The test goes on after the recorded failure, so it needs some error to look at. The text
        // is one that no expectation contains.
        return CoreHelperClientError::commandFailed(QStringLiteral("<no failure>"));
    }

    QString fake;
    QString recordPath;
    // Declared before the client and therefore destroyed after it, which keeps the logger's
    // pointer valid for the client's whole life.
    LogLines log;
    CoreHelperClient client;
};

// Checks the way through the operating system: what the child finds as its arguments must equal
// the list the builder made.
TEST_F(CoreHelperClientRun, PassesEachValueAsOneArgumentAndInheritsTheEnvironment)
{
    qputenv("FAKE_HELPER_MARKER", "inherited");
    CoreHelperMetadataUpdate update;
    update.id = QStringLiteral("m1");
    // Leading blanks, both kinds of quotes, a variable, backticks and a semicolon would all be
    // altered or acted on if a shell stood between the client and the helper.
    update.title = QStringLiteral("  \"Quoted\" 'title' $HOME `x` ; rm -rf / ");
    update.summary = QStringLiteral("two\nlines");
    update.description = QString::fromUtf8("Grüße ✓");
    const auto result = valueOf(client.updateMetadata(QStringLiteral("/my library"), update));
    EXPECT_TRUE(result.ok);

    const QJsonObject got = received();
    EXPECT_EQ(strings(got.value(QStringLiteral("arguments"))),
              commandline::updateMetadata(QStringLiteral("/my library"), update));
    EXPECT_EQ(got.value(QStringLiteral("marker")).toString(), QStringLiteral("inherited"));
    // The helper must run in the caller's folder. Both paths are resolved first, since one folder
    // may be reached under two names through symbolic links.
    EXPECT_EQ(QFileInfo(got.value(QStringLiteral("cwd")).toString()).canonicalFilePath(),
              QFileInfo(QDir::currentPath()).canonicalFilePath());
}

TEST_F(CoreHelperClientRun, EveryRunHasItsAddressSpaceLimited)
{
    const std::optional<quint64> limit = helperAddressSpaceLimit();
    // A platform without such a limit gives no value; the child is then expected to report -1.
    if (limit) {
        // A few gigabytes: room for the largest file the readers accept, not the machine.
        EXPECT_GE(*limit, 2ULL << 30);
        EXPECT_LE(*limit, 8ULL << 30);
    }
    EXPECT_TRUE(valueOf(client.scanLibrary(QStringLiteral("/lib"), false, {})).ok);
    // What the helper finds as its soft limit (-1: none).
    EXPECT_EQ(received().value(QStringLiteral("addressSpace")).toInteger(), limit ? qint64(*limit) : -1);
}

// The exit status is looked at before the content. With status 0 the output must be an object with
// a boolean "ok", and even a false one is returned as a record. Any other status is an error, and
// the rest of the test pins down which text describes it.
TEST_F(CoreHelperClientRun, OutputAndExitStatusMapToRecordsAndErrors)
{
    // exit 0 with ok false is a record, whatever standard error says
    answer(R"({"ok": false, "error": "nothing to scan"})", "warning: noise", 0);
    const auto record = valueOf(client.scanLibrary(QStringLiteral("/lib"), false, {}));
    EXPECT_FALSE(record.ok);
    EXPECT_EQ(record.error, QStringLiteral("nothing to scan"));
    EXPECT_EQ(record.statusText(), QStringLiteral("nothing to scan"));

    // leading and trailing blank lines around the object are fine
    answer("\n\n  {\"ok\": true, \"indexedCount\": 4}\n\n");
    EXPECT_EQ(valueOf(client.scanLibrary(QStringLiteral("/lib"), false, {})).indexedCount, 4);

    struct Case {
        const char* name;
        QByteArray out;
        QByteArray err;
        int exit;
        CoreHelperClientError::Kind kind;
        QString description;
    };
    using K = CoreHelperClientError::Kind;
    // For a failed run the text is taken from the first source that has one: the "error" of a
    // proper response, unchanged; then standard error, trimmed; then standard output, trimmed. So
    // an empty "error" with "\n  boom  \n" on standard error gives "boom". A response counts as
    // proper only when "ok" is a boolean. With exit status 0 an unusable output is quoted,
    // trimmed, after the fixed sentence; the key is case-sensitive, so "OK" does not count.
    const std::vector<Case> cases{
        {"helper error text, untrimmed", R"({"ok": false, "error": "  disk full \n"})", "stderr ignored", 3,
         K::commandFailed, QStringLiteral("  disk full \n")},
        {"empty error falls back to stderr, trimmed", R"({"ok": false, "error": ""})", "\n  boom  \n", 1,
         K::commandFailed, QStringLiteral("boom")},
        {"no JSON and no stderr gives stdout, trimmed", "  plain failure \n", "", 2, K::commandFailed,
         QStringLiteral("plain failure")},
        {"an error response with a non-boolean ok is not one", R"({"ok": "no", "error": "x"})", "", 2,
         K::commandFailed, QStringLiteral(R"({"ok": "no", "error": "x"})")},
        {"nothing at all", "", "", 5, K::commandFailed, QString()},
        {"empty success output", "", "", 0, K::invalidResponse,
         QStringLiteral("The Brimwell Core helper returned an invalid response. ")},
        {"log line before the object", "working\n{\"ok\": true}\n", "", 0, K::invalidResponse,
         QStringLiteral("The Brimwell Core helper returned an invalid response. working\n{\"ok\": true}")},
        {"missing ok", R"({"OK": true})", "", 0, K::invalidResponse,
         QStringLiteral(R"(The Brimwell Core helper returned an invalid response. {"OK": true})")},
    };
    for (const Case& c : cases) {
        answer(c.out, c.err, c.exit);
        const auto error = clientFailureOf(client.scanLibrary(QStringLiteral("/lib"), false, {}));
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.description(), c.description) << c.name;
    }

    // Output that is not valid UTF-8 counts as empty.
    qputenv("FAKE_HELPER_STDOUT_HEX", "7b226f6b223a20747275652c20226d657373616765223a2022ff227d");
    answer({}, {}, 0);
    EXPECT_EQ(clientFailureOf(client.scanLibrary(QStringLiteral("/lib"), false, {})).description(),
              QStringLiteral("The Brimwell Core helper returned an invalid response. "));
    // Left set, this would still be in the environment of the crash runs below.
    qunsetenv("FAKE_HELPER_STDOUT_HEX");

    // A helper ended by a signal is a failed command that says so: its last
    // progress line is no reason; the file it was reading, when it named one, is.
    qputenv("FAKE_HELPER_MODE", "signal");
    struct Crash {
        const char* name;
        QByteArray err;
        QString description;
    };
    // The last case puts progress lines before and after the line that names the file, so neither
    // the first nor the last line alone can serve as the source.
    const std::vector<Crash> crashes{
        {"progress line only", "scan: 2001 files found, 1 to read\n",
         QStringLiteral("The Brimwell Core helper stopped unexpectedly.")},
        {"nothing on standard error", "", QStringLiteral("The Brimwell Core helper stopped unexpectedly.")},
        {"the file it was reading",
         "scan: 2001 files found, 1 to read\nCore helper stopped while reading Parts/chain deep.3mf\nscan: thumbnails 64/128\n",
         QStringLiteral("The Brimwell Core helper stopped unexpectedly while working on Parts/chain deep.3mf.")},
    };
    for (const Crash& c : crashes) {
        // The exit status asked for is 0, yet the run must count as failed: being ended by a
        // signal outweighs it.
        answer({}, c.err, 0);
        const auto crashed = clientFailureOf(client.scanLibrary(QStringLiteral("/lib"), false, {}));
        EXPECT_EQ(crashed.kind(), K::commandFailed) << c.name;
        EXPECT_EQ(crashed.description(), c.description) << c.name;
    }
}

// The log carries the command's name and the number of arguments, not their values. The name is
// the first two arguments.
TEST_F(CoreHelperClientRun, WritesOneStartLineAndOneOutcomeLine)
{
    answer("\n{\"ok\": true}\n\n");
    valueOf(client.runCommand<CoreHelperPreviewHtmlResult>(
        {QStringLiteral("preview"), QStringLiteral("scene"), QStringLiteral("--path"), QStringLiteral("/x")}));
    // Fatal, because the lines are accessed by index right after.
    ASSERT_EQ(log.lines.size(), 2) << log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.lines[0], QStringLiteral("core-helper: command started name=preview scene argumentCount=4"));
    // The size is that of the raw output: one line break, twelve bytes of JSON and two more line
    // breaks make 15, though the blank lines are ignored when reading it. The time varies from run
    // to run, hence a pattern.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^core-helper: command finished name=preview scene elapsedMs=\\d+ responseBytes=15$"))
                    .match(log.lines[1])
                    .hasMatch())
        << log.lines[1].toStdString();

    log.lines.clear();
    // Valid JSON, but not an object. Such an answer adds a line of its own about the decoding
    // between the start line and the outcome line, which makes three.
    answer("[]");
    clientFailureOf(client.scanLibrary(QStringLiteral("/lib"), true, {}));
    ASSERT_EQ(log.lines.size(), 3) << log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.lines[1].startsWith(QStringLiteral("core-helper: command decode failed name=library scan-startup elapsedMs=")));
    EXPECT_TRUE(log.lines[1].contains(QStringLiteral(" responseBytes=2 error=")));
    EXPECT_TRUE(log.lines[2].endsWith(QStringLiteral(" error=The Brimwell Core helper returned an invalid response. []")));

    // Nothing found: logged after the start line, nothing started.
    log.lines.clear();
    qunsetenv("BRIMWELL_CLI_PATH");
    // An empty project variable counts as unset, so neither the override, the installed helper nor
    // a project is left to run.
    qputenv("BRIMWELL_CLI_PROJECT", "");
    const auto unavailable = clientFailureOf(client.deleteModels(QStringLiteral("/lib"), {QStringLiteral("a")}));
    EXPECT_EQ(unavailable.kind(), CoreHelperClientError::Kind::helperUnavailable);
    EXPECT_EQ(unavailable.description(), QStringLiteral("Could not find the Brimwell Core helper."));
    ASSERT_EQ(log.lines.size(), 2);
    // Six arguments: the two words of the command, "--library-root" with its value, and "--id"
    // with its value.
    EXPECT_EQ(log.lines[0], QStringLiteral("core-helper: command started name=library delete argumentCount=6"));
    EXPECT_TRUE(log.lines[1].endsWith(QStringLiteral(" error=Could not find the Brimwell Core helper.")));

    // Without a logger the same error comes back.
    const CoreHelperClient silent;
    // The override has to come back, as this client was given no other place to look.
    qputenv("BRIMWELL_CLI_PATH", fake.toUtf8());
    answer("oops", "", 9);
    EXPECT_EQ(clientFailureOf(silent.deleteModels(QStringLiteral("/lib"), {})).description(), QStringLiteral("oops"));
}

// The steps build on each other: each one disables the place that was found before and leaves the
// rest of the environment standing, so their order matters.
TEST_F(CoreHelperClientRun, FindsTheHelperByOverrideThenInstalledTreeThenProject)
{
    const QString args = QStringLiteral("library scan --library-root /lib");
    const auto runScan = [this] { return valueOf(client.scanLibrary(QStringLiteral("/lib"), false, {})); };

    // 1. The override is used unchanged, even when it names nothing.
    qputenv("BRIMWELL_CLI_PATH", (test::testTempFolder() + QStringLiteral("/missing-helper")).toUtf8());
    const auto missing = clientFailureOf(client.scanLibrary(QStringLiteral("/lib"), false, {}));
    // A wrong override is a failed start, not a missing helper. The search does not go on to the
    // next place, so a mistyped path is reported instead of being hidden by another helper.
    EXPECT_EQ(missing.kind(), CoreHelperClientError::Kind::failedToStart);
    EXPECT_TRUE(missing.description().startsWith(QStringLiteral("Could not start the Brimwell Core helper. ")));
    // The reason after the sentence comes from the system and may be worded differently elsewhere,
    // so the test just asks that there is one.
    EXPECT_GT(missing.description().size(), QStringLiteral("Could not start the Brimwell Core helper. ").size());

    // 2. An empty override falls through to the installed helper, when executable.
    qputenv("BRIMWELL_CLI_PATH", "");
    const QString bundled = test::testTempFolder() + QStringLiteral("/libexec/BrimwellCoreHelper");
    installFake(bundled);
    client.setBundleHelperPath(bundled);
    EXPECT_TRUE(runScan().ok);
    // The fake reports the name it was started under, which tells the copies of the same script
    // apart.
    EXPECT_EQ(received().value(QStringLiteral("program")).toString(), QStringLiteral("BrimwellCoreHelper"));
    EXPECT_EQ(strings(received().value(QStringLiteral("arguments"))).join(QLatin1Char(' ')), args);

    // 3. A helper that is not executable is passed over for the project run
    // through the dotnet host of DOTNET_ROOT.
    QFile::setPermissions(bundled, QFile::ReadOwner | QFile::WriteOwner);
    const QString dotnetRoot = test::testTempFolder() + QStringLiteral("/dotnet-root");
    installFake(dotnetRoot + QStringLiteral("/dotnet"));
    qputenv("DOTNET_ROOT", dotnetRoot.toUtf8());
    qputenv("BRIMWELL_CLI_PROJECT", "/src/Brimwell.Cli/Brimwell.Cli.csproj");
    EXPECT_TRUE(runScan().ok);
    EXPECT_EQ(received().value(QStringLiteral("program")).toString(), QStringLiteral("dotnet"));
    // The helper's own arguments follow after "--", which keeps dotnet from reading them as
    // options of its own.
    EXPECT_EQ(strings(received().value(QStringLiteral("arguments"))).join(QLatin1Char(' ')),
              QStringLiteral("run --project /src/Brimwell.Cli/Brimwell.Cli.csproj -- ") + args);

    // Without a project (and with this source tree holding none) nothing is found.
    qunsetenv("BRIMWELL_CLI_PROJECT");
    EXPECT_EQ(clientFailureOf(client.scanLibrary(QStringLiteral("/lib"), false, {})).kind(),
              CoreHelperClientError::Kind::helperUnavailable);
}

// The function under test gets all it needs in a record and starts nothing, so the small scripts
// written here just have to exist and be executable.
TEST(HelperLocation, ResolutionRules)
{
    const QString root = test::testTempFolder();
    const QString helper = root + QStringLiteral("/helper");
    test::writeFile(helper, "#!/bin/sh\n");
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::ExeOwner);
    const QString dotnet = root + QStringLiteral("/dn/dotnet");
    test::writeFile(dotnet, "#!/bin/sh\n");
    QFile::setPermissions(dotnet, QFile::ReadOwner | QFile::ExeOwner);
    const QStringList command{QStringLiteral("archive"), QStringLiteral("inspect")};

    HelperLocationEnvironment environment;
    // Neither absolute nor present on disk: the override is handed through without any check.
    environment.cliPath = QStringLiteral("relative/helper");
    environment.bundleHelperPath = helper;
    EXPECT_EQ(resolveHelperInvocation(environment, command), (HelperInvocation{QStringLiteral("relative/helper"), command}));
    environment.cliPath.clear();
    EXPECT_EQ(resolveHelperInvocation(environment, command), (HelperInvocation{helper, command}));

    environment.bundleHelperPath = root; // a folder is not a program
    environment.projectFile = QStringLiteral("/found/by/walk.csproj");
    environment.dotnetRoot = root + QStringLiteral("/dn");
    EXPECT_EQ(resolveHelperInvocation(environment, command),
              (HelperInvocation{dotnet, QStringList{QStringLiteral("run"), QStringLiteral("--project"),
                                                    QStringLiteral("/found/by/walk.csproj"), QStringLiteral("--")}
                                            + command}));
    // The variable takes precedence over the project found by walking up the folders. Position 2
    // is the project path, after "run" and "--project".
    environment.cliProject = QStringLiteral("/env.csproj");
    EXPECT_EQ(resolveHelperInvocation(environment, command)->arguments.at(2), QStringLiteral("/env.csproj"));

    // Without a given root the search looks at the machine itself. Where that finds a dotnet, a
    // wrong root may still lead to a usable program, so the check below is made only on machines
    // that have none.
    const bool systemDotnet = findDotnetExecutable(std::nullopt).has_value();
    environment.dotnetRoot = root + QStringLiteral("/nowhere");
    if (!systemDotnet) {
        EXPECT_FALSE(resolveHelperInvocation(environment, command));
    }
    // The valid root is put back so that the missing project is the sole reason for the failure
    // that follows.
    environment.dotnetRoot = root + QStringLiteral("/dn");
    environment.cliProject.clear();
    environment.projectFile.reset();
    EXPECT_FALSE(resolveHelperInvocation(environment, command));
}

TEST(HelperLocation, ProjectFileIsLookedForBesideTheNearestSrcFolder)
{
    const QString root = test::testTempFolder();
    // Only the project file is created. The source path handed to the search is a starting point
    // and need not exist.
    test::writeFile(root + QStringLiteral("/repo/src/Brimwell.Cli/Brimwell.Cli.csproj"), "<Project/>");
    EXPECT_EQ(findHelperProjectFile(root + QStringLiteral("/repo/src/Services/CoreHelper/Client.cpp")),
              root + QStringLiteral("/repo/src/Brimwell.Cli/Brimwell.Cli.csproj"));
    // The walk stops at the first "src" on the way up.
    EXPECT_FALSE(findHelperProjectFile(root + QStringLiteral("/repo/src/inner/src/Client.cpp")));
    EXPECT_FALSE(findHelperProjectFile(root + QStringLiteral("/repo/other/Client.cpp")));
    // The walk has to end at the file system's root and not circle there.
    EXPECT_FALSE(findHelperProjectFile(QStringLiteral("/")));
}

// Each command method decides for itself what makes a record a failure and which text is used when
// the helper gives none.
TEST_F(CoreHelperClientRun, CommandMethodsTurnFailedRecordsIntoTheirOwnTexts)
{
    struct Case {
        const char* name;
        QByteArray out;
        // The commands return different types. Wrapping each call reduces them to one optional
        // error, and delays the run until the matching answer has been set.
        std::function<std::optional<CoreHelperClientError>()> call;
        QString expected;
    };
    const CoreHelperSettings settings;
    // A missing "error" gives the method's own sentence, while a present one is passed on even
    // when it is empty. The scene is stricter than its "ok": without a path, or with an empty one,
    // it fails although the helper reported success.
    const std::vector<Case> cases{
        {"inspect, no error", R"({"ok": false, "entries": []})",
         [&] { return outcomeOf(client.inspectArchive(QStringLiteral("/a.zip"), QStringLiteral("m"))); },
         QStringLiteral("Could not inspect archive.")},
        {"inspect, helper text", R"({"ok": false, "entries": [], "error": "Unsupported archive"})",
         [&] { return outcomeOf(client.inspectArchive(QStringLiteral("/a.zip"), QStringLiteral("m"))); },
         QStringLiteral("Unsupported archive")},
        {"inspect, empty helper text", R"({"ok": false, "entries": [], "error": ""})",
         [&] { return outcomeOf(client.inspectArchive(QStringLiteral("/a.zip"), QStringLiteral("m"))); }, QString()},
        {"related files", R"({"ok": false, "files": []})",
         [&] { return outcomeOf(client.relatedFiles(QStringLiteral("/lib"), QStringLiteral("m"), std::nullopt)); },
         QStringLiteral("Could not find related files.")},
        {"scene without path", R"({"ok": true, "dimensions": {"x": 1, "y": 1, "z": 1}})",
         [&] { return outcomeOf(client.previewScene(QStringLiteral("/m.stl"), std::nullopt, settings, std::nullopt)); },
         QStringLiteral("Could not create native preview scene.")},
        {"scene with empty path", R"({"ok": true, "scenePath": ""})",
         [&] { return outcomeOf(client.previewScene(QStringLiteral("/m.stl"), std::nullopt, settings, std::nullopt)); },
         QStringLiteral("Could not create native preview scene.")},
        {"html", R"({"ok": false})",
         [&] { return outcomeOf(client.previewHtml(QStringLiteral("/m.stl"), std::nullopt, QStringLiteral("t"), settings)); },
         QStringLiteral("Could not create preview.")},
        {"up axis", R"({"ok": false})",
         [&] { return outcomeOf(client.saveModelUpAxis(QStringLiteral("/lib"), QStringLiteral("m"), QStringLiteral("y"))); },
         QStringLiteral("Could not save the model up axis.")},
    };
    for (const Case& c : cases) {
        answer(c.out);
        const auto error = c.call();
        // Fatal, because the error is accessed in the lines below.
        ASSERT_TRUE(error) << c.name << " did not fail";
        EXPECT_EQ(error->kind(), CoreHelperClientError::Kind::commandFailed) << c.name;
        EXPECT_EQ(error->description(), c.expected) << c.name;
    }

    answer(R"({"ok": true, "entries": [{"id": "e", "modelId": "m", "entryPath": "p.stl", "fileType": "stl", "canPreview": true, "canSendToSlicer": true}]})");
    EXPECT_EQ(valueOf(client.inspectArchive(QStringLiteral("/a.zip"), QStringLiteral("m"))).entries.size(), 1);
    // Unlike the scene, an HTML preview with an empty path is accepted and returned as an empty
    // text.
    answer(R"({"ok": true, "htmlPath": ""})");
    EXPECT_EQ(valueOf(client.previewHtml(QStringLiteral("/m.stl"), std::nullopt, QStringLiteral("t"), settings)), QString());
    answer(R"({"ok": true, "scenePath": "/c/s.scene"})");
    EXPECT_EQ(valueOf(client.previewScene(QStringLiteral("/m.stl"), std::nullopt, settings, std::nullopt)).scenePath,
              QStringLiteral("/c/s.scene"));
    answer(R"({"ok": true})");
    EXPECT_FALSE(outcomeOf(client.saveModelUpAxis(QStringLiteral("/lib"), QStringLiteral("m"), QStringLiteral("y"))));
    // The client hands over "y", and the builder turns it into the capital letter the helper
    // receives.
    EXPECT_EQ(strings(received().value(QStringLiteral("arguments"))).last(), QStringLiteral("Y"));
}

// A pipe holds a limited amount, and a child that fills it blocks until someone reads. Waiting for
// one stream to end before reading the other would therefore leave both sides waiting for each
// other.
TEST_F(CoreHelperClientRun, ReadsSeveralMegabytesOnBothStreamsWithoutStalling)
{
    qputenv("FAKE_HELPER_MODE", "flood");
    // Turns a stall into a failed command after a minute. The check on the clock below allows half
    // of that, so a run saved by the limit does not pass.
    client.setTimeLimitOverride(60s);
    QElapsedTimer clock;
    clock.start();
    const auto result = valueOf(client.scanLibrary(QStringLiteral("/lib"), false, {}));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("flooded"));
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_TRUE(log.lines.last().contains(QStringLiteral("command finished")));
}

TEST_F(CoreHelperClientRun, AHelperPastItsTimeLimitIsKilledAndReported)
{
    qputenv("FAKE_HELPER_MODE", "sleep");
    client.setTimeLimitOverride(1s);
    QElapsedTimer clock;
    clock.start();
    const auto error = clientFailureOf(client.scanLibrary(QStringLiteral("/lib"), false, {}));
    EXPECT_LT(clock.elapsed(), 15000);
    // Shows that the limit was waited for and the run did not fail at once for some other reason.
    // The 100 ms below the second allow for coarse timers.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(error.kind(), CoreHelperClientError::Kind::commandFailed);
    EXPECT_EQ(error.description(),
              QStringLiteral("The Brimwell Core helper did not finish library scan within 1 second and was stopped."));

    // The limit follows from the two words of the command, so a new command should be checked
    // against these groups.
    EXPECT_EQ(CoreHelperClient::timeLimitFor({QStringLiteral("library"), QStringLiteral("scan-external")}), 30min);
    EXPECT_EQ(CoreHelperClient::timeLimitFor({QStringLiteral("library"), QStringLiteral("import")}), 30min);
    EXPECT_EQ(CoreHelperClient::timeLimitFor({QStringLiteral("archive"), QStringLiteral("extract")}), 10min);
    EXPECT_EQ(CoreHelperClient::timeLimitFor({QStringLiteral("library"), QStringLiteral("metadata")}), 5min);
}

TEST_F(CoreHelperClientRun, AHelperPastItsTimeLimitIsAskedToStopBeforeItIsKilled)
{
    // Asked first, the helper can note that the run was ended on purpose; one
    // that does not end is killed all the same.
    const QString note = test::testTempFolder() + QStringLiteral("/stop-note");
    qputenv("FAKE_HELPER_MODE", "sleep");
    qputenv("FAKE_HELPER_STOP_NOTE", note.toUtf8());
    client.setTimeLimitOverride(1s);
    // The first round ends on the request, the second ignores it and has to be killed. The caller
    // gets the same text in both.
    for (const bool ignoresTheRequest : {false, true}) {
        SCOPED_TRACE(ignoresTheRequest);
        // Removes the first round's note, which would otherwise satisfy the check of the second.
        QFile::remove(note);
        if (ignoresTheRequest) {
            qputenv("FAKE_HELPER_STOP_IGNORED", "1");
        }
        QElapsedTimer clock;
        clock.start();
        const auto error = clientFailureOf(client.scanLibrary(QStringLiteral("/lib"), false, {}));
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(error.description(),
                  QStringLiteral("The Brimwell Core helper did not finish library scan within 1 second and was stopped."));
        // A single line: the request came once, also in the round where it was ignored.
        EXPECT_EQ(test::readFile(note), QByteArray("TERM\n"));
    }
}

TEST_F(CoreHelperClientRun, LongValuesTravelThroughPrivateFilesThatAreRemovedAfterwards)
{
    CoreHelperMetadataUpdate update;
    update.id = QStringLiteral("m1");
    // Together with the next value this fixes the boundary: a value of exactly the limit stays on
    // the command line.
    update.title = QString(LongArgumentFiles::maximumValueBytes, QLatin1Char('t')); // at the limit: inline
    update.description = QString::fromUtf8("<p>Grüße ✓</p>").repeated(20000);       // ~340 KB of UTF-8
    // A value that begins like an option must still be taken as the value of "--tags" and not as
    // the start of the next option.
    update.tags = QStringLiteral("--looks-like-an-option");
    // Linux with 4 KiB pages refuses a single argument of this size, so a description that long
    // could not be passed inline at all.
    ASSERT_GT(update.description->toUtf8().size(), 128 * 1024);

    // One run that succeeds and one that fails, because the files have to be removed on both ways
    // out.
    for (int exitCode : {0, 4}) {
        answer(exitCode == 0 ? R"({"ok": true})" : R"({"ok": false, "error": "refused"})", {}, exitCode);
        const auto error = outcomeOf(client.updateMetadata(QStringLiteral("/lib"), update));
        EXPECT_EQ(error.has_value(), exitCode != 0);
        if (error) {
            EXPECT_EQ(error->description(), QStringLiteral("refused"));
        }
        const QJsonObject got = received();
        const QStringList arguments = strings(got.value(QStringLiteral("arguments")));
        // The option is renamed and its value becomes a path, so the helper can tell a file from a
        // literal text.
        const qsizetype at = arguments.indexOf(QStringLiteral("--description-file"));
        ASSERT_GE(at, 0) << "exit " << exitCode;
        EXPECT_FALSE(arguments.contains(QStringLiteral("--description")));
        EXPECT_EQ(arguments.at(arguments.indexOf(QStringLiteral("--title")) + 1), update.title);
        EXPECT_EQ(arguments.at(arguments.indexOf(QStringLiteral("--tags")) + 1), update.tags);
        // Four leading arguments and eleven options with a value: 4 + 22 = 26. Moving a value into
        // a file swaps one pair for another and leaves the count alone.
        EXPECT_EQ(arguments.size(), 26);

        const QString path = arguments.at(at + 1);
        // The fake read the file while it ran and recorded its content and permissions, as by now
        // the file is gone.
        const QJsonObject file = got.value(QStringLiteral("files")).toObject().value(path).toObject();
        EXPECT_EQ(file.value(QStringLiteral("content")).toString(), update.description);
        // Both modes are octal: the owner alone may read and write the file, and the owner alone
        // may enter the folder.
        EXPECT_EQ(file.value(QStringLiteral("mode")).toInt(), 0600);
        EXPECT_EQ(file.value(QStringLiteral("folderMode")).toInt(), 0700);
        EXPECT_FALSE(QFileInfo::exists(path)) << "the value file is removed after the run";
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path())) << "and its folder too";
    }
}

TEST(LongArgumentFilesRule, OnlyOptionValuesPastTheLimitAreRewritten)
{
    // One byte past the limit, the smallest value that has to move.
    const QString big(LongArgumentFiles::maximumValueBytes + 1, QLatin1Char('x'));
    const QString positional(LongArgumentFiles::maximumValueBytes + 5, QLatin1Char('p'));
    LongArgumentFiles files;
    // The number at the end is the position where the helper's options begin. The four arguments
    // before it are left alone, even the one that is longer than the limit. Of the rest, "--a" has
    // its value moved, "--flag" is followed by another option and so has no value, and the short
    // value of "--b" stays inline.
    const QStringList rewritten = files.rewrite(
        {QStringLiteral("run"), QStringLiteral("--"), QStringLiteral("library"), positional, QStringLiteral("--a"), big,
         QStringLiteral("--flag"), QStringLiteral("--b"), QStringLiteral("short")},
        4);
    ASSERT_EQ(rewritten.size(), 9);
    EXPECT_EQ(rewritten.mid(0, 4), (QStringList{QStringLiteral("run"), QStringLiteral("--"), QStringLiteral("library"), positional}));
    EXPECT_EQ(rewritten.at(4), QStringLiteral("--a-file"));
    EXPECT_EQ(test::readFile(rewritten.at(5)), big.toUtf8());
    EXPECT_EQ(rewritten.mid(6), (QStringList{QStringLiteral("--flag"), QStringLiteral("--b"), QStringLiteral("short")}));
}

} // namespace
} // namespace brimwell
