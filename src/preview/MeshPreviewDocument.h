#pragma once

#include "common/mesh/MeshBounds.h"
#include "preview/MeshPreviewScene.h"

#include <QString>

#include <memory>

namespace brimwell {

// What a native STL preview window shows.
struct MeshPreviewDocument {
    QString url;      // the STL file's path
    QString title;    // display title given by the caller
    QString fileName; // the file's last path component
    MeshBounds bounds;
    std::shared_ptr<const MeshPreviewScene> scene;
};

} // namespace brimwell
