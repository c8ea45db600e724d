#pragma once

#include <QByteArray>
#include <QSet>

#include <assimp/DefaultIOSystem.h>

namespace brimwell::helper {

// The files a model reader may open: the model itself and the files the
// model names, each by its canonical path. Every other name is refused,
// however it is spelt, so the reader's own guesses (a material library of
// the same name beside the model, one named after the model, a path tried
// relative to the working folder) find nothing the model does not name.
// A name asked for in the model's folder is read as the model's record
// reads it below the folder the model's files are read below: a path the
// exporter's machine gave ("C:\\Users\\x.mtl", a share, an absolute path
// that leads nowhere here or out of that folder, a ".." path that climbs out
// of it) is the file of its name beside the model, and an absolute path that
// leads to a file below that folder is that file. A model whose names are
// URIs (glTF) has their escapes decoded, as its record decodes them: its
// reader asks for the name as written.
class NamedFilesIOSystem : public Assimp::DefaultIOSystem {
public:
    // `canonicalPaths` as the file system encodes them (QFile::encodeName);
    // `modelPath` as the reader was given it.
    NamedFilesIOSystem(QSet<QByteArray> canonicalPaths, const QString& modelPath, QString readRoot, bool percentEncoded);

    bool Exists(const char* file) const override;
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

private:
    // The canonical path of `file` when it is one that may be opened; empty otherwise.
    QByteArray allowedPath(const char* file) const;

    // The canonical path of `file` when it names one that may be opened; empty otherwise.
    QByteArray allowedCanonical(const QByteArray& file) const;

    QSet<QByteArray> m_canonicalPaths;
    QString m_modelPath;
    QByteArray m_modelFolder;
    QString m_readRoot;
    bool m_percentEncoded;
};

} // namespace brimwell::helper
