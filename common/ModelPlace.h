#pragma once

#include <QString>

#include <functional>

// Where a model file, and a path a model names, stand against the folder the
// application lists it in (a library or a watched folder), once for the
// application and the Core helper: a model is read against that folder
// alone, and a model that is a link leading out of it is read by neither.
// The folder is one folder by either of its spellings: as the application
// lists it (which may pass through a link, a library kept on another disk)
// and by its real path.
namespace brimwell {

enum class ModelPlace {
    outside,  // neither its path nor where it leads lies below the folder
    within,   // it lies below the folder, where it leads (or, when nothing is there, as it is written)
    leadsOut, // its path lies below the folder but leads out of it (a link put in its place)
};

// The place of the model at `modelPath` against `folder`, by leadsWithin;
// outside for an empty folder or one that is not there.
ModelPlace modelPlaceIn(const QString& modelPath, const QString& folder);

// Why a model that leads out of its folder is not read.
QString modelLeadsOutText();

// Where an absolute path leads against `folder` (either spelling): walked as
// the kernel walks it (walkPath), from the folder's real path where the path
// begins with either spelling of the folder. It must come to the folder
// along the folder's own path and never leave it after, through ".." or a
// link: a link is followed only where it lies in the folder, so nothing
// outside it, which no scan watches, decides where a path leads; a path
// that meets a link outside the folder leads out of it, wherever that link
// would lead. Gives where the walk ends (the folder's real path or a path
// below it), or empty where the path leads out or `folder` is not there.
QString whereLeadsWithin(const QString& absolutePath, const QString& folder);
// The same for a folder whose real path (`realFolder`, canonical) the caller
// already holds, as for many paths against one folder: the folder's path is
// then not resolved again for each of them.
QString whereLeadsWithin(const QString& absolutePath, const QString& folder, const QString& realFolder);

// `absolutePath` with a leading spelling of `folder` as the application
// lists it replaced by the folder's real path, so that both spellings walk
// the same way; as it is where it begins with neither (or the folder is not
// there). Only whole components count, ".." is left for a walk to follow.
QString inRealSpelling(const QString& absolutePath, const QString& folder);

// Whether whereLeadsWithin finds the path leading to the folder or below it.
bool leadsWithin(const QString& absolutePath, const QString& folder);
bool leadsWithin(const QString& absolutePath, const QString& folder, const QString& realFolder);

// One path a walk of a path reaches (walkPath).
struct PathStep {
    QString path; // absolute; "" for the file system's root
    bool there = false; // it is there (a file, a folder or a link)
    bool link = false;  // it is a link, which the walk follows next
};

// Walks `relative` from `folder` (an absolute path free of links, "" for the
// file system's root) a component at a time, as the kernel does: ".." from
// where the walk stands, a link followed where it is met (up to as many as
// the kernel follows). `step` sees each path reached, before a link there
// is followed, and answers false to stop the walk. Past a component that is
// not there the rest is taken as written. Gives where the walk ends ("/" for
// the file system's root), or empty where it was stopped or a link could not
// be followed.
QString walkPath(const QString& folder, const QString& relative, const std::function<bool(const PathStep&)>& step);

// Whether the canonical path lies below the canonical folder ("/" holds
// every absolute path); false when either is empty.
bool liesWithin(const QString& canonicalPath, const QString& canonicalFolder);

} // namespace brimwell
