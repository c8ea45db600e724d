/*
 * Builds the texts of a manual import from its inputs and the Core helper's result. The numbers
 * and lists read from the result are optional: an absent number counts as 0 and an absent list as
 * empty. importIssueCounts takes four counts out of the result, and importReportText prints them
 * beside the imported count and the two name lists it reads from the result itself, so both of its
 * arguments must come from the same import.
 */
#include "app/rules/ImportTexts.h"

#include "app/rules/FolderPaths.h"
#include "platform/ShownTextCut.h"

namespace brimwell {

namespace {

// Holds for each list on its own. With both lists over the limit the report has 27 lines: five
// counts, then twice a blank line, a heading, eight items and the "more" line.
constexpr qsizetype reportListLimit = 8;

// The items quote outside names, each cut to a line where the item is made,
// so the alert shows every section of the report.
void appendLimitedList(QStringList& lines, const QString& heading, const QStringList& items)
{
    // An empty list adds nothing, so the report shows no heading without items below it.
    if (items.isEmpty()) {
        return;
    }
    // The empty string becomes a blank line once the lines are joined, which sets the section
    // apart from what stands before it.
    lines << QString() << heading;
    for (qsizetype i = 0; i < items.size() && i < reportListLimit; ++i) {
        lines << QStringLiteral("- ") + items.at(i);
    }
    // Eleven items give eight lines and "...and 3 more."; exactly eight give no such line.
    if (items.size() > reportListLimit) {
        lines << QStringLiteral("...and %1 more.").arg(items.size() - reportListLimit);
    }
}

} // namespace

QString connectorUploadAlreadyInLibraryText(const QString& relativePath)
{
    return QStringLiteral("Already in the library as %1").arg(relativePath);
}

QString countedNoun(qint64 count, const QString& noun)
{
    // Only 1 takes the bare noun, so 0 gives "0 thumbnails". The "s" goes on the end of the whole
    // phrase, so the noun must be one whose plural is formed that way.
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString manualImportProgressText(const QStringList& itemPaths, const std::optional<QString>& destinationFolder,
                                 qsizetype archiveOptionCount)
{
    const QString place = destinationFolder && !destinationFolder->isEmpty() ? *destinationFolder
                                                                            : QStringLiteral("the library root");
    // A choice made for archives decides the text before the number of items is looked at, so a
    // single archive with a choice gets this sentence and not the one with its name.
    if (archiveOptionCount > 0) {
        return QStringLiteral("Importing archives into %1, extracting selected contents, and generating thumbnails where supported.")
            .arg(place);
    }
    // Both values go into one arg call, which fills the places in a single pass: a file name that
    // holds "%2" is shown as it is and does not swallow the folder.
    if (itemPaths.size() == 1) {
        return QStringLiteral("Importing %1 into %2 and updating metadata/images.").arg(localPathName(itemPaths.first()), place);
    }
    // The number is filled in first and the folder last, so a "%" in the folder's name is not
    // taken for a place still to be filled.
    return QStringLiteral("Importing %1 items into %2, scanning folders, and updating metadata/images.")
        .arg(itemPaths.size())
        .arg(place);
}

QString manualImportSuccessText(const CoreHelperImportResult& result)
{
    const qint64 thumbnails = result.generatedThumbnailCount.value_or(0);
    const qint64 imported = result.importedCount.value_or(0);
    // Thumbnails are asked first, and the model count is then shown even when it is 0: two
    // thumbnails alone give "Generated 2 thumbnails and reloading 0 imported models."
    if (thumbnails >= 1) {
        return QStringLiteral("Generated %1 and reloading %2.")
            .arg(countedNoun(thumbnails, QStringLiteral("thumbnail")), countedNoun(imported, QStringLiteral("imported model")));
    }
    if (imported >= 1) {
        return QStringLiteral("Reloading %1 into the library view.").arg(countedNoun(imported, QStringLiteral("imported model")));
    }
    return QStringLiteral("Reloading the library after import.");
}

ImportIssueCounts importIssueCounts(const CoreHelperImportResult& result)
{
    ImportIssueCounts counts;
    counts.unsupported = result.skippedUnsupportedCount.value_or(0);
    counts.alreadyInLibrary = result.skippedAlreadyInLibraryCount.value_or(0);
    counts.failed = result.failedCount.value_or(0);
    counts.duplicates = result.duplicateCount.value_or(0);
    return counts;
}

QString importReportText(const ImportIssueCounts& counts, const CoreHelperImportResult& result)
{
    QStringList lines;
    // The five count lines are written even when they are 0; only the lists below can drop out.
    lines << QStringLiteral("%1 imported").arg(result.importedCount.value_or(0))
          << QStringLiteral("%1 unsupported").arg(counts.unsupported)
          << QStringLiteral("%1 already in library").arg(counts.alreadyInLibrary)
          << QStringLiteral("%1 duplicates").arg(counts.duplicates) << QStringLiteral("%1 failed").arg(counts.failed);
    QStringList failed;
    for (const QString& name : result.failedImports.value_or(QStringList())) {
        failed << cutToQuotedLine(name);
    }
    appendLimitedList(lines, QStringLiteral("Failed files:"), failed);
    QStringList duplicates;
    for (const CoreHelperImportDuplicate& duplicate : result.skippedDuplicates.value_or(QList<CoreHelperImportDuplicate>())) {
        // Filled in one call, so a "%2" inside the first name cannot be mistaken for the place of
        // the second.
        duplicates << QStringLiteral("%1 already exists as %2")
                          .arg(cutToQuotedLine(duplicate.fileName), cutToQuotedLine(duplicate.firstCopyRelativePath));
    }
    appendLimitedList(lines, QStringLiteral("Duplicate files:"), duplicates);
    return lines.join(QLatin1Char('\n'));
}

} // namespace brimwell
