/*
 * Finds the models that leave the library because they share an archive with a deleted one, and
 * words the question put to the user. sharedFileKey gives the models of one archive the same key,
 * and modelsDeletedAlong collects the matches. The text functions take only titles, paths and
 * counts, so their caller must work these out first. Nothing here deletes anything.
 */
#include "app/rules/DeleteConfirmations.h"

#include "platform/ShownTextCut.h"

#include <QSet>

namespace brimwell {

namespace {

// How many of the models that go along are named; the rest are counted.
constexpr qsizetype namedAlongLimit = 5;

// For comparison only: the folded text may no longer be the spelling on disk. "Packs\A.ZIP"
// becomes "packs/a.zip".
QString normalizedKey(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.trimmed().toCaseFolded();
}

// Seven titles give the first five and "and 2 more"; five give no count.
QString namedList(const QStringList& titles)
{
    QStringList named;
    for (const QString& title : titles.mid(0, namedAlongLimit)) {
        named.append(cutToQuotedLine(title));
    }
    if (titles.size() > namedAlongLimit) {
        named.append(QStringLiteral("and %1 more").arg(titles.size() - namedAlongLimit));
    }
    return named.join(QStringLiteral(", "));
}

} // namespace

// Tries the separate archive fields first, then the combined path, then the plain path.
// "packs/set.zip::part.stl" gives "packs/set.zip", the same key as the archive's own record.
QString sharedFileKey(const ModelItem& model)
{
    const QString archive = model.archiveRelativePath.trimmed();
    if (!archive.isEmpty() && !model.archiveEntryPath.trimmed().isEmpty()) {
        return normalizedKey(archive);
    }
    // An entry recorded only as "archive::entry" in its path.
    const qsizetype separator = model.relativePath.indexOf(QLatin1String("::"));
    // A "::" at the very start has no archive before it, so the whole path is the key.
    if (separator > 0) {
        return normalizedKey(model.relativePath.left(separator));
    }
    return normalizedKey(model.relativePath);
}

QList<ModelItem> modelsDeletedAlong(const QList<ModelItem>& targets, const QList<ModelItem>& library)
{
    QSet<QString> keys;
    QSet<QString> targetIDs;
    for (const ModelItem& target : targets) {
        targetIDs.insert(target.id);
        // A target without any path adds no key; an empty one would match every other model that
        // has no path.
        if (const QString key = sharedFileKey(target); !key.isEmpty()) {
            keys.insert(key);
        }
    }
    QList<ModelItem> along;
    for (const ModelItem& model : library) {
        if (!targetIDs.contains(model.id) && keys.contains(sharedFileKey(model))) {
            along.append(model);
        }
    }
    return along;
}

QString deleteModelConfirmationText(const QString& wholeTitle, const QString& wholePath, bool fileExists,
                                    const QStringList& along)
{
    const QString title = cutToQuotedLine(wholeTitle);
    const QString path = cutToQuotedLine(wholePath);
    // The title and path go in through one arg() call, which fills both places at once. With
    // chained calls a "%2" inside a title would be taken for a place to fill.
    QString text = fileExists
        ? QStringLiteral("Delete %1 from Brimwell and move the file to the trash?\n\n%2").arg(title, path)
        : QStringLiteral("Remove %1 from the Brimwell library database? The file is already missing from disk.")
              .arg(title);
    if (along.size() == 1) {
        text += QStringLiteral("\n\n%1 lives in the same archive and is deleted with it.").arg(cutToQuotedLine(along.first()));
    } else if (along.size() > 1) {
        text += QStringLiteral("\n\n%1 other models live in the same archive and are deleted with it: %2.")
                    .arg(QString::number(along.size()), namedList(along));
    }
    return text;
}

QString deleteModelsConfirmationText(qsizetype modelCount, qsizetype fileCount, qsizetype alongCount)
{
    QString text = QStringLiteral("Delete %1 models from Brimwell?\n\n%2 file(s) will be moved to the trash. Missing "
                                  "files will be removed from the library database.")
                       .arg(QString::number(modelCount), QString::number(fileCount));
    // These models are counted apart from modelCount, so the caller must not include them there.
    if (alongCount > 0) {
        text += QStringLiteral("\n\n%1 more model(s) in the same archives will be deleted with them.")
                    .arg(QString::number(alongCount));
    }
    return text;
}

} // namespace brimwell
