/*
 * Checks the helper's command line from the inside out. The first tests call parseArguments and
 * splitKeyValue directly, with a small made-up spec; the next look commands up in the real table
 * and run one through the dispatcher in this process. The last starts the helper program itself
 * and reads what it prints. The thread running through them is failure: what parsing or a command
 * throws has to end as one answer with "ok" false, an error text and a nonzero exit code.
 */
#include "CommandLine.h"
#include "CommandRegistry.h"
#include "Dispatcher.h"
#include "HelperError.h"
#include "HelperProcess.h"

#include "platform/DetachedTask.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentMap>

#include <gtest/gtest.h>

using namespace brimwell::helper;

namespace {

// The first list holds options that take a value, the second holds flags. The handler is null
// because the spec is only ever parsed here, not run.
const CommandSpec kSpec{"library", "test", nullptr, {"title", "path", "library-root"}, {"no-thumbnails", "archive-ignore-first-folder"}};

} // namespace

TEST(HelperCommandLine, ValuesAreTheNextArgumentWhateverTheyLookLike)
{
    // "--title" consumes the first "--no-thumbnails" as its value, so the flag is set by the later
    // one alone. The empty second path must stay in the list, and the final "--path" is the value
    // of "--library-root", not a third path without a value.
    const ParsedArguments parsed = parseArguments(
        kSpec, {"--title", "--no-thumbnails", "--path", "a b", "--path", "", "--no-thumbnails", "--library-root", "--path"});
    EXPECT_EQ(parsed.value("title"), "--no-thumbnails");
    EXPECT_EQ(parsed.values("path"), (QStringList{"a b", ""}));
    EXPECT_TRUE(parsed.hasFlag("no-thumbnails"));
    EXPECT_EQ(parsed.value("library-root"), "--path");
    EXPECT_FALSE(parsed.hasFlag("archive-ignore-first-folder"));
}

TEST(HelperCommandLine, ValueFilesCarryLongValuesAndKeepOrder)
{
    const QString file = brimwell::test::testTempFolder() + "/value.txt";
    const QByteArray text = QString::fromUtf8("line one\n\"quoted\" — ünïcode=\n").toUtf8();
    brimwell::test::writeFile(file, text);
    // The whole text is compared, final newline included, so a value file must not be trimmed.
    // "--path" and "--path-file" feed one list in the order given.
    const ParsedArguments parsed = parseArguments(kSpec, {"--title-file", file, "--path", "first", "--path-file", file});
    EXPECT_EQ(parsed.value("title"), QString::fromUtf8(text));
    EXPECT_EQ(parsed.values("path"), (QStringList{"first", QString::fromUtf8(text)}));
}

TEST(HelperCommandLine, BadCommandLinesAreClearErrors)
{
    const QString invalidUtf8 = brimwell::test::testTempFolder() + "/bad.txt";
    brimwell::test::writeFile(invalidUtf8, QByteArray("\xff\xfe abc"));
    const QList<QStringList> cases = {
        {"--title"},                                       // value missing
        {"--unknown", "x"},                                // unknown option
        {"--no-thumbnails-file", "x"},                     // flags have no file form
        {"title", "x"},                                    // not an option
        {"--title", "a", "--title", "b"},                  // single value repeated (read below)
        {"--title-file", "/nonexistent/value"},            // unreadable value file
        {"--title-file", invalidUtf8},                     // not UTF-8
    };
    for (const QStringList& arguments : cases) {
        // Reading the title belongs inside the check: the spec does not mark which options may
        // repeat, so a doubled "--title" can come to light when a single value is asked for.
        EXPECT_THROW(
            {
                const ParsedArguments parsed = parseArguments(kSpec, arguments);
                (void)parsed.value("title");
            },
            HelperError)
            << arguments.join(' ').toStdString();
    }
}

TEST(HelperCommandLine, KeyValuePairsSplitAtTheLastEquals)
{
    EXPECT_EQ(splitKeyValue("/a=b/c.zip=ExtractModelsFlat", "archive-mode"),
              (std::pair<QString, QString>{"/a=b/c.zip", "ExtractModelsFlat"}));
    EXPECT_EQ(splitKeyValue("k=", "x"), (std::pair<QString, QString>{"k", ""}));
    EXPECT_THROW(splitKeyValue("no-equals", "archive-mode"), HelperError);
}

TEST(HelperCommandLine, EveryCommandOfTheTableIsReachableAndUnknownOnesFail)
{
    for (const CommandSpec& spec : commandTable()) {
        // Compares addresses, so the lookup must return the table's own entry. A second entry with
        // the same group and name would fail here too.
        EXPECT_EQ(findCommand(spec.group, spec.name), &spec);
    }
    const CommandOutcome unknown = runCommandLine({"library", "no-such-command"});
    EXPECT_NE(unknown.exitCode, 0);
    // The default of true makes an answer without "ok" fail the check.
    EXPECT_FALSE(unknown.answer.value("ok").toBool(true));
    EXPECT_FALSE(unknown.answer.value("error").toString().isEmpty());
}

TEST(HelperCommandLine, WhatACommandThrowsIsAnsweredAsItsTextFromAnyThread)
{
    // Thrown on the command's thread, or in a worker of the pool it waits for.
    const auto thrown = [](const std::exception_ptr& failure, bool inWorker) -> std::exception_ptr {
        try {
            if (inWorker) {
                QList<int> items{1, 2, 3};
                // Qt carries a worker's exception to the thread waiting in blockingMap, and may
                // wrap one that is not a QException in QUnhandledException. The text must come out
                // the same with or without that wrapper.
                QtConcurrent::blockingMap(&brimwell::detachedTaskPool(), items, [&failure](int&) { std::rethrow_exception(failure); });
            } else {
                std::rethrow_exception(failure);
            }
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    const struct {
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "Out of memory."},
        {std::make_exception_ptr(HelperError("The file is odd.")), "The file is odd."},
        {std::make_exception_ptr(std::runtime_error("plain")), "plain"},
        {std::make_exception_ptr(42), "Unexpected failure."},
    };
    for (const auto& c : cases) {
        for (const bool inWorker : {false, true}) {
            SCOPED_TRACE(c.text.toStdString() + (inWorker ? " in a worker" : ""));
            EXPECT_EQ(commandFailureText(thrown(c.failure, inWorker)), c.text);
        }
    }
}

TEST(HelperProgram, AnswersExactlyOneJsonObjectOnSuccessAndFailure)
{
    const QString root = brimwell::test::testTempFolder() + "/library";
    QDir().mkpath(root);
    const QList<std::pair<QStringList, bool>> cases = {
        {{"library", "scan", "--library-root", root}, true},
        {{"library", "scan", "--library-root", root + "/missing"}, false},
        {{"preview", "scene", "--path", root}, false},
        {{"archive", "inspect"}, false},
        {{}, false},
        {{"library", "scan", "--library-root"}, false},
    };
    for (const auto& [arguments, succeeds] : cases) {
        const brimwell::test::HelperRun run = brimwell::test::runHelper(arguments);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        ASSERT_TRUE(run.answerIsOneObject) << run.standardOutput.toStdString();
        EXPECT_EQ(run.standardOutput.count('\n'), 1);
        // The default is the opposite of what is expected, so a missing "ok" fails in both
        // directions.
        EXPECT_EQ(run.answer.value("ok").toBool(!succeeds), succeeds);
        if (succeeds) {
            EXPECT_EQ(run.exitCode, 0);
        } else {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_FALSE(run.answer.value("error").toString().isEmpty());
        }
    }
}
