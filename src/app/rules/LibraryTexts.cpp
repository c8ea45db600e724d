/*
 * Turns the state of the library view into the texts and review counts shown around it. One pair
 * of tests, for the archive status and for the review folder, stands behind the review list and
 * the counts, so these agree with each other. The status line, the subtitle and the busy texts are
 * picked by the first condition that fits, so the order of their checks is part of the result.
 */
#include "app/rules/LibraryTexts.h"

#include "platform/Collation.h"

#include <algorithm>

namespace brimwell {

bool isRemoteLibraryActive(bool useRemoteLibrary, const QString& remoteServerUrl)
{
    // An address of nothing but white space counts as none, so the local library stays in use.
    return useRemoteLibrary && !remoteServerUrl.trimmed().isEmpty();
}

namespace {

bool needsArchiveReview(const ModelItem& model)
{
    return model.archiveReviewStatus.compare(QLatin1String("NeedsReview"), Qt::CaseInsensitive) == 0;
}

} // namespace

QList<ModelItem> modelsNeedingArchiveReview(const QList<ModelItem>& models)
{
    QList<ModelItem> result;
    for (const ModelItem& model : models) {
        if (needsArchiveReview(model)) {
            result.append(model);
        }
    }
    return result;
}

qsizetype modelsNeedingArchiveReviewCount(const QList<ModelItem>& models)
{
    return std::count_if(models.cbegin(), models.cend(), needsArchiveReview);
}

namespace {

const QString& reviewFolderName()
{
    static const QString name = QStringLiteral("Imports to Review");
    return name;
}

// Whether the model lies in the "Imports to Review" folder or below it.
bool isInReviewFolder(const ModelItem& model)
{
    // The name has 17 characters. One more is taken from the folder below, so that the character
    // after the name shows whether the name really ends there.
    const QString& reviewFolder = reviewFolderName();
    const qsizetype length = reviewFolder.size();
    // Called on every refresh of the browser's controls, over the whole
    // library: a folder whose start is ASCII is decided without making
    // any text (for ASCII, lower case and case-blind comparison agree).
    const QStringView start = QStringView(model.folder).left(length + 1);
    if (std::all_of(start.begin(), start.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        // "imports to review/a" passes because its 18th character is a slash, and "Imports to
        // Review" because it ends with the name; "Imports to Review2" fails on the "2". A
        // backslash counts as a slash, as it does in the slower branch below.
        return start.size() >= length && start.left(length).compare(reviewFolder, Qt::CaseInsensitive) == 0
            && (start.size() == length ? model.folder.size() == length
                                       : start.at(length) == QLatin1Char('/') || start.at(length) == QLatin1Char('\\'));
    }
    // The slash at the end keeps out folders whose names only begin with the review folder's; the
    // folder itself is matched by the separate comparison below.
    static const QString lowerPrefix = reviewFolder.toLower() + QLatin1Char('/');
    QString folder = model.folder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder.compare(reviewFolder, Qt::CaseInsensitive) == 0 || folder.toLower().startsWith(lowerPrefix);
}

} // namespace

qsizetype importsToReviewCount(const QList<ModelItem>& models)
{
    return std::count_if(models.cbegin(), models.cend(), isInReviewFolder);
}

qsizetype importsAwaitingReviewCount(const QList<ModelItem>& models)
{
    // A model that meets both tests counts once, so this can be less than the sum of the two
    // separate counts: 3 archives and 5 models in the folder, 2 of them the same, give 6.
    return std::count_if(models.cbegin(), models.cend(),
                         [](const ModelItem& model) { return needsArchiveReview(model) || isInReviewFolder(model); });
}

QString folderSubtitle(const std::optional<LibraryFolder>& selectedFolder, const FolderSubtitleCounts& counts)
{
    if (!selectedFolder) {
        return QStringLiteral("%1 models").arg(counts.loadedModels);
    }
    switch (selectedFolder->kind) {
    case LibraryFolder::Kind::all:
        return QStringLiteral("%1 models in this library").arg(counts.loadedModels);
    case LibraryFolder::Kind::recent:
        return QStringLiteral("%1 recent models").arg(counts.recentModels);
    case LibraryFolder::Kind::favourites:
        if (counts.favouriteModels == 1) {
            return QStringLiteral("1 favourite model");
        }
        return QStringLiteral("%1 favourite models").arg(counts.favouriteModels);
    case LibraryFolder::Kind::unsorted:
    case LibraryFolder::Kind::folder:
        // An entry without a path shows the count stored in the folder record, not one from
        // `counts`.
        if (!selectedFolder->path.isEmpty()) {
            return selectedFolder->path;
        }
        return QStringLiteral("%1 models").arg(selectedFolder->count);
    }
    // Each kind listed above returns, so this is reached only for a value outside them. There is
    // no default case, which lets the compiler point out a kind added later.
    return {};
}

QString browserStatusLine(const BrowserStatusInput& input)
{
    // A status text hides all that follows, the selection count included; after it selection mode
    // comes before the model counts.
    if (!input.statusText.isEmpty()) {
        return input.statusText;
    }
    if (input.isSelectionMode) {
        if (input.selectedModelCount == 0) {
            return QStringLiteral("Select models");
        }
        return QStringLiteral("%1 selected").arg(input.selectedModelCount);
    }
    if (input.loadedModelCount == 0) {
        return QStringLiteral("No models loaded");
    }
    // Calling an empty std::function throws, so a missing callback reads as 0. The call stands
    // below the early returns because those lines do not need the number.
    const qsizetype visible = input.visibleModelCount ? input.visibleModelCount() : 0;
    // White space alone is no search. With a filter or a search the line names both numbers, as in
    // "12 of 340 models shown".
    if (input.activeFilterCount > 0 || !input.searchText.trimmed().isEmpty()) {
        return QStringLiteral("%1 of %2 models shown").arg(visible).arg(input.loadedModelCount);
    }
    return QStringLiteral("%1 models").arg(visible);
}

QString busyTitle(const QString& operationStatusText)
{
    struct Rule {
        QStringList keywords;
        const char* title;
    };
    // The first rule with a matching keyword wins, so the order matters: "Importing from server"
    // is titled as an import and "Loading thumbnails" as a library load. A new rule must stand
    // before any broader one that would take its texts.
    static const Rule rules[] = {
        {{QStringLiteral("import")}, "Importing models"},
        {{QStringLiteral("server"), QStringLiteral("remote")}, "Loading server library"},
        {{QStringLiteral("read"), QStringLiteral("load"), QStringLiteral("reload")}, "Loading library"},
        {{QStringLiteral("scan"), QStringLiteral("checking")}, "Scanning library"},
        {{QStringLiteral("thumbnail"), QStringLiteral("image")}, "Generating images"},
    };
    for (const Rule& rule : rules) {
        for (const QString& keyword : rule.keywords) {
            if (localizedCaseInsensitiveContains(operationStatusText, keyword)) {
                return QString::fromLatin1(rule.title);
            }
        }
    }
    // Also the title when the status text is empty or matches no keyword.
    return QStringLiteral("Loading library");
}

QString busyDetail(const QString& operationStatusText, bool remoteLibraryActive)
{
    if (!operationStatusText.isEmpty()) {
        return operationStatusText;
    }
    if (remoteLibraryActive) {
        return QStringLiteral("Connecting to Brimwell Server and loading folders, models, and thumbnails.");
    }
    return QStringLiteral("Reading the local Brimwell database.");
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace brimwell
