/*
 * Maps an archive entry to its icon name and detail parts, words the file counts and resolves
 * which entry is highlighted. The functions keep no state between calls apart from two constant
 * type lists, so they can be called in any order. archiveFileCountText builds on fileCountText,
 * and the selection is worked out anew from the list and the id on each call.
 */
#include "views/details/ArchiveEntryTexts.h"

#include "views/style/ByteCountText.h"

namespace brimwell {

QString archiveEntryIconName(const ArchiveEntryItem& entry)
{
    // Tested before the type, so a previewable entry gets the cube whatever its file type is.
    if (entry.canPreview) {
        return QStringLiteral("cube");
    }
    static const QStringList pictures{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("webp"), QStringLiteral("gif")};
    static const QStringList texts{QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("json"),
                                   QStringLiteral("xml")};
    const QString type = entry.fileType.toLower();
    if (pictures.contains(type)) {
        return QStringLiteral("photo");
    }
    if (type == QLatin1String("pdf")) {
        return QStringLiteral("doc.richtext");
    }
    if (texts.contains(type)) {
        return QStringLiteral("doc.text");
    }
    return QStringLiteral("doc");
}

QStringList archiveEntryDetailTexts(const ArchiveEntryItem& entry)
{
    QStringList parts{entry.fileType, optionalByteCountText(entry.fileSizeBytes)};
    if (entry.canPreview) {
        parts.append(QStringLiteral("Preview"));
    }
    if (entry.canSendToSlicer) {
        parts.append(QStringLiteral("Slicer"));
    }
    return parts;
}

QString fileCountText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" files");
}

QString archiveFileCountText(qsizetype listed, const QList<UnlistedArchiveFiles>& unlisted)
{
    QString text = fileCountText(listed);
    for (const UnlistedArchiveFiles& files : unlisted) {
        // The reason is filled in last, so a percent sign followed by a digit inside it is not
        // taken for a placeholder.
        text += QStringLiteral(" \u00b7 %1 not listed: %2").arg(files.count).arg(files.reason);
    }
    return text;
}

std::optional<ArchiveEntryItem> selectedArchiveEntry(const QList<ArchiveEntryItem>& entries,
                                                     const std::optional<QString>& selectedID)
{
    // An id that matches no entry falls through to the first one, just as a missing id does.
    if (selectedID) {
        for (const ArchiveEntryItem& entry : entries) {
            if (entry.id == *selectedID) {
                return entry;
            }
        }
    }
    if (entries.isEmpty()) {
        return std::nullopt;
    }
    return entries.first();
}

} // namespace brimwell
