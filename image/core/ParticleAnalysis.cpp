#include "image/core/ParticleAnalysis.h"

#include <algorithm>
#include <new>

namespace {
constexpr int kParticleDx[6] = {-1, 1, 0, 0, 0, 0};
constexpr int kParticleDy[6] = {0, 0, -1, 1, 0, 0};
constexpr int kParticleDz[6] = {0, 0, 0, 0, -1, 1};
constexpr size_t kParticleStackStep = 1000000;
} // namespace

statusT ParticleAnalysis::floodFillCore(int32_t sx, int32_t sy, int32_t sz, uint32_t* count, uint8_t oldValue,
                                        uint8_t newValue, std::vector<Record>* voxels, std::vector<UnitT>& stack,
                                        bool ordered)
{
    uint32_t n = 0;
    if (count)
        *count = 0;
    if (voxels)
        voxels->clear();
    stack.clear();
    const int64_t W = volume.w_, H = volume.h_, D = volume.d_;
    // Filling with the value it looks for would revisit every voxel for ever.
    if (oldValue == newValue || !volume.data() || sx < 0 || sy < 0 || sz < 0 || sx >= W || sy >= H || sz >= D)
        return kErrGeneral;
    unsigned char* v = volume.data();
    statusT status = 0;
    try {
        stack.reserve(std::max(stack.capacity(), kParticleStackStep));
        auto visit = [&](int64_t x, int64_t y, int64_t z) {
            v[(z * H + y) * W + x] = newValue;
            ++n;
            if (voxels)
                voxels->push_back(Record{int32_t(x), int32_t(y), int32_t(z), 0});
        };
        stack.push_back(UnitT{0, 0});
        int64_t x = sx, y = sy, z = sz;
        if (v[(z * H + y) * W + x] == oldValue)
            visit(x, y, z);
        while (!stack.empty()) {
            UnitT& top = stack.back();
            if (top.next < 6) {
                const int d = top.next++;
                const int64_t nx = x + kParticleDx[d], ny = y + kParticleDy[d], nz = z + kParticleDz[d];
                if (nx < 0 || ny < 0 || nz < 0 || nx >= W || ny >= H || nz >= D || v[(nz * H + ny) * W + nx] != oldValue)
                    continue;
                if (stack.size() == stack.capacity())
                    stack.reserve(stack.capacity() + kParticleStackStep);
                stack.push_back(UnitT{0, uint8_t(d)});
                visit(nx, ny, nz);
                x = nx, y = ny, z = nz;
            } else {
                const int d = top.entry;
                x -= kParticleDx[d], y -= kParticleDy[d], z -= kParticleDz[d];
                stack.pop_back();
            }
        }
    } catch (const std::bad_alloc&) {
        status = kErrNoMemory;
    }
    if (voxels && ordered)
        std::sort(voxels->begin(), voxels->end(), [](const Record& a, const Record& b) {
            return a.z != b.z ? a.z < b.z : a.y != b.y ? a.y < b.y : a.x < b.x;
        });
    if (count)
        *count = n;
    return status;
}

statusT ParticleAnalysis::floodFill(int32_t x, int32_t y, int32_t z, uint32_t* count, uint8_t oldValue,
                                    uint8_t newValue, std::vector<Record>* voxels, bool ordered)
{
    std::vector<UnitT> stack;
    return floodFillCore(x, y, z, count, oldValue, newValue, voxels, stack, ordered);
}

statusT ParticleAnalysis::labelParticles(uint8_t oldValue, uint8_t newValue)
{
    width = int32_t(volume.w_);
    height = int32_t(volume.h_);
    depth = int32_t(volume.d_);
    particles.clear();
    if (oldValue == newValue)
        return kErrGeneral;
    if (!volume.data())
        return 0;
    std::vector<UnitT> stack;
    const int64_t W = volume.w_, H = volume.h_, D = volume.d_;
    const unsigned char* v = volume.data();
    for (int64_t z = 0; z < D; ++z)
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < W; ++x) {
                if (v[(z * H + y) * W + x] != oldValue)
                    continue;
                uint32_t n = 0;
                if (floodFillCore(int32_t(x), int32_t(y), int32_t(z), &n, oldValue, newValue, nullptr, stack) != 0)
                    continue;
                try {
                    particles.push_back(Record{int32_t(x), int32_t(y), int32_t(z), int32_t(std::min<uint32_t>(n, INT32_MAX))});
                } catch (const std::bad_alloc&) {
                    // A record that cannot be kept is dropped; the region stays relabelled.
                }
            }
    return 0;
}

void ParticleAnalysis::sortBySize()
{
    std::stable_sort(particles.begin(), particles.end(), [](const Record& a, const Record& b) { return a.count > b.count; });
}
