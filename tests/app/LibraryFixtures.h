/*
 * Makes model and folder records with their usual fields filled in, and turns lists of records
 * into plain strings that a test can compare at once. idsOf and pathsOf keep the order of the
 * list, so they suit tests of sorting, while sortedTitles removes it. The functions are inline
 * because several test files may include this header.
 */
#pragma once

// Small builders of library records for the rule tests.

#include "services/library/LibraryRecords.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace brimwell::test {

// The titles of the models, sorted: what a test compares a loaded library by.
inline QStringList sortedTitles(const QList<ModelItem>& models)
{
    QStringList titles;
    for (const ModelItem& model : models) {
        titles << model.title;
    }
    titles.sort();
    return titles;
}

// An empty title falls back to the id, and the file name follows the title: makeModel("m1") has
// the title "m1" and the file "m1.stl".
inline ModelItem makeModel(const QString& id, const QString& title = {}, const QString& folder = {})
{
    ModelItem model;
    model.id = id;
    model.title = title.isEmpty() ? id : title;
    model.folder = folder;
    model.fileName = model.title + QStringLiteral(".stl");
    model.fileType = QStringLiteral("STL");
    model.source = QStringLiteral("Local");
    model.author = QStringLiteral("Unknown author");
    return model;
}

// The three built-in kinds have fixed ids and names whatever the path; the path itself is stored
// for every kind.
inline LibraryFolder makeFolder(const QString& path, LibraryFolder::Kind kind = LibraryFolder::Kind::folder,
                                qint64 depth = -1, qint64 count = 0)
{
    LibraryFolder folder;
    folder.path = path;
    folder.kind = kind;
    switch (kind) {
    case LibraryFolder::Kind::all:
        folder.id = QStringLiteral("all");
        folder.name = QStringLiteral("All Models");
        break;
    case LibraryFolder::Kind::recent:
        folder.id = QStringLiteral("recent");
        folder.name = QStringLiteral("Recent");
        break;
    case LibraryFolder::Kind::favourites:
        folder.id = QStringLiteral("favourites");
        folder.name = QStringLiteral("Favourites");
        break;
    default:
        // The prefix keeps a folder whose path is "all" apart from the built-in entry. The name is
        // the last part of the path: "Printers/Prusa" gives "Prusa".
        folder.id = QStringLiteral("folder:") + path;
        folder.name = path.section(QLatin1Char('/'), -1);
        break;
    }
    // A negative depth asks for one worked out from the path: "Printers/Prusa" has two parts and
    // depth 1. An empty path has none, and qMax raises the resulting -1 to 0.
    folder.depth = depth >= 0 ? depth : qMax<qint64>(0, path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() - 1);
    folder.count = count;
    return folder;
}

inline QStringList idsOf(const QList<ModelItem>& models)
{
    QStringList ids;
    for (const ModelItem& model : models) {
        ids.append(model.id);
    }
    return ids;
}

inline QStringList pathsOf(const QList<LibraryFolder>& folders)
{
    QStringList paths;
    for (const LibraryFolder& folder : folders) {
        paths.append(folder.path);
    }
    return paths;
}

} // namespace brimwell::test
