#pragma once

#include <cstddef>
#include <memory>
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

// Double precision, for the measured values (face normals while they are
// computed, bounds).
struct Vec3d {
    double x;
    double y;
    double z;

    friend bool operator==(const Vec3d&, const Vec3d&) = default;
};

// An allocator whose resize() leaves trivial elements uninitialised, so a
// reader can size its buffers once and write every element exactly once.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() noexcept = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Vec3fList = std::vector<Vec3f, DefaultInitAllocator<Vec3f>>;

// A flat-shaded triangle list. Entries 3k, 3k+1 and 3k+2 are the corners of
// triangle k in file order; the three normals of a triangle are its one face
// normal. No vertex is shared between triangles.
struct TriangleMesh {
    Vec3fList positions;
    Vec3fList normals;

    std::size_t triangleCount() const noexcept { return positions.size() / 3; }
    bool empty() const noexcept { return positions.size() < 3; }
};

} // namespace brimwell
