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
// Whether a file is an image is told by decoding its picture fitted into
// `room`, in a child process (readPictureInChildProcess): a file whose
// decode is stopped (`unwanted`, the end of the program's work) or fails
// there is no image. The picture is handed out in `picture` when asked for.
QuickPreviewKind quickPreviewKind(const QString& path, QImage* picture = nullptr, QSize room = QSize(128, 128),
                                  const CancellationToken& unwanted = CancellationToken());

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

// Reads what the panel shows of `path`: decodes its picture (fitted into
// `room`), reads its text or its STL model's scene. Everything here may take
// as long as the file makes it, so it runs away from the window's thread; safe
// on any thread. Once `unwanted` is cancelled it reads no further and gives
// facts; a picture's decode is then ended at once.
QuickPreviewContent readQuickPreviewContent(const QString& path, QSize room, const CancellationToken& unwanted);

} // namespace brimwell
