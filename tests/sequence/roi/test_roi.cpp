// Set-up, copy and take-down of ROI elements and their masks.
#include <gtest/gtest.h>

#include <thread>

#include "sequence/roi/Roi.h"

namespace {

Roi::Element::Mask filledMask()
{
    Roi::Element::Mask m;
    m.maskFlag = true;
    m.a = 3;
    m.b = -4;
    m.bounds = rectT<int>(1, 2, 30, 40);
    m.intList.increaseNumForExpansion = 77;
    EXPECT_EQ(m.intList.resize(10), 0);
    for (int i = 0; i < 10; ++i)
        *m.intList.elementAt(i) = i * i;
    EXPECT_EQ(m.intList.resize(6), 0); // count 6, capacity 77
    EXPECT_EQ(m.byteArray.resize(5, true), 0);
    m.byteArray.data()[4] = 0xAB;
    return m;
}

} // namespace

TEST(RoiMask, EmptyMask)
{
    Roi::Element::Mask m;
    EXPECT_FALSE(m.maskFlag);
    EXPECT_EQ(m.intList.increaseNumForExpansion, 1000);
    EXPECT_EQ(m.intList.capacity(), 0);
    EXPECT_EQ(m.byteArray.count(), 0);
    EXPECT_NE(m.lock, nullptr);
}

TEST(RoiMask, CopyTakesValuesListAndBytes)
{
    Roi::Element::Mask src = filledMask();
    Roi::Element::Mask copy(src);
    EXPECT_TRUE(copy.maskFlag);
    EXPECT_EQ(copy.a, 3);
    EXPECT_EQ(copy.b, -4);
    EXPECT_EQ(copy.bounds.o.x, 1);
    EXPECT_EQ(copy.bounds.s.y, 40);
    EXPECT_EQ(copy.intList.count(), 6);
    EXPECT_EQ(copy.intList.capacity(), src.intList.capacity());
    EXPECT_EQ(copy.intList.increaseNumForExpansion, 77);
    for (int i = 0; i < 10; ++i) // the stored elements beyond the count too
        EXPECT_EQ(copy.intList.listH.data()[i], i * i);
    EXPECT_NE(copy.intList.listH.data(), src.intList.listH.data());
    ASSERT_EQ(copy.byteArray.count(), 5);
    EXPECT_EQ(copy.byteArray.data()[4], 0xAB);
    EXPECT_NE(copy.byteArray.data(), src.byteArray.data());
}

TEST(RoiMask, CopyHasItsOwnLock)
{
    Roi::Element::Mask src = filledMask();
    Roi::Element::Mask copy(src);
    ASSERT_NE(copy.lock.get(), src.lock.get());
    std::lock_guard<std::mutex> hold(*copy.lock);
    bool got = false;
    std::thread t([&] {
        got = src.lock->try_lock();
        if (got)
            src.lock->unlock();
    });
    t.join();
    EXPECT_TRUE(got);

    Roi::Element::Mask assigned;
    std::mutex* own = assigned.lock.get();
    assigned = src;
    EXPECT_EQ(assigned.lock.get(), own);
    EXPECT_EQ(assigned.intList.count(), 6);
}

TEST(Roi, ElementsCopyDeeplyAndGoWithTheRoi)
{
    Roi roi;
    Roi::Element e;
    e.startFrame = 12;
    e.mask = filledMask();
    ASSERT_EQ(e.outline.resize(2), 0);
    *e.outline.elementAt(1) = vec2<double>(3.5, 4.5);
    roi.elements.add(e);
    roi.elements.add(e);
    Roi copy(roi);
    ASSERT_EQ(copy.elements.count(), 2);
    const Roi::Element* c = copy.elements.elementAt(1);
    EXPECT_NE(c, roi.elements.elementAt(1));
    EXPECT_EQ(c->startFrame, 12);
    EXPECT_EQ(c->outline.elementAt(1)->y, 4.5);
    EXPECT_NE(c->mask.lock.get(), roi.elements.elementAt(1)->mask.lock.get());
    EXPECT_EQ(c->mask.byteArray.data()[4], 0xAB);
}
