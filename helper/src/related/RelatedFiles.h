#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace brimwell::helper {

class LibraryRoot;
struct ModelRow;

// One file that belongs with a model.
struct RelatedFile {
    QString id;           // "file:<library-relative path>" or "entry:<entry path>"
    QString displayName;  // the file's own name
    QString relativePath; // library-relative path, or the path inside the archive
    QString fileType;     // upper case
    QString kind;         // "image", "document" or "other"
    qint64 size = -1;
    QString containerPath;    // the folder that holds it, or the archive
    QString absolutePath;     // for a plain file
    QString archiveEntryPath; // for an archive entry
    bool isArchiveEntry = false;
};

// "image", "document" or "other" by file type.
QString relatedFileKind(const QString& fileType);

// The files that belong with a model, in a stable order:
// - files beside the model in its folder whose names share its name stem
//   ("Benchy.stl" has "Benchy.png", "benchy_notes.pdf");
// - when the model's folder (not the library root) holds no other model, the
//   images and documents in it and below it;
// - for a model inside a kept archive, the other files of that archive; for
//   a kept archive, its files that are not models.
// Links and anything outside the library are left out.
QList<RelatedFile> findRelatedFiles(const LibraryRoot& root, const ModelRow& model);

QJsonObject relatedFileJson(const RelatedFile& file, const QString& modelId);

} // namespace brimwell::helper
