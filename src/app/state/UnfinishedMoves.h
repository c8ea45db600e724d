#pragma once

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace brimwell {

// A move the user asked for that the program's end cut before it was made.
// Kept in a small file beside the settings, so that the next start can say
// which of its models were not moved (those it finds outside `folder`).
struct UnfinishedMove {
    QString libraryRoot;
    QString folder;
    QStringList modelIDs;

    friend bool operator==(const UnfinishedMove&, const UnfinishedMove&) = default;
};

// Where the unfinished moves are kept.
QString unfinishedMovesFilePath();

// What the file holds; nothing when it is missing or unreadable.
QList<UnfinishedMove> readUnfinishedMoves(const QString& path);

// Replaces what the file holds; an empty list removes the file.
bool writeUnfinishedMoves(const QString& path, const QList<UnfinishedMove>& moves);

// The models of `moves` that `models` (the library as read now) shows
// outside the folder they were to go to, as "<title> (<path>): not moved
// to <folder>". A model the library no longer holds is no one's loss here.
QStringList modelsLeftByMoves(const QList<UnfinishedMove>& moves, const QList<ModelItem>& models);

} // namespace brimwell
