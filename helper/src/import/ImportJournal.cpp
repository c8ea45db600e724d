#include "import/ImportJournal.h"

#include "safety/LibraryPaths.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace brimwell::helper {

namespace {

QByteArray encodedField(const QString& text)
{
    // "My Kit.stl" becomes "My%20Kit.stl". Empty text gives an empty field, which split still
    // counts, so the field numbers hold.
    return text.toUtf8().toPercentEncoding();
}

QString decodedField(const QByteArray& field)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

QByteArray reviewField(const std::optional<QString>& reviewStatus)
{
    // "-" means no status at all, unlike an empty field, which reads back as a status that is
    // empty.
    return reviewStatus ? encodedField(*reviewStatus) : QByteArray("-");
}

std::optional<QString> reviewOfField(const QByteArray& field)
{
    return field == "-" ? std::nullopt : std::optional<QString>(decodedField(field));
}

} // namespace

ImportJournal::ImportJournal(const QString& folder, const ThumbnailOptions& thumbnails)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(kImportJournalName);
    // O_EXCL keeps two imports from mixing lines in one journal: an existing file makes the open
    // fail, and m_fd stays negative.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    append("O " + QByteArray(thumbnails.enabled ? "1" : "0") + ' ' + QByteArray::number(thumbnails.size) + '\n');
}

ImportJournal::~ImportJournal()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void ImportJournal::append(const QByteArray& line)
{
    if (m_fd < 0) {
        return;
    }
    // One write per line on an append-only file: a stop leaves whole lines,
    // and at most the last one cut.
    const ssize_t written = ::write(m_fd, line.constData(), static_cast<std::size_t>(line.size()));
    (void)written;
}

void ImportJournal::noteSources(const QStringList& sources)
{
    QByteArray lines;
    for (const QString& source : sources) {
        // No number is written: the reader numbers items by the order of their R lines, so a
        // second call would carry on the count.
        lines += "R " + encodedField(source) + '\n';
    }
    append(lines);
}

void ImportJournal::notePlacing(int source, const QString& folder, const QString& name, const QString& contentHash,
                                const std::optional<QString>& reviewStatus, const QString& sourceFile)
{
    // Seven fields with the letter: kind, source, review, hash, folder, wanted name, source file.
    append("I " + QByteArray::number(source) + ' ' + reviewField(reviewStatus) + ' ' + encodedField(contentHash) + ' '
           + encodedField(folder) + ' ' + encodedField(name) + ' ' + encodedField(sourceFile) + '\n');
}

void ImportJournal::noteFileDone(int source, const QString& sourceFile)
{
    append("F " + QByteArray::number(source) + ' ' + encodedField(sourceFile) + '\n');
}

void ImportJournal::notePlaced(int source, const QString& relativePath, const std::optional<QString>& reviewStatus)
{
    append("P " + QByteArray::number(source) + ' ' + reviewField(reviewStatus) + ' ' + encodedField(relativePath) + '\n');
}

void ImportJournal::noteEntriesIndexing(const QString& relativePath)
{
    append("K " + encodedField(relativePath) + '\n');
}

void ImportJournal::noteEntriesIndexed(const QString& relativePath)
{
    append("E " + encodedField(relativePath) + '\n');
}

void ImportJournal::noteSourceDone(int source)
{
    append("D " + QByteArray::number(source) + '\n');
}

ImportJournalRecord readImportJournal(const QByteArray& text)
{
    ImportJournalRecord record;
    std::optional<ImportJournalRecord::Placing> placing;
    const auto dropPlacing = [&] {
        if (placing) {
            // Never confirmed: it may have taken its name all the same.
            record.unconfirmed.append(*placing);
            placing.reset();
        }
    };
    const QList<QByteArray> lines = text.split('\n');
    // The last piece is what follows the last newline: a line the stop cut.
    for (qsizetype l = 0; l + 1 < lines.size(); ++l) {
        const QList<QByteArray> fields = lines.at(l).split(' ');
        const QByteArray& kind = fields.first();
        bool ok = true;
        // `ok` matters only to kinds whose second field is an item number. For R, K and E that
        // field is text and `ok` is ignored.
        const int source = fields.size() > 1 ? fields.at(1).toInt(&ok) : -1;
        if (kind == "O" && fields.size() == 3) {
            record.thumbnails.enabled = fields.at(1) == "1";
            record.thumbnails.size = fields.at(2).toInt(&ok);
            if (!ok || record.thumbnails.size <= 0) {
                // A bad size discards the enabled flag as well, so the defaults apply as a pair.
                record.thumbnails = ThumbnailOptions();
            }
        } else if (kind == "R" && fields.size() == 2) {
            record.sources.append(decodedField(fields.at(1)));
        } else if (kind == "I" && (fields.size() == 6 || fields.size() == 7) && ok) {
            // A journal written before the source file was noted has six fields.
            dropPlacing();
            placing = ImportJournalRecord::Placing{source, decodedField(fields.at(4)), decodedField(fields.at(5)),
                                                   decodedField(fields.at(3)), reviewOfField(fields.at(2)),
                                                   fields.size() == 7 ? decodedField(fields.at(6)) : QString()};
        } else if (kind == "P" && fields.size() == 4 && ok) {
            ImportJournalRecord::Placed placed{source, decodedField(fields.at(3)), reviewOfField(fields.at(2)), QString()};
            if (placing && placing->folder == parentOfLibraryPath(placed.relativePath)) {
                placed.sourceFile = placing->sourceFile;
                placing.reset();
            }
            record.placed.append(placed);
        } else if (kind == "F" && fields.size() == 3 && ok) {
            record.doneFiles[source].insert(decodedField(fields.at(2)));
        } else if (kind == "D" && fields.size() == 2 && ok) {
            record.doneSources.insert(source);
        } else if (kind == "K" && fields.size() == 2) {
            record.archivesAwaitingEntries.append(decodedField(fields.at(1)));
        } else if (kind == "E" && fields.size() == 2) {
            // Cancels every earlier K line for this path, so only archives whose listing was begun
            // and not finished remain.
            record.archivesAwaitingEntries.removeAll(decodedField(fields.at(1)));
        }
    }
    dropPlacing();
    return record;
}

} // namespace brimwell::helper
