#pragma once

#include "common/scene/PreviewSceneFile.h"

#include <QByteArray>
#include <QJsonObject>

namespace brimwell::test {

// A small scene with every kind of part: two meshes (one of two bodies), three
// instances on two plates, and two G-code layers of line segments.
PreviewScene sampleScene();

// A mesh whose every corner is its own vertex, as a binary STL gives it: two
// triangles, one normal each, indices in order; its file takes the short forms.
PreviewScene flatScene();

// A scene file taken apart, so a test can change its header and put it back.
struct SceneFileParts {
    QJsonObject header;
    QByteArray arrays; // everything after the header's padding
};
SceneFileParts splitSceneFile(const QByteArray& file);
QByteArray joinSceneFile(const QJsonObject& header, const QByteArray& arrays);

} // namespace brimwell::test
