/*
 * Drives a library folder through the real helper program and reads back what it left, so that
 * tests can check rows, pictures and files. Commands go out through run, and models opens the
 * library's database afresh on each call, so a result shows the state at that moment and must be
 * fetched again after another command. The picture functions work on decoded images: storedPicture
 * fetches one through the application's own reader, and the pixel checks scan it.
 */
#include "LibraryTestFixture.h"

#include "platform/Sqlite.h"
#include "services/library/LocalLibraryReader.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace brimwell::test {

TestLibrary::TestLibrary()
    : m_root(testTempFolder() + QStringLiteral("/Library"))
{
    // A folder that already exists is kept with its contents; nothing is emptied here.
    QDir().mkpath(m_root);
}

HelperRun TestLibrary::run(const QString& command, const QStringList& options) const
{
    return runHelper(QStringList{QStringLiteral("library"), command, QStringLiteral("--library-root"), m_root} + options);
}

QMap<QString, StoredModel> TestLibrary::models() const
{
    QMap<QString, StoredModel> result;
    const QString databasePath = libraryDatabasePath(m_root);
    // Before a command has created the database there is nothing to open, so the library counts as
    // having no models.
    if (!QFileInfo::exists(databasePath)) {
        return result;
    }
    SqliteDatabase db = SqliteDatabase::openReadOnly(databasePath);
    // The column order is a contract with the reads below: 0 to 20 fill the texts array in its
    // order, 21 to 24 are numbers. The left join keeps models without preview settings, whose
    // upAxis then reads as empty.
    SqliteStatement statement = db.prepare(
        "SELECT m.Id, m.Title, m.Author, m.AuthorUrl, m.Folder, m.FileName, m.RelativePath, m.SourceUrl, m.Summary, "
        "m.Description, m.Tags, m.ProjectType, m.PrintSettingsJson, m.PackageInfo, m.FileType, m.ContentHash, "
        "m.ArchiveReviewStatus, m.StorageKind, m.ArchiveRelativePath, m.ArchiveEntryPath, p.UpAxis, m.FileSizeBytes, "
        "m.PrintedStatus, m.IsPackage, LENGTH(COALESCE(m.ThumbnailImageBase64, '')) > 0 FROM Models m LEFT JOIN ModelPreviewSettings p ON p.ModelId = m.Id;");
    while (statement.step()) {
        StoredModel model;
        QString* texts[] = {&model.id,          &model.title,           &model.author,      &model.authorUrl,
                            &model.folder,      &model.fileName,        &model.relativePath, &model.sourceUrl,
                            &model.summary,     &model.description,     &model.tags,        &model.projectType,
                            &model.printSettings, &model.packageInfo,   &model.fileType,    &model.contentHash,
                            &model.archiveReviewStatus, &model.storageKind, &model.archiveRelativePath,
                            &model.archiveEntryPath, &model.upAxis};
        for (int i = 0; i < 21; ++i) {
            *texts[i] = statement.columnOptionalText(i).value_or(QString());
        }
        model.fileSizeBytes = statement.columnInt64(21);
        model.printedStatus = static_cast<int>(statement.columnInt64(22));
        model.isPackage = statement.columnInt64(23) != 0;
        model.hasThumbnail = statement.columnInt64(24) != 0;
        // Should two rows share a relative path, the one read last replaces the other.
        result.insert(model.relativePath, model);
    }
    return result;
}

std::optional<StoredModel> TestLibrary::model(const QString& relativePath) const
{
    const auto all = models();
    const auto found = all.constFind(relativePath);
    if (found == all.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

StoredModel TestLibrary::requireModel(const QString& relativePath) const
{
    const auto found = model(relativePath);
    if (!found) {
        // This failure does not stop the test: the caller goes on with a default model whose id is
        // empty.
        ADD_FAILURE() << "no model row at " << relativePath.toStdString() << "; rows: "
                      << models().keys().join(QStringLiteral(", ")).toStdString();
        return {};
    }
    return *found;
}

QImage storedPicture(const QString& root, const QString& relativePath)
{
    brimwell::LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(root);
    for (const brimwell::ModelItem& model : reader.readSnapshot().models) {
        if (model.relativePath == relativePath) {
            const auto base64 = brimwell::withThumbnailRead(model).storedThumbnailImageBase64;
            // A model without a picture gives a null image and no test failure, unlike an unknown
            // path, which reports one below.
            return base64 ? QImage::fromData(QByteArray::fromBase64(base64->toLatin1()), "PNG") : QImage();
        }
    }
    ADD_FAILURE() << "no model " << relativePath.toStdString();
    return {};
}

namespace {

// Whether some drawn pixel of `picture` is strong in `channel` and weak in both others.
bool showsMaterialIn(const QImage& picture, int (*channel)(QRgb))
{
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            const int weak = (qRed(pixel) < 60) + (qGreen(pixel) < 60) + (qBlue(pixel) < 60);
            // A channel above 120 cannot be among those below 60, so two weak ones must be the
            // others: (200, 40, 30) passes for red, (200, 80, 30) has one weak channel and fails.
            if (qAlpha(pixel) > 0 && channel(pixel) > 120 && weak == 2) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool showsMaterialRed(const QImage& picture)
{
    return showsMaterialIn(picture, qRed);
}

bool showsMaterialGreen(const QImage& picture)
{
    return showsMaterialIn(picture, qGreen);
}

QRect drawnArea(const QImage& image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                // Uniting with the initial null rectangle gives the pixel itself. Pixels at (2, 3)
                // and (5, 4) give a box at (2, 3), 4 wide and 2 high; a fully transparent image
                // leaves it null.
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

HelperRun TestLibrary::importFiles(const QStringList& paths, const QString& destination) const
{
    QStringList options;
    if (!destination.isEmpty()) {
        options << QStringLiteral("--destination-folder") << destination;
    }
    for (const QString& path : paths) {
        options << QStringLiteral("--path") << path;
    }
    return run(QStringLiteral("import"), options);
}

QStringList treeBelow(const QString& folder)
{
    QStringList entries;
    // Hidden entries are included, and links are listed but not followed, so a link to a folder
    // adds one entry and none of its contents.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries.append(QDir(folder).relativeFilePath(it.next()));
    }
    // The iterator promises no order, so two listings compare equal only once sorted.
    entries.sort();
    return entries;
}

} // namespace brimwell::test
