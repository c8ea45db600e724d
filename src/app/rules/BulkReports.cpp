/*
 * Builds the warning alerts for bulk moves, imports and deletes that left something undone. Each
 * report composes its count lines, has issueReportText join them with the affected items and wraps
 * the text through issueReportAlert. The move and delete reports give no alert when their result
 * counts no problem. The two unfinished reports return one even for an empty list, so their
 * callers must first check that there is something to report.
 */
#include "app/rules/BulkReports.h"

#include "platform/ShownTextCut.h"

namespace brimwell {

namespace {

constexpr qsizetype shownFailedItems = 8;

} // namespace

QString issueReportText(const QStringList& countLines, const QStringList& failedItems)
{
    QStringList lines = countLines;
    if (!failedItems.isEmpty()) {
        // An empty line sets the items apart from the counts; without failed items neither is
        // added.
        lines.append(QString());
        for (qsizetype i = 0; i < failedItems.size() && i < shownFailedItems; ++i) {
            lines.append(QStringLiteral("- ") + cutToQuotedLine(failedItems.at(i)));
        }
        // With 11 failed items, eight are listed and "...and 3 more." follows; with exactly eight
        // this line is left out.
        if (failedItems.size() > shownFailedItems) {
            lines.append(QStringLiteral("...and %1 more.").arg(failedItems.size() - shownFailedItems));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

AlertRequest issueReportAlert(const QString& title, const QString& text)
{
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = title;
    alert.informativeText = text;
    alert.buttons = {QStringLiteral("OK")};
    return alert;
}

std::optional<AlertRequest> moveReportAlert(const CoreHelperFolderMoveResult& result)
{
    // A count that the helper did not give is treated as zero.
    const qint64 failed = result.failedCount.value_or(0);
    const qint64 missing = result.missingRecordCount.value_or(0);
    // Missing records are enough for an alert even if nothing failed: 0 failed and 2 missing still
    // produces one, with all three counts shown.
    if (failed < 1 && missing < 1) {
        return std::nullopt;
    }
    const QStringList counts{
        QStringLiteral("%1 moved").arg(result.movedCount.value_or(0)),
        QStringLiteral("%1 missing records").arg(missing),
        QStringLiteral("%1 failed").arg(failed),
    };
    // The alert depends on the counts and not on this list; when the list is absent, the report
    // consists of the count lines alone.
    return issueReportAlert(QStringLiteral("Move Finished With Issues"),
                            issueReportText(counts, result.failedMoves.value_or(QStringList())));
}

AlertRequest unfinishedMovesAlert(const QStringList& notMoved)
{
    // The second argument carries the verb along with the noun, so both agree with the number:
    // "before 1 model was moved", "before 3 models were moved".
    return issueReportAlert(QStringLiteral("Move Not Finished"),
                            issueReportText({QStringLiteral("Brimwell quit before %1 %2 moved.")
                                                 .arg(notMoved.size())
                                                 .arg(notMoved.size() == 1 ? QStringLiteral("model was")
                                                                           : QStringLiteral("models were"))},
                                            notMoved));
}

AlertRequest unfinishedImportsAlert(const QStringList& unfinished)
{
    // The inner "%1 imports" is filled in before it enters the outer text. One item reads "could
    // not finish an import that was stopped", two read "could not finish 2 imports that were
    // stopped".
    return issueReportAlert(QStringLiteral("Import Not Finished"),
                            issueReportText({QStringLiteral("Brimwell could not finish %1 that %2 stopped; the library was "
                                                            "left as it is.")
                                                 .arg(unfinished.size() == 1 ? QStringLiteral("an import")
                                                                             : QStringLiteral("%1 imports").arg(unfinished.size()))
                                                 .arg(unfinished.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"))},
                                            unfinished));
}

std::optional<AlertRequest> deleteReportAlert(const CoreHelperDeleteResult& result)
{
    const qint64 failed = result.failedCount.value_or(0);
    // The count alone decides: below one there is no alert, whatever failedDeletes holds.
    if (failed < 1) {
        return std::nullopt;
    }
    const QStringList counts{
        QStringLiteral("%1 deleted").arg(result.deletedCount.value_or(0)),
        QStringLiteral("%1 failed").arg(failed),
    };
    return issueReportAlert(QStringLiteral("Delete Finished With Issues"),
                            issueReportText(counts, result.failedDeletes.value_or(QStringList())));
}

} // namespace brimwell
