#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace brimwell::helper {

// What the file at `encodedPath` is now: its device, inode, size and its
// modification and change times, as text; empty when there is none. An edit
// can put a file's size and modification time back, never its change time,
// so any edit, replacement or arrival differs. `followLinks` false looks at
// a link itself rather than where it leads.
QByteArray fileSignature(const QByteArray& encodedPath, bool followLinks);

// What one batch of work has read of models and the files they name, kept by
// each file's identity (device, inode, size, modification time) rather than
// its path: a file that a move renames keeps what was read of it, and a path
// that holds another file by now, or the same file changed in place since
// (its change time differs), is read again. What is kept is bounded; past
// the bound, files are read each time they are asked for.
class NamedFileReads {
public:
    // The bytes `read` gives for the file at `path`, read as `kind` (a model
    // of a type, or a file it names: what is read of one file differs).
    QByteArray bytes(const QString& path, const QString& kind, const std::function<QByteArray()>& read);

    // The signature of each file asked for since the last call, taken just
    // before it was read (or found kept), by the path it was asked for
    // under: a change while it was read differs from it.
    QHash<QString, QByteArray> takeLooks();

private:
    struct Kept {
        QByteArray bytes;
        QString path; // where it was last asked for
        QByteArray signature; // what it was there
    };
    QHash<QByteArray, Kept> m_kept;
    qint64 m_keptBytes = 0;
    QHash<QString, QByteArray> m_looks;
};

} // namespace brimwell::helper
