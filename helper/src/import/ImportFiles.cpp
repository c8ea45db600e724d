#include "import/ImportFiles.h"

#include "HelperError.h"
#include "ModelFileTypes.h"
#include "safety/LibraryPaths.h"
#include "scan/ContentHasher.h"

#include <QFile>
#include <QFileInfo>


namespace brimwell::helper {

namespace {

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
    return type ? titleForFileName(fileName, *type) : fileName;
}

bool isCompanionFileName(const QString& fileName)
{
    static const QStringList suffixes = {
        QStringLiteral("png"),  QStringLiteral("jpg"),   QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("bmp"),  QStringLiteral("webp"),  QStringLiteral("pdf"),  QStringLiteral("txt"),
        QStringLiteral("md"),   QStringLiteral("html"),  QStringLiteral("htm"),  QStringLiteral("rtf"),
        QStringLiteral("blend"), QStringLiteral("scad"), QStringLiteral("f3d"),  QStringLiteral("fcstd")};
    return suffixes.contains(lowerSuffix(fileName));
}

bool isJunkPathComponent(const QString& component)
{
    return component == QStringLiteral("__MACOSX") || component.startsWith(QStringLiteral("._"))
        || component == QStringLiteral(".DS_Store");
}

QString sha256OfFile(const QString& path)
{
    const FileHash hash = hashFile(path);
    if (!hash.ok) {
        throw HelperError(QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), hash.error));
    }
    return hash.sha256;
}

void copyToNewFile(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw HelperError(QStringLiteral("Could not read %1: %2").arg(QFileInfo(source).fileName(), in.errorString()));
    }
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw HelperError(QStringLiteral("Could not create %1: %2").arg(QFileInfo(destination).fileName(), out.errorString()));
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            out.remove();
            throw HelperError(QStringLiteral("Could not read %1: %2").arg(QFileInfo(source).fileName(), in.errorString()));
        }
        if (got == 0) {
            break;
        }
        if (out.write(buffer.constData(), got) != got) {
            const QString reason = out.errorString();
            out.remove();
            throw HelperError(QStringLiteral("Could not write %1: %2").arg(QFileInfo(destination).fileName(), reason));
        }
    }
    if (!out.flush()) {
        const QString reason = out.errorString();
        out.remove();
        throw HelperError(QStringLiteral("Could not write %1: %2").arg(QFileInfo(destination).fileName(), reason));
    }
}

QString fileTypeOfName(const QString& fileName)
{
    const auto type = modelFileTypeForName(fileName);
    return type ? type->fileType : lowerSuffix(fileName).toUpper();
}

QString titleOfName(const QString& fileName)
{
    const auto type = modelFileTypeForName(fileName);
    if (type) {
        return titleForFileName(fileName, *type);
    }
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace brimwell::helper
