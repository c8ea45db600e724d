/*
 * Sorts file names into kinds for imports and puts files into library folders under names nothing
 * else holds. copyToFreeName fills an unnamed file and links it in, or else writes a scratch file
 * and hands it to placeUnderFreeName, which renames it. Both search through
 * placeUnderFreeNameWith, pairing each candidate name with a system call that refuses an existing
 * one, so another process cannot slip in between check and claim. placeUnderFreeName turns back to
 * copyToFreeName when a rename would cross file systems.
 */
#include "import/ImportFiles.h"

#include "HelperError.h"
#include "common/ModelTypes.h"
#include "safety/LibraryPaths.h"
#include "scan/ContentHasher.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>


namespace brimwell::helper {

namespace {

// Only the text after the last dot counts: "Kit.tar.GZ" gives "gz", while "README" and "name."
// both give an empty string.
QString lowerSuffix(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

} // namespace

bool isModelFileName(const QString& fileName)
{
    const auto type = modelFileTypeForName(fileName);
    return type && !type->isArchive;
}

bool hasArchiveSuffix(const QString& fileName)
{
    const auto type = modelFileTypeForName(fileName);
    return type && type->isArchive;
}

QString archiveStem(const QString& fileName)
{
    const auto type = modelFileTypeForName(fileName);
    // A name of no known type comes back whole, suffix included.
    return type ? titleForFileName(fileName, *type) : fileName;
}

bool isCompanionFileName(const QString& fileName)
{
    static const QStringList suffixes = {
        QStringLiteral("png"),  QStringLiteral("jpg"),   QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("bmp"),  QStringLiteral("webp"),  QStringLiteral("pdf"),  QStringLiteral("txt"),
        QStringLiteral("md"),   QStringLiteral("html"),  QStringLiteral("htm"),  QStringLiteral("rtf"),
        QStringLiteral("blend"), QStringLiteral("scad"), QStringLiteral("f3d"),  QStringLiteral("fcstd"),
        QStringLiteral("mtl")};
    return suffixes.contains(lowerSuffix(fileName));
}

bool isMaterialLibraryName(const QString& fileName)
{
    return lowerSuffix(fileName) == QLatin1String("mtl");
}

bool isJunkPathComponent(const QString& component)
{
    // Tests a single component with exact case, so a path has to be split at its slashes first.
    return component == QStringLiteral("__MACOSX") || component.startsWith(QStringLiteral("._"))
        || component == QStringLiteral(".DS_Store");
}

QString sha256OfFile(const QString& path)
{
    const FileHash hash = hashFile(path);
    if (!hash.ok) {
        // hashFile reports failure through its result; here it becomes an exception, so an empty
        // hash is not mistaken for a real one.
        throw HelperError(QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), hash.error));
    }
    return hash.sha256;
}

namespace {

// Writes everything `in` gives to `fd`; throws HelperError naming the files.
void copyContents(QFile& in, int fd, const QString& source, const QString& destination)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            throw HelperError(QStringLiteral("Could not read %1: %2").arg(QFileInfo(source).fileName(), in.errorString()));
        }
        if (got == 0) {
            return;
        }
        // write may accept fewer bytes than offered, so the rest is sent again from `done` until
        // the whole block is out.
        for (qint64 done = 0; done < got;) {
            const ssize_t wrote = ::write(fd, buffer.constData() + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            // Zero counts as a failure too: `done` would not move and the loop would never end.
            if (wrote <= 0) {
                throw HelperError(QStringLiteral("Could not write %1: %2").arg(QFileInfo(destination).fileName(), systemErrorText(errno)));
            }
            done += wrote;
        }
    }
}

// Owns one descriptor and closes it at scope end. A negative number is accepted, so the result of
// a failed open can be wrapped first and tested through get(). Copies are barred because two
// owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

namespace {

// Each free name found can be taken by another import before this one links
// it; after this many such races in a row something else is wrong.
constexpr int kNameAttempts = 1000;

// Runs `place` with the path of one free name after another until it succeeds
// or fails with anything but "the name exists"; gives the name taken. `place`
// gives 0 or an errno value.
template <typename Place>
QString placeUnderFreeNameWith(const QString& folderPath, const QString& fileName, Place place)
{
    for (int attempt = 1;; ++attempt) {
        // Searched afresh each round, since EEXIST means the previous answer has been taken
        // meanwhile.
        const QString name = uniqueFileName(folderPath, fileName);
        const int error = place(folderPath + QLatin1Char('/') + name);
        if (error == 0) {
            return name;
        }
        if (error != EEXIST || attempt >= kNameAttempts) {
            throw HelperError(QStringLiteral("Could not create %1: %2").arg(name, systemErrorText(error)));
        }
    }
}

} // namespace

QString copyToFreeName(const QString& source, const QString& folderPath, const QString& fileName,
                       const QString& scratchFolder)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw HelperError(QStringLiteral("Could not read %1: %2").arg(QFileInfo(source).fileName(), in.errorString()));
    }
    const QByteArray folderName = QFile::encodeName(folderPath);

    // An unnamed file in the destination folder, linked in once complete: a
    // kill at any moment leaves nothing behind.
    FileDescriptor unnamed(::open(folderName.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    // Any failure to open lands on the scratch route below, not just a missing O_TMPFILE; a folder
    // that cannot be written then fails there with its own error.
    if (unnamed.get() >= 0) {
        // The destination path serves only the error text here; no name is chosen until the
        // content is complete.
        copyContents(in, unnamed.get(), source, folderPath + QLatin1Char('/') + fileName);
        // The file has no path of its own, so linkat reaches it through its descriptor's entry in
        // /proc, which AT_SYMLINK_FOLLOW resolves to the file itself. `unnamed` must stay open
        // until the link exists, or the file vanishes.
        const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(unnamed.get());
        return placeUnderFreeNameWith(folderPath, fileName, [&](const QString& destination) {
            const QByteArray destinationName = QFile::encodeName(destination);
            return ::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, destinationName.constData(), AT_SYMLINK_FOLLOW) == 0
                ? 0
                : errno;
        });
    }
    // File systems without unnamed files: a scratch file, renamed when done.
    const QString scratch = scratchFolder + QStringLiteral("/.brimwell-copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // O_EXCL refuses a path that already exists, even as a link. The enclosing block closes
        // the descriptor before the file is renamed.
        FileDescriptor named(::open(QFile::encodeName(scratch).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
        if (named.get() < 0) {
            throw HelperError(QStringLiteral("Could not create %1: %2").arg(fileName, systemErrorText(errno)));
        }
        try {
            // `in` is still at its start: the unnamed route returns or throws once it has begun
            // reading.
            copyContents(in, named.get(), source, folderPath + QLatin1Char('/') + fileName);
        } catch (...) {
            QFile::remove(scratch);
            throw;
        }
    }
    return placeUnderFreeName(scratch, folderPath, fileName);
}

QString placeUnderFreeName(const QString& scratchFile, const QString& folderPath, const QString& fileName)
{
    const QByteArray from = QFile::encodeName(scratchFile);
    bool otherFileSystem = false;
    QString name;
    try {
        name = placeUnderFreeNameWith(folderPath, fileName, [&](const QString& destination) {
            const QByteArray to = QFile::encodeName(destination);
            // RENAME_NOREPLACE makes the kernel answer EEXIST where a plain rename would replace
            // the file already there.
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
                return 0;
            }
            const int error = errno;
            if (error == EXDEV) {
                // Another name would not help, so 0 ends the search although nothing was placed;
                // the flag tells the code below to disregard the name it returns.
                otherFileSystem = true;
                return 0;
            }
            return error;
        });
    } catch (...) {
        QFile::remove(scratchFile);
        throw;
    }
    if (!otherFileSystem) {
        return name;
    }
    // Another file system (a folder mounted inside the library).
    try {
        // The destination folder doubles as the scratch folder. If a scratch file is needed again,
        // it then lies beside its final name and the next rename stays on one file system; with
        // the old scratch folder the two functions would call each other without end.
        name = copyToFreeName(scratchFile, folderPath, fileName, folderPath);
    } catch (...) {
        QFile::remove(scratchFile);
        throw;
    }
    QFile::remove(scratchFile);
    return name;
}

QString fileTypeOfName(const QString& fileName)
{
    const auto type = modelFileTypeForName(fileName);
    // An unknown type falls back to the bare suffix: "photo.jpeg" would give "JPEG", and a name
    // without a dot gives an empty string.
    return type ? type->fileType : lowerSuffix(fileName).toUpper();
}

QString titleOfName(const QString& fileName)
{
    const auto type = modelFileTypeForName(fileName);
    if (type) {
        return titleForFileName(fileName, *type);
    }
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not a suffix mark, so ".profile" keeps its whole name, while
    // "a.b.xyz" becomes "a.b" if its type is unknown.
    return dot > 0 ? fileName.left(dot) : fileName;
}

QStringList undecodableNamesIn(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        // A folder that cannot be opened looks the same to the caller as one without such names.
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        const QString name = QFile::decodeName(raw);
        // A bad byte decodes to U+FFFD, which encodes back as three other bytes, so the round trip
        // differs. A name that really contains U+FFFD survives it and is not listed.
        if (QFile::encodeName(name) != raw) {
            names.append(name);
        }
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting keeps the result steady between runs.
    names.sort();
    return names;
}

QString undecodableNameFailure(const QString& shownName)
{
    return shownName + QStringLiteral(": the name is not valid UTF-8");
}

} // namespace brimwell::helper
