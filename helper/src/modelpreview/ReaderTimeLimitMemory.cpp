/*
 * Keeps refusals as small files named by a hash of the model's content, format and quality. The
 * constructor works out the entry's path, which refusal() reads and remember() writes. When the
 * model cannot be read or there is no cache folder, the path stays empty and both methods quietly
 * do nothing.
 */
#include "modelpreview/ReaderTimeLimitMemory.h"

#include "HelperError.h"
#include "archive/HelperCacheFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace brimwell::helper {

namespace {

constexpr qint64 kMaxRefusalBytes = 4096;

QString cacheFolder()
{
    return helperCacheFolder(QStringLiteral("Reader time limits"));
}

} // namespace

ReaderTimeLimitMemory::ReaderTimeLimitMemory(const QString& modelPath, const QString& format, const QString& stepQuality)
{
    QFile file(modelPath);
    QCryptographicHash content(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !content.addData(&file)) {
        return;
    }
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(content.result().toHex());
    // The zero bytes keep the parts apart, so "ab" with "c" cannot give the same key as "a" with
    // "bc".
    key.addData(QByteArray(1, '\0') + format.toUtf8() + QByteArray(1, '\0') + stepQuality.toUtf8());
    try {
        m_entryPath = QDir(cacheFolder()).filePath(QString::fromLatin1(key.result().toHex()));
    } catch (const HelperError&) {
        // No cache folder: nothing is remembered.
    }
}

std::optional<QString> ReaderTimeLimitMemory::refusal() const
{
    QFile entry(m_entryPath);
    if (m_entryPath.isEmpty() || !entry.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(entry.read(kMaxRefusalBytes)).trimmed();
    // A blank entry counts as no refusal, and the model is read.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

void ReaderTimeLimitMemory::remember(const QString& refusal) const
{
    if (m_entryPath.isEmpty()) {
        return;
    }
    QSaveFile entry(m_entryPath);
    if (!entry.open(QIODevice::WriteOnly)) {
        return;
    }
    entry.write(refusal.toUtf8().left(kMaxRefusalBytes));
    if (!entry.commit()) {
        return;
    }
    // The oldest entries go once there are more than the bound.
    const QFileInfoList entries = QDir(QFileInfo(m_entryPath).absolutePath()).entryInfoList(QDir::Files, QDir::Time);
    // QDir::Time lists newest first, so with 1003 entries those at 1000, 1001 and 1002 are
    // removed.
    for (qsizetype i = kMaxEntries; i < entries.size(); ++i) {
        QFile::remove(entries.at(i).absoluteFilePath());
    }
}

} // namespace brimwell::helper
