#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace brimwell {

// A point or direction in single precision: what the readers store and what
// a renderer uploads.
struct Vec3f {
    float x;
    float y;
    float z;

    friend bool operator==(const Vec3f&, const Vec3f&) = default;
};
static_assert(sizeof(Vec3f) == 3 * sizeof(float), "a list of Vec3f is a flat array of floats");

// Double precision, for the measured values (face normals while they are
// computed, bounds).
struct Vec3d {
    double x;
    double y;
    double z;

    friend bool operator==(const Vec3d&, const Vec3d&) = default;
};

namespace detail {
// Large mesh buffers are backed by transparent huge pages where the system
// offers them: filling tens of megabytes of fresh memory page by page costs
// more than parsing the file.
void* allocateMeshBuffer(std::size_t bytes);
void freeMeshBuffer(void* p, std::size_t bytes) noexcept;
} // namespace detail

// The allocator of mesh buffers. resize() leaves trivial elements
// uninitialised, so a reader can size its buffers once and write every element
// exactly once.
template <typename T>
struct MeshBufferAllocator {
    using value_type = T;

    MeshBufferAllocator() noexcept = default;
    template <typename U>
    MeshBufferAllocator(const MeshBufferAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(detail::allocateMeshBuffer(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { detail::freeMeshBuffer(p, n * sizeof(T)); }

    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const MeshBufferAllocator&, const MeshBufferAllocator&) noexcept { return true; }
};

using Vec3fList = std::vector<Vec3f, MeshBufferAllocator<Vec3f>>;

// A flat-shaded triangle list. Entries 3k, 3k+1 and 3k+2 are the corners of
// triangle k in file order; the three normals of a triangle are its one face
// normal. No vertex is shared between triangles.
struct TriangleMesh {
    Vec3fList positions;
    Vec3fList normals;
    // The corners in double precision where the file gives them finer than a
    // float (ASCII numbers), so that corners are welded by the values written
    // in the file: 0.0025 and 0.00251 share a weld key, their floats do not.
    // Empty for binary files (their floats are exact) and for meshes too large
    // for body colouring.
    std::vector<Vec3d> exactPositions;

    std::size_t triangleCount() const noexcept { return positions.size() / 3; }
    bool empty() const noexcept { return positions.size() < 3; }
};

} // namespace brimwell
