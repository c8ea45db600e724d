#pragma once

#include "common/mesh/MeshBounds.h"
#include "platform/CancellationToken.h"
#include "preview/MeshPreviewScene.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace brimwell {

// How the quick preview panel shows one file.
enum class QuickPreviewKind { image, text, model, facts };

// The kind of preview for a file: images that decode, text (by content type,
// or plain UTF-8 without NUL bytes), STL models, facts for everything else.
// An image's decoded picture is handed out in `picture` when asked for. Given
// a `room`, a picture larger than it is decoded at the size that fits it
// where the format can draw at any size (an SVG, a JPEG), so that what the
// decode costs is the room's, not the size the file declares.
QuickPreviewKind quickPreviewKind(const QString& path, QImage* picture = nullptr, QSize room = QSize());

// "Name", "Kind", "Size", "Created", "Modified" lines for a file.
QStringList quickLookFacts(const QString& path);

// What the panel shows of one file, read ready to be put on screen.
struct QuickPreviewContent {
    QuickPreviewKind kind = QuickPreviewKind::facts;
    QImage picture; // image: fitted into the room it was read for
    QString text;   // text: the file's first megabyte
    MeshBounds bounds {{}};
    std::shared_ptr<const MeshPreviewScene> scene; // model
    QString modelProblem; // facts: the reader's reason when a model could not be read
};

// Reads what the panel shows of `path`: decodes its picture (shrunk to fit
// `room`), reads its text or its STL model's scene. Everything here may take
// as long as the file makes it, so it runs away from the window's thread; safe
// on any thread. Once `unwanted` is cancelled it reads no further and gives
// facts.
QuickPreviewContent readQuickPreviewContent(const QString& path, QSize room, const CancellationToken& unwanted);

} // namespace brimwell
