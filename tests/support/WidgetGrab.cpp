/*
 * Renders a widget into a PNG below the build tree; a second grab under the same name replaces the
 * first.
 */
#include "support/WidgetGrab.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace brimwell::test {

QString grabWidgetToPng(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(BRIMWELL_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path, "PNG");
    return path;
}

} // namespace brimwell::test
