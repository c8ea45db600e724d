#pragma once

#include "modelpreview/ImportedModel.h"

#include <QString>

namespace brimwell::helper {

// An ImportedModel as a file: how the scene reader child hands its model
// back to the helper. The arrays are written as they lie in memory, so a
// large model costs one write and one read of its bytes.
//
// Layout (the machine's own byte order; both ends are this program):
//   "BWMODEL3", the declared unit as a name,
//   uint32 mesh count, then per mesh: name, uint8 has colour, float32 r g b,
//     uint64 position, normal, index and triangle colour counts, then those
//     arrays (float32 x y z, float32 x y z, uint32, uint32 ARGB);
//   uint32 instance count, then per instance: uint32 mesh, name,
//     uint32 plate, 16 float64 (column-major);
//   uint32 plate count, then per plate: int32 number, name;
//   uint32 declared count, then that many int32.
//   A name is a uint32 byte length and UTF-8 bytes.

// Writes `model` to `path`. Throws HelperError when it cannot.
void writeImportedModelFile(const QString& path, const ImportedModel& model);

// Reads a file written by writeImportedModelFile. Trusts no count: each is
// checked against the bytes left before anything is allocated. Throws
// HelperError for a file that is not whole.
ImportedModel readImportedModelFile(const QString& path);

} // namespace brimwell::helper
