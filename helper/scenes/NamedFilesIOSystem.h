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
class NamedFilesIOSystem : public Assimp::DefaultIOSystem {
public:
    // `canonicalPaths` as the file system encodes them (QFile::encodeName).
    explicit NamedFilesIOSystem(QSet<QByteArray> canonicalPaths);

    bool Exists(const char* file) const override;
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

private:
    // The canonical path of `file` when it is one that may be opened; empty otherwise.
    QByteArray allowedPath(const char* file) const;

    QSet<QByteArray> m_canonicalPaths;
};

} // namespace brimwell::helper
