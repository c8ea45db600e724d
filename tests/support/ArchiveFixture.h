#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace brimwell::test {

// One entry of a fixture archive, written exactly as given (hostile names included).
struct FixtureEntry {
    enum class Kind { file, directory, symbolicLink, hardLink, fifo };
    QString path;
    QByteArray data;    // contents of a file
    QString linkTarget; // target of a link
    Kind kind = Kind::file;
};

enum class FixtureFormat { zip, tar, tarGz, sevenZip };

// An archive made with libarchive's writer, in memory or as a file.
QByteArray fixtureArchiveBytes(FixtureFormat format, const QList<FixtureEntry>& entries);
void writeFixtureArchive(const QString& path, FixtureFormat format, const QList<FixtureEntry>& entries);

// A tiny ASCII STL whose text (and so content hash) depends on `name`.
QByteArray stlText(const QString& name);

} // namespace brimwell::test
