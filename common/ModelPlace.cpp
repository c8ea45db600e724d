/*
 * Decides where a path really ends up against a folder by walking it on the file system, not by
 * comparing strings alone. A path that begins with the folder as listed is first respelled to
 * begin with the folder's canonical path. walkPath then follows links and ".." one component at a
 * time, while the callback from whereLeadsWithin stops it once it strays. An empty string carries
 * the refusal back through the callers. Nothing is cached, so an answer holds only for the moment
 * it was made.
 */
#include "common/ModelPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <climits>

#include <sys/stat.h>
#include <unistd.h>

namespace brimwell {

namespace {

// The components of a path as written, "" and "." dropped (".." kept: what
// it climbs out of depends on the links on the way).
QStringList writtenComponents(const QString& path)
{
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components.removeAll(QStringLiteral("."));
    return components;
}

// With `folder` "/lib" and `real` "/mnt/lib", "/lib/a/../b.stl" becomes "/mnt/lib/a/../b.stl".
// Comparing whole components keeps "/library/b.stl" from matching. Only the folder's side is
// cleaned, so a path with ".." inside its leading part does not match and comes back unchanged.
QString realSpelling(const QString& absolutePath, const QString& folder, const QString& real)
{
    const QStringList listed = writtenComponents(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    const QStringList path = writtenComponents(absolutePath);
    if (path.size() < listed.size() || !std::equal(listed.cbegin(), listed.cend(), path.cbegin())) {
        return absolutePath;
    }
    const QStringList rest = path.mid(listed.size());
    // A `real` of "/" adds nothing, or the result would begin with "//".
    return rest.isEmpty() ? real : (real == QLatin1String("/") ? QString() : real) + QLatin1Char('/') + rest.join(QLatin1Char('/'));
}

} // namespace

QString inRealSpelling(const QString& absolutePath, const QString& folder)
{
    const QString real = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? absolutePath : realSpelling(absolutePath, folder, real);
}

QString whereLeadsWithin(const QString& absolutePath, const QString& folder)
{
    return whereLeadsWithin(absolutePath, folder, folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath());
}

QString whereLeadsWithin(const QString& absolutePath, const QString& folder, const QString& root)
{
    if (root.isEmpty() || !absolutePath.startsWith(QLatin1Char('/'))) {
        return {};
    }
    const auto within = [&root](const QString& path) { return path == root || liesWithin(path, root); };
    // For the root "/mnt/lib" the steps "/mnt" and "/mnt/lib/a" pass, while "/mnt/other" stops the
    // walk.
    const QString end = walkPath(QString(), realSpelling(absolutePath, folder, root), [&](const PathStep& step) {
        // On the way to the root along its own path; anywhere else is out.
        return within(step.path) || step.path.isEmpty() || root.startsWith(step.path + QLatin1Char('/'));
    });
    // Tested again because a walk may end on an accepted step above the root, such as "/mnt". A
    // stopped walk gives an empty path, which fails here too.
    return within(end) ? end : QString();
}

bool leadsWithin(const QString& absolutePath, const QString& folder)
{
    return !whereLeadsWithin(absolutePath, folder).isEmpty();
}

bool leadsWithin(const QString& absolutePath, const QString& folder, const QString& realFolder)
{
    return !whereLeadsWithin(absolutePath, folder, realFolder).isEmpty();
}

ModelPlace modelPlaceIn(const QString& modelPath, const QString& folder)
{
    const QString root = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || modelPath.isEmpty()) {
        return ModelPlace::outside;
    }
    const QString written = QFileInfo(modelPath).absoluteFilePath();
    // Where it leads, or where it is written where nothing is there: its reader says so.
    if (liesWithin(whereLeadsWithin(written, folder, root), root)) {
        return ModelPlace::within;
    }
    // Written below the folder by either spelling, it leads out.
    const QString cleaned = QDir::cleanPath(written);
    // Reached only when the walk did not end below the folder, so the written text now tells the
    // two remaining cases apart. If "/lib/a.stl" links to "/tmp/a.stl", the walk stops at "/tmp"
    // but the path is written below "/lib": leadsOut.
    const bool writtenBelow =
        liesWithin(cleaned, QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) || liesWithin(cleaned, root);
    return writtenBelow ? ModelPlace::leadsOut : ModelPlace::outside;
}

QString modelLeadsOutText()
{
    return QStringLiteral("This file cannot be previewed: it is a link to a file outside the folder it is listed in.");
}

QString walkPath(const QString& folder, const QString& relative, const std::function<bool(const PathStep&)>& step)
{
    constexpr int kMaxLinks = 40; // as many as the kernel follows
    QStringList pending = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = folder;
    bool there = true;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            // "/a/b" becomes "/a" and "/a" becomes "". At the root lastIndexOf gives -1, raised to
            // 0, so the root is its own parent.
            current.truncate(std::max<qsizetype>(current.lastIndexOf(QLatin1Char('/')), 0));
        } else {
            current += QLatin1Char('/') + part;
        }
        const QByteArray encoded = QFile::encodeName(current);
        struct stat status {};
        // Once false, `there` stays false for the rest of the walk, even after "..". lstat looks
        // at the link itself, where stat would look through it. For the empty path it is skipped,
        // and the zeroed status then reads as no link.
        there = there && (current.isEmpty() || ::lstat(encoded.constData(), &status) == 0);
        const bool link = there && S_ISLNK(status.st_mode);
        if (!step({current, there, link})) {
            return {};
        }
        if (!link) {
            continue;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(encoded.constData(), target.data(), std::size_t(target.size()));
        // The count ends a cycle, such as a link to itself, which would otherwise refill `pending`
        // forever.
        if (++links > kMaxLinks || length <= 0) {
            return {};
        }
        // readlink writes no terminating zero, so only its returned length marks the end of the
        // target.
        target.truncate(qsizetype(length));
        // A relative target starts from the folder holding the link, so the link's own name is
        // dropped; an absolute one starts from the root. The target's components go before those
        // still pending: at "/lib/a" linking to "../x" with "b.stl" left, the walk goes on from
        // "/lib" with "..", "x", "b.stl".
        current.truncate(target.startsWith('/') ? 0 : std::max<qsizetype>(current.lastIndexOf(QLatin1Char('/')), 0));
        pending = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return current.isEmpty() ? QStringLiteral("/") : current;
}

bool liesWithin(const QString& canonicalPath, const QString& canonicalFolder)
{
    if (canonicalFolder.isEmpty() || canonicalPath.isEmpty()) {
        return false;
    }
    if (canonicalFolder == QLatin1String("/")) {
        return canonicalPath.startsWith(QLatin1Char('/'));
    }
    // The added slash keeps "/lib2/a" out of "/lib", and also means that a folder does not lie
    // within itself.
    return canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

} // namespace brimwell
