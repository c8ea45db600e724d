/*
 * Builds a library database filled with made-up models, for timing code that reads one. The schema
 * is read from a file named at build time and run on a fresh database, then all rows go in through
 * four prepared statements inside one transaction. Text, ids, sizes and choices come from a single
 * seeded generator, so the order of the draws is part of the result: adding or removing one
 * changes what follows it. Which models get images, slicer results, preview settings or archive
 * fields depends on the model's index instead, which keeps those shares exact.
 */
#include "LibraryDatabaseGenerator.h"

#include "platform/Sqlite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>

#include <stdexcept>

namespace brimwell::bench {

namespace {

const QStringList words{"articulated", "dragon", "gear", "bracket", "mount", "planter", "lamp", "hinge", "case", "stand",
                        "knight", "castle", "tile", "clip", "holder", "vase", "rocket", "turtle", "box", "organizer",
                        "spool", "fan", "duct", "cable", "phone", "desk", "shelf", "wall", "miniature", "terrain"};
const QStringList authors{"Mara Quill", "Tobias Fenn", "Ines Morrow", "Kai Ostrand", "Lena Brook", "Otto Vale"};
const QStringList hosts{"www.printables.example", "www.thingiverse.example", "makerworld.example", "cults.example"};
const QStringList tagWords{"pla", "petg", "miniature", "functional", "toy", "decor", "tool", "print-in-place", "no-supports", "resin"};
const QStringList fileTypes{"stl", "3mf", "obj", "step", "gcode"};
const QStringList projectTypes{"FDM", "Resin", "CNC", ""};

// The list must not be empty, as the index is drawn from 0 to size - 1.
QString pick(QRandomGenerator& random, const QStringList& list)
{
    return list.at(static_cast<qsizetype>(random.bounded(static_cast<quint32>(list.size()))));
}

QString phrase(QRandomGenerator& random, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        parts << pick(random, words);
    }
    return parts.join(' ');
}

// Base64 text of `bytes` random bytes (6 KiB of text for 4,608 bytes).
QString base64Payload(QRandomGenerator& random, int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // Whole 32-bit words are filled, so `bytes` must be a multiple of 4; otherwise the last one to
    // three bytes would stay uninitialised and differ between runs. The 4,608 used here make 1,152
    // words.
    random.fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64());
}

// Square thumbnails of a lit shape on a plain ground, each in its own hue, as
// base64 JPEG text of a few kilobytes.
QStringList thumbnailPictures(int count)
{
    QStringList pictures;
    for (int i = 0; i < count; ++i) {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(QColor(238, 240, 243));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QRadialGradient light(QPointF(100, 90), 150);
        // The hues divide the circle by `count`: with 48 pictures, picture 1 gets hue 7 and
        // picture 47 gets 352, below the limit of 360.
        light.setColorAt(0, QColor::fromHsv(i * 360 / count, 90, 250));
        light.setColorAt(1, QColor::fromHsv(i * 360 / count, 200, 120));
        painter.setBrush(light);
        painter.setPen(Qt::NoPen);
        if (i % 2 == 0) {
            // The small shifts by i % 5 here and i % 7 below vary the shape as well as the colour.
            painter.drawEllipse(QRectF(48, 40 + i % 5, 160, 170));
        } else {
            painter.drawRoundedRect(QRectF(56 + i % 7, 36, 144, 184), 18, 18);
        }
        // Painting has to be finished before the image is encoded.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        pictures << QString::fromLatin1(bytes.toBase64());
    }
    return pictures;
}

QString hex(QRandomGenerator& random, int digits)
{
    QString text;
    while (text.size() < digits) {
        // Padding keeps leading zeros, so each draw yields exactly eight digits: 32 digits take
        // four draws and 64 take eight, whatever the values.
        text += QString::number(random.generate(), 16).rightJustified(8, '0');
    }
    return text.left(digits);
}

} // namespace

// Replaces whatever is at `path`. For one seed and thumbnail kind, a smaller `modelCount` gives
// the first rows of a larger library. Switching the thumbnail kind changes other columns too,
// because drawn pictures use none of the random numbers that the payloads take.
void generateLibraryDatabase(const QString& path, int modelCount, quint32 seed, bool pictureThumbnails)
{
    const QStringList pictures = pictureThumbnails ? thumbnailPictures(48) : QStringList();
    // Opened before the old database is removed, so an unreadable schema throws and leaves that
    // database in place.
    QFile schema(QStringLiteral(BRIMWELL_LIBRARY_SCHEMA));
    if (!schema.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " BRIMWELL_LIBRARY_SCHEMA);
    }
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto db = SqliteDatabase::openReadWrite(path, true);
    db.exec(schema.readAll().toStdString());
    // Spares the waits for the disk; a crash may ruin the file, but it can be generated again.
    // SQLite refuses to change this setting inside a transaction, so it has to come before the one
    // below.
    db.exec("PRAGMA synchronous = OFF;");

    QRandomGenerator random(seed);
    QStringList folders;
    // Each of the 40 top folders brings three middle ones with one subfolder each, 280 entries in
    // all. The number keeps top folders distinct, while a middle folder can repeat within its top
    // folder and is then picked more often.
    for (int i = 0; i < 40; ++i) {
        const QString top = pick(random, words) + QString::number(i);
        folders << top;
        for (int j = 0; j < 3; ++j) {
            const QString middle = top + '/' + pick(random, words);
            folders << middle << middle + '/' + pick(random, words);
        }
    }

    // One transaction for all rows avoids a commit per insert.
    SqliteTransaction transaction(db);
    // The 26 columns take 25 parameters because ?19 fills both IndexedUtc and ModifiedUtc. From
    // ContentHash on, a parameter's number is one less than its column's position.
    auto model = db.prepare("INSERT INTO Models (Id, Title, Author, AuthorUrl, Folder, FileName, RelativePath, SourceUrl,"
                            " ThumbnailImageBase64, Summary, Description, Tags, ProjectType, PrintSettingsJson, PackageInfo,"
                            " FileType, FileSizeBytes, PrintedStatus, IndexedUtc, ModifiedUtc, ContentHash, IsPackage,"
                            " ArchiveReviewStatus, StorageKind, ArchiveRelativePath, ArchiveEntryPath)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?19, ?20,"
                            " ?21, ?22, ?23, ?24, ?25);");
    auto image = db.prepare("INSERT INTO ModelImages (Id, ModelId, ImageBase64, Caption, SortOrder) VALUES (?1, ?2, ?3, ?4, ?5);");
    auto slicer = db.prepare("INSERT INTO SlicerResults (ModelId, SlicerName, EstimatedPrintTimeSeconds, FilamentUsedMm,"
                             " FilamentUsedGrams, LayerCount, MaxZHeightMm, CapturedUtc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
    auto preview = db.prepare("INSERT INTO ModelPreviewSettings (ModelId, UpAxis) VALUES (?1, ?2);");

    for (int i = 0; i < modelCount; ++i) {
        const QString id = hex(random, 32);
        // Two to four words followed by the index, which makes every title, and so every file
        // name, unique.
        const QString title = phrase(random, 2 + int(random.bounded(3))) + ' ' + QString::number(i);
        // About one model in twenty lies in the library root, with an empty folder.
        const QString folder = random.bounded(20) == 0 ? QString() : pick(random, folders);
        const QString type = pick(random, fileTypes);
        const QString fileName = title + '.' + type;
        const QString author = pick(random, authors);
        const QString host = pick(random, hosts);
        QStringList tags;
        // The count, 0 to 4, is drawn once in the initialiser; in the condition it would be drawn
        // again on each pass. A tag can occur twice on one model.
        for (int t = 0, n = int(random.bounded(5)); t < n; ++t) {
            tags << pick(random, tagWords);
        }
        const QString summary = "A " + phrase(random, 20) + '.';
        const QString description = "<p>" + phrase(random, 30) + "</p><ul><li>" + phrase(random, 8) + "</li><li>" + phrase(random, 8)
            + "</li></ul><p>Printed with &amp; without supports&nbsp;at 0.2 mm.</p>";
        // Spreads the index times over about 347 days.
        const QDateTime indexed = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(random.bounded(30000000)));

        // SQLite rejects new bindings on a statement that has run until it is reset. A reset keeps
        // the old values, so every parameter is bound again for each row, the empty ones too.
        model.reset();
        // The calls in the chain run in order, and so do their draws. Without pictures, every
        // third model gets a payload of 6,144 characters and the others no thumbnail; with them,
        // the 48 pictures repeat in turn. Every 50th model is a package and every 40th an archive
        // entry, so model 200 is both. The source link joins 100000 + i and the title's first two
        // words: "dragon gear 7" gives "100007-dragon-gear".
        model.bind(1, id)
            .bind(2, title)
            .bind(3, author)
            .bind(4, "https://" + host + "/@" + author.section(' ', 0, 0).toLower())
            .bind(5, folder)
            .bind(6, fileName)
            .bind(7, folder.isEmpty() ? fileName : folder + '/' + fileName)
            .bind(8, "https://" + host + "/model/" + QString::number(100000 + i) + '-' + title.section(' ', 0, 1).replace(' ', '-'))
            .bind(9, pictureThumbnails ? std::optional<QString>(pictures.at(i % pictures.size()))
                     : i % 3 == 0   ? std::optional<QString>(base64Payload(random, 4608))
                                    : std::nullopt)
            .bind(10, summary)
            .bind(11, description)
            .bind(12, tags.join(", "))
            .bind(13, pick(random, projectTypes))
            .bind(14, QStringLiteral("{\"layerHeight\":0.2,\"infill\":15,\"supports\":false}"))
            .bind(15, i % 50 == 0 ? std::optional<QString>("3 parts, assembly guide") : std::nullopt)
            .bind(16, type)
            .bind(17, qint64(random.bounded(50'000'000)))
            .bind(18, qint64(random.bounded(3)))
            .bind(19, indexed.toString(Qt::ISODate))
            .bind(20, hex(random, 64))
            .bind(21, i % 50 == 0 ? 1 : 0)
            .bind(22, i % 40 == 0 ? std::optional<QString>("NeedsReview") : std::nullopt)
            .bind(23, i % 40 == 0 ? std::optional<QString>("ArchiveEntry") : std::nullopt)
            .bind(24, i % 40 == 0 ? std::optional<QString>(folder + "/kit.zip") : std::nullopt)
            .bind(25, i % 40 == 0 ? std::optional<QString>("parts/" + fileName) : std::nullopt)
            .run();

        // Models 1, 11, 21 and so on get two extra images, so 100,000 models bring 20,000 rows.
        // These are random bytes even when the thumbnails are real pictures, so they do not decode
        // as images.
        if (i % 10 == 1) {
            for (int g = 0; g < 2; ++g) {
                image.reset();
                image.bind(1, id + ":extra:" + QString::number(g))
                    .bind(2, id)
                    .bind(3, base64Payload(random, 4608))
                    .bindNull(4)
                    .bind(5, g)
                    .run();
            }
        }
        // Every seventh model gets two results, captured one and two days after indexing, so the
        // second is the newer. Dividing by 10.0 gives the measures one decimal.
        if (i % 7 == 0) {
            for (int s = 0; s < 2; ++s) {
                slicer.reset();
                slicer.bind(1, id)
                    .bind(2, QStringLiteral("PrusaSlicer"))
                    .bind(3, qint64(random.bounded(90000)))
                    .bind(4, double(random.bounded(100000)) / 10.0)
                    .bind(5, double(random.bounded(5000)) / 10.0)
                    .bind(6, qint64(random.bounded(2000)))
                    .bind(7, double(random.bounded(3000)) / 10.0)
                    .bind(8, indexed.addDays(s + 1).toString(Qt::ISODate))
                    .run();
            }
        }
        // One model in five has a row: models 0, 10, 20 get Y and 5, 15, 25 get Z. The rest have
        // none.
        if (i % 5 == 0) {
            preview.reset();
            preview.bind(1, id).bind(2, i % 10 == 0 ? QStringLiteral("Y") : QStringLiteral("Z")).run();
        }
    }
    transaction.commit();
}

} // namespace brimwell::bench
