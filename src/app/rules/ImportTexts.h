#pragma once

#include "services/corehelper/CoreHelperLibraryResults.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The texts a manual import shows. All are plain functions of their inputs.

// What the busy overlay says while the Core helper imports `itemPaths` into
// `destinationFolder` (none or empty: the library root); `archiveOptionCount`
// is the number of archives the user made a choice for.
QString manualImportProgressText(const QStringList& itemPaths, const std::optional<QString>& destinationFolder,
                                 qsizetype archiveOptionCount);

// What the busy overlay says while the library reloads after an import.
QString manualImportSuccessText(const CoreHelperImportResult& result);

// The four counts that call for the issues report, absent ones as 0.
struct ImportIssueCounts {
    qint64 unsupported = 0;
    qint64 alreadyInLibrary = 0;
    qint64 failed = 0;
    qint64 duplicates = 0;

    bool any() const { return unsupported > 0 || alreadyInLibrary > 0 || failed > 0 || duplicates > 0; }
};
ImportIssueCounts importIssueCounts(const CoreHelperImportResult& result);

// The body of the "Import Finished With Issues" alert: the five count lines,
// then at most eight failed files and eight duplicates.
QString importReportText(const ImportIssueCounts& counts, const CoreHelperImportResult& result);

// The status line after a browser upload that added nothing because the
// library already holds the same content, as the file at `relativePath`.
QString connectorUploadAlreadyInLibraryText(const QString& relativePath);

// "<n> <noun>" with an "s" whenever n is not exactly 1.
QString countedNoun(qint64 count, const QString& noun);

} // namespace brimwell
