/*
 * Derives what the related files sheet lists and writes from the file records it is given. The
 * only thing kept between calls is the constant list of filter titles. The detail text is built in
 * layers: the kind title goes into the row's text, which in turn goes into the text for the
 * selected file.
 */
#include "views/details/RelatedFileTexts.h"

#include "views/style/ByteCountText.h"

namespace brimwell {

const QStringList& relatedFileFilters()
{
    // Built on first use and then shared, so the returned reference stays valid. RelatedFilesView
    // takes the first entry as its starting filter, so the order matters.
    static const QStringList filters{QStringLiteral("All files"), QStringLiteral("Images"), QStringLiteral("Documents"),
                                     QStringLiteral("Other files")};
    return filters;
}

QList<RelatedFileItem> filteredRelatedFiles(const QList<RelatedFileItem>& files, const QString& filter)
{
    // Titles are plural and kinds singular, hence the mapping; a title without a kind returns the
    // list unfiltered.
    QString kind;
    if (filter == QLatin1String("Images")) {
        kind = QStringLiteral("Image");
    } else if (filter == QLatin1String("Documents")) {
        kind = QStringLiteral("Document");
    } else if (filter == QLatin1String("Other files")) {
        kind = QStringLiteral("Other");
    } else {
        return files;
    }
    QList<RelatedFileItem> kept;
    for (const RelatedFileItem& file : files) {
        if (file.kind.compare(kind, Qt::CaseInsensitive) == 0) {
            kept.append(file);
        }
    }
    return kept;
}

std::optional<RelatedFileItem> selectedRelatedFile(const QList<RelatedFileItem>& files,
                                                   const std::optional<QString>& selectedID)
{
    // An id missing from the list falls through to the first file: with files a and b and the id
    // c, the result is a.
    if (selectedID) {
        for (const RelatedFileItem& file : files) {
            if (file.id == *selectedID) {
                return file;
            }
        }
    }
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.first();
}

QString relatedFileIconName(const RelatedFileItem& file)
{
    const QString kind = file.kind.toLower();
    if (kind == QLatin1String("image")) {
        return QStringLiteral("photo");
    }
    if (kind == QLatin1String("document")) {
        // A document of type "pdf" or "PDF" gets the rich text symbol.
        return file.fileType.compare(QLatin1String("PDF"), Qt::CaseInsensitive) == 0 ? QStringLiteral("doc.richtext")
                                                                                     : QStringLiteral("doc.text");
    }
    return QStringLiteral("doc");
}

QString relatedFileKindTitle(const RelatedFileItem& file)
{
    const QString kind = file.kind.toLower();
    if (kind == QLatin1String("image")) {
        return QStringLiteral("Images");
    }
    if (kind == QLatin1String("document")) {
        return QStringLiteral("Documents");
    }
    return QStringLiteral("Other files");
}

QString relatedFileDetailText(const RelatedFileItem& file)
{
    // For the kind "image" and the type "PNG" this begins with "Images | PNG | ".
    return relatedFileKindTitle(file) + QStringLiteral(" | ") + file.fileType + QStringLiteral(" | ")
        + optionalByteCountText(file.fileSizeBytes);
}

QString selectedFileDetails(const std::optional<RelatedFileItem>& file)
{
    if (!file) {
        return {};
    }
    return relatedFileDetailText(*file) + QLatin1Char('\n') + file->relativePath;
}

} // namespace brimwell
