#pragma once

#include <cstdint>

namespace brimwell::helper {

// How the memory the contained model readers may take is shared out in one
// helper run: so many readers at once, each limited to so many bytes, the
// limits together no more than a share of the machine's memory. Without it
// every thread of the pool could start a reader of its own, each allowed as
// much as one reader may ever take.
struct SceneReaderShares {
    int readersAtOnce = 1;
    std::uint64_t bytesEach = 0;
};

// The shares for a machine of `machineMemoryBytes` when one reader would be
// allowed `wantedBytesEach` on its own: at most a few readers, at least one,
// none allowed more than it wants, all together within half the machine.
SceneReaderShares sceneReaderShares(std::uint64_t machineMemoryBytes, std::uint64_t wantedBytesEach);

// The shares of this machine, for readers that want `wantedBytesEach`.
SceneReaderShares machineSceneReaderShares(std::uint64_t wantedBytesEach);

// A place among the readers running at once in this process, held from
// construction to destruction: waits while all places are taken. The places
// are counted by the shares of this machine for the default reader limit;
// `bytes()` is what the holder's reader may take.
class SceneReaderPlace {
public:
    explicit SceneReaderPlace(std::uint64_t wantedBytes);
    ~SceneReaderPlace();
    SceneReaderPlace(const SceneReaderPlace&) = delete;
    SceneReaderPlace& operator=(const SceneReaderPlace&) = delete;

    std::uint64_t bytes() const { return m_bytes; }

private:
    std::uint64_t m_bytes = 0;
};

} // namespace brimwell::helper
