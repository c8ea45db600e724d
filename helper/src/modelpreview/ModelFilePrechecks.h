#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

class QXmlStreamReader;

namespace brimwell::helper {

// Cheap looks at a model file before a third-party reader (OpenCASCADE,
// assimp) gets it, for the shapes of file known to make those readers crash,
// run for ever or allocate what the file does not hold: STEP parenthesis
// depth and list lengths; GLB chunk lengths; glTF buffer, view and accessor
// ranges against the bytes there are, and node hierarchy depth, cycles and
// nodes placed twice, as children or as a scene's roots (an older
// description with named parts checked in the numbered form);
// COLLADA element depth, node instance cycles and the placements the node
// instances come to, references resolved as the reader resolves them (by id,
// then by name or id within the placed scene); a PLY header that ends
// within its first 64 KiB, and PLY element counts against the file's size.
// A file that this look and the reader could read differently is refused
// whatever else it holds: a glTF JSON object with a key written twice (each
// parser keeps another of the two), an XML file (COLLADA, AMF) whose
// document type declares entities or defaults of its own (this look applies
// them, the reader leaves them as written).
// Each look streams the file or reads only its small
// structured part. A glTF's buffer files are looked at where its reader
// reaches them: `namedFiles` are the canonical paths, as the file system
// encodes them, of the files the reader may open (readableNamedFiles),
// `readRoot` the folder the model's names are read below; a buffer's name is
// read as the model's record reads it (namedFilePathHere), and a file not
// among those holds nothing. Answers why the file is refused (a phrase that
// follows "This file cannot be previewed: "), or nothing when the reader may
// try.
std::optional<QString> thirdPartyReaderRefusal(const QString& path, const QString& format, const QSet<QByteArray>& namedFiles,
                                               const QString& readRoot);

// The unit an AMF file declares on its root element, as written; empty when
// it declares none or cannot be read that far. Its reader leaves the unit
// aside, so the scene applies it (readerUnitInMillimetres).
QString amfDeclaredUnit(const QString& path);

// Reads the next token of an XML file that a model reader will read too.
// A document type with declarations of its own (an internal subset: entities,
// attribute defaults) is applied by a look like this and ignored by the
// reader, so the two would read different documents: answers why such a file
// is refused, or nothing.
std::optional<QString> readXmlToken(QXmlStreamReader& xml);

// The limits the looks above apply.
inline constexpr int kMaxStepNesting = 64;
// OpenCASCADE's STEP parser takes time quadratic in a list's length: a list of
// 240,000 items took 40 s of processor time, one of 100,000 took 7 s (both on
// a busy machine).
inline constexpr qint64 kMaxStepListItems = 100'000;
inline constexpr int kMaxSceneNodeDepth = 256;
inline constexpr int kMaxXmlElementDepth = 512;
// Node placements of a COLLADA scene, counting each time a shared node is
// placed: the reader builds a node of about a kilobyte for each, and places
// no more than half as many meshes anyway.
inline constexpr qint64 kMaxScenePlacements = 200'000;

} // namespace brimwell::helper
