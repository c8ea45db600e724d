// What a batch keeps of the files it reads tells an edited file from the one
// it read, and says what each file was just before it was read.

#include "modelpreview/NamedFileReads.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using brimwell::helper::fileSignature;
using brimwell::helper::NamedFileReads;
using namespace brimwell::test;

namespace {

// Writes `contents` over the file at `path` in place (the same size), then
// puts its access and modification times back.
void overwriteKeepingTimes(const QString& path, const QByteArray& contents)
{
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST(NamedFileReads, AFileEditedInPlaceWithItsTimePutBackIsReadAgainAndWasLookedAtBeforeItsRead)
{
    const QString path = testTempFolder() + "/plain.mtl";
    writeFile(path, "newmtl paint\nKd 0.8 0.1 0.1\n");
    const QByteArray plain = readFile(path);
    const QByteArray wooden = "newmtl paint\nmap_Kd wood.tg\n";
    ASSERT_EQ(wooden.size(), plain.size());
    const auto readNow = [&] { return readFile(path); };

    NamedFileReads reads;
    const QByteArray before = fileSignature(QFile::encodeName(path), true);
    ASSERT_FALSE(before.isEmpty());
    // Edited while it is read: what was looked at is the file before the
    // edit, so the edit shows next time.
    const QByteArray read = reads.bytes(path, "named", [&] {
        const QByteArray bytes = readNow();
        overwriteKeepingTimes(path, wooden);
        return bytes;
    });
    EXPECT_EQ(read.toStdString(), plain.toStdString());
    const QHash<QString, QByteArray> looks = reads.takeLooks();
    EXPECT_EQ(looks.value(path), before);
    EXPECT_NE(fileSignature(QFile::encodeName(path), true), before) << "the change time counts";
    EXPECT_TRUE(reads.takeLooks().isEmpty()) << "each look is taken once";

    // The same size and modification time: still another file than the one kept.
    EXPECT_EQ(reads.bytes(path, "named", readNow).toStdString(), wooden.toStdString());
}
