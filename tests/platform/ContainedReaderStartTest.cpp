#include "platform/ContainedReaderStart.h"

#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace brimwell;

TEST(ContainedReaderStart, AReaderHoldsNoDescriptorOfTheStarterButItsOwnChannelsAndRunsWithinItsLimits)
{
    // Descriptors left open across exec, as a connection or a library's
    // pipe may be.
    int sockets[2] = {-1, -1};
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    ASSERT_EQ(::pipe(pipeEnds), 0);

    QProcess process;
    process.setProgram("/bin/sh");
    // The limits as the shell sees them, then the descriptors of the program
    // it becomes (the listing adds the one it reads the folder through).
    process.setArguments({"-c", "ulimit -t; ulimit -v; exec ls /proc/self/fd"});
    process.setStandardInputFile(QProcess::nullDevice());
    setUpContainedReader(process, {std::uint64_t(1) << 30, 7});
    process.start(QIODevice::ReadOnly);
    ASSERT_TRUE(process.waitForFinished(10000));
    for (const int fd : {sockets[0], sockets[1], pipeEnds[0], pipeEnds[1]}) {
        ::close(fd);
    }
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), "7");
    EXPECT_EQ(lines.at(1), QByteArray::number(1 << 20)); // in KiB
    QSet<QByteArray> descriptors;
    for (const QByteArray& line : lines.mid(2)) {
        if (!line.isEmpty()) {
            descriptors.insert(line);
        }
    }
    EXPECT_TRUE(descriptors.contains("0") && descriptors.contains("1") && descriptors.contains("2"));
    EXPECT_LE(descriptors.size(), 4) << QByteArray(QList<QByteArray>(descriptors.cbegin(), descriptors.cend()).join(' ')).toStdString();
}
