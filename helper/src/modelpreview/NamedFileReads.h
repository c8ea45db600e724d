#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace brimwell::helper {

// What one batch of work has read of models and the files they name, kept by
// each file's identity (device, inode, size, modification time) rather than
// its path: a file that a move renames keeps what was read of it, and a path
// that holds another file by now is read again. What is kept is bounded;
// past the bound, files are read each time they are asked for.
class NamedFileReads {
public:
    // The bytes `read` gives for the file at `path`, read as `kind` (a model
    // of a type, or a file it names: what is read of one file differs).
    QByteArray bytes(const QString& path, const QString& kind, const std::function<QByteArray()>& read);

private:
    QHash<QByteArray, QByteArray> m_kept;
    qint64 m_keptBytes = 0;
};

} // namespace brimwell::helper
