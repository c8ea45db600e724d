#include "common/ModelPlace.h"

#include <QDir>
#include <QFileInfo>

namespace brimwell {

namespace {

bool liesBelow(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    if (folder == QLatin1String("/")) {
        return path.size() > 1 && path.startsWith(QLatin1Char('/'));
    }
    return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

ModelPlace modelPlaceIn(const QString& modelPath, const QString& folder)
{
    const QString canonicalFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty() || modelPath.isEmpty()) {
        return ModelPlace::outside;
    }
    const QFileInfo model(modelPath);
    // As written, against the folder as written and as it resolves (a
    // library reached through a link is listed by either spelling).
    const QString written = QDir::cleanPath(model.absoluteFilePath());
    const bool writtenBelow = liesBelow(written, QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
        || liesBelow(written, canonicalFolder);
    const QString leads = model.canonicalFilePath();
    if (leads.isEmpty()) {
        // Nothing there: its reader says so.
        return writtenBelow ? ModelPlace::within : ModelPlace::outside;
    }
    if (liesBelow(leads, canonicalFolder)) {
        return ModelPlace::within;
    }
    return writtenBelow ? ModelPlace::leadsOut : ModelPlace::outside;
}

QString modelLeadsOutText()
{
    return QStringLiteral("This file cannot be previewed: it is a link to a file outside the folder it is listed in.");
}

} // namespace brimwell
