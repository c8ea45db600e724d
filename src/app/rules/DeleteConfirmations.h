#pragma once

// The confirmations of the model deletes, and the rule of what leaves the
// library along with the models asked for: a kept archive is one file on
// disk, so deleting any model of it (the archive's own or one of its entries)
// deletes the archive with every model it holds.

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace brimwell {

// The kept archive a model belongs to, as a library-relative path in one
// comparable form ("\" read as "/", letter case ignored): an entry's archive,
// or the model's own path for any other model (so an archive's own record and
// its entries share one key).
QString sharedFileKey(const ModelItem& model);

// The models of `library` that are not among `targets` but leave with them:
// those that share a target's kept archive. In library order.
QList<ModelItem> modelsDeletedAlong(const QList<ModelItem>& targets, const QList<ModelItem>& library);

// One model: `path` is its file on disk (an entry's archive), `fileExists`
// whether anything is there, `along` the titles of the models that go with it.
QString deleteModelConfirmationText(const QString& title, const QString& path, bool fileExists,
                                    const QStringList& along);

// Several models: `fileCount` files on disk (each counted once, however many
// of the models live in it), `alongCount` further models that go with them.
QString deleteModelsConfirmationText(qsizetype modelCount, qsizetype fileCount, qsizetype alongCount);

} // namespace brimwell
