#pragma once

#include "import/ModelRows.h"
#include "modelpreview/NamedFileReads.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace brimwell::helper {

class LibraryRoot;

// What one batch of moves knows of the files that the library's models name,
// so that no model is read again for each model that moves. A move changes
// only what lies in its model's folder and in the folder it goes to: the
// files it takes along were named by no model in or above its folder (those
// are copied), so what is forgotten after a move is the moved model's own
// files and those of the models in or above the folder it went to, which
// may find there files that were not there before.
class BatchNamedFiles {
public:
    // The files (canonical paths) that the model of `row` names, those it
    // reaches through ".." or a link as well.
    const QStringList& namedBy(const LibraryRoot& root, const ModelRow& row);

    // A model of the batch moved from `relativePath` into `targetFolder`,
    // or was put back after trying.
    void forgetAfterMove(const QString& relativePath, const QString& targetFolder);

    // The bytes read of models and the files they name, kept by file identity.
    NamedFileReads& reads() { return m_reads; }

private:
    struct Named {
        QString folder; // the model's folder, library relative
        QStringList files;
    };
    NamedFileReads m_reads;
    QHash<QString, Named> m_named; // by the model's stored relative path
};

} // namespace brimwell::helper
