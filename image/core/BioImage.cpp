#include "BioImage.h"

#include <limits>

#include "fillHistogram.h"

BioImage::BioImage() : deformCorrect(this)
{
    for (long code : {9L, 7L, 8L, 11L, 10L, 12L, 111L}) {
        if (codeList2.resize(codeList2.count() + 1) == 0)
            *codeList2.last() = code;
    }
}

BioImage::BioImage(const BioImage& o)
    : pixelType(o.pixelType), currentFrame(o.currentFrame), codeList2(o.codeList2), deformCorrect(this)
{
}

BioImage::~BioImage() {}

int BioImage::selectFrame(int64_t frame, bool)
{
    currentFrame = frame;
    return 0;
}

void BioImage::fillHistogramOfType(histo256T& histogram, int type, const void* pixels, uint64_t count,
                                   const double range[2])
{
    // The callee works on its own copy of the range.
    const double r[2] = {range[0], range[1]};
    const float noSkip = std::numeric_limits<float>::quiet_NaN();
    switch (type) {
    case kPixelU8:
        fillHistogram(histogram, static_cast<const unsigned char*>(pixels), count, r, noSkip);
        break;
    case kPixelU16:
    case kPixel12Bit:
    case kPixel14Bit:
        fillHistogram(histogram, static_cast<const unsigned short*>(pixels), count, r, noSkip);
        break;
    case kPixelS16:
        fillHistogram(histogram, static_cast<const short*>(pixels), count, r, noSkip);
        break;
    case kPixelFloat:
        fillHistogram(histogram, static_cast<const float*>(pixels), count, r, noSkip);
        break;
    case kPixelS8:
        fillHistogram(histogram, static_cast<const signed char*>(pixels), count, r, noSkip);
        break;
    default:
        break;
    }
}
