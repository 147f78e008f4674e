// Views, heap arrays and element copy/conversion between arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/containers.h"
#include "tests/core/unreadablePage.h"

#if defined(__SANITIZE_ADDRESS__)
// Out-of-memory paths are exercised with impossible sizes; under the address
// sanitizer the allocator must answer null for them as the C library does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// A byte count no machine can give: more than the 47-bit user address space.
constexpr int64_t kImpossibleBytes = int64_t(1) << 52;

bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) % 16) == 0; }

struct Rec12 {
    int32_t a, b, c;
};
static_assert(sizeof(Rec12) == 12);

struct alignas(16) Vec4i {
    int32_t v[4];
};

} // namespace

// ---- Views ---------------------------------------------------------------

TEST(ArrayView, StridedViewReadsEveryKthElement)
{
    int values[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    arrayT<int> v(values, 3, 3);
    EXPECT_EQ(v.count(), 3);
    EXPECT_EQ(*v.elementAt(1), 3);
    EXPECT_EQ(*v.last(), 6);
    EXPECT_EQ(v.data(), values);
}

TEST(ArrayView, NullViewHasNoLast)
{
    arrayT<double> v(nullptr, 4);
    EXPECT_EQ(v.last(), nullptr);
    arrayT<double> empty;
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.last(), nullptr);
}

TEST(ArrayView, SingleVariableView)
{
    double x = 2.5;
    arrayT<double> v(&x, 1);
    EXPECT_EQ(v.count(), 1);
    EXPECT_EQ(v.last(), &x);
}

TEST(ArrayView, ViewOfPartOfAnotherArray)
{
    heapT<int> h(10);
    for (int i = 0; i < 10; ++i)
        *h.elementAt(i) = i * 10;
    struct Case {
        int64_t start, n, count, first;
    } cases[] = {
        {2, 3, 3, 20},  // within range
        {7, 5, 3, 70},  // clipped at the end
        {4, -1, 6, 40}, // negative: to the end
        {0, -1, 10, 0},
    };
    for (const Case& c : cases) {
        arrayT<int> part(h, c.start, c.n);
        EXPECT_EQ(part.count(), c.count) << c.start << "," << c.n;
        EXPECT_EQ(*part.elementAt(0), c.first);
        EXPECT_EQ(part.interval_, 1);
    }
    arrayT<int> atEnd(h, 10, 4);
    EXPECT_EQ(atEnd.count(), 0);
    EXPECT_EQ(atEnd.last(), nullptr);
    arrayT<int> outside(h, 11, 4);
    EXPECT_EQ(outside.count(), 0);
    EXPECT_EQ(outside.data(), nullptr);
}

TEST(ArrayView, ViewOfStridedViewKeepsStride)
{
    int values[12];
    for (int i = 0; i < 12; ++i)
        values[i] = i;
    arrayT<int> every3(values, 4, 3); // 0 3 6 9
    arrayT<int> tail(every3, 1, -1);  // 3 6 9
    EXPECT_EQ(tail.count(), 3);
    EXPECT_EQ(tail.interval_, 3);
    EXPECT_EQ(*tail.elementAt(2), 9);
}

TEST(ArrayView, CopyingAHeapArrayAsAViewSeesItsElements)
{
    heapT<int> h(3, true);
    *h.elementAt(2) = 7;
    arrayT<int> view = h; // a view, not a copy of the elements
    EXPECT_EQ(view.count(), 3);
    EXPECT_EQ(view.data(), h.data());
    EXPECT_EQ(*view.last(), 7);
}

// ---- heapT -----------------------------------------------------------------

TEST(HeapArray, DefaultIsEmpty)
{
    heapT<double> h;
    EXPECT_EQ(h.count(), 0);
    EXPECT_EQ(h.data(), nullptr);
    EXPECT_EQ(h.elementAt(0), nullptr);
    EXPECT_EQ(h.last(), nullptr);
    EXPECT_EQ(h.bytesize_, 0u);
    EXPECT_EQ(h.interval_, 1);
    EXPECT_EQ(h.p0_, nullptr);
    EXPECT_EQ(h.nitem_, 0);
}

TEST(HeapArray, SizedConstruction)
{
    heapT<int> zero(0, true);
    EXPECT_EQ(zero.count(), 0);
    EXPECT_EQ(zero.data(), nullptr);
    heapT<int> negative(-1, false);
    EXPECT_EQ(negative.count(), 0);
    EXPECT_EQ(negative.data(), nullptr);
    heapT<int> four(4, true);
    ASSERT_EQ(four.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(*four.elementAt(i), 0);
    EXPECT_EQ(*four.last(), 0);
    EXPECT_EQ(four.last(), four.elementAt(3));
}

TEST(HeapArray, SizedConstructionWithoutMemoryIsEmpty)
{
    heapT<char> h(kImpossibleBytes, true);
    EXPECT_EQ(h.count(), 0);
    EXPECT_EQ(h.data(), nullptr);
    heapT<double> overflow(std::numeric_limits<int64_t>::max(), false);
    EXPECT_EQ(overflow.count(), 0);
}

TEST(HeapArray, CountIsByteSizeOverElementSize)
{
    heapT<Rec12> h(3);
    EXPECT_EQ(h.bytesize_, 36u);
    EXPECT_EQ(h.count(), 3);
}

TEST(HeapArray, ResizeToSameCountTouchesNothing)
{
    heapT<int> h(3);
    for (int i = 0; i < 3; ++i)
        *h.elementAt(i) = i + 1;
    int* before = h.data();
    EXPECT_EQ(h.resize(3, true), 0);
    EXPECT_EQ(h.data(), before);
    EXPECT_EQ(*h.elementAt(0), 1);
    EXPECT_EQ(*h.elementAt(2), 3);
}

TEST(HeapArray, ResizeToZeroOrNegativeFreesTheBlock)
{
    for (int64_t n : {int64_t(0), int64_t(-5)}) {
        heapT<int> h(8);
        EXPECT_EQ(h.resize(n), 0);
        EXPECT_EQ(h.count(), 0);
        EXPECT_EQ(h.data(), nullptr);
        EXPECT_EQ(h.p_, nullptr);
        EXPECT_EQ(h.bytesize_, 0u);
    }
}

TEST(HeapArray, GrowKeepsElementsAndZeroFillsTheNewOnes)
{
    heapT<int> h(3);
    for (int i = 0; i < 3; ++i)
        *h.elementAt(i) = 11 * (i + 1);
    ASSERT_EQ(h.resize(5, true), 0);
    ASSERT_EQ(h.count(), 5);
    EXPECT_EQ(*h.elementAt(0), 11);
    EXPECT_EQ(*h.elementAt(1), 22);
    EXPECT_EQ(*h.elementAt(2), 33);
    EXPECT_EQ(*h.elementAt(3), 0);
    EXPECT_EQ(*h.elementAt(4), 0);

    heapT<int> g(3);
    for (int i = 0; i < 3; ++i)
        *g.elementAt(i) = i - 7;
    ASSERT_EQ(g.resize(5, false), 0);
    EXPECT_EQ(g.count(), 5);
    EXPECT_EQ(*g.elementAt(0), -7);
    EXPECT_EQ(*g.elementAt(2), -5);
}

TEST(HeapArray, ShrinkKeepsTheFirstElements)
{
    heapT<double> h(5);
    for (int i = 0; i < 5; ++i)
        *h.elementAt(i) = i + 0.5;
    ASSERT_EQ(h.resize(2, true), 0);
    EXPECT_EQ(h.count(), 2);
    EXPECT_EQ(*h.elementAt(0), 0.5);
    EXPECT_EQ(*h.elementAt(1), 1.5);
    // Growing again zero-fills what lies beyond the shrunken end.
    ASSERT_EQ(h.resize(4, true), 0);
    EXPECT_EQ(*h.elementAt(2), 0.0);
    EXPECT_EQ(*h.elementAt(3), 0.0);
}

TEST(HeapArray, FailedResizeLeavesTheArrayAsItWas)
{
    heapT<char> h(6);
    std::memcpy(h.data(), "abcdef", 6);
    // The address as a number: a pointer handed to realloc is not to be read again.
    const auto block = reinterpret_cast<std::uintptr_t>(h.data());
    EXPECT_EQ(h.resize(kImpossibleBytes, true), -108);
    EXPECT_EQ(h.count(), 6);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.data()), block);
    EXPECT_EQ(std::memcmp(h.data(), "abcdef", 6), 0);
    // An element count whose byte size cannot even be expressed.
    heapT<double> d(2);
    EXPECT_EQ(d.resize(std::numeric_limits<int64_t>::max()), -108);
    EXPECT_EQ(d.count(), 2);
}

TEST(HeapArray, SetSize)
{
    heapT<int> h(4);
    for (int i = 0; i < 4; ++i)
        *h.elementAt(i) = 40 + i;
    EXPECT_EQ(h.setSize(4), 0); // same count: contents stay
    EXPECT_EQ(*h.elementAt(3), 43);
    EXPECT_EQ(h.setSize(6), 0);
    EXPECT_EQ(h.count(), 6);
    EXPECT_EQ(h.setSize(0), 0);
    EXPECT_EQ(h.count(), 0);
    EXPECT_EQ(h.data(), nullptr);
    EXPECT_EQ(h.setSize(3), 0);
    EXPECT_EQ(h.setSize(kImpossibleBytes / 4), -108);
    EXPECT_EQ(h.count(), 0);
    EXPECT_EQ(h.data(), nullptr);
}

TEST(HeapArray, BlockIsSixteenByteAlignedInEveryState)
{
    // Odd element sizes and growth by small steps move the block around.
    heapT<char> c(1);
    heapT<Rec12> r(1);
    heapT<Vec4i> v(1);
    for (int64_t n = 1; n < 300; n += 7) {
        ASSERT_EQ(c.resize(n, true), 0);
        ASSERT_EQ(r.resize(n, false), 0);
        ASSERT_EQ(v.resize(n, true), 0);
        EXPECT_TRUE(aligned16(c.data())) << n;
        EXPECT_TRUE(aligned16(r.data())) << n;
        EXPECT_TRUE(aligned16(v.data())) << n;
    }
    ASSERT_EQ(c.setSize(33), 0);
    EXPECT_TRUE(aligned16(c.data()));
    heapT<char> copy(c);
    EXPECT_TRUE(aligned16(copy.data()));
}

TEST(HeapArray, CopyHasItsOwnBlock)
{
    heapT<int> a(3);
    for (int i = 0; i < 3; ++i)
        *a.elementAt(i) = i + 1;
    heapT<int> b(a);
    ASSERT_EQ(b.count(), 3);
    EXPECT_NE(b.data(), a.data());
    *b.elementAt(0) = 99;
    EXPECT_EQ(*a.elementAt(0), 1);

    heapT<int> c(7);
    c = a;
    EXPECT_EQ(c.count(), 3);
    EXPECT_NE(c.data(), a.data());
    EXPECT_EQ(*c.elementAt(2), 3);

    // Records holding heap arrays copy them the same way.
    struct Holder {
        int tag = 0;
        heapT<double> values;
    } h1;
    h1.values.resize(2, true);
    *h1.values.elementAt(1) = 4.5;
    Holder h2 = h1;
    EXPECT_NE(h2.values.data(), h1.values.data());
    EXPECT_EQ(*h2.values.elementAt(1), 4.5);
}

TEST(HeapArray, MoveTransfersTheBlock)
{
    heapT<int> a(5, true);
    int* block = a.data();
    heapT<int> b(static_cast<heapT<int>&&>(a));
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.data(), nullptr);
}

// ---- copyFrom ----------------------------------------------------------------

TEST(CopyFrom, ZeroElementsAlwaysSucceeds)
{
    heapT<int> empty;
    int src[3] = {1, 2, 3};
    arrayT<int> view(src, 3);
    EXPECT_EQ(empty.copyFrom(view, -4, 0), 0);
    heapT<int> none;
    EXPECT_EQ(empty.copyFrom(none, 0, -1), 0); // negative n of an empty source
}

TEST(CopyFrom, RangeErrorsLeaveTheDestinationUntouched)
{
    int s[5] = {1, 2, 3, 4, 5};
    arrayT<int> src(s, 5);
    heapT<int> dst(10, true);
    EXPECT_EQ(dst.copyFrom(src, 5, -1), 0);
    EXPECT_EQ(*dst.elementAt(9), 5);

    heapT<int> fresh(10, true);
    struct Case {
        int64_t offset, n;
    } bad[] = {{6, -1}, {-1, 2}, {0, 6}, {9, 2}};
    for (const Case& c : bad) {
        EXPECT_EQ(fresh.copyFrom(src, c.offset, c.n), 256) << c.offset << "," << c.n;
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(*fresh.elementAt(i), 0);
    }
    arrayT<int> nullSource(nullptr, 3);
    EXPECT_EQ(fresh.copyFrom(nullSource, 0, 3), 256);
    arrayT<int> emptySource(s, 0);
    EXPECT_EQ(fresh.copyFrom(emptySource, 0, 1), 256);
}

TEST(CopyFrom, EmptyDestinationNeedsResizeFirst)
{
    double s[3] = {1, 2, 3};
    arrayT<double> src(s, 3);
    heapT<double> dst;
    EXPECT_EQ(dst.copyFrom(src), 256);
    ASSERT_EQ(dst.resize(src.count()), 0);
    EXPECT_EQ(dst.copyFrom(src), 0);
    EXPECT_EQ(*dst.last(), 3.0);
}

TEST(CopyFrom, OntoItselfIsANoOp)
{
    heapT<int> h(4);
    for (int i = 0; i < 4; ++i)
        *h.elementAt(i) = i;
    EXPECT_EQ(h.copyFrom(h, 0, -1), 0);
    EXPECT_EQ(*h.elementAt(3), 3);
}

TEST(CopyFrom, StridedSourceAndDestination)
{
    int values[6] = {1, 2, 3, 4, 5, 6};
    arrayT<int> odd(values, 3, 2);
    heapT<int> dst(3);
    ASSERT_EQ(dst.copyFrom(odd), 0);
    EXPECT_EQ(*dst.elementAt(0), 1);
    EXPECT_EQ(*dst.elementAt(1), 3);
    EXPECT_EQ(*dst.elementAt(2), 5);

    // Writing every second element of a block, converting on the way.
    float f[3] = {7.5f, 8.5f, 9.5f};
    double out[6] = {0, 0, 0, 0, 0, 0};
    arrayT<double> every2(out, 3, 2);
    arrayT<float> fs(f, 3);
    ASSERT_EQ(every2.copyFrom(fs), 0);
    EXPECT_EQ(out[0], 7.5);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[4], 9.5);
}

TEST(CopyFrom, Conversions)
{
    heapT<double> d(1);
    heapT<int32_t> i32(1);
    heapT<float> f(1);

    float f15 = 1.5f;
    ASSERT_EQ(d.copyFrom(arrayT<float>(&f15, 1)), 0);
    EXPECT_EQ(*d.data(), 1.5);

    double vals[2] = {2.7, -2.7};
    heapT<int32_t> ints(2);
    ASSERT_EQ(ints.copyFrom(arrayT<double>(vals, 2)), 0);
    EXPECT_EQ(*ints.elementAt(0), 2);
    EXPECT_EQ(*ints.elementAt(1), -2);

    int8_t m1 = -1;
    ASSERT_EQ(d.copyFrom(arrayT<int8_t>(&m1, 1)), 0);
    EXPECT_EQ(*d.data(), -1.0);

    uint8_t u255 = 255;
    ASSERT_EQ(d.copyFrom(arrayT<uint8_t>(&u255, 1)), 0);
    EXPECT_EQ(*d.data(), 255.0);
    ASSERT_EQ(f.copyFrom(arrayT<uint8_t>(&u255, 1)), 0);
    EXPECT_EQ(*f.data(), 255.0f);

    int64_t big = (int64_t(1) << 32) + 5;
    ASSERT_EQ(i32.copyFrom(arrayT<int64_t>(&big, 1)), 0);
    EXPECT_EQ(*i32.data(), 5);

    int32_t neg = -7;
    heapT<int64_t> i64(1);
    ASSERT_EQ(i64.copyFrom(arrayT<int32_t>(&neg, 1)), 0);
    EXPECT_EQ(*i64.data(), -7);

    uint32_t u = 0xFFFFFFFFu;
    ASSERT_EQ(d.copyFrom(arrayT<uint32_t>(&u, 1)), 0);
    EXPECT_EQ(*d.data(), 4294967295.0);

    double third = 1.0 / 3.0;
    ASSERT_EQ(f.copyFrom(arrayT<double>(&third, 1)), 0);
    EXPECT_EQ(*f.data(), static_cast<float>(third));
}

TEST(CopyFrom, ConvertsAlongAContiguousBlockAtAnOffset)
{
    int16_t s[4] = {-3, 0, 3, 32767};
    heapT<double> d(6, true);
    ASSERT_EQ(d.copyFrom(arrayNogapT<int16_t>(s, 4), 2, -1), 0);
    EXPECT_EQ(*d.elementAt(1), 0.0);
    EXPECT_EQ(*d.elementAt(2), -3.0);
    EXPECT_EQ(*d.elementAt(5), 32767.0);
}

TEST(CopyFrom, FromConstMemory)
{
    static const float table[3] = {1.0f, 2.0f, 4.0f};
    arrayNogapT<const float> view(table, 3);
    heapT<float> f;
    ASSERT_EQ(f.assign(view), 0);
    EXPECT_EQ(*f.last(), 4.0f);
}

// ---- assign ------------------------------------------------------------------

TEST(Assign, WidensAndResizes)
{
    float s[4] = {0.5f, -1.25f, 3.0f, 1e10f};
    heapT<double> d(10, true);
    ASSERT_EQ(d.assign(arrayT<float>(s, 4)), 0);
    ASSERT_EQ(d.count(), 4);
    EXPECT_EQ(*d.elementAt(1), -1.25);
    EXPECT_EQ(*d.elementAt(3), 1e10);
}

TEST(Assign, FromEmptyEmpties)
{
    heapT<int> h(5);
    heapT<int> none;
    EXPECT_EQ(h.assign(none), 0);
    EXPECT_EQ(h.count(), 0);
    EXPECT_EQ(h.p_, nullptr);
}

TEST(Assign, ToItselfChangesNothing)
{
    heapT<int> h(3);
    for (int i = 0; i < 3; ++i)
        *h.elementAt(i) = 5 * i;
    int* block = h.data();
    EXPECT_EQ(h.assign(h), 0);
    EXPECT_EQ(h.data(), block);
    EXPECT_EQ(*h.elementAt(2), 10);
}

TEST(Assign, OutOfMemoryLeavesTheArray)
{
    heapT<char> h(3);
    std::memcpy(h.data(), "xyz", 3);
    arrayT<char> huge(unreadablePage(), kImpossibleBytes); // never read: the resize fails first
    EXPECT_EQ(h.assign(huge), -108);
    EXPECT_EQ(h.count(), 3);
    EXPECT_EQ(std::memcmp(h.data(), "xyz", 3), 0);
}

// ---- copyTo --------------------------------------------------------------------

TEST(CopyTo, WritesViewsAndConverts)
{
    int values[6] = {1, 2, 3, 4, 5, 6};
    arrayT<int> odd(values, 3, 2);
    int out[4] = {0, 0, 0, -1};
    odd.copyTo(out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(out[3], -1);

    heapT<double> d(3);
    *d.elementAt(0) = 1.9;
    *d.elementAt(1) = -1.9;
    *d.elementAt(2) = 3.0;
    int16_t s[3] = {100, 100, 100};
    d.copyTo(s, 2);
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], -1);
    EXPECT_EQ(s[2], 100);

    double all[10];
    for (double& x : all)
        x = -9;
    d.copyTo(all, 10);
    EXPECT_EQ(all[2], 3.0);
    EXPECT_EQ(all[3], -9);

    heapT<double> empty;
    empty.copyTo(all);
    EXPECT_EQ(all[0], 1.9);

    float single[3];
    d.copyTo(single);
    EXPECT_EQ(single[1], -1.9f);
}

TEST(CopyTo, SameElementTypeBlockCopy)
{
    heapT<int64_t> h(3);
    for (int i = 0; i < 3; ++i)
        *h.elementAt(i) = (int64_t(1) << 40) + i;
    int64_t out[3] = {};
    h.copyTo(out, -1);
    EXPECT_EQ(out[2], (int64_t(1) << 40) + 2);
    h.copyTo(h.data()); // onto itself: nothing moves
    EXPECT_EQ(*h.elementAt(0), int64_t(1) << 40);
}
