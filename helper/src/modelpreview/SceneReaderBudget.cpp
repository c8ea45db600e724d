#include "modelpreview/SceneReaderBudget.h"

#include "modelpreview/ContainedSceneReader.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <sys/sysinfo.h>

namespace brimwell::helper {

namespace {

// Readers parse one file each and are heavy on the processor too: a few at
// once keep the other thumbnails coming without crowding the machine.
constexpr int kMostReadersAtOnce = 4;
// Without a reading of the machine's memory, it is taken to be this.
constexpr std::uint64_t kAssumedMachineMemory = 4ULL << 30;

std::uint64_t machineMemoryBytes()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0 || info.totalram == 0) {
        return kAssumedMachineMemory;
    }
    return std::uint64_t(info.totalram) * std::max<std::uint64_t>(1, info.mem_unit);
}

struct Places {
    std::mutex mutex;
    std::condition_variable freed;
    int taken = 0;
    SceneReaderShares shares = machineSceneReaderShares(SceneReaderLimits{}.addressSpaceBytes);
};

Places& places()
{
    static Places instance;
    return instance;
}

} // namespace

SceneReaderShares sceneReaderShares(std::uint64_t machineMemoryBytes, std::uint64_t wantedBytesEach)
{
    const std::uint64_t budget = machineMemoryBytes / 2;
    SceneReaderShares shares;
    if (wantedBytesEach == 0) {
        return shares;
    }
    shares.readersAtOnce = int(std::clamp<std::uint64_t>(budget / wantedBytesEach, 1, kMostReadersAtOnce));
    shares.bytesEach = std::min(wantedBytesEach, budget / std::uint64_t(shares.readersAtOnce));
    return shares;
}

SceneReaderShares machineSceneReaderShares(std::uint64_t wantedBytesEach)
{
    return sceneReaderShares(machineMemoryBytes(), wantedBytesEach);
}

SceneReaderPlace::SceneReaderPlace(std::uint64_t wantedBytes)
{
    Places& all = places();
    std::unique_lock lock(all.mutex);
    all.freed.wait(lock, [&all] { return all.taken < all.shares.readersAtOnce; });
    ++all.taken;
    m_bytes = std::min(wantedBytes, all.shares.bytesEach);
}

SceneReaderPlace::~SceneReaderPlace()
{
    Places& all = places();
    {
        std::lock_guard lock(all.mutex);
        --all.taken;
    }
    all.freed.notify_one();
}

} // namespace brimwell::helper
