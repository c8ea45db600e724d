#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace brimwell {

// The artwork that stands in for a model's picture when it has no usable
// thumbnail: a gradient in the accent of its file type, a tilted floor grid,
// a symbol and the upper-cased type. It scales with the space it is given.
class ModelPlaceholderThumbnailView : public QWidget {
    Q_OBJECT

public:
    ModelPlaceholderThumbnailView(const QString& fileType, bool isPackage, QWidget* parent = nullptr);

    void setModel(const QString& fileType, bool isPackage);

    // The artwork's parts, chosen by the upper-cased type (compared whole,
    // nothing trimmed) and the package flag.
    static QColor accentColor(const QString& fileType, bool isPackage);
    static QString symbolName(const QString& fileType, bool isPackage);
    static QString typeLabel(const QString& fileType);

    // Draws the artwork into `rect`, clipped to it. Drawings are remembered
    // by their look and size, so tiles of the same kind share one.
    static void paint(QPainter& painter, const QRectF& rect, const QString& fileType, bool isPackage);
    // The shared drawing for a size and device pixel ratio.
    static QImage image(const QSizeF& size, qreal devicePixelRatio, const QString& fileType, bool isPackage);
    // The drawing itself, without the shared copy.
    static QImage render(const QSizeF& size, qreal devicePixelRatio, const QString& fileType, bool isPackage);

    // Draws one of the artwork's symbols ("cube.transparent", "cube.fill",
    // "archivebox.fill", "printer.fill") centred in a square of side `side`.
    static void drawSymbol(QPainter& painter, const QString& symbol, const QPointF& centre, double side,
                           const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_fileType;
    bool m_isPackage = false;
};

} // namespace brimwell
