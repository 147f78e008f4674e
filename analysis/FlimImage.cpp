#include "FlimImage.h"

#include "pref.h"

#include <algorithm>
#include <utility>

FlimImage::FlimImage()
{
    setFitRange(Pref("FlimFitRangeMin").intValue(0), Pref("FlimFitRangeMax").intValue(4095));
    changed_.store(false);
}

void FlimImage::setFitRange(int32_t low, int32_t high)
{
    low_ = std::clamp(low, 0, 4095);
    high_ = std::clamp(high, 0, 4095);
    changed_.store(true);
}

void FlimImage::setPhotons(std::vector<std::vector<uint8_t>> blocks, std::vector<uint16_t> blockMap,
                           std::vector<uint32_t> firstSample, int64_t stride)
{
    blocks_ = std::move(blocks);
    blockMap_ = std::move(blockMap);
    firstSample_ = std::move(firstSample);
    stride_ = std::max<int64_t>(1, stride);
    blockViews_.clear();
    for (const auto& b : blocks_)
        blockViews_.push_back({b.data(), int64_t(b.size())});
    changed_.store(true);
}

bool FlimImage::photonData(qvkernel::PhotonData* out) const
{
    if (!out || blockViews_.empty())
        return false;
    out->blocks = blockViews_.data();
    out->blockCount = int64_t(blockViews_.size());
    out->blockMap = blockMap_.empty() ? nullptr : blockMap_.data();
    out->blockMapCount = int64_t(blockMap_.size());
    out->firstSample = firstSample_.data();
    out->firstSampleCount = int64_t(firstSample_.size());
    out->stride = stride_;
    out->gateLow = low_;
    out->gateHigh = high_;
    return true;
}

void FlimImage::gate(int32_t* low, int32_t* high) const
{
    *low = low_;
    *high = high_;
}
