#include "tracking/cornerScratch.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace {

// The products dx², dx·dy and dy² of each pixel side by side (exact: any order gives them).
void gradientProducts(const float* gx, const float* gy, float* c, int n)
{
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128 dx = _mm_loadu_ps(gx + x), dy = _mm_loadu_ps(gy + x);
        const __m128 xx = _mm_mul_ps(dx, dx), xy = _mm_mul_ps(dx, dy), yy = _mm_mul_ps(dy, dy);
        const __m128 p = _mm_unpacklo_ps(xx, xy), q = _mm_unpackhi_ps(xx, xy);   // xx0 xy0 xx1 xy1, xx2 xy2 xx3 xy3
        const __m128 r = _mm_shuffle_ps(yy, p, _MM_SHUFFLE(2, 2, 0, 0));          // yy0 yy0 xx1 xx1
        const __m128 s = _mm_shuffle_ps(p, yy, _MM_SHUFFLE(1, 1, 3, 3));          // xy1 xy1 yy1 yy1
        const __m128 t = _mm_shuffle_ps(yy, q, _MM_SHUFFLE(2, 2, 2, 2));          // yy2 yy2 xx3 xx3
        const __m128 u = _mm_shuffle_ps(q, yy, _MM_SHUFFLE(3, 3, 3, 3));          // xy3 xy3 yy3 yy3
        _mm_storeu_ps(c + 3 * x, _mm_shuffle_ps(p, r, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(c + 3 * x + 4, _mm_shuffle_ps(s, q, _MM_SHUFFLE(1, 0, 2, 0)));
        _mm_storeu_ps(c + 3 * x + 8, _mm_shuffle_ps(t, u, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    for (; x < n; ++x) {
        c[3 * x] = gx[x] * gx[x];
        c[3 * x + 1] = gx[x] * gy[x];
        c[3 * x + 2] = gy[x] * gy[x];
    }
}

// The corner score of each pixel from its summed gradient products: the smaller eigenvalue,
// with OpenCV's operations in its order. Intrinsics and a baseline (SSE2) build: no multiply
// and add are fused here, as in OpenCV's own build.
void minEigenValues(const float* cov, float* d, int n)
{
    const __m128 half = _mm_set1_ps(0.5f);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128 v0 = _mm_loadu_ps(cov + 3 * x), v1 = _mm_loadu_ps(cov + 3 * x + 4),
                     v2 = _mm_loadu_ps(cov + 3 * x + 8);
        // v0 = a0 b0 c0 a1, v1 = b1 c1 a2 b2, v2 = c2 a3 b3 c3
        const __m128 m = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2));   // a2 a2 a3 a3
        const __m128 bl = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));  // b0 b0 b1 b1
        const __m128 bh = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));  // b2 b2 b3 b3
        const __m128 cl = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2));  // c0 c0 c1 c1
        const __m128 ch = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 0, 0));  // c2 c2 c3 c3
        const __m128 a = _mm_mul_ps(_mm_shuffle_ps(v0, m, _MM_SHUFFLE(2, 0, 3, 0)), half);
        const __m128 b = _mm_shuffle_ps(bl, bh, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 c = _mm_mul_ps(_mm_shuffle_ps(cl, ch, _MM_SHUFFLE(2, 0, 2, 0)), half);
        const __m128 t = _mm_sub_ps(a, c);
        const __m128 s = _mm_add_ps(_mm_mul_ps(b, b), _mm_mul_ps(t, t));
        _mm_storeu_ps(d + x, _mm_sub_ps(_mm_add_ps(a, c), _mm_sqrt_ps(s)));
    }
    for (; x < n; ++x) {
        const __m128 a = _mm_mul_ss(_mm_set_ss(cov[3 * x]), half);
        const __m128 b = _mm_set_ss(cov[3 * x + 1]);
        const __m128 c = _mm_mul_ss(_mm_set_ss(cov[3 * x + 2]), half);
        const __m128 t = _mm_sub_ss(a, c);
        const __m128 s = _mm_add_ss(_mm_mul_ss(b, b), _mm_mul_ss(t, t));
        d[x] = _mm_cvtss_f32(_mm_sub_ss(_mm_add_ss(a, c), _mm_sqrt_ss(s)));
    }
}

// OpenCV's order of candidate corners: higher scores first, equal scores by place, later first.
struct ScoreFirst {
    bool operator()(const float* a, const float* b) const { return *a > *b ? true : *a < *b ? false : a > b; }
};

} // namespace

const cv::Mat& CornerScratch::minEigenVal(const cv::Mat& plane, int blockSize)
{
    // The gradients, their products and the score in kept images; the score goes over the x
    // gradient once the products are made.
    const double scale = 1.0 / (double(1 << 2) * blockSize * 255.0);
    cv::Sobel(plane, dx_, CV_32F, 1, 0, 3, scale, 0, cv::BORDER_DEFAULT);
    cv::Sobel(plane, dy_, CV_32F, 0, 1, 3, scale, 0, cv::BORDER_DEFAULT);
    cov_.create(plane.size(), CV_32FC3);
    for (int y = 0; y < plane.rows; ++y)
        gradientProducts(dx_.ptr<float>(y), dy_.ptr<float>(y), cov_.ptr<float>(y), plane.cols);
    cv::boxFilter(cov_, cov_, cov_.depth(), cv::Size(blockSize, blockSize), cv::Point(-1, -1), false,
                  cv::BORDER_DEFAULT);
    for (int y = 0; y < plane.rows; ++y)
        minEigenValues(cov_.ptr<float>(y), dx_.ptr<float>(y), plane.cols);
    return dx_;
}

void CornerScratch::goodFeatures(const cv::Mat& plane, std::vector<cv::Point2f>& corners, int maxCorners,
                                 double qualityLevel, double minDistance, int blockSize)
{
    // Outside what the kept path is written for, OpenCV itself answers.
    if (plane.type() != CV_8UC1 || blockSize < 1 || blockSize > 255) {
        cv::goodFeaturesToTrack(plane, corners, maxCorners, qualityLevel, minDistance, cv::noArray(), blockSize, false,
                                0.04);
        return;
    }
    CV_Assert(qualityLevel > 0 && minDistance >= 0 && maxCorners >= 0);
    corners.clear();
    if (plane.empty())
        return;

    cv::Mat eig = minEigenVal(plane, blockSize), dilated = dy_;
    double maxVal = 0;
    cv::minMaxLoc(eig, nullptr, &maxVal, nullptr, nullptr, cv::noArray());
    cv::threshold(eig, eig, maxVal * qualityLevel, 0, cv::THRESH_TOZERO);
    cv::dilate(eig, dilated, cv::Mat());

    // Local maxima inside the one-pixel frame.
    candidates_.clear();
    for (int y = 1; y < plane.rows - 1; ++y) {
        const float* e = eig.ptr<float>(y);
        const float* m = dilated.ptr<float>(y);
        int x = 1;
        // Four at a time: most scores are 0 after the threshold.
        for (; x + 4 <= plane.cols - 1; x += 4) {
            const __m128 v = _mm_loadu_ps(e + x);
            const __m128 nonZero = _mm_cmpneq_ps(v, _mm_setzero_ps());
            const int hit = _mm_movemask_ps(_mm_and_ps(nonZero, _mm_cmpeq_ps(v, _mm_loadu_ps(m + x))));
            for (int k = 0; k < 4; ++k)
                if (hit & (1 << k))
                    candidates_.push_back(e + x + k);
        }
        for (; x < plane.cols - 1; ++x)
            if (e[x] != 0 && e[x] == m[x])
                candidates_.push_back(e + x);
    }
    if (candidates_.empty())
        return;
    std::sort(candidates_.begin(), candidates_.end(), ScoreFirst());

    auto placeOf = [&](const float* p, int* x, int* y) {
        const size_t ofs = size_t(reinterpret_cast<const uchar*>(p) - eig.ptr());
        *y = int(ofs / eig.step);
        *x = int((ofs - size_t(*y) * eig.step) / sizeof(float));
    };
    const size_t total = candidates_.size();
    size_t found = 0;
    if (minDistance >= 1) {
        // Each taken corner in a grid of cells one distance wide; a candidate is looked at
        // against the corners of its own and the eight neighbouring cells.
        const int cell = cvRound(minDistance);
        const int gridW = (plane.cols + cell - 1) / cell, gridH = (plane.rows + cell - 1) / cell;
        if (grid_.size() < size_t(gridW) * size_t(gridH))
            grid_.resize(size_t(gridW) * size_t(gridH));
        for (size_t k = 0; k < size_t(gridW) * size_t(gridH); ++k)
            grid_[k].clear();
        const double minDistance2 = minDistance * minDistance;
        for (size_t i = 0; i < total; ++i) {
            int x = 0, y = 0;
            placeOf(candidates_[i], &x, &y);
            const int cx = x / cell, cy = y / cell;
            const int x1 = std::max(0, cx - 1), y1 = std::max(0, cy - 1);
            const int x2 = std::min(gridW - 1, cx + 1), y2 = std::min(gridH - 1, cy + 1);
            bool good = true;
            for (int yy = y1; yy <= y2 && good; ++yy)
                for (int xx = x1; xx <= x2 && good; ++xx)
                    for (const cv::Point2f& q : grid_[size_t(yy) * size_t(gridW) + size_t(xx)]) {
                        const float ddx = float(x) - q.x, ddy = float(y) - q.y;
                        if (ddx * ddx + ddy * ddy < minDistance2) {
                            good = false;
                            break;
                        }
                    }
            if (!good)
                continue;
            grid_[size_t(cy) * size_t(gridW) + size_t(cx)].push_back(cv::Point2f(float(x), float(y)));
            corners.push_back(cv::Point2f(float(x), float(y)));
            ++found;
            if (maxCorners > 0 && int(found) == maxCorners)
                break;
        }
    } else {
        for (size_t i = 0; i < total; ++i) {
            int x = 0, y = 0;
            placeOf(candidates_[i], &x, &y);
            corners.push_back(cv::Point2f(float(x), float(y)));
            ++found;
            if (maxCorners > 0 && int(found) == maxCorners)
                break;
        }
    }
}

bool PyramidPair::Pyramid::holds(const cv::Mat& plane, cv::Size win, int levelsAsked) const
{
    if (!built || win != winSize || levelsAsked != maxLevel || levels.empty())
        return false;
    const cv::Mat& l0 = levels[0];
    if (l0.size() != plane.size() || l0.type() != plane.type())
        return false;
    const size_t rowBytes = size_t(plane.cols) * plane.elemSize();
    for (int y = 0; y < plane.rows; ++y)
        if (std::memcmp(l0.ptr(y), plane.ptr(y), rowBytes) != 0)
            return false;
    return true;
}

void PyramidPair::Pyramid::build(const cv::Mat& plane, cv::Size win, int levelsAsked)
{
    built = false;
    // What calcOpticalFlowPyrLK builds from a plane itself, with the derivatives it then takes
    // of each level; level 0 is always a copy, so the pyramid outlives the plane's bytes.
    cv::buildOpticalFlowPyramid(plane, levels, win, levelsAsked, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT,
                                false);
    winSize = win;
    maxLevel = levelsAsked;
    built = true;
}

void PyramidPair::flow(const cv::Mat& prevImg, const cv::Mat& nextImg, const std::vector<cv::Point2f>& prevPts,
                       std::vector<cv::Point2f>& nextPts, std::vector<uchar>& status, std::vector<float>& err,
                       cv::Size winSize, int maxLevel, const cv::TermCriteria& criteria, int flags)
{
    const bool kept = prevImg.type() == CV_8UC1 && nextImg.type() == CV_8UC1 && !prevImg.empty() &&
                      prevImg.size() == nextImg.size() && !prevImg.isSubmatrix() && !nextImg.isSubmatrix() &&
                      winSize.width > 2 && winSize.height > 2 && maxLevel >= 0 && maxLevel < 32;
    if (kept) {
        const std::vector<cv::Point2f> initial = (flags & cv::OPTFLOW_USE_INITIAL_FLOW) ? nextPts
                                                                                        : std::vector<cv::Point2f>();
        try {
            int p = slot_[0].holds(prevImg, winSize, maxLevel)   ? 0
                    : slot_[1].holds(prevImg, winSize, maxLevel) ? 1
                                                                 : -1;
            int n = p != 0 && slot_[0].holds(nextImg, winSize, maxLevel)   ? 0
                    : p != 1 && slot_[1].holds(nextImg, winSize, maxLevel) ? 1
                                                                           : -1;
            if (p < 0) {
                p = n == 0 ? 1 : 0;
                slot_[p].build(prevImg, winSize, maxLevel);
            }
            if (n < 0) {
                n = 1 - p;
                slot_[n].build(nextImg, winSize, maxLevel);
            }
            cv::calcOpticalFlowPyrLK(slot_[p].levels, slot_[n].levels, prevPts, nextPts, status, err, winSize,
                                     maxLevel, criteria, flags, 0);
            return;
        } catch (const cv::Exception&) {
            // Whatever OpenCV refuses here it is asked again the plain way below, which gives
            // its own answer (and its own exception).
            slot_[0].built = slot_[1].built = false;
            if (flags & cv::OPTFLOW_USE_INITIAL_FLOW)
                nextPts = initial;
        }
    }
    cv::calcOpticalFlowPyrLK(prevImg, nextImg, prevPts, nextPts, status, err, winSize, maxLevel, criteria, flags, 0);
}
