#pragma once

#include "HelperProcess.h"

#include <QImage>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::test {

// One Models row as the helper left it (NULL read as the empty text).
struct StoredModel {
    QString id, title, author, authorUrl, folder, fileName, relativePath, sourceUrl, summary, description, tags,
        projectType, printSettings, packageInfo, fileType, contentHash, archiveReviewStatus, storageKind,
        archiveRelativePath, archiveEntryPath, upAxis;
    qint64 fileSizeBytes = 0;
    int printedStatus = 0;
    bool isPackage = false;
    bool hasThumbnail = false;
};

// A library folder in the test's temporary home, driven through the real helper.
class TestLibrary {
public:
    TestLibrary();

    const QString& root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    // Runs "library <command> --library-root <root> <options...>".
    HelperRun run(const QString& command, const QStringList& options = {}) const;

    // Every model row, keyed by relative path.
    QMap<QString, StoredModel> models() const;
    std::optional<StoredModel> model(const QString& relativePath) const;
    StoredModel requireModel(const QString& relativePath) const;

    // Imports one or more files with no archive options; gives the answer.
    HelperRun importFiles(const QStringList& paths, const QString& destination = {}) const;

private:
    QString m_root;
};

// The picture stored for the model at `relativePath` of the library at
// `root`, as the application reads it; a null image when it has none.
QImage storedPicture(const QString& root, const QString& relativePath);

// Whether a picture shows the red (green) a material library gives its model.
bool showsMaterialRed(const QImage& picture);
bool showsMaterialGreen(const QImage& picture);

// The box around the picture's opaque pixels.
QRect drawnArea(const QImage& image);

// Every file, folder and link below `folder` (relative paths, sorted): a
// before/after picture for "nothing changed here".
QStringList treeBelow(const QString& folder);

} // namespace brimwell::test
