/*
 * Works out where a model's file lies. Watched-folder models resolve against their source's root
 * and local library models against the library root, while a remote library's models keep the URL
 * they carry. Resolving does not guarantee that the file exists, so callers must check.
 */
#include "app/state/AppState.h"

#include "app/rules/ModelFileTypes.h"

#include <QFileInfo>

namespace brimwell {

namespace {

// Joins with single slashes: root "/lib//" with "a" and "b.stl" gives "/lib/a/b.stl", and a root
// of "/" keeps its slash. Without components the result is the root itself.
QUrl appendingComponents(const QUrl& root, const QStringList& components)
{
    QString path = root.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    for (const QString& component : components) {
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        path += component;
    }
    return QUrl::fromLocalFile(path);
}

bool existsAt(const QUrl& url)
{
    return QFileInfo::exists(url.toLocalFile());
}

} // namespace

QUrl AppState::libraryRootURL() const
{
    return QUrl::fromLocalFile(libraryRootPath());
}

QUrl AppState::modelFileURL(const ModelItem& model) const
{
    // Watched models are looked up before the remote check, so they still resolve to their local
    // folder while a remote library is active.
    const auto watched = watchFolderModels.constFind(model.id);
    if (watched != watchFolderModels.cend()) {
        const auto location = archiveLocation(model);
        const auto source = watchFolderSources.find(watched->sourceKey);
        if (location && source != watchFolderSources.end() && source->second) {
            return resolvePortablePath(location->first, QUrl::fromLocalFile(source->second->rootPath));
        }
        return model.fileURL;
    }
    if (isRemoteLibraryActive()) {
        return model.fileURL;
    }
    const QUrl root = libraryRootURL();
    if (const auto location = archiveLocation(model)) {
        return resolvePortablePath(location->first, root);
    }
    const QString relativePath = model.relativePath.trimmed();
    // A blank path would resolve to the library root itself, so the model's own URL is used
    // instead.
    if (!relativePath.isEmpty()) {
        return resolvePortablePath(relativePath, root);
    }
    return model.fileURL;
}

QUrl AppState::resolvePortablePath(const QString& storedPath, const QUrl& root) const
{
    QStringList components;
    for (const QString& component : splitPathComponents(storedPath)) {
        // Stored paths never climb out of their root.
        if (component != QLatin1String(".") && component != QLatin1String("..")) {
            // Dot components are dropped, not collapsed: "a", "..", "b.stl" becomes a/b.stl under
            // the root, not b.stl.
            components.append(component);
        }
    }
    const QUrl candidate = appendingComponents(root, components);
    if (existsAt(candidate)) {
        return candidate;
    }
    QStringList portable;
    portable.reserve(components.size());
    for (const QString& component : components) {
        portable.append(portablePathComponent(component));
    }
    const QUrl fallback = appendingComponents(root, portable);
    // Equal URLs mean the portable form changed nothing, so a second look at the disk is
    // pointless.
    if (fallback == candidate) {
        return candidate;
    }
    if (existsAt(fallback)) {
        m_diagnostics->log(QStringLiteral("library"), QStringLiteral("portable path fallback resolved stored=%1 path=%2")
                                                          .arg(storedPath, fallback.toLocalFile()));
        return fallback;
    }
    // Neither form exists, so the caller gets the path as stored.
    return candidate;
}

} // namespace brimwell
