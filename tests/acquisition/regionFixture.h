#pragma once
// A camera panel whose full frame and sequence read one 512 x 256 sensor, the full frame binned
// 2 and the sequence binned 4 (at 100 % a sequence pixel is 2 full-frame points each way), and a
// rectangle comparison that tells what it found.

#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "app/prefs/prefRecords.h"

#include <memory>

class RegionPanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        p = std::make_unique<BioImageDialog>(1);
        p->fullImage.setGeometry(256, 128, BioImage::kPixelU16, 1, 1, 1);
        p->fullImage.setBinningX(2), p->fullImage.setBinningY(2);
        p->seqImage.setGeometry(128, 64, BioImage::kPixelU16, 1, 10, 1);
        p->seqImage.setBinningX(4), p->seqImage.setBinningY(4);
    }
    void TearDown() override
    {
        p.reset();
        PrefRecordRegistry::shared().reset();
    }
    static ::testing::AssertionResult same(const rectT<int>& r, int x, int y, int w, int h)
    {
        if (r.o.x == x && r.o.y == y && r.s.x == w && r.s.y == h)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << r.o.x << ", " << r.o.y << ") " << r.s.x << " x " << r.s.y;
    }
    std::unique_ptr<BioImageDialog> p;
};
