#pragma once

// The texts, icons and filtering of the related files sheet, as pure functions.

#include "services/corehelper/RelatedFileItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The filter titles, in menu order: "All files", "Images", "Documents",
// "Other files".
const QStringList& relatedFileFilters();

// The files a filter keeps, in their order: "Images", "Documents" and
// "Other files" keep the kinds image, document and other (any case); any
// other title keeps every file.
QList<RelatedFileItem> filteredRelatedFiles(const QList<RelatedFileItem>& files, const QString& filter);

// The highlighted file: the one with `selectedID` among `files`, else the
// first; none only for an empty list.
std::optional<RelatedFileItem> selectedRelatedFile(const QList<RelatedFileItem>& files,
                                                   const std::optional<QString>& selectedID);

// "photo" for images, "doc.richtext" for PDF documents (any case),
// "doc.text" for other documents, "doc" for anything else.
QString relatedFileIconName(const RelatedFileItem& file);
// "Images", "Documents" or "Other files" by the kind (any case).
QString relatedFileKindTitle(const RelatedFileItem& file);

// "<kind title> | <type> | <size>" of a row.
QString relatedFileDetailText(const RelatedFileItem& file);
// The row's detail text, a line feed and the relative path; empty without a file.
QString selectedFileDetails(const std::optional<RelatedFileItem>& file);

} // namespace brimwell
