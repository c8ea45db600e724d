#include "preview/QuickPreviewContent.h"

#include "common/mesh/StlReader.h"
#include "preview/ContainedPictureReader.h"
#include "preview/MeshPreviewTheme.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <utility>

namespace brimwell {

namespace {

constexpr qint64 textPreviewBytes = 1 << 20;

constexpr qint64 textSniffBytes = 8192;

// How many bytes at the end of `bytes` begin a UTF-8 character that goes on
// past them: a lead byte and fewer continuation bytes than it announces.
// Zero when the last character is whole, or when the end is no beginning of
// any character (that is for the decoder to refuse).
qsizetype utf8CutAtEnd(QByteArrayView bytes)
{
    const auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    qsizetype start = bytes.size();
    while (start > 0 && bytes.size() - start < 3 && continuation(static_cast<unsigned char>(bytes[start - 1]))) {
        --start;
    }
    if (start == 0) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    qsizetype length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    const qsizetype present = bytes.size() - (start - 1);
    return present < length ? present : 0;
}

// Plain UTF-8 without NUL bytes in the file's first bytes. Only the one
// character that the read itself cut off at their end may be incomplete; any
// other invalid byte, there or before, makes the file binary.
bool looksLikeText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(textSniffBytes);
    if (head.contains('\0')) {
        return false;
    }
    const qsizetype cut = utf8CutAtEnd(head);
    if (cut > 0 && file.atEnd()) {
        return false; // the file itself stops inside a character
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder reads the bytes only when its result is taken as a string.
    const QString decoded = decoder.decode(QByteArrayView(head).chopped(cut));
    return !decoder.hasError();
}

QString dateText(const QDateTime& time)
{
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::LongFormat) : QStringLiteral("-");
}

} // namespace

QuickPreviewKind quickPreviewKind(const QString& path, QImage* picture, QSize room, const CancellationToken& unwanted)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        return QuickPreviewKind::facts;
    }
    if (info.suffix().compare(QLatin1String("stl"), Qt::CaseInsensitive) == 0) {
        return QuickPreviewKind::model;
    }
    QImage decoded = readPictureInChildProcess(path, room, unwanted);
    if (!decoded.isNull()) {
        if (picture) {
            *picture = std::move(decoded);
        }
        return QuickPreviewKind::image;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.inherits(QStringLiteral("text/plain")) || (info.size() > 0 && looksLikeText(path))) {
        return QuickPreviewKind::text;
    }
    return QuickPreviewKind::facts;
}

QStringList quickLookFacts(const QString& path)
{
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    return {
        QStringLiteral("Name: ") + info.fileName(),
        QStringLiteral("Kind: ") + (info.isDir() ? QStringLiteral("Folder") : type.comment()),
        QStringLiteral("Size: ") + (info.exists() ? QLocale().formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat) : QStringLiteral("-")),
        QStringLiteral("Created: ") + dateText(info.birthTime()),
        QStringLiteral("Modified: ") + dateText(info.lastModified()),
    };
}

QuickPreviewContent readQuickPreviewContent(const QString& path, QSize room, const CancellationToken& unwanted)
{
    QuickPreviewContent content;
    if (unwanted.isCancelled()) {
        return content;
    }
    QImage picture;
    content.kind = quickPreviewKind(path, &picture, room, unwanted);
    if (unwanted.isCancelled()) {
        content.kind = QuickPreviewKind::facts;
        return content;
    }
    switch (content.kind) {
    case QuickPreviewKind::model:
        try {
            TriangleMesh mesh = readSTLFile(path);
            convertToSceneAxes(mesh);
            content.bounds = MeshBounds(mesh.positions);
            const MeshPreviewTheme theme(QString(), QString(), false);
            content.scene = makePreviewScene(std::move(mesh), content.bounds, theme);
        } catch (const std::exception& error) {
            // What cannot be drawn is described, with the reader's reason.
            content.kind = QuickPreviewKind::facts;
            content.modelProblem = QString::fromUtf8(error.what());
        }
        break;
    case QuickPreviewKind::image:
        content.picture = std::move(picture);
        break;
    case QuickPreviewKind::text: {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            content.text = QString::fromUtf8(file.read(textPreviewBytes));
        } else {
            content.kind = QuickPreviewKind::facts;
        }
        break;
    }
    case QuickPreviewKind::facts:
        break;
    }
    return content;
}

} // namespace brimwell
