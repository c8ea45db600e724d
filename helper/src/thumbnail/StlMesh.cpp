/*
 * Reads STL files in two ways: whole into an indexed mesh through the shared reader, or slice by
 * slice for binary files. The slice reader checks the header once when constructed, then reuses
 * two buffers for all slices.
 */
#include "thumbnail/StlMesh.h"

#include "common/mesh/StlReader.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <exception>
#include <numeric>

namespace brimwell::helper {

namespace {

constexpr qint64 kHeaderBytes = qint64(binarySTLHeaderBytes);
constexpr qint64 kRecordBytes = qint64(binarySTLRecordBytes);
constexpr std::size_t kMeshSliceTriangles = 4096;

} // namespace

Mesh readStlMesh(const QString& path)
{
    TriangleMesh triangles;
    try {
        triangles = readSTLFile(path);
    } catch (const std::exception&) {
        return {}; // not an STL the reader accepts: no picture
    }
    Mesh mesh;
    mesh.positions.resize(triangles.positions.size() * 3);
    // Copies the corners as plain runs of three floats. No corners are shared, so the indices
    // simply count up: 0 1 2, 3 4 5 and so on.
    std::memcpy(mesh.positions.data(), triangles.positions.data(), mesh.positions.size() * sizeof(float));
    mesh.indices.resize(triangles.positions.size());
    std::iota(mesh.indices.begin(), mesh.indices.end(), 0u);
    return mesh;
}

BinaryStlSlices::BinaryStlSlices(const QString& path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return;
    }
    const QByteArray header = m_file.read(kHeaderBytes);
    if (header.size() < kHeaderBytes) {
        return;
    }
    std::uint32_t count = 0;
    std::memcpy(&count, header.constData() + 80, 4);
    count = qFromLittleEndian(count);
    // In 64 bits, so a huge count cannot wrap. Bytes after the last record are allowed.
    if (qint64(count) * kRecordBytes + kHeaderBytes <= m_file.size()) {
        m_triangleCount = count;
    }
}

bool BinaryStlSlices::forEach(const std::function<bool(std::span<const float>)>& take)
{
    // Seeks to the first record each time, so a second pass starts from the beginning again.
    if (m_triangleCount == 0 || !m_file.seek(kHeaderBytes)) {
        return false;
    }
    m_records.resize(kMeshSliceTriangles * kRecordBytes);
    m_corners.resize(kMeshSliceTriangles * 9);
    for (std::size_t first = 0; first < m_triangleCount; first += kMeshSliceTriangles) {
        // The last slice is shorter: 10000 triangles come as 4096, 4096 and 1808.
        const std::size_t count = std::min<std::size_t>(kMeshSliceTriangles, m_triangleCount - first);
        const qint64 bytes = qint64(count) * kRecordBytes;
        if (m_file.read(m_records.data(), bytes) != bytes) {
            return false;
        }
        readBinarySTLTriangles(m_records.data(), count, reinterpret_cast<Vec3f*>(m_corners.data()), nullptr);
        // The span points into the reused buffer, so its contents hold only until the next slice.
        if (!take(std::span<const float>(m_corners.data(), count * 9))) {
            return false;
        }
    }
    return true;
}

} // namespace brimwell::helper
