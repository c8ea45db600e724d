/*
 * Turns a slicer's output file into one new SlicerResults row for a library model and a JSON
 * answer with the same figures. The library is opened and the model found first, then the file is
 * read and its estimates checked, and only then is anything written, so a missing file or one
 * without estimates adds no row. Earlier results stay in the table; the latest one is told by its
 * capture time, which is why that time is worked out from the rows already stored.
 */
#include "gcode/SlicerResultCommand.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "LibraryDatabase.h"
#include "gcode/SlicerEstimates.h"
#include "related/ModelInLibrary.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>

namespace brimwell::helper {

namespace {

// The capture time: now, or one second after the model's latest result when
// that is not earlier, so the row just stored is always the one read as
// latest (the time texts compare as text, to the second).
QString captureTime(SqliteDatabase& db, const QString& modelId)
{
    QDateTime time = QDateTime::currentDateTimeUtc();
    // MAX without a GROUP BY gives one row even when the model has no results; its value is then
    // null and the current time stands.
    SqliteStatement latest = db.prepare("SELECT MAX(CapturedUtc) FROM SlicerResults WHERE ModelId = ?1;");
    latest.bind(1, modelId);
    if (latest.step() && !latest.isNull(0)) {
        const QDateTime previous = QDateTime::fromString(latest.columnText(0), Qt::ISODate);
        // Compared as written text, because the current time also carries milliseconds: with
        // 12:00:05 stored and 12:00:05.700 now, the times differ but their texts are equal, so
        // 12:00:06 is used. A clock set back is covered too: 12:10:00 stored and 12:00:00 now
        // gives 12:10:01.
        if (previous.isValid() && utcTimestamp(previous) >= utcTimestamp(time)) {
            time = previous.addSecs(1);
        }
    }
    return utcTimestamp(time);
}

// Keeps an estimate the file lacks (null) apart from one it gives as 0.
template <typename T>
void bindOptional(SqliteStatement& statement, int index, const std::optional<T>& value)
{
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bindNull(index);
    }
}

} // namespace

QJsonObject runLibrarySlicerResult(const ParsedArguments& arguments)
{
    ModelInLibrary library = openModelInLibrary(arguments, QStringLiteral("model-id"));
    const QString outputPath = arguments.value(QStringLiteral("output-path"));
    arguments.value(QStringLiteral("source-model-path")); // required, though only the output is read
    if (!QFileInfo(outputPath).isFile()) {
        throw HelperError(QStringLiteral("The slicer output %1 does not exist.").arg(outputPath));
    }
    SlicerEstimates estimates = readSlicerEstimates(outputPath);
    // The name found in the file wins over the argument. An empty argument counts as none, so it
    // is not stored as a name.
    if (!estimates.slicerName) {
        estimates.slicerName = arguments.optionalValue(QStringLiteral("slicer-name"));
        if (estimates.slicerName && estimates.slicerName->isEmpty()) {
            estimates.slicerName.reset();
        }
    }
    // A cost, a filament count, a change count or object names alone are not enough for a result.
    if (!estimates.printTimeSeconds && !estimates.filamentMm && !estimates.filamentGrams && !estimates.filamentCm3
        && !estimates.layerCount && !estimates.maxZMm) {
        throw HelperError(QStringLiteral("No print estimates were found in %1.").arg(QFileInfo(outputPath).fileName()));
    }

    SqliteTransaction transaction(library.db);
    SqliteStatement insert = library.db.prepare(
        "INSERT INTO SlicerResults (ModelId, SlicerName, EstimatedPrintTimeSeconds, FilamentUsedMm, FilamentUsedGrams, "
        "FilamentVolumeCm3, FilamentCost, FilamentChangeCount, FilamentCount, LayerCount, MaxZHeightMm, CapturedUtc) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);");
    insert.bind(1, library.model.id);
    insert.bind(2, estimates.slicerName);
    bindOptional(insert, 3, estimates.printTimeSeconds);
    bindOptional(insert, 4, estimates.filamentMm);
    bindOptional(insert, 5, estimates.filamentGrams);
    bindOptional(insert, 6, estimates.filamentCm3);
    bindOptional(insert, 7, estimates.filamentCost);
    bindOptional(insert, 8, estimates.filamentChangeCount);
    bindOptional(insert, 9, estimates.filamentCount);
    bindOptional(insert, 10, estimates.layerCount);
    bindOptional(insert, 11, estimates.maxZMm);
    // Read inside the same transaction as the insert, and before the new row exists, so the row is
    // not compared with itself.
    insert.bind(12, captureTime(library.db, library.model.id));
    insert.run();
    transaction.commit();

    QJsonObject answer{{QStringLiteral("modelId"), library.model.id}, {QStringLiteral("outputPath"), outputPath}};
    // Tests presence, not the number: a change count of 0 is answered as 0, while an absent
    // estimate leaves its key out.
    const auto put = [&answer](const char* key, const auto& value) {
        if (value) {
            answer.insert(QLatin1String(key), *value);
        }
    };
    put("slicerName", estimates.slicerName);
    put("estimatedPrintTimeSeconds", estimates.printTimeSeconds);
    put("filamentUsedMm", estimates.filamentMm);
    put("filamentUsedGrams", estimates.filamentGrams);
    put("filamentVolumeCm3", estimates.filamentCm3);
    put("filamentCost", estimates.filamentCost);
    put("filamentChangeCount", estimates.filamentChangeCount);
    put("filamentCount", estimates.filamentCount);
    put("layerCount", estimates.layerCount);
    put("maxZHeightMm", estimates.maxZMm);
    // Object names are only answered, not stored in the row; without names the key holds an empty
    // array.
    answer.insert(QStringLiteral("objectNames"), QJsonArray::fromStringList(estimates.objectNames));
    return answer;
}

} // namespace brimwell::helper
