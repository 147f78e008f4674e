#pragma once
// OpenCV's strong-corner detection (goodFeaturesToTrack with the minimum-eigenvalue score and no
// mask) and the pyramids of its pyramidal Lucas-Kanade, over working images kept from call to
// call. Called on fresh matrices, OpenCV allocates some 7 MB of scratch for a 512 x 512 plane each
// time, which the C library hands back to the system and then faults in again page by page;
// a tracker step spent a fifth of its time on that. Here the gradients, the products, the scores
// and the pyramids stay allocated while their size holds, so a step of a run allocates nothing
// large. Results are those of the OpenCV calls, bit for bit (the tracker's tests compare them).

#include <opencv2/core.hpp>

#include <vector>

class CornerScratch {
public:
    // As cv::goodFeaturesToTrack(plane, corners, maxCorners, qualityLevel, minDistance,
    // cv::noArray(), blockSize, false, 0.04): the same corners in the same order, and a
    // cv::Exception where it throws one.
    void goodFeatures(const cv::Mat& plane, std::vector<cv::Point2f>& corners, int maxCorners, double qualityLevel,
                      double minDistance, int blockSize);

    // As cv::cornerMinEigenVal(plane, score, blockSize, 3) for an 8-bit plane and a block size of
    // 1 to 255, into a kept image (valid until the next call).
    const cv::Mat& minEigenVal(const cv::Mat& plane, int blockSize);

private:
    cv::Mat dx_, dy_, cov_;
    std::vector<const float*> candidates_;
    std::vector<std::vector<cv::Point2f>> grid_;
};

// The two pyramids a Lucas-Kanade step needs, kept between steps: the next frame's pyramid of
// one step is the previous frame's of the following one, so a run builds one pyramid a frame
// instead of two. A pyramid is taken again only when the plane it was built from holds the same
// bytes as the plane asked for (its level 0 is a copy of that plane) with the same window and
// level count.
class PyramidPair {
public:
    // Follows prevPts from prevImg to nextImg as cv::calcOpticalFlowPyrLK(prevImg, nextImg, ...)
    // does with the same arguments (the same points, status and errors), throwing where it throws.
    void flow(const cv::Mat& prevImg, const cv::Mat& nextImg, const std::vector<cv::Point2f>& prevPts,
              std::vector<cv::Point2f>& nextPts, std::vector<uchar>& status, std::vector<float>& err,
              cv::Size winSize, int maxLevel, const cv::TermCriteria& criteria, int flags);

private:
    struct Pyramid {
        std::vector<cv::Mat> levels;   // image and derivative levels, interleaved
        cv::Size winSize;
        int maxLevel = -1;
        bool built = false;
        bool holds(const cv::Mat& plane, cv::Size win, int levelsAsked) const;
        void build(const cv::Mat& plane, cv::Size win, int levelsAsked);
    };
    Pyramid slot_[2];
};
