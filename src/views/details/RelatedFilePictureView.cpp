/*
 * Shows one image file scaled into a box of fixed height, or a symbol while no image is held.
 * setPicturePath drops the old picture at once, has the file read and decoded by a detached task
 * and takes the result in a continuation bound to this widget. A counter raised by each call ties
 * a result to its call, so a slow older file can't replace a newer one.
 */
#include "views/details/RelatedFilePictureView.h"

#include "platform/DetachedTask.h"
#include "services/library/ThumbnailImageCache.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"

#include <QFile>
#include <QPainter>
#include <QPointer>

namespace brimwell {

namespace {

constexpr double pictureInset = 8;
constexpr int symbolSize = 44;
// Pictures larger than the box gain nothing; this leaves room for high-density screens.
constexpr double decodedPixelLimit = 1024;
// A related file is read whole; larger files are not shown as pictures.
constexpr qint64 largestPictureFile = 64LL * 1024 * 1024;

QImage readPicture(const QString& path)
{
    QFile file(path);
    // The size is checked before readAll, so an oversized file is not loaded into memory; exactly
    // 64 MiB still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestPictureFile) {
        return {};
    }
    return decodeThumbnailImage(file.readAll(), decodedPixelLimit).value_or(QImage());
}

} // namespace

RelatedFilePictureView::RelatedFilePictureView(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(boxHeight);
}

void RelatedFilePictureView::setPlaceholderSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void RelatedFilePictureView::setPicturePath(const QString& path)
{
    const quint64 generation = ++m_generation;
    m_path = path;
    m_picture = QImage();
    update();
    if (path.isEmpty()) {
        // Emitted before this call returns, unlike for a file. The raised generation also discards
        // a load still running.
        Q_EMIT pictureLoaded();
        return;
    }
    QPointer<RelatedFilePictureView> self(this);
    runDetached(TaskPriority::userInitiated, [path] { return readPicture(path); })
        .then(this, [self, generation](const QImage& picture) {
            // A superseded load ends without a signal; the newer call emits its own.
            if (!self || self->m_generation != generation) {
                return;
            }
            self->m_picture = picture;
            self->update();
            Q_EMIT self->pictureLoaded();
        });
}

void RelatedFilePictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    painter.fillRect(box, QColor(0, 0, 0, 46));
    if (!m_picture.isNull()) {
        const QRectF inner = box.adjusted(pictureInset, pictureInset, -pictureInset, -pictureInset);
        // Small pictures are enlarged too: a box of 280 by 270 leaves 264 by 254 inside, so a 100
        // by 50 picture is drawn 264 by 132.
        QSizeF size = QSizeF(m_picture.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center().x() - size.width() / 2, inner.center().y() - size.height() / 2, size.width(),
                            size.height());
        painter.drawImage(target, m_picture);
        return;
    }
    const QRect symbolRect(qRound(box.center().x() - symbolSize / 2.0), qRound(box.center().y() - symbolSize / 2.0),
                           symbolSize, symbolSize);
    painter.drawPixmap(symbolRect, systemSymbolPixmap(m_symbol, symbolSize, Palette::secondaryText(), devicePixelRatioF()));
}

} // namespace brimwell
