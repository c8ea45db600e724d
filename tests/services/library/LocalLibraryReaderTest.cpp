/*
 * Runs the library reader against real SQLite files in temporary folders and compares the models,
 * folders and gallery images it returns. A test fills a database, loads a snapshot and checks it;
 * the later steps follow the fact that a stored thumbnail is left in the database and fetched by a
 * separate call, which opens the file again. Damaged, old and absent databases are covered too,
 * and the last tests read in WAL mode and beside a thread that keeps committing. The fixture has
 * to stay alive as long as thumbnails are still to be read from its file.
 */
#include "support/LibraryFixture.h"

#include "platform/Sqlite.h"
#include "services/library/LocalLibraryReader.h"
#include "support/TestEnvironment.h"
#include "support/TaskWait.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace brimwell;
using brimwell::test::LibraryFixture;
using brimwell::test::sqlText;

namespace {

// Builds a reader for an ordinary library: no separate index file, no id prefix and no folder
// prefix. The watched-folder test passes all three.
LocalLibraryReader readerFor(const LibraryFixture& library)
{
    return LocalLibraryReader{QUrl::fromLocalFile(library.root()), std::nullopt, QString(), std::nullopt};
}

// The result refers into the snapshot, so the snapshot must be a named object that outlives it; a
// temporary would leave the reference dangling.
const ModelItem& modelWithId(const LibrarySnapshot& snapshot, const QString& id)
{
    for (const ModelItem& model : snapshot.models) {
        if (model.id == id) {
            return model;
        }
    }
    // A missing id ends the test through this exception, which GoogleTest reports as a failure, so
    // callers need no null check.
    throw std::runtime_error("no model " + id.toStdString());
}

QStringList folderIds(const QList<LibraryFolder>& folders)
{
    QStringList ids;
    for (const LibraryFolder& folder : folders) {
        ids << folder.id;
    }
    return ids;
}

} // namespace

TEST(LocalLibraryReader, MapsEveryColumnOfAModelRow)
{
    LibraryFixture library;
    // Column values are raw SQL expressions: text carries its own single quotes, while NULL and
    // numbers stand bare. Several are padded, blank or written with backslashes, so that the
    // mapping rules show in the results.
    library.addModel("m1", {
                               {"Title", "'Gear Box'"},
                               {"Author", "NULL"},
                               {"AuthorUrl", "'  https://example.org/maker  '"},
                               {"Folder", "'Parts\\Gears'"},
                               {"FileName", "'gear box.stl'"},
                               {"RelativePath", "'Parts\\Gears\\gear box.stl'"},
                               {"SourceUrl", "'https://WWW.Example.com/model/1'"},
                               {"ThumbnailImageBase64", "'  aGVsbG8=\n'"},
                               {"Summary", "'  A gear.  '"},
                               {"Description", "'<p>Strong&nbsp;and   <b>quiet</b> &amp; small</p>'"},
                               {"Tags", "' gears, , pla ,,'"},
                               {"ProjectType", "'resin'"},
                               {"PrintSettingsJson", "'{\"layer\":0.2}'"},
                               {"PackageInfo", "'  '"},
                               {"FileType", "'stl'"},
                               {"FileSizeBytes", "1500000"},
                               {"PrintedStatus", "2"},
                               {"IndexedUtc", "'2026-03-01T09:15:42.317Z'"},
                               {"ContentHash", "'abc123'"},
                               {"IsPackage", "1"},
                               {"ArchiveReviewStatus", "NULL"},
                               {"StorageKind", "'ArchiveEntry'"},
                               {"ArchiveRelativePath", "'kits/gears.zip'"},
                               {"ArchiveEntryPath", "NULL"},
                           });
    library.exec("INSERT INTO ModelPreviewSettings (ModelId, UpAxis) VALUES ('m1', ' y-up ');");

    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    ASSERT_EQ(snapshot.models.size(), 1);
    const ModelItem& m = snapshot.models.first();
    EXPECT_EQ(m.id, "m1");
    EXPECT_EQ(m.title, "Gear Box");
    // A NULL author becomes the placeholder text; the next test expects the same for an author
    // made of spaces.
    EXPECT_EQ(m.author, "Unknown author");
    EXPECT_EQ(m.authorUrl, "https://example.org/maker");
    EXPECT_EQ(m.folder, "Parts/Gears");
    EXPECT_EQ(m.fileName, "gear box.stl");
    EXPECT_EQ(m.relativePath, "Parts/Gears/gear box.stl");
    // The file address is built from the root and the relative path after its backslashes have
    // become slashes.
    EXPECT_EQ(m.fileURL, QUrl::fromLocalFile(library.root() + "/Parts/Gears/gear box.stl"));
    EXPECT_EQ(m.source, "Example.com");
    EXPECT_EQ(m.sourceUrl, "https://WWW.Example.com/model/1");
    EXPECT_EQ(m.fileType, "STL");
    EXPECT_EQ(m.fileSizeBytes, 1500000);
    EXPECT_EQ(m.fileSize, "1.5 MB");
    // The stored thumbnail stays in the database until it is read.
    EXPECT_FALSE(m.thumbnailImageBase64.has_value());
    EXPECT_FALSE(m.storedThumbnailImageBase64.has_value());
    ASSERT_TRUE(m.unreadThumbnail.has_value());
    // The size is counted after trimming: "aGVsbG8=" has 8 characters, although the column holds
    // two spaces before it and a line feed after it.
    EXPECT_EQ(m.unreadThumbnail->byteCount, 8);
    // The read returns a filled copy and leaves m as it was. In the copy both base64 fields are
    // set and the unread marker is gone.
    const ModelItem read = withThumbnailRead(m);
    EXPECT_EQ(read.thumbnailImageBase64, QString("aGVsbG8="));
    EXPECT_EQ(read.storedThumbnailImageBase64, QString("aGVsbG8="));
    EXPECT_FALSE(read.unreadThumbnail.has_value());
    EXPECT_TRUE(m.extraImages.isEmpty());
    EXPECT_EQ(m.summary, "A gear.");
    EXPECT_EQ(m.richDescription, "<p>Strong&nbsp;and   <b>quiet</b> &amp; small</p>");
    // Tags and the no-break space turn into spaces and runs of spaces shrink to one, while
    // richDescription above keeps the markup as stored.
    EXPECT_EQ(m.description, "Strong and quiet & small");
    EXPECT_EQ(m.tags, (QStringList{"gears", "pla"}));
    EXPECT_EQ(m.projectType, "Resin");
    EXPECT_EQ(m.printSettings, "{\"layer\":0.2}");
    EXPECT_EQ(m.packageInfo, "");
    EXPECT_TRUE(m.isPackage);
    // The milliseconds of the stored time survive: .317 becomes the fourth argument of QTime, and
    // the Z makes it UTC.
    EXPECT_EQ(m.indexedAt, QDateTime(QDate(2026, 3, 1), QTime(9, 15, 42, 317), Qt::UTC));
    EXPECT_EQ(m.contentHash, QString("abc123"));
    EXPECT_EQ(m.archiveReviewStatus, "None");
    EXPECT_EQ(m.storageKind, "ArchiveEntry");
    EXPECT_EQ(m.archiveRelativePath, "kits/gears.zip");
    EXPECT_EQ(m.archiveEntryPath, "");
    EXPECT_EQ(m.previewUpAxis, "Y");
    EXPECT_EQ(m.printedStatus, ModelItem::PrintedStatus::printed);
    EXPECT_FALSE(m.slicerResult.has_value());
}

TEST(LocalLibraryReader, FallsBackToDocumentedDefaultsForOddValues)
{
    LibraryFixture library;
    library.addModel("blank", {{"Author", "'   '"},
                               {"Description", "'  \n '"},
                               {"Tags", "' , ,, '"},
                               {"SourceUrl", "'not a url at all'"},
                               {"PrintedStatus", "5"},
                               {"IndexedUtc", "'yesterday'"},
                               {"ContentHash", "''"},
                               {"IsPackage", "4294967296"}});
    library.addModel("nosource", {{"SourceUrl", "NULL"}, {"PrintedStatus", "-1"}, {"IndexedUtc", "'2026-03-01T09:15:42Z'"}});
    // This is a well-formed URL with a scheme but no host, so it has to end up as "Local" just
    // like text that is no URL.
    library.addModel("hostless", {{"SourceUrl", "'mailto:someone@example.org'"}, {"PrintedStatus", "1"}});

    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    const ModelItem& blank = modelWithId(snapshot, "blank");
    EXPECT_EQ(blank.author, "Unknown author");
    EXPECT_EQ(blank.description, "");
    EXPECT_EQ(blank.richDescription, "");
    EXPECT_TRUE(blank.tags.isEmpty());
    EXPECT_EQ(blank.source, "Local");
    // Out-of-range numbers, 5 here and -1 below, fall back to unknown; the row is still loaded.
    EXPECT_EQ(blank.printedStatus, ModelItem::PrintedStatus::unknown);
    // A time that can't be parsed gives the fixed distant past instead of an empty or invalid
    // date, so the model still has a value to sort by.
    EXPECT_EQ(blank.indexedAt, ModelItem::distantPast());
    EXPECT_FALSE(blank.contentHash.has_value());
    // 4294967296 is 2 to the power 32, so its low 32 bits are all zero and the flag reads as 0,
    // although the stored number is not zero.
    EXPECT_FALSE(blank.isPackage) << "the flag is a 32-bit integer in the stored format";
    EXPECT_EQ(blank.previewUpAxis, "") << "no stored preview setting";

    const ModelItem& none = modelWithId(snapshot, "nosource");
    EXPECT_EQ(none.source, "Local");
    EXPECT_EQ(none.sourceUrl, "");
    EXPECT_EQ(none.printedStatus, ModelItem::PrintedStatus::unknown);
    // A time without a fraction of a second is accepted as well as one with milliseconds.
    EXPECT_EQ(none.indexedAt, QDateTime(QDate(2026, 3, 1), QTime(9, 15, 42), Qt::UTC));
    EXPECT_EQ(modelWithId(snapshot, "hostless").source, "Local");
    EXPECT_EQ(modelWithId(snapshot, "hostless").printedStatus, ModelItem::PrintedStatus::toPrint);
}

TEST(LocalLibraryReader, OrdersModelsByTitleIgnoringCase)
{
    LibraryFixture library;
    // A byte-wise sort would put the lower-case "beta" after "Gamma", and insertion order would
    // put it first; only a sort that ignores case gives the expected list.
    library.addModel("1", {{"Title", "'beta'"}});
    library.addModel("2", {{"Title", "'Alpha'"}});
    library.addModel("3", {{"Title", "'Gamma'"}});
    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    QStringList titles;
    for (const ModelItem& model : snapshot.models) {
        titles << model.title;
    }
    EXPECT_EQ(titles, (QStringList{"Alpha", "beta", "Gamma"}));
}

TEST(LocalLibraryReader, TakesTheThumbnailFromTheFirstGalleryImageWhenNoneIsStored)
{
    LibraryFixture library;
    library.addModel("gallery", {{"ThumbnailImageBase64", "''"}});
    // Both images have sort order 0, so the id decides, and "Gallery:A" comes before "gallery:b"
    // although it was added second.
    library.addImage("gallery:b", "gallery", " second ", 0);
    library.addImage("Gallery:A", "gallery", " first \n", 0);
    library.addImage("gallery:late", "gallery", "late", 7);
    library.addModel("stored", {{"ThumbnailImageBase64", "'own'"}});
    library.addImage("stored:0", "stored", "gallery", 0);
    library.addModel("emptyfirst");
    library.addImage("emptyfirst:0", "emptyfirst", "", 0);
    library.addImage("emptyfirst:1", "emptyfirst", "shown?", 1);
    // The model is "Case" but the image belongs to "case". Ids are compared ignoring case when
    // images are sorted, not when an image is matched to its model.
    library.addModel("Case");
    library.addImage("case:0", "case", "other model by case", 0);

    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    const ModelItem& gallery = modelWithId(snapshot, "gallery");
    EXPECT_EQ(gallery.thumbnailImageBase64, QString("first")) << "sort order, then id ignoring case; trimmed";
    // An image borrowed from the gallery fills only the shown thumbnail; the stored field stays
    // empty, so the two origins can be told apart.
    EXPECT_FALSE(gallery.storedThumbnailImageBase64.has_value());
    EXPECT_FALSE(modelWithId(snapshot, "stored").thumbnailImageBase64.has_value()) << "not the gallery's image";
    EXPECT_EQ(withThumbnailRead(modelWithId(snapshot, "stored")).thumbnailImageBase64, QString("own"));
    EXPECT_FALSE(modelWithId(snapshot, "emptyfirst").thumbnailImageBase64.has_value())
        << "only the first image is looked at; an empty one gives no thumbnail";
    EXPECT_FALSE(modelWithId(snapshot, "Case").thumbnailImageBase64.has_value()) << "model ids join case-sensitively";
}

TEST(LocalLibraryReader, KeepsTheLatestSlicerResultOfEachModel)
{
    LibraryFixture library;
    library.addModel("m");
    // Of the two rows for "m" the one captured in February wins. Its blank slicer name is replaced
    // by "Slicer", and the grams it lacks stay empty instead of being filled from another row.
    library.exec("INSERT INTO SlicerResults (ModelId, SlicerName, EstimatedPrintTimeSeconds, FilamentUsedMm, CapturedUtc)"
                 " VALUES ('m', 'Old', 10, 1.5, '2026-01-01T10:00:00Z'),"
                 "        ('m', '  ', 3600, 2500.25, '2026-02-01T10:00:00Z');");
    library.exec("INSERT INTO SlicerResults (ModelId, SlicerName, FilamentUsedGrams, FilamentVolumeCm3, FilamentCost,"
                 " FilamentChangeCount, FilamentCount, LayerCount, MaxZHeightMm, CapturedUtc)"
                 " VALUES ('other', 'Cura', 12.5, 9.25, 0.75, 2, 3, 120, 24.5, 'not a date');");
    library.addModel("other");

    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    const auto latest = modelWithId(snapshot, "m").slicerResult;
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->slicerName, "Slicer");
    EXPECT_EQ(latest->estimatedPrintTimeSeconds, 3600);
    EXPECT_EQ(latest->filamentUsedMm, 2500.25);
    EXPECT_FALSE(latest->filamentUsedGrams.has_value());
    EXPECT_EQ(latest->capturedAt, QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC));

    const auto other = modelWithId(snapshot, "other").slicerResult;
    ASSERT_TRUE(other.has_value());
    // The first two empty values are print time and length, which the row does not set. The last
    // is the capture time: unlike a model's indexed time, an unreadable one stays empty and has no
    // distant-past fallback.
    EXPECT_EQ(*other, (SlicerResultItem{"Cura", std::nullopt, std::nullopt, 12.5, 9.25, 0.75, 2, 3, 120, 24.5, std::nullopt}));
}

TEST(LocalLibraryReader, ReadsDatabasesWithoutTheOptionalColumnsAndTables)
{
    LibraryFixture library;
    // The columns hold values other than the defaults before they are dropped, so the defaults
    // expected below can only come from the columns being absent.
    library.addModel("m", {{"ProjectType", "'FDM'"}, {"ArchiveReviewStatus", "'Pending'"}, {"StorageKind", "'Archive'"}});
    library.addImage("m:0", "m", "img", 0);
    // A database from before those columns has no index on them either.
    library.exec("DROP INDEX IF EXISTS ModelsArchiveRelativePath;");
    // SQLite refuses to drop a column that an index still uses, which is why the index has to go
    // before this loop.
    for (const char* column : {"ProjectType", "ArchiveReviewStatus", "StorageKind", "ArchiveRelativePath", "ArchiveEntryPath"}) {
        library.exec(QString("ALTER TABLE Models DROP COLUMN %1;").arg(column));
    }
    library.exec("DROP TABLE ModelImages; DROP TABLE SlicerResults; DROP TABLE ModelPreviewSettings;");

    const LocalLibraryReader reader = readerFor(library);
    const LibrarySnapshot snapshot = reader.readSnapshot();
    ASSERT_EQ(snapshot.models.size(), 1);
    const ModelItem& m = snapshot.models.first();
    EXPECT_EQ(m.projectType, "");
    EXPECT_EQ(m.archiveReviewStatus, "None");
    EXPECT_EQ(m.storageKind, "File");
    EXPECT_EQ(m.archiveRelativePath, "");
    EXPECT_EQ(m.archiveEntryPath, "");
    // The model had a gallery image, but its table is gone, so there is nothing to stand in for a
    // thumbnail and the load still succeeds.
    EXPECT_FALSE(m.thumbnailImageBase64.has_value());
    EXPECT_FALSE(m.slicerResult.has_value());
    EXPECT_EQ(m.previewUpAxis, "");
    // A missing image table reads as an empty gallery, not as an error.
    EXPECT_TRUE(reader.readImages("m").isEmpty());
}

TEST(LocalLibraryReader, FailsWithTheDatabaseMessageWhenRequiredPartsAreMissing)
{
    struct Case {
        const char* name;
        const char* damage;
    };
    const Case cases[] = {
        {"missing Models table", "DROP TABLE Models;"},
        {"missing required column", "ALTER TABLE Models DROP COLUMN Tags;"},
    };
    // Each case gets a fixture of its own, since the damage is permanent and would otherwise carry
    // over to the next case.
    for (const Case& c : cases) {
        LibraryFixture library;
        library.addModel("m");
        library.exec(c.damage);
        try {
            readerFor(library).readSnapshot();
            // Reached only if the load returned normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const LocalLibraryReaderError& error) {
            EXPECT_EQ(error.kind(), LocalLibraryReaderError::Kind::queryFailed) << c.name;
            EXPECT_TRUE(error.description().startsWith("Could not read Brimwell database: ")) << c.name;
            EXPECT_FALSE(error.message().isEmpty()) << c.name;
        }
    }
}

TEST(LocalLibraryReader, ReportsAFileThatIsNotADatabaseAsAReadFailure)
{
    LibraryFixture library;
    // The file must not be empty: SQLite takes a zero-length file for a new, empty database, and
    // the failure would then be a missing table instead of this message.
    test::writeFile(library.databasePath(), QByteArray(4096, 'x'));
    try {
        readerFor(library).readSnapshot();
        ADD_FAILURE() << "no error";
    } catch (const LocalLibraryReaderError& error) {
        EXPECT_EQ(error.description(), "Could not read Brimwell database: file is not a database");
    }
}

TEST(LocalLibraryReader, GivesAnEmptyLibraryWithDiskFoldersWhenThereIsNoDatabase)
{
    // No database is created here, only folders. The characters ?, # and % have a meaning in URIs,
    // so the path also checks that the root is not cut short or decoded.
    const QString root = test::testTempFolder() + "/Fresh ?#% Library";
    QDir().mkpath(root + "/Prints/Boats");
    const LocalLibraryReader reader{QUrl::fromLocalFile(root), std::nullopt, QString(), std::nullopt};
    const LibrarySnapshot snapshot = reader.readSnapshot();
    EXPECT_TRUE(snapshot.models.isEmpty());
    // The two fixed entries come first, then the folders found on disk, each parent before its
    // child, with ids made of "folder:" and the path relative to the root.
    EXPECT_EQ(folderIds(snapshot.folders), (QStringList{"all", "recent", "folder:Prints", "folder:Prints/Boats"}));
    EXPECT_TRUE(reader.readImages("anything").isEmpty());
}

TEST(LocalLibraryReader, ReadsFromAPathThatNeedsEscapingInAUri)
{
    // In a URI a bare ? would start the query and # the fragment, and the literal %20 would be
    // decoded to a space, so an unescaped path would name another file.
    LibraryFixture library("Odd ?#%20 name");
    library.addModel("m");
    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    ASSERT_EQ(snapshot.models.size(), 1);
    EXPECT_EQ(snapshot.models.first().fileURL.toLocalFile(), library.root() + "/m.stl");
}

TEST(LocalLibraryReader, PrefixesWatchedFolderModelsAndJoinsByTheStoredId)
{
    LibraryFixture library("Watched");
    // The index lies outside the folder it describes, so the reader needs the root for files and
    // this path for rows.
    const QString index = test::testTempFolder() + "/Settings/WatchFolders/k1/brimwell.db";
    LibraryFixture::createDatabase(index);
    {
        // The braces end the connection's lifetime before the reader opens the same file.
        auto db = SqliteDatabase::openReadWrite(index, false);
        db.exec("INSERT INTO Models (Id, Title, Folder, RelativePath, FileName) VALUES"
                " ('a', 'A', 'boats/small', 'boats/small/a.stl', 'a.stl'), ('b', 'B', '', 'b.stl', 'b.stl');"
                "UPDATE Models SET ThumbnailImageBase64 = ' own ' WHERE Id = 'b';"
                "INSERT INTO ModelImages (Id, ModelId, ImageBase64) VALUES ('a:0', 'a', 'img');"
                "INSERT INTO SlicerResults (ModelId, SlicerName, CapturedUtc) VALUES ('a', 'Cura', '2026-01-01T00:00:00Z');"
                "INSERT INTO ModelPreviewSettings (ModelId, UpAxis) VALUES ('b', 'Y');");
    }
    // This folder holds no model and is known only from disk; it appears at the end of the folder
    // list with a count of 0.
    QDir().mkpath(library.root() + "/empty");
    const LocalLibraryReader reader{QUrl::fromLocalFile(library.root()), QUrl::fromLocalFile(index), "watched:k1:",
                                    QString("__brimwell_watched__/Prints")};
    const LibrarySnapshot snapshot = reader.readSnapshot();

    // The snapshot shows prefixed ids, but images, slicer results and preview settings are stored
    // under the bare "a" and "b". Joining after the prefix was added would lose them.
    const ModelItem& a = modelWithId(snapshot, "watched:k1:a");
    EXPECT_EQ(a.folder, "__brimwell_watched__/Prints/boats/small");
    EXPECT_EQ(a.thumbnailImageBase64, QString("img"));
    ASSERT_TRUE(a.slicerResult.has_value());
    EXPECT_EQ(a.slicerResult->slicerName, "Cura");
    const ModelItem& b = modelWithId(snapshot, "watched:k1:b");
    // A model in the root of the watched folder gets the prefix alone, without a slash at its end.
    EXPECT_EQ(b.folder, "__brimwell_watched__/Prints");
    EXPECT_EQ(b.previewUpAxis, "Y");
    // Read from the watched folder's own index, under its id there.
    EXPECT_EQ(withThumbnailRead(b).thumbnailImageBase64, QString("own"));
    EXPECT_EQ(withThumbnailRead(b).storedThumbnailImageBase64, QString("own"));

    ASSERT_EQ(snapshot.folders.size(), 4);
    // Counts include subfolders: the top folder has 2, "b" directly and "a" two levels down, and
    // "boats" has 1 although no model lies directly in it. The list starts at this folder, without
    // the fixed "all" and "recent" entries.
    EXPECT_EQ(snapshot.folders[0], (LibraryFolder{"folder:__brimwell_watched__/Prints", "Prints", "__brimwell_watched__/Prints", 2,
                                                  LibraryFolder::Kind::folder, 0}));
    EXPECT_EQ(snapshot.folders[1].path, "__brimwell_watched__/Prints/boats");
    EXPECT_EQ(snapshot.folders[1].count, 1);
    EXPECT_EQ(snapshot.folders[1].depth, 1);
    EXPECT_EQ(snapshot.folders[2].path, "__brimwell_watched__/Prints/boats/small");
    EXPECT_EQ(snapshot.folders[2].depth, 2);
    EXPECT_EQ(snapshot.folders[3].path, "__brimwell_watched__/Prints/empty");
    EXPECT_EQ(snapshot.folders[3].count, 0);

    // The gallery is asked for by the stored id, without the prefix, and its images carry that id
    // too.
    const QList<ModelImageItem> images = reader.readImages("a");
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images.first().modelId, "a");
}

TEST(LocalLibraryReader, ReadsTheGalleryOfOneModelInItsOrder)
{
    LibraryFixture library;
    library.addModel("m");
    // A caption of spaces and a missing one both become "Image", while " Side " is only trimmed.
    library.addImage("m:c", "m", "third", 2, QString("  "));
    library.addImage("m:B", "m", "second", 1, QString(" Side "));
    // This shares sort order 1 with "m:B" and comes first because ids are compared ignoring case;
    // by bytes the capital B would win.
    library.addImage("m:a", "m", "first", 1);
    // An image without data is left out of the gallery, though it sorts first.
    library.addImage("m:empty", "m", "", 0);
    library.addImage("x:0", "x", "other", 0);

    const QList<ModelImageItem> images = readerFor(library).readImages("m");
    EXPECT_EQ(images, (QList<ModelImageItem>{
                          {"m:a", "m", "first", "Image", false},
                          {"m:B", "m", "second", "Side", false},
                          {"m:c", "m", "third", "Image", false},
                      }));
}

TEST(LocalLibraryReader, LoadsOffTheCallingThreadAndPassesErrorsThrough)
{
    LibraryFixture library;
    library.addModel("m");
    const LocalLibraryReader reader = readerFor(library);
    const LibrarySnapshot snapshot = test::waitForTask(reader.loadSnapshot());
    EXPECT_EQ(snapshot.models.size(), 1);
    // Added after the first load and found by the next one with the same reader: each load reads
    // the database again.
    library.addImage("m:0", "m", "img", 0);
    EXPECT_EQ(test::waitForTask(reader.loadImages("m")).size(), 1);

    library.exec("DROP TABLE Models;");
    // The error raised inside the task keeps its type and reaches the code that waits for it.
    EXPECT_THROW(test::waitForTask(reader.loadSnapshot()), LocalLibraryReaderError);
}

TEST(LocalLibraryReader, KeepsTheTitleOrderAcrossALargeLibrary)
{
    LibraryFixture library;
    // 1,000 models in a scrambled order, with tags and folders to share.
    library.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)"
                 " INSERT INTO Models (Id, Title, FileName, RelativePath, FileType, Folder, Tags)"
                 " SELECT 'id' || i, printf('%s%04d', CASE i % 2 WHEN 0 THEN 'T' ELSE 't' END, (i * 7919) % 1000),"
                 " 'f' || i || '.stl', 'dir' || (i % 3) || '/f' || i || '.stl', 'stl', 'dir' || (i % 3), 'pla, toy'"
                 " FROM n;");
    library.addImage("id5:0", "id5", "img", 0);
    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    ASSERT_EQ(snapshot.models.size(), 1000);
    for (qsizetype i = 0; i < snapshot.models.size(); ++i) {
        // The number in title i is (i * 7919) % 1000. As 7919 shares no factor with 1000, each
        // number from 0 to 999 occurs once, so row i must hold number i. Prefixes alternate
        // between T and t, so a case-sensitive order would put the even numbers first.
        ASSERT_EQ(snapshot.models[i].title.mid(1).toInt(), i) << "row " << i;
        ASSERT_EQ(snapshot.models[i].tags, (QStringList{"pla", "toy"}));
    }
    // The single image must reach the right row among a thousand; row id5 is not at position 5
    // after sorting.
    EXPECT_EQ(modelWithId(snapshot, "id5").thumbnailImageBase64, QString("img"));
    ASSERT_EQ(snapshot.folders.size(), 5);
    // Entries 0 and 1 are the fixed ones; the three folders hold 334, 333 and 333 models.
    EXPECT_EQ(snapshot.folders[2].count + snapshot.folders[3].count + snapshot.folders[4].count, 1000);
}

TEST(LocalLibraryReader, LeavesStoredThumbnailsUnreadButTellsThemApart)
{
    LibraryFixture library;
    library.addModel("a", {{"ThumbnailImageBase64", "'QUFBQQ=='"}});
    library.addModel("same", {{"ThumbnailImageBase64", "' QUFBQQ== '"}});
    library.addModel("other", {{"ThumbnailImageBase64", "'QkJCQg=='"}});
    library.addModel("blank", {{"ThumbnailImageBase64", "' \n '"}});
    library.addImage("blank:0", "blank", "gallery", 0);
    // Character 12288 is the ideographic space, which SQLite's own trim() leaves in place by
    // default, so trimming in SQL alone would not be enough.
    library.addModel("wide", {{"ThumbnailImageBase64", "char(12288) || 'QUFBQQ==' || char(12288)"}});
    library.addModel("onlywide", {{"ThumbnailImageBase64", "char(12288)"}});

    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    // Returns a copy of the marker, so each call stands alone and the snapshot is not changed.
    const auto unread = [&](const char* id) { return modelWithId(snapshot, id).unreadThumbnail; };
    ASSERT_TRUE(unread("a") && unread("same") && unread("other") && unread("wide"));
    EXPECT_EQ(unread("a")->byteCount, unread("same")->byteCount) << "measured trimmed";
    EXPECT_EQ(unread("a")->hash, unread("same")->hash);
    EXPECT_EQ(unread("a")->hash, unread("wide")->hash) << "other white space is trimmed too";
    // Both texts are 8 characters long, so the size can't separate them and the hash has to.
    EXPECT_NE(unread("a")->hash, unread("other")->hash);
    EXPECT_EQ(unread("a")->databasePath, readerFor(library).databaseFilePath());
    EXPECT_EQ(unread("a")->storedId, "a");

    // A blank stored thumbnail is none: the first gallery image stands in.
    EXPECT_FALSE(unread("blank").has_value());
    EXPECT_EQ(modelWithId(snapshot, "blank").thumbnailImageBase64, QString("gallery"));
    // Nothing is left after trimming, and with no gallery image to stand in the model has no
    // thumbnail.
    EXPECT_FALSE(unread("onlywide").has_value());
    EXPECT_FALSE(modelWithId(snapshot, "onlywide").hasThumbnail());

    EXPECT_EQ(withThumbnailRead(modelWithId(snapshot, "wide")).thumbnailImageBase64, QString("QUFBQQ=="));
    // Read later, the thumbnail is what the database holds then.
    library.exec("UPDATE Models SET ThumbnailImageBase64 = 'Q0NDQw==' WHERE Id = 'other';"
                 "DELETE FROM Models WHERE Id = 'a';");
    EXPECT_EQ(withThumbnailRead(modelWithId(snapshot, "other")).thumbnailImageBase64, QString("Q0NDQw=="));
    // The row is deleted by now. The read does not throw; it returns the model without a thumbnail
    // and drops the marker, or hasThumbnail would still be true.
    const ModelItem gone = withThumbnailRead(modelWithId(snapshot, "a"));
    EXPECT_FALSE(gone.thumbnailImageBase64.has_value());
    EXPECT_FALSE(gone.hasThumbnail());
    EXPECT_EQ(test::waitForTask(loadThumbnail(modelWithId(snapshot, "same"))).storedThumbnailImageBase64, QString("QUFBQQ=="));
}

TEST(LocalLibraryReader, ReadsEveryTableOfADatabaseInWalMode)
{
    // A database another tool switched to WAL is read on one connection:
    // there a second one could see a later commit.
    LibraryFixture library;
    library.addModel("m", {{"ThumbnailImageBase64", "'own'"}});
    library.addModel("g");
    library.addImage("g:0", "g", "img", 0);
    // WAL mode is recorded in the database file itself, so it also holds for the connection the
    // reader opens later. The rows cover a stored thumbnail, a gallery image, a slicer result and
    // a preview setting.
    library.exec("INSERT INTO SlicerResults (ModelId, SlicerName, CapturedUtc) VALUES ('m', 'Cura', '2026-01-01T00:00:00Z');"
                 "INSERT INTO ModelPreviewSettings (ModelId, UpAxis) VALUES ('m', 'Y');"
                 "PRAGMA journal_mode = WAL;");

    const LibrarySnapshot snapshot = readerFor(library).readSnapshot();
    const ModelItem& m = modelWithId(snapshot, "m");
    ASSERT_TRUE(m.slicerResult.has_value());
    EXPECT_EQ(m.slicerResult->slicerName, "Cura");
    EXPECT_EQ(m.previewUpAxis, "Y");
    EXPECT_EQ(withThumbnailRead(m).thumbnailImageBase64, QString("own"));
    EXPECT_EQ(modelWithId(snapshot, "g").thumbnailImageBase64, QString("img"));
}

TEST(LocalLibraryReader, ReadsWhileAWriterKeepsCommitting)
{
    // A writer that commits again and again is often waiting for the readers'
    // locks, and meanwhile lets no new reader in: a load must not wait for it
    // (while the writer waits for the load) nor lose the tables it reads
    // beside the model rows.
    LibraryFixture library;
    // 2000 rows with 500 characters of description each give a load about 1 MB of text to pass
    // through while commits go on. Only id7 has entries in the side tables.
    library.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)"
                 " INSERT INTO Models (Id, Title, FileName, RelativePath, Description)"
                 " SELECT 'id' || i, 'Title ' || i, 'f' || i || '.stl', 'f' || i || '.stl', printf('%.500c', 'x') FROM n;"
                 "INSERT INTO SlicerResults (ModelId, SlicerName, CapturedUtc) VALUES ('id7', 'Cura', '2026-01-01T00:00:00Z');"
                 "INSERT INTO ModelPreviewSettings (ModelId, UpAxis) VALUES ('id7', 'Y');"
                 "UPDATE Models SET ThumbnailImageBase64 = 'own' WHERE Id = 'id7';");
    const LocalLibraryReader reader = readerFor(library);
    std::atomic_bool stop{false};
    std::atomic_int commits{0};
    std::thread writer([&] {
        // The writer opens its own connection inside its thread; sharing one would not exercise
        // locks between connections.
        SqliteDatabase db = SqliteDatabase::openReadWrite(reader.databaseFilePath(), false);
        db.setBusyTimeout(10000);
        for (int i = 0; !stop.load(); ++i) {
            try {
                db.exec(QString("BEGIN IMMEDIATE; UPDATE Models SET Summary = 's%1' WHERE Id = 'id1'; COMMIT;").arg(i).toStdString());
                ++commits;
            } catch (const SqliteError&) {
                db.exec("ROLLBACK;");
            }
            // Short batches with pauses between them, as the helper writes.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int round = 0; round < 15; ++round) {
        QElapsedTimer timer;
        timer.start();
        const LibrarySnapshot snapshot = reader.readSnapshot();
        // The limit is half the writer's 10-second busy timeout. A load that waits for a writer
        // that is itself waiting for the load would be stuck until that timeout and exceed it.
        EXPECT_LT(timer.elapsed(), 5000) << "round " << round;
        ASSERT_EQ(snapshot.models.size(), 2000);
        const ModelItem& m = modelWithId(snapshot, "id7");
        // Side tables that could not be read would show up here as a missing result, although the
        // model count above is right.
        ASSERT_TRUE(m.slicerResult.has_value()) << "round " << round;
        EXPECT_EQ(m.previewUpAxis, "Y");
        EXPECT_TRUE(m.unreadThumbnail.has_value());
    }
    stop = true;
    writer.join();
    // Read after the join, so the count is final; at zero, the loads would have run without a
    // single commit beside them.
    EXPECT_GT(commits.load(), 0);
}
