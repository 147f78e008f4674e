// Event search over the field: square means from summed-area tables against a brute-force mean,
// the grid of sizes and positions, a whole scan over a stack with planted events, stop and
// refusal of a second run, the result order, trimming with undo, and the ROIs put back whole.

#include "sequence/plots/SeqPlotSearchEvents.h"
#include "events/eventDetect.h"

#include "sequence/measure/CalcMeanRec.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"
#include "tests/support/flagWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace {

// A stack of w x h pixels: a pseudo-random texture around 1000 (16-bit-like values), plus
// planted rectangles that rise by `amp` over a run of frames.
struct Planted {
    int x, y, w, h;
    int64_t f0, f1;
    float amp;
};

struct Stack {
    int w = 0, h = 0;
    int64_t n = 0;
    std::vector<float> px;  // frame after frame
    float at(int64_t f, int x, int y) const { return px[size_t((f * h + y) * w + x)]; }
    SearchFrames frames() const
    {
        SearchFrames s;
        s.width = w;
        s.height = h;
        s.frameCount = n;
        s.readFrame = [this](int64_t f, float* out) {
            std::copy_n(px.data() + f * w * h, size_t(w) * size_t(h), out);
            return true;
        };
        return s;
    }
};

Stack makeStack(int w, int h, int64_t n, const std::vector<Planted>& planted)
{
    Stack s{w, h, n, {}};
    s.px.resize(size_t(w) * size_t(h) * size_t(n));
    uint32_t r = 12345;
    for (float& v : s.px) {
        r = r * 1664525u + 1013904223u;
        v = 1000.0f + float((r >> 16) % 61) - 30.0f;
    }
    for (const Planted& p : planted)
        for (int64_t f = p.f0; f <= p.f1; ++f)
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x)
                    s.px[size_t((f * h + y) * w + x)] += p.amp;
    return s;
}

double bruteMean(const Stack& s, int64_t f, int x, int y, int size)
{
    double sum = 0;
    for (int yy = y; yy < y + size; ++yy)
        for (int xx = x; xx < x + size; ++xx)
            sum += double(s.at(f, xx, yy));
    return sum / (double(size) * size);
}

// A plain detector: runs of values more than `thr` above the first value; the peak is the
// largest value of the run, its area the sum of the rises.
SearchDetectFn thresholdDetector(float thr)
{
    return [thr](const float* v, int64_t n) {
        std::vector<EventDetectUnit> out;
        const float base = n > 0 ? v[0] : 0.0f;
        int64_t i = 0;
        while (i < n) {
            if (v[i] - base <= thr) {
                ++i;
                continue;
            }
            EventDetectUnit u;
            u.isDetected = 1;
            u.startPos = int32_t(i);
            u.peakPos = int32_t(i);
            while (i < n && v[i] - base > thr) {
                if (v[i] > v[u.peakPos])
                    u.peakPos = int32_t(i);
                u.areaSum += v[i] - base;
                ++i;
            }
            u.endPos = int32_t(i - 1);
            u.peakAmp = v[u.peakPos] - base;
            out.push_back(u);
        }
        return out;
    };
}

}  // namespace

TEST(SearchEventsGrid, SizesStepsAndPositions)
{
    struct SizeCase { int32_t size, div, next; };
    for (const SizeCase c : {SizeCase{8, 5, 9}, {10, 5, 12}, {14, 5, 16}, {100, 5, 120}, {8, 1, 16},
                             {8, 0, 16}, {8, -3, 16}, {3, 2, 4}, {1, 5, 2}})
        EXPECT_EQ(searchNextSize(c.size, c.div), c.next) << c.size << " / " << c.div;

    struct StepCase { int32_t size; float shift; int32_t step; };
    for (const StepCase c : {StepCase{8, 5, 1}, {10, 5, 2}, {14, 5, 2}, {15, 5, 3}, {100, 5, 20}, {8, 0, 1},
                             {8, -2, 1}, {8, std::numeric_limits<float>::quiet_NaN(), 1}, {9, 4.5f, 2}})
        EXPECT_EQ(searchStep(c.size, c.shift), c.step) << c.size << " / " << c.shift;

    // With step 1 every row and column at which the square fits is searched, the square ending
    // exactly at the far edge included: the last pixel row and column lie in some square.
    std::vector<int32_t> xs, ys;
    searchGrid(rectT<int>(0, 0, 20, 16), 8, 1, &xs, &ys);
    ASSERT_EQ(ys.size(), 9u);   // y <= 16 - 8
    EXPECT_EQ(ys.back(), 8);
    ASSERT_EQ(xs.size(), 13u);  // 0 .. 20 - 8
    EXPECT_EQ(xs.back(), 12);
    // With step 3 rows and columns go on to the last place that fits in steps of 3.
    searchGrid(rectT<int>(2, 1, 20, 16), 8, 3, &xs, &ys);
    EXPECT_EQ(ys, (std::vector<int32_t>{1, 4, 7}));
    EXPECT_EQ(xs, (std::vector<int32_t>{2, 5, 8, 11, 14}));
    // A square exactly the area's size fits once.
    searchGrid(rectT<int>(3, 4, 8, 8), 8, 2, &xs, &ys);
    EXPECT_EQ(ys, (std::vector<int32_t>{4}));
    EXPECT_EQ(xs, (std::vector<int32_t>{3}));
    // A negative size spans the other way; a square larger than the area gives nothing.
    searchGrid(rectT<int>(20, 16, -20, -16), 8, 1, &xs, &ys);
    EXPECT_EQ(ys.front(), 0);
    EXPECT_EQ(xs.front(), 0);
    searchGrid(rectT<int>(0, 0, 6, 6), 8, 1, &xs, &ys);
    EXPECT_TRUE(xs.empty());
    EXPECT_TRUE(ys.empty());
    searchGrid(rectT<int>(0, 0, 20, 6), 8, 1, &xs, &ys);
    EXPECT_TRUE(ys.empty());
}

// A transient in the area's bottom-right corner square only (an event there and nowhere else):
// the search finds it, with the square ending exactly at the area's far edges, and its progress
// stays a number when a size fits the area's height exactly.
TEST(SearchEventsScan, TheSquareAtTheFarCornerIsSearched)
{
    const Stack s = makeStack(12, 10, 24, {{8, 6, 4, 4, 8, 12, 300.0f}});
    SearchEventsPrefs prefs;
    prefs.sizeMin = 4;
    prefs.sizeMax = 10;
    prefs.sizeInc = 100;  // sizes 4, 5, .. 10: the last one the area's height
    prefs.shift = 2;      // step 2 at size 4: columns 0, 2, .. 8 and rows 0, 2, 4, 6
    std::vector<double> times(size_t(s.n));
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = 100.0 * double(i);
    EventSearch search;
    std::mutex m;
    std::vector<double> progress;
    search.onProgress = [&](double p) {
        std::lock_guard<std::mutex> lock(m);
        progress.push_back(p);
    };
    ASSERT_TRUE(search.start(s.frames(), rectT<int>(0, 0, s.w, s.h), prefs, thresholdDetector(100.0f), times));
    search.wait();
    bool corner = false;
    for (const SearchCandidate& c : search.results())
        corner = corner || (c.size == 4 && c.x == 8 && c.y == 6);
    EXPECT_TRUE(corner) << "the 4 x 4 square at (8, 6) ends at the area's right and bottom edges";
    for (double p : progress) {
        EXPECT_TRUE(std::isfinite(p)) << p;
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 100.0);
    }
}

TEST(SearchEventsMeans, EverySquareMatchesBruteForce)
{
    const Stack s = makeStack(37, 29, 5, {{3, 4, 9, 7, 1, 3, 250.0f}});
    struct Case { int32_t size, step; size_t rowBegin, rowEnd; };
    for (const Case c : {Case{1, 1, 0, 100}, {4, 1, 0, 100}, {7, 3, 2, 5}, {13, 2, 1, 2}, {28, 1, 0, 100}}) {
        std::vector<int32_t> xs, ys;
        searchGrid(rectT<int>(0, 0, s.w, s.h), c.size, c.step, &xs, &ys);
        std::vector<float> out;
        ASSERT_EQ(searchSquareMeans(s.frames(), c.size, xs, ys, c.rowBegin, c.rowEnd, &out), 0);
        const size_t rowEnd = std::min(c.rowEnd, ys.size());
        ASSERT_EQ(out.size(), xs.size() * (rowEnd - c.rowBegin) * size_t(s.n)) << c.size;
        size_t q = 0;
        for (size_t j = c.rowBegin; j < rowEnd; ++j)
            for (size_t i = 0; i < xs.size(); ++i, ++q)
                for (int64_t f = 0; f < s.n; ++f)
                    ASSERT_NEAR(out[q * size_t(s.n) + size_t(f)], bruteMean(s, f, xs[i], ys[j], c.size), 1e-3)
                        << "size " << c.size << " at " << xs[i] << "," << ys[j] << " frame " << f;
        // Frames placed elsewhere on the grid: the same squares at shifted positions.
        SearchFrames moved = s.frames();
        moved.originX = 5;
        moved.originY = -3;
        for (int32_t& x : xs)
            x += 5;
        for (int32_t& y : ys)
            y -= 3;
        std::vector<float> again;
        ASSERT_EQ(searchSquareMeans(moved, c.size, xs, ys, c.rowBegin, c.rowEnd, &again), 0);
        EXPECT_EQ(again, out) << c.size;
    }
}

TEST(SearchEventsMeans, UnreadableFrameAndSquaresOutsideAreRefused)
{
    Stack s = makeStack(16, 16, 4, {});
    SearchFrames fr = s.frames();
    fr.readFrame = [&s](int64_t f, float* out) {
        if (f == 2)
            return false;
        std::copy_n(s.px.data() + f * 256, 256, out);
        return true;
    };
    std::vector<float> out;
    EXPECT_EQ(searchSquareMeans(fr, 4, {0, 4}, {0}, 0, 1, &out), 260);
    EXPECT_EQ(searchSquareMeans(s.frames(), 4, {0, 13}, {0}, 0, 1, &out), 256);
    EXPECT_EQ(searchSquareMeans(s.frames(), 4, {0}, {-1}, 0, 1, &out), 256);
}

// The whole scan finds exactly the squares a brute-force mean with the same detector finds.
TEST(SearchEventsScan, FindsWhatBruteForceFinds)
{
    const Stack s = makeStack(48, 40, 30, {{8, 8, 8, 8, 10, 14, 120.0f}, {30, 22, 6, 6, 20, 22, -200.0f},
                                          {33, 5, 3, 3, 5, 6, 400.0f}});
    SearchEventsPrefs prefs;
    prefs.sizeMin = 3;
    prefs.sizeMax = 14;
    prefs.sizeInc = 5;
    prefs.shift = 2;
    const SearchDetectFn detect = thresholdDetector(25.0f);
    std::vector<double> times(size_t(s.n));
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = 50.0 * double(i);

    using Key = std::tuple<int, int, int, int, int>;  // size, x, y, peak, end
    std::set<Key> expected;
    const rectT<int> area(0, 0, s.w, s.h);
    for (int32_t size = prefs.sizeMin; size <= prefs.sizeMax; size = searchNextSize(size, prefs.sizeInc)) {
        std::vector<int32_t> xs, ys;
        searchGrid(area, size, searchStep(size, prefs.shift), &xs, &ys);
        for (int32_t y : ys)
            for (int32_t x : xs) {
                std::vector<float> v(size_t(s.n));
                for (int64_t f = 0; f < s.n; ++f)
                    v[size_t(f)] = float(bruteMean(s, f, x, y, size));
                for (const EventDetectUnit& u : detect(v.data(), s.n))
                    expected.insert({size, x, y, u.peakPos, u.endPos});
            }
    }
    ASSERT_FALSE(expected.empty());

    EventSearch search;
    std::atomic<int> sizesShown{0};
    std::atomic<statusT> finished{-1};
    search.onSize = [&](int32_t) { ++sizesShown; };
    search.onFinish = [&](statusT st) { finished = st; };
    ASSERT_TRUE(search.start(s.frames(), area, prefs, detect, times));
    search.wait();
    EXPECT_EQ(finished.load(), 0);
    EXPECT_FALSE(search.isRunning());
    EXPECT_EQ(sizesShown.load(), 10);  // 3 to 10 one by one, then 12 and 14

    std::set<Key> found;
    bool plantedSeen = false;
    for (const SearchCandidate& c : search.results()) {
        for (const SearchEvent& e : c.children)
            found.insert({c.size, c.x, c.y, e.peakPos, e.unit.endPos});
        if (c.size == 8 && c.x == 8 && c.y == 8) {
            plantedSeen = true;
            ASSERT_EQ(c.children.size(), 1u);
            EXPECT_NEAR(c.peakAmp, 120.0, 25.0);
            EXPECT_NEAR(c.duration, 0.2, 1e-9);  // frames 10 to 14 at 50 ms
            EXPECT_EQ(c.title(), QStringLiteral("8x8(8,8) 1 events"));
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(plantedSeen);
}

// The sizes a run searches, from the smallest to the largest square: a smallest square below
// one pixel goes on from one pixel (sizes below it climb one by one), and a largest square at
// the end of the int range ends the run after the last size that fits below it.
TEST(SearchEventsScan, SizesBelowOnePixelGoOnFromOneAndTheLargestSizeEndsTheRun)
{
    const Stack s = makeStack(6, 6, 4, {});
    constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
    struct SizesCase {
        int32_t min, max, inc;
        std::vector<int32_t> sizes;
    };
    for (const SizesCase& c : {SizesCase{0, 3, 5, {1, 2, 3}}, SizesCase{-3, 2, 5, {1, 2}},
                               SizesCase{kTop - 1, kTop, 5, {kTop - 1}}, SizesCase{kTop, kTop, 1, {kTop}},
                               SizesCase{5, 4, 5, {}}}) {
        SearchEventsPrefs prefs;
        prefs.sizeMin = c.min;
        prefs.sizeMax = c.max;
        prefs.sizeInc = c.inc;
        EventSearch search;
        std::mutex m;
        std::vector<int32_t> sizes;
        search.onSize = [&](int32_t size) {
            std::lock_guard<std::mutex> lock(m);
            sizes.push_back(size);
        };
        std::atomic<statusT> finished{-1};
        search.onFinish = [&](statusT st) { finished = st; };
        ASSERT_TRUE(search.start(s.frames(), rectT<int>(0, 0, s.w, s.h), prefs, thresholdDetector(1e9f), {}));
        search.wait();
        EXPECT_EQ(finished.load(), 0) << c.min << " .. " << c.max;
        EXPECT_EQ(sizes, c.sizes) << c.min << " .. " << c.max;
    }
    EXPECT_EQ(searchNextSize(kTop - 1, 5), int64_t(kTop - 1) + (kTop - 1) / 5);
    EXPECT_EQ(searchNextSize(kTop, 1), int64_t(kTop) * 2);
}

TEST(SearchEventsScan, StopEndsTheRunAndASecondRunWaits)
{
    const Stack s = makeStack(64, 64, 20, {});
    std::atomic<bool> release{false};
    const SearchDetectFn slow = [&](const float*, int64_t) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return std::vector<EventDetectUnit>{};
    };
    EventSearch search;
    std::atomic<statusT> finished{-1};
    search.onFinish = [&](statusT st) { finished = st; };
    SearchEventsPrefs prefs;
    prefs.sizeMin = 2;
    ASSERT_TRUE(search.start(s.frames(), rectT<int>(0, 0, 64, 64), prefs, slow, {}));
    EXPECT_TRUE(search.isRunning());
    EXPECT_FALSE(search.start(s.frames(), rectT<int>(0, 0, 64, 64), prefs, slow, {}));
    search.requestStop();
    release = true;
    search.wait();
    EXPECT_EQ(finished.load(), 257);
    EXPECT_FALSE(search.isRunning());
    EXPECT_TRUE(search.results().empty());
    // A stopped search can run again.
    release = true;
    prefs.sizeMin = 60;
    EXPECT_TRUE(search.start(s.frames(), rectT<int>(0, 0, 64, 64), prefs, slow, {}));
    search.wait();
    EXPECT_EQ(finished.load(), 0);
}

TEST(SearchEventsCandidate, RowsFromEventRecords)
{
    std::vector<EventDetectUnit> ev(2);
    ev[0].peakPos = 3; ev[0].startPos = 2; ev[0].endPos = 5; ev[0].peakAmp = 4; ev[0].areaSum = -9;
    ev[0].noiseAtDetect = 2;
    ev[1].peakPos = 7; ev[1].userPeakPos = 8; ev[1].startPos = 6; ev[1].userEndPos = 9; ev[1].endPos = 7;
    ev[1].peakAmp = 10; ev[1].areaSum = 1;
    const std::vector<double> times = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900};
    const SearchCandidate c = makeSearchCandidate(1, 2, 5, ev, times);
    ASSERT_EQ(c.children.size(), 2u);
    EXPECT_TRUE(c.children[0].hasPeakPerSd);
    EXPECT_DOUBLE_EQ(c.children[0].peakPerSd, 2.0);
    EXPECT_FALSE(c.children[1].hasPeakPerSd);
    EXPECT_EQ(c.children[1].peakPos, 8);          // the adjusted point wins
    EXPECT_EQ(c.children[1].title(), QStringLiteral("0.8"));
    EXPECT_DOUBLE_EQ(c.children[1].duration, 0.3);  // adjusted end 9, raw start 6
    EXPECT_DOUBLE_EQ(c.peakAmp, 10);
    EXPECT_DOUBLE_EQ(c.areaUnderCurve, 1);
    EXPECT_DOUBLE_EQ(c.duration, 0.3);
    EXPECT_TRUE(c.hasPeakPerSd);
    EXPECT_EQ(c.title(), QStringLiteral("5x5(1,2) 2 events"));
}

// The old comparator never answered "equal", so sorting equal candidates broke the order's
// rules; NaN keys must not break it either.
TEST(SearchEventsOrder, ComparatorIsAStrictWeakOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<SearchCandidate> cs;
    for (double amp : {1.0, 1.0, 2.0, nan, nan, -3.0})
        for (double area : {0.0, 5.0})
            for (int size : {4, 4, 9}) {
                SearchCandidate c;
                c.size = size;
                c.peakAmp = amp;
                c.areaUnderCurve = area;
                c.duration = 0.5;
                cs.push_back(c);
            }
    auto less = searchCandidateLess;
    for (const auto& a : cs) {
        EXPECT_FALSE(less(a, a));
        for (const auto& b : cs) {
            EXPECT_FALSE(less(a, b) && less(b, a));
            for (const auto& c : cs) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
                const bool eab = !less(a, b) && !less(b, a), ebc = !less(b, c) && !less(c, b);
                if (eab && ebc) {
                    EXPECT_TRUE(!less(a, c) && !less(c, a));
                }
            }
        }
    }
    // Sorted: NaN peaks first, then -3, 1, 2; within a peak by area, then by size.
    std::stable_sort(cs.begin(), cs.end(), less);
    EXPECT_TRUE(std::isnan(cs.front().peakAmp));
    EXPECT_DOUBLE_EQ(cs.back().peakAmp, 2.0);
    EXPECT_EQ(cs.back().size, 9);
}

namespace {

SearchResultTree::Item treeItem(int x, int y, int size, std::vector<float> areas)
{
    auto c = std::make_shared<SearchCandidate>();
    c->x = x;
    c->y = y;
    c->size = size;
    // Distinct peaks keep the order the items are given in.
    c->peakAmp = double(x) * 1000 + y;
    for (float a : areas) {
        SearchEvent e;
        e.areaUnderCurve = a;
        c->children.push_back(e);
    }
    return c;
}

}  // namespace

TEST(SearchEventsTree, TrimBySizeAndUndo)
{
    SearchResultTree t;
    const auto a = treeItem(0, 0, 4, {1}), b = treeItem(2, 2, 4, {1}), far = treeItem(50, 50, 2, {1});
    t.add({a, b, far});
    // Two equal overlapping squares: the earlier one goes.
    EXPECT_EQ(t.trim(2), 1);
    EXPECT_EQ(t.content, (std::vector<SearchResultTree::Item>{b, far}));
    EXPECT_EQ(t.undoName(), QStringLiteral("trim"));
    t.undo();
    EXPECT_EQ(t.content, (std::vector<SearchResultTree::Item>{a, b, far}));
    t.redo();
    EXPECT_EQ(t.content, (std::vector<SearchResultTree::Item>{b, far}));
    // Touching edges do not overlap.
    SearchResultTree edge;
    edge.add({treeItem(0, 0, 4, {1}), treeItem(4, 0, 4, {1})});
    EXPECT_EQ(edge.trim(2), 0);
}

TEST(SearchEventsTree, TrimByAreaChainAndOtherConditions)
{
    // A beats B (later) and loses to C: B and then A go, C stays.
    SearchResultTree t;
    const auto a = treeItem(0, 0, 6, {3, 2}), b = treeItem(1, 1, 6, {-4}), c = treeItem(3, 3, 6, {-2, -7});
    t.add({a, b, c});
    EXPECT_EQ(t.trim(1), 2);
    EXPECT_EQ(t.content, (std::vector<SearchResultTree::Item>{c}));
    t.undo();
    EXPECT_EQ(t.content.size(), 3u);

    SearchResultTree u;
    u.add({treeItem(0, 0, 6, {1}), treeItem(1, 1, 6, {2})});
    const bool couldUndo = u.canUndo();
    for (int cond : {0, 3, -1}) {
        EXPECT_EQ(u.trim(cond), 0);
        EXPECT_EQ(u.content.size(), 2u);
    }
    u.undo();  // only the add is undone: trims with other conditions registered nothing
    EXPECT_TRUE(couldUndo);
    EXPECT_TRUE(u.content.empty());
    EXPECT_FALSE(u.canUndo());
}

TEST(SearchEventsTree, DeleteUndoRedo)
{
    SearchResultTree t;
    const auto a = treeItem(0, 0, 4, {1}), b = treeItem(10, 0, 4, {1});
    t.add({a, b});
    t.remove({a});
    EXPECT_EQ(t.content, (std::vector<SearchResultTree::Item>{b}));
    t.undo();
    EXPECT_EQ(t.content, (std::vector<SearchResultTree::Item>{a, b}));
    EXPECT_TRUE(t.canRedo());
    t.redo();
    EXPECT_EQ(t.content, (std::vector<SearchResultTree::Item>{b}));
    // A new edit drops what could be redone.
    t.undo();
    t.remove({b});
    EXPECT_FALSE(t.canRedo());
}

// Restoring used to bring back only the first 20 rectangular ROIs; polygons, shapes that change
// over the frames and every later ROI were lost.
TEST(SearchEventsRestore, RestoreKeepsEveryRoiWhole)
{
    SeqImage seq;
    for (int i = 0; i < 24; ++i)
        seq.roiList.add(Roi(rectT<double>(i, 2 * i, 3 + i, 4)));
    listT<vec2<double>> pts;
    const vec2<double> corners[3] = {{1, 1}, {9, 2}, {5, 8}};
    pts.resize(3);
    std::copy(corners, corners + 3, pts.data());
    Roi poly(pts, 0);
    seq.roiList.add(poly);
    Roi moving(rectT<double>(0, 0, 5, 5));
    Roi::Element* later = moving.elements.add(*moving.elements.elementAt(0));
    later->startFrame = 7;
    later->rect = rectT<double>(20, 20, 6, 6);
    seq.roiList.add(moving);
    seq.activeRoi = 25;

    SearchRoiSnapshot snap;
    snap.take(seq);
    EXPECT_EQ(snap.count(), 26);
    while (seq.roiList.count() > 0)
        seq.roiList.deleteAt(0);
    seq.roiList.add(Roi(rectT<double>(0, 0, 1, 1)));
    seq.activeRoi = 0;

    snap.restore(&seq);
    ASSERT_EQ(seq.roiList.count(), 26);
    EXPECT_EQ(seq.activeRoi, 25);
    for (int i = 0; i < 24; ++i) {
        const rectT<int> r = seqImageRoiRectInt(&seq, i, 0);
        EXPECT_EQ(r.o.x, i);
        EXPECT_EQ(r.s.x, 3 + i);
    }
    EXPECT_TRUE(seq.roiList.elementAt(24)->isPolygon);
    EXPECT_EQ(seq.roiList.elementAt(24)->elements.elementAt(0)->outline.count(), 3);
    ASSERT_EQ(seq.roiList.elementAt(25)->elements.count(), 2);
    EXPECT_EQ(seqImageRoiRectInt(&seq, 25, 9).o.x, 20);
    EXPECT_EQ(seqImageRoiRectInt(&seq, 25, 1).o.x, 0);
}

// The squares' means read through an image agree with the program's own ROI means of the same
// rectangles (what the search used to compute square by square).
TEST(SearchEventsImage, SquareMeansMatchRoiTimeCourses)
{
    constexpr int kW = 24, kH = 20, kN = 6;
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kW, kH, 1, kN, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < im->frameCount; ++f) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                        for (int i = 0; i < kW * kH; ++i)
                                            p[i] = uint16_t((i * 37 + f * 1000 + (i % kW) * (i / kW)) % 4096);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.dataLoaded = true;
    const int squares[3][3] = {{0, 0, 5}, {7, 3, 8}, {15, 11, 9}};  // x, y, size
    for (const auto& q : squares)
        img.roiList.add(Roi(rectT<double>(q[0], q[1], q[2], q[2])));
    installTimeCourseComputation();
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    SeqImage::hooks() = SeqImage::Hooks();

    SearchFrames fr;
    ASSERT_EQ(searchFramesOfImage(&img, 0, &fr), 0);
    EXPECT_EQ(fr.width, kW);
    EXPECT_EQ(fr.height, kH);
    EXPECT_EQ(fr.frameCount, kN);
    for (int k = 0; k < 3; ++k) {
        std::vector<float> out;
        ASSERT_EQ(searchSquareMeans(fr, squares[k][2], {squares[k][0]}, {squares[k][1]}, 0, 1, &out), 0);
        ASSERT_EQ(out.size(), size_t(kN));
        for (int f = 0; f < kN; ++f)
            EXPECT_NEAR(out[size_t(f)], img.series[0].arrays[0].at(k, f), 1e-3) << "square " << k << " frame " << f;
    }
    SeqImage none;
    EXPECT_EQ(searchFramesOfImage(&none, 0, &fr), 270);
}

TEST(SearchEventsPrefsTest, MissingPreferencesAreWrittenWithDefaults)
{
    const char* keys[] = {"SeqPlotSearchEventRoiSizeMin", "SeqPlotSearchEventRoiSizeMax", "SeqPlotSearchEventRoiSizeInc",
                          "SeqPlotSearchEventRoiShift", "SeqPlotSearchEventTrimCond"};
    for (const char* k : keys)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
    Pref(QStringLiteral("SeqPlotSearchEventRoiShift")).setValue(2.5);
    const SearchEventsPrefs p = loadSearchEventsPrefs();
    EXPECT_EQ(p.sizeMin, 8);
    EXPECT_EQ(p.sizeMax, 100);
    EXPECT_EQ(p.sizeInc, 5);
    EXPECT_EQ(p.shift, 2.5f);
    EXPECT_EQ(p.trimCond, 1);
    EXPECT_EQ(Pref(QStringLiteral("SeqPlotSearchEventRoiSizeMax")).value().toInt(), 100);
    for (const char* k : keys)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
}

TEST(SearchEventsRestore, ApplyKeepsChosenSquaresOnce)
{
    struct Case { bool lastIsBackground; int before; int64_t kept; };
    for (const Case c : {Case{false, 3, 0}, {true, 3, 1}, {true, 1, 0}}) {
        SeqImage seq;
        for (int i = 0; i < c.before; ++i)
            seq.roiList.add(Roi(rectT<double>(50 + i, 50, 2, 2)));
        SearchCandidate a, b;
        a.x = 1; a.y = 2; a.size = 4;
        b.x = 5; b.y = 0; b.size = 8;
        searchApplySquares(&seq, c.lastIsBackground, {&b, &a, &b, nullptr}, vec2<int>(2, 3));
        ASSERT_EQ(seq.roiList.count(), c.kept + 2) << c.before << " " << c.lastIsBackground;
        const rectT<int> first = seqImageRoiRectInt(&seq, int32_t(c.kept), 0);
        EXPECT_EQ(first.o.x, 10);
        EXPECT_EQ(first.s.x, 16);
        EXPECT_EQ(first.s.y, 24);
        const rectT<int> second = seqImageRoiRectInt(&seq, int32_t(c.kept) + 1, 0);
        EXPECT_EQ(second.o.y, 6);
        EXPECT_EQ(second.s.x, 8);
    }
}

TEST(SearchEventsTree, ShownEventAndFrame)
{
    struct Case { std::vector<double> amps; int64_t shown; };
    for (const Case& c : {Case{{1, -5, 5, 2}, 1}, {{0, 0, 0}, 0}, {{}, -1}, {{2, std::nan("")}, 0}, {{-0.5, 3}, 1}}) {
        SearchCandidate cand;
        for (size_t i = 0; i < c.amps.size(); ++i) {
            SearchEvent e;
            e.peakAmp = c.amps[i];
            e.peakPos = int32_t(10 + i);
            cand.children.push_back(e);
        }
        const int64_t shown = searchShownEvent(cand);
        EXPECT_EQ(shown, c.shown) << c.amps.size();
        EXPECT_EQ(searchShownFrame(&cand, shown), c.shown < 0 ? 0 : 10 + c.shown);
    }
    EXPECT_EQ(searchShownFrame(nullptr, 0), 0);
}

// A square's event rows are listed in the squares' order: by peak value, then area under curve,
// then duration, then peak time; events equal on every key keep the order they occurred in.
TEST(SearchEventsTree, EventRowsListedInTheResultOrder)
{
    struct Ev { double amp, area, duration, time; };
    struct Case { const char* what; std::vector<Ev> events; std::vector<size_t> order; };
    const Case cases[] = {
        {"by peak value", {{5, 0, 0.1, 0.2}, {-2, 0, 0.1, 0.5}, {3, 0, 0.1, 0.9}}, {1, 2, 0}},
        {"equal peaks by area", {{3, 7, 0.1, 0.2}, {3, -1, 0.1, 0.5}, {3, 2, 0.1, 0.9}}, {1, 2, 0}},
        {"then duration", {{1, 1, 0.4, 0.2}, {1, 1, 0.3, 0.5}}, {1, 0}},
        {"then peak time", {{1, 1, 0.3, 1.7}, {1, 1, 0.3, 0.4}}, {1, 0}},
        {"all keys equal", {{1, 1, 0.3, 0.5}, {1, 1, 0.3, 0.5}, {1, 1, 0.3, 0.5}}, {0, 1, 2}},
        {"NaN peak first", {{2, 0, 0, 0}, {std::nan(""), 0, 0, 0}}, {1, 0}},
        {"no events", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchCandidate cand;
        for (const Ev& v : c.events) {
            SearchEvent e;
            e.peakAmp = v.amp;
            e.areaUnderCurve = v.area;
            e.duration = v.duration;
            e.peakTime = v.time;
            cand.children.push_back(e);
        }
        EXPECT_EQ(searchEventRowOrder(cand), c.order);
    }
}

// A square's course is detected with the plot detector's settings and the frames' own times,
// the same from several workers at once.
TEST(SearchEventsDetect, SettingsOfThePlotDetectorAndFrameTimes)
{
    EventDetect plotDetector;
    plotDetector.sets[0].detectThresReal = 5.0f;
    plotDetector.sets[0].leastNecessaryMsec = 0;
    EventDetectRec settings{};
    plotDetector.getParamToRec(settings, true);
    std::vector<float> v(40, 0.0f);
    for (int i = 10; i <= 14; ++i)
        v[size_t(i)] = 20.0f - 3.0f * float(std::abs(i - 12));  // peak 20 at frame 12
    v[30] = 4.0f;                                                  // under the threshold
    std::vector<double> times(v.size());
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = 25.0 * double(i);
    const std::vector<EventDetectUnit> one = searchDetectWithSettings(settings, times, v.data(), int64_t(v.size()));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].peakPos, 12);
    EXPECT_EQ(one[0].startPos, 10);
    EXPECT_EQ(one[0].endPos, 14);

    std::vector<std::vector<EventDetectUnit>> each(4);
    std::vector<std::thread> workers;
    for (size_t k = 0; k < each.size(); ++k)
        workers.emplace_back([&, k] { each[k] = searchDetectWithSettings(settings, times, v.data(), int64_t(v.size())); });
    for (std::thread& t : workers)
        t.join();
    for (const auto& e : each) {
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].peakPos, 12);
    }
    EXPECT_TRUE(searchDetectWithSettings(settings, times, v.data(), 0).empty());
}

namespace {

// An image whose frame reads can be held at one frame, as a slow disk holds them.
class HeldReadImage : public SeqImageOffline {
public:
    HeldReadImage() : SeqImageOffline(1) {}
    std::function<void(int64_t frame)> onRead;
    const void* frameChannelData(int64_t frame, int64_t channel, int64_t z, DeformCorrectT::ImgBufT* entry) override
    {
        if (onRead)
            onRead(frame);
        return SeqImageOffline::frameChannelData(frame, channel, z, entry);
    }
};

} // namespace

// The user reads other frames into the image while the search runs over its frames on workers:
// the frames were replaced under the readers, which went on to the end. Now the replacement
// makes every further read fail, which ends the run, and waits until the run has let go.
TEST(SearchEventsScan, ReplacingTheImagesFramesEndsTheRunAndWaitsForIt)
{
    HeldReadImage img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 24, 24, 1, 30, 1, nullptr, nullptr, 0), 0);
    img.dataLoaded = true;
    SearchFrames fr;
    ASSERT_EQ(searchFramesOfImage(&img, 0, &fr), 0);
    EXPECT_TRUE(img.frameWork.held()) << "the frames hold the image's gate";
    std::atomic<int> reads{0};
    std::atomic<bool> reached{false}, replacing{false};
    img.onRead = [&](int64_t frame) {
        ++reads;
        if (frame == 3 && !reached.exchange(true))
            waitForFlag(replacing);
    };
    EventSearch search;
    std::atomic<statusT> finished{-1};
    search.onFinish = [&](statusT st) { finished = st; };
    SearchEventsPrefs prefs;
    prefs.sizeMin = 4;
    prefs.sizeMax = 8;
    const SearchDetectFn none = [](const float*, int64_t) { return std::vector<EventDetectUnit>{}; };
    ASSERT_TRUE(search.start(std::move(fr), rectT<int>(0, 0, 24, 24), prefs, none, {}));
    ASSERT_TRUE(waitForFlag(reached));
    replacing = true;
    EXPECT_EQ(img.clearData(), 0);
    EXPECT_FALSE(img.frameWork.held()) << "the replacement waited for the run";
    const int readsWhenReplaced = reads.load();
    search.wait();
    EXPECT_EQ(finished.load(), 260) << "the run ended on the failed reads";
    EXPECT_EQ(reads.load(), readsWhenReplaced) << "nothing was read after the frames went";
    EXPECT_TRUE(search.results().empty());
}

// Frames made for a search that never runs let go of the gate when they go.
TEST(SearchEventsScan, FramesNeverSearchedLetGoOfTheGate)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 3, 1, nullptr, nullptr, 0), 0);
    {
        SearchFrames fr;
        ASSERT_EQ(searchFramesOfImage(&img, 0, &fr), 0);
        EXPECT_TRUE(img.frameWork.held());
    }
    EXPECT_FALSE(img.frameWork.held());
    EXPECT_EQ(img.clearData(), 0);
}
