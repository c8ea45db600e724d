/*
 * Turns the rows and details a remote server sends into the library's own model items and folder
 * list. makeRemoteModelItem fills one item from a summary row and an optional detail, with the
 * small text helpers cleaning each field and supplying fallbacks. buildRemoteFolderTree then
 * counts the finished items by folder, so it relies on the folder text that step produced. Nothing
 * here keeps state between calls.
 */
#include "services/remote/RemoteModelMapping.h"

#include "services/library/LibraryFolderList.h"
#include "services/library/LibraryTextRules.h"

#include <QHash>
#include <QRegularExpression>

namespace brimwell {

namespace {

const QString defaultRemoteSummary = QStringLiteral("Remote model from Brimwell Server.");

// A number that maps to no known status becomes unknown instead of failing the whole item.
ModelItem::PrintedStatus printedStatusOf(qint64 raw)
{
    return ModelItem::printedStatusFromRaw(raw).value_or(ModelItem::PrintedStatus::unknown);
}

} // namespace

// The same host-less URL goes into each remote item, so fileURL neither locates the model nor
// tells two of them apart.
QUrl remoteModelPlaceholderFileURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QString());
    url.setPath(QStringLiteral("/"));
    return url;
}

QStringList remoteFolderComponents(const QString& folder)
{
    QString slashed = folder;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList names;
    for (const QStringView piece : QStringView(slashed).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QStringView name = piece.trimmed();
        if (name.isEmpty() || name == u"." || name == u"..") {
            continue;
        }
        names.push_back(name.toString());
    }
    return names;
}

QString remoteSourceLabel(const QString& sourceUrl, const QString& sourceName)
{
    // Trimming only decides whether the name is blank; a name that passes is returned with its
    // spaces.
    if (!sourceName.trimmed().isEmpty()) {
        return sourceName;
    }
    const QUrl url(sourceUrl, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) {
        return url.host().remove(QStringLiteral("www."));
    }
    return QStringLiteral("Remote");
}

// Blank pieces vanish but repeats stay, in the order given: "red, blue;;red" gives red, blue, red.
QStringList remoteTags(const std::optional<QString>& tags)
{
    QStringList result;
    if (!tags) {
        return result;
    }
    static const QRegularExpression separators(QStringLiteral("[,;\\n]"));
    for (const QString& piece : tags->split(separators)) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty()) {
            result.push_back(tag);
        }
    }
    return result;
}

QString remotePlainDescription(const QString& richDescription)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]+>"));
    QString text = richDescription;
    // Each tag becomes a space rather than nothing, so words separated only by markup do not run
    // together.
    text.replace(markup, QStringLiteral(" "));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Comes after the "&nbsp;" step so that an escaped "&amp;nbsp;" ends as the literal text
    // "&nbsp;" and not as a space.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.trimmed();
}

ModelItem makeRemoteModelItem(const RemoteModelSummary& row, const QString& thumbnailBase64,
                              const std::optional<RemoteModelDetail>& detail, const QList<ModelImageItem>& images)
{
    // Reads one optional field of the detail. A missing detail and a missing field both give
    // nullopt, so the fallbacks below cover both; a field that is present but empty counts as a
    // value and is kept.
    auto detailText = [&detail](std::optional<QString> RemoteModelDetail::*member) -> std::optional<QString> {
        return detail ? (*detail).*member : std::nullopt;
    };

    ModelItem model;
    model.id = row.id;
    model.title = row.title;
    model.author = row.author.trimmed().isEmpty() ? QStringLiteral("Unknown author") : row.author;
    model.authorUrl = detailText(&RemoteModelDetail::authorUrl).value_or(QString());
    const QStringList folderNames = remoteFolderComponents(row.folder);
    model.folder = folderNames.isEmpty() ? QStringLiteral("Unsorted") : folderNames.join(QLatin1Char('/'));
    model.fileName = row.fileName;
    model.relativePath = row.relativePath;
    model.fileURL = remoteModelPlaceholderFileURL();
    model.sourceUrl = detailText(&RemoteModelDetail::sourceUrl).value_or(QString());
    model.source = remoteSourceLabel(model.sourceUrl, row.source);
    model.fileType = row.fileType.toUpper();
    model.fileSizeBytes = row.fileSizeBytes;
    model.fileSize = row.fileSizeDisplay.isEmpty() ? fileSizeText(row.fileSizeBytes) : row.fileSizeDisplay;
    if (!thumbnailBase64.isEmpty()) {
        model.thumbnailImageBase64 = thumbnailBase64;
    }
    // Must follow the assignment above, so that both fields agree whether or not a thumbnail was
    // given.
    model.storedThumbnailImageBase64 = model.thumbnailImageBase64;
    model.extraImages = images;
    const std::optional<QString> summary = detailText(&RemoteModelDetail::summary);
    model.summary = summary.value_or(defaultRemoteSummary);
    // Falls back from the description to the summary, then to the default text; the plain
    // description below is derived from whichever won.
    model.richDescription = detailText(&RemoteModelDetail::description).value_or(summary.value_or(defaultRemoteSummary));
    model.description = remotePlainDescription(model.richDescription);
    model.tags = remoteTags(detailText(&RemoteModelDetail::tags));
    const std::optional<QString> detailType = detailText(&RemoteModelDetail::projectType);
    model.projectType = normalizedProjectType(detailType ? detailType : row.projectType);
    model.printSettings = detailText(&RemoteModelDetail::printSettingsJson).value_or(QString());
    model.packageInfo = detailText(&RemoteModelDetail::packageInfo)
                            .value_or(row.isPackage ? QStringLiteral("Remote archive") : QString());
    model.isPackage = row.isPackage;
    model.indexedAt = ModelItem::distantPast();
    // The hash is a marker made from the row's own id, not a digest of the file, so it does not
    // show which models duplicate each other.
    if (row.isDuplicate) {
        model.contentHash = QStringLiteral("remote-duplicate-") + row.id;
    }
    model.archiveReviewStatus = QStringLiteral("None");
    model.storageKind = QStringLiteral("File");
    model.printedStatus = printedStatusOf(row.printedStatus);
    return model;
}

LibraryFolder makeRemoteFolder(const QString& path, qint64 count)
{
    return libraryFolderEntry(path, count);
}

QList<LibraryFolder> buildRemoteFolderTree(const QList<ModelItem>& models)
{
    // Many models share few folders: each distinct folder text is cleaned
    // once, and its parents are the leading parts of the cleaned path.
    QHash<QString, qint64> modelsPerFolder;
    for (const ModelItem& model : models) {
        ++modelsPerFolder[model.folder];
    }
    QHash<QString, qint64> counts;
    for (auto it = modelsPerFolder.cbegin(); it != modelsPerFolder.cend(); ++it) {
        const QStringList names = remoteFolderComponents(it.key());
        const QString path = names.isEmpty() ? QStringLiteral("Unsorted") : names.join(QLatin1Char('/'));
        // Adds the count to each parent as well. For "A/B/C" with 4 models, end stops at 1 and
        // then 3, so "A" and "A/B" each gain 4 before the full path does.
        qsizetype end = 0;
        for (qsizetype n = 0; n + 1 < names.size(); ++n) {
            end += names.at(n).size();
            counts[path.left(end)] += it.value();
            ++end; // the "/"
        }
        // Adds rather than assigns, since the path may already hold a count as the parent of
        // another folder, or from a different spelling that cleans to the same path.
        counts[path] += it.value();
    }

    QList<LibraryFolder> unsorted;
    QList<LibraryFolder> others;
    // Splitting into two lists puts unsorted entries ahead of the rest while each group keeps its
    // sorted order.
    for (const auto& [path, count] : sortFolderCounts(counts)) {
        LibraryFolder entry = makeRemoteFolder(path, count);
        (entry.kind == LibraryFolder::Kind::unsorted ? unsorted : others).push_back(std::move(entry));
    }
    QList<LibraryFolder> folders;
    folders.reserve(2 + unsorted.size() + others.size());
    // Takes the total from the models themselves: summing the folder counts would count a nested
    // model once per level.
    folders.push_back(LibraryFolder{QStringLiteral("all"), QStringLiteral("All Models"), QString(), models.size(),
                                    LibraryFolder::Kind::all, 0});
    folders.push_back(LibraryFolder{QStringLiteral("recent"), QStringLiteral("Recent"),
                                    QString::fromLatin1(recentFolderPath), 0, LibraryFolder::Kind::recent, 0});
    folders.append(unsorted);
    folders.append(others);
    return folders;
}

} // namespace brimwell
