/*
 * Checks the diagnostic log from appending to reading its tail, using a file in the test's
 * temporary folder. An append creates missing folders, stamps the line, escapes characters that
 * could split or corrupt it, and cuts the file once it grows past its limit. A failed write is
 * reported on the console and does not reach the caller. Reading the tail decodes the last bytes
 * and removes private details from the text.
 */
#include "support/ConsoleCapture.h"
#include "services/library/DiagnosticLogFile.h"

#include "platform/Console.h"
#include "platform/SerialQueue.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// Neither Support nor Logs is created here. The first append or the test's own writeFile has to do
// that.
QString logPath()
{
    return test::testTempFolder() + "/Support/Logs/diagnostic.log";
}

// Lines of exactly `lineLength` bytes (line feed included) up to `size` bytes.
QByteArray filler(qint64 size, int lineLength = 100)
{
    // The result is exactly `size` bytes. What is left after the last whole line is filled with
    // 'y' and has no line feed: for 250 bytes, two lines of 100 and then 50 'y'. An entry appended
    // afterwards therefore continues that unfinished line.
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() + lineLength <= size) {
        bytes.append(QByteArray(lineLength - 1, 'x')).append('\n');
    }
    bytes.append(QByteArray(size - bytes.size(), 'y'));
    return bytes;
}

} // namespace

TEST(DiagnosticLogFile, TheFirstLineCreatesTheFileAndItsFolder)
{
    const DiagnosticLogFile log(logPath());
    log.append("library", "load snapshot started source=local");
    log.append("core-helper", "two\nlines é");
    const QString text = QString::fromUtf8(test::readFile(logPath()));
    // Anchored at both ends, so extra or missing text fails. In the second entry the line feed
    // inside the message must appear as a backslash and an 'n', while é stays as it is.
    static const QRegularExpression pattern(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[library\] load snapshot started source=local\n)"
                                            R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[core-helper\] two\\nlines é\n$)");
    EXPECT_TRUE(pattern.match(text).hasMatch()) << text.toStdString();
}

TEST(DiagnosticLogFile, ANameFromOutsideStaysOnItsEventsLine)
{
    struct Case {
        QString message;
        QString written;
    };
    const QList<Case> cases{
        {"output detected path=/out/evil\nname.gcode", "output detected path=/out/evil\\nname.gcode"},
        {"name=a\r\nb", "name=a\\r\\nb"},
        {QString::fromUtf8("id=ab\0cd done", 13), "id=ab\\x00cd done"},
        {"tab\there", "tab\\there"},
        {"colour\x1b[31mred", "colour\\x1b[31mred"},
        {QString("a") + QChar(0x85) + "b" + QChar(0x2028) + "c" + QChar(0x2029) + "d", "a\\x85b\\u2028c\\u2029d"},
        {"C:\\models\\a.stl é", "C:\\models\\a.stl é"},
        // A surrogate that is not half of a pair has no UTF-8 form: escaped,
        // so the event still reaches the file; a whole pair is kept.
        {QString("model detail started id=g") + QChar(0xD800) + "h", "model detail started id=g\\ud800h"},
        {QString("low ") + QChar(0xDC00) + " end " + QChar(0xDBFF), "low \\udc00 end \\udbff"},
        {QString("reversed ") + QChar(0xDE00) + QChar(0xD83D), "reversed \\ude00\\ud83d"},
        {QString("pair ") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xD83D),
         QString("pair ") + QChar(0xD83D) + QChar(0xDE00) + "\\ud83d"},
    };
    const DiagnosticLogFile log(logPath());
    test::ConsoleCapture console;
    for (const Case& item : cases) {
        log.append("slicer-output", item.message);
        // The console is given the same messages because it has to apply the same escaping as the
        // file.
        consoleMessage("Brimwell slicer-output: " + item.message);
    }
    QStringList lines = QString::fromUtf8(test::readFile(logPath())).split('\n');
    // The final line feed leaves an empty last element. Removing it makes the line count
    // comparable with the number of messages, and an unescaped break would raise that count.
    ASSERT_EQ(lines.takeLast(), "");
    ASSERT_EQ(lines.size(), cases.size());
    ASSERT_EQ(console.lines().size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith(" [slicer-output] " + cases[i].written)) << lines[i].toStdString();
        EXPECT_EQ(console.lines()[i], "Brimwell slicer-output: " + cases[i].written);
    }
}

TEST(DiagnosticLogFile, CutsOnlyWhenAnAppendTakesItPastEightMebibytes)
{
    const DiagnosticLogFile log(logPath());
    // Leaves room for exactly one 31-byte entry. The first append lands on the limit and must not
    // cut, and the second goes past it.
    test::writeFile(logPath(), filler(DiagnosticLogFile::cutThresholdBytes - 31));
    log.append("a", "b"); // "<24-byte time> [a] b\n" is 31 bytes: exactly 8 MiB
    EXPECT_EQ(QFileInfo(logPath()).size(), DiagnosticLogFile::cutThresholdBytes) << "exactly 8 MiB is not cut";

    log.append("a", "c");
    const QByteArray content = test::readFile(logPath());
    // The extra 4 bytes are the "...\n" marker. The lower bound allows for the partial line
    // dropped at the cut, which is less than one 100-byte filler line.
    EXPECT_LE(content.size(), DiagnosticLogFile::keptBytes + 4);
    EXPECT_GT(content.size(), DiagnosticLogFile::keptBytes - 100);
    EXPECT_TRUE(content.startsWith("...\nxxxx")) << "a complete line follows the marker";
    // The search starts after the marker. A distance of 99 means the first kept line still has all
    // its 'x' characters, so the cut fell on a line boundary.
    EXPECT_EQ(content.indexOf('\n', 4) - 4, 99);
    EXPECT_TRUE(content.endsWith(" [a] c\n"));
}

TEST(DiagnosticLogFile, ReportsAWriteFailureOnTheConsoleAndCarriesOn)
{
    // A plain file stands where a parent folder would be needed, so the Logs folder cannot be
    // created and the append has to fail.
    const QString blocker = test::testTempFolder() + "/NotAFolder";
    test::writeFile(blocker, "file");
    test::ConsoleCapture console;
    const DiagnosticLogFile log(blocker + "/Logs/diagnostic.log");
    EXPECT_NO_THROW(log.append("a", "b"));
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines().first().startsWith("Brimwell diagnostic log write failed: ")) << console.lines().first().toStdString();
}

TEST(DiagnosticLogFile, WritesALineThatIsNotValidUnicodeEscaped)
{
    test::ConsoleCapture console;
    const DiagnosticLogFile log(logPath());
    log.append("a", QString(QChar(0xD800)));
    log.append("b", QString(QChar(0xDFFF)) + "z");
    const QByteArray bytes = test::readFile(logPath());
    // A decoder object is used because it records invalid input. QString::fromUtf8 would replace
    // bad bytes without reporting them.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    EXPECT_FALSE(decoder.hasError()) << "the file is UTF-8 throughout";
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_TRUE(lines[0].endsWith(" [a] \\ud800")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" [b] \\udfffz")) << lines[1].toStdString();
    EXPECT_TRUE(console.lines().isEmpty()) << "no write failed";
}

TEST(DiagnosticLogFile, ReadsTheTailOrNothing)
{
    const DiagnosticLogFile log(logPath());
    EXPECT_FALSE(log.readTail(DiagnosticLogFile::feedbackTailBytes, std::nullopt).has_value()) << "missing file";
    test::writeFile(logPath(), "");
    EXPECT_FALSE(log.readTail(DiagnosticLogFile::feedbackTailBytes, std::nullopt).has_value()) << "empty file";

    test::writeFile(logPath(), "short log\n");
    EXPECT_EQ(log.readTail(DiagnosticLogFile::feedbackTailBytes, std::nullopt), QString("short log\n"));

    // The text is 8 bytes long, so its last 4 are A9 and "xyz". A9 without its leading byte C3
    // decodes to the replacement character.
    test::writeFile(logPath(), "abc\xC3\xA9xyz"); // é cut in half by a 4-byte tail
    EXPECT_EQ(log.readTail(4, std::nullopt), QString(QChar(0xFFFD)) + "xyz");
    EXPECT_EQ(log.readTail(100, std::nullopt), QString("abcéxyz"));

    // What is read back is always sanitised, with the library root given.
    test::writeFile(logPath(), (QString("scan root=/x in /SRV/shared library/a.stl and %1/b.stl\n").arg(test::testHome()))
                                   .toUtf8());
    // The root matches despite its different case and final slash. Without a root, in the next
    // check, that path stays as it is, while the home folder and the value after "root=" are still
    // replaced.
    EXPECT_EQ(log.readTail(100000, QString("/srv/Shared Library/")),
              QString("scan root=<REDACTED> in <LIBRARY>/a.stl and <HOME>/b.stl\n"));
    EXPECT_EQ(log.readTail(100000, std::nullopt),
              QString("scan root=<REDACTED> in /SRV/shared library/a.stl and <HOME>/b.stl\n"));
}

TEST(DiagnosticLogFile, LinesFromManyThreadsStayWhole)
{
    const DiagnosticLogFile log(logPath());
    QList<QFuture<void>> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop variable changes. The log is taken by
        // reference and must outlive the writers, which the waits below ensure.
        writers << QtConcurrent::run([&log, t] {
            for (int i = 0; i < 50; ++i) {
                log.append("thread", QString("t=%1 i=%2 %3").arg(t).arg(i).arg(QString(200, 'p')));
            }
        });
    }
    for (auto& writer : writers) {
        writer.waitForFinished();
    }
    const QList<QByteArray> lines = test::readFile(logPath()).split('\n');
    // 4 threads with 50 lines each give 200, plus the empty piece after the last line feed. The
    // order between threads is not checked, only that each line keeps its full ending.
    ASSERT_EQ(lines.size(), 201);
    for (qsizetype i = 0; i < 200; ++i) {
        EXPECT_TRUE(lines[i].endsWith(QByteArray(200, 'p'))) << i;
    }
}

TEST(DiagnosticLogFile, TheStandardFileLivesInTheSupportFolder)
{
    EXPECT_EQ(DiagnosticLogFile::standard().filePath(), test::testDataHome() + "/Brimwell/Logs/diagnostic.log");
    EXPECT_EQ(DiagnosticLogFile::queue().label(), "com.brimwell.mac.diagnostic-log");
}
