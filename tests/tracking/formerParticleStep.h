#pragma once
// The particle tracker's step as it was before its working images were kept from step to step:
// OpenCV's corner detection and Lucas-Kanade flow called on the planes themselves, every buffer
// made anew. Kept here word for word (only the bacteria-template branch and the tracker's own
// members left out) so that the tracker's steps can be compared with it bit for bit.

#include "tracking/ParticleTracker.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace formerParticleStep {

using Particle = ParticleTracker::Particle;
using Panel = ParticleTracker::Panel;
constexpr int kSlots = ParticleTracker::kSlots;

inline cv::Mat planeOf(const heapT<unsigned char>& buffer, int c, int w, int h)
{
    if (w < 1 || h < 1 || c < 0)
        return cv::Mat();
    const int64_t planeBytes = int64_t(w) * h;
    if ((int64_t(c) + 1) * planeBytes > buffer.count())
        return cv::Mat();
    return cv::Mat(h, w, CV_8UC1, buffer.data() + int64_t(c) * planeBytes);
}

inline float clampTo(float v, int size)
{
    if (!std::isfinite(v))
        return 0;
    return std::clamp(v, 0.0f, float(std::max(0, size - 1)));
}

inline std::vector<vec2<float>> fromCv(const std::vector<cv::Point2f>& points)
{
    std::vector<vec2<float>> out;
    out.reserve(points.size());
    for (const cv::Point2f& p : points)
        out.emplace_back(p.x, p.y);
    return out;
}

inline std::vector<cv::Point2f> toCv(const std::vector<vec2<float>>& points)
{
    std::vector<cv::Point2f> out;
    out.reserve(points.size());
    for (const vec2<float>& p : points)
        out.emplace_back(p.x, p.y);
    return out;
}

// Strong corners refined to sub-pixel positions, at most the particle slots. Parameters that
// OpenCV refuses find none; a refinement it refuses leaves the corners as found.
inline std::vector<vec2<float>> findCorners(const cv::Mat& plane, int maxCorners, const ParticleTrackerSettings& s,
                                     double minDistance)
{
    std::vector<cv::Point2f> corners;
    if (plane.empty())
        return {};
    try {
        cv::goodFeaturesToTrack(plane, corners, maxCorners, s.qualityLevel, minDistance, cv::noArray(), s.blockSize,
                                false, 0.04);
    } catch (const cv::Exception&) {
        return {};
    }
    if (corners.size() > size_t(ParticleTracker::kSlots))
        corners.resize(size_t(ParticleTracker::kSlots));
    if (!corners.empty()) {
        const std::vector<cv::Point2f> found = corners;
        try {
            cv::cornerSubPix(plane, corners, cv::Size(s.cornerWinsize, s.cornerWinsize), cv::Size(-1, -1),
                             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, s.cornerMaxIter,
                                              s.cornerEps));
        } catch (const cv::Exception&) {
            corners = found;
        }
    }
    return fromCv(corners);
}


// One step of every panel from frame `prev` (its planes in prevBuffer) to `next`; `done` frames
// tracked so far. The panels as the step leaves them.
inline void step(std::vector<Panel>& panels, const heapT<unsigned char>& prevBuffer,
                 const heapT<unsigned char>& nextBuffer, int w, int h, int64_t done, int64_t prev, int64_t next,
                 const ParticleTrackerSettings& s)
{
    struct Step {
        std::vector<Particle> particles;
        std::vector<vec2<float>> nextPts;
    };
    std::vector<Step> steps(panels.size());
    for (size_t c = 0; c < panels.size(); ++c) {
        const Panel& panel = panels[c];
        Step& step = steps[c];
        step.particles = panel.particles;
        const std::vector<vec2<float>>& prevPts = panel.points[size_t(done - 1)];
        const int64_t count = std::min<int64_t>(panel.count, int64_t(prevPts.size()));
        const cv::Mat prevImg = planeOf(prevBuffer, int(c), w, h);
        const cv::Mat nextImg = planeOf(nextBuffer, int(c), w, h);
        std::vector<cv::Point2f> prevCv = toCv(std::vector<vec2<float>>(prevPts.begin(), prevPts.begin() + count));
        std::vector<cv::Point2f> nextCv;
        std::vector<uchar> status;
        std::vector<float> err;
        if (!prevCv.empty()) {
            bool flowed = false;
            if (!prevImg.empty() && !nextImg.empty()) {
                try {
                    if (s.trackMethod == 1) {
                        cv::Mat flow(h, w, CV_32FC2);
                        cv::calcOpticalFlowFarneback(prevImg, nextImg, flow, s.pyrScale, s.fnLevel, s.fnWinsize,
                                                     s.fnIter, s.fnPolyN, s.fnPolySigma,
                                                     s.gaussianWindow ? cv::OPTFLOW_FARNEBACK_GAUSSIAN : 0);
                        for (const cv::Point2f& p : prevCv) {
                            // Positions from another method may lie outside the plane: the
                            // flow is looked up at the nearest pixel inside it.
                            const int col = int(clampTo(p.x, w)), row = int(clampTo(p.y, h));
                            const cv::Vec2f d = flow.at<cv::Vec2f>(row, col);
                            // Settings that give no flow (not a number) follow nothing.
                            const bool finite = std::isfinite(d[0]) && std::isfinite(d[1]);
                            nextCv.emplace_back(finite ? clampTo(p.x + d[0], w) : p.x,
                                                finite ? clampTo(p.y + d[1], h) : p.y);
                            status.push_back(finite ? 1 : 0);
                            err.push_back(0);
                        }
                    } else {
                        const int flags = int(s.derivLambda);
                        // A flags word that asks to start from an initial flow (4) needs one: the
                        // particles where they were.
                        if (flags & cv::OPTFLOW_USE_INITIAL_FLOW)
                            nextCv = prevCv;
                        cv::calcOpticalFlowPyrLK(
                            prevImg, nextImg, prevCv, nextCv, status, err, cv::Size(s.lkWinSize, s.lkWinSize),
                            s.lkMaxLevel,
                            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, s.lkMaxIter, s.lkEps),
                            flags, 0);
                    }
                    flowed = nextCv.size() == prevCv.size() && status.size() == prevCv.size() &&
                             err.size() == prevCv.size();
                } catch (const cv::Exception&) {
                    flowed = false;
                }
            }
            if (!flowed) {
                // Nothing could be followed: every particle stays where it was and stops.
                nextCv = prevCv;
                status.assign(prevCv.size(), 0);
                err.assign(prevCv.size(), 0);
            }
        }
        std::vector<vec2<float>>& nextPts = step.nextPts;
        nextPts = fromCv(nextCv);

        // The particles that moved.
        for (int64_t j = 0; j < count; ++j) {
            Particle& q = step.particles[size_t(j)];
            if (q.lastFrame != prev || status[size_t(j)] == 0 || !(err[size_t(j)] < s.errorLimit))
                continue;
            const float dx = nextPts[size_t(j)].x - prevPts[size_t(j)].x;
            const float dy = nextPts[size_t(j)].y - prevPts[size_t(j)].y;
            const float d = std::sqrt(dx * dx + dy * dy);
            q.pathLength += d;
            if (d > q.maxStep)
                q.maxStep = d;
            q.lastFrame = next;
        }

        // New particles: into the free slots first, then appended up to the slot count.
        std::vector<int64_t> freeSlots;
        for (int64_t j = 0; j < count; ++j)
            if (step.particles[size_t(j)].isFree())
                freeSlots.push_back(j);
        if (freeSlots.empty() && count >= kSlots)
            continue;
        std::vector<vec2<float>> candidates;
        {
            const int limit = int(freeSlots.size()) + kSlots - int(count);
            candidates = findCorners(nextImg, limit, s, double(s.minDistance));
        }
        size_t nextFree = 0;
        for (const vec2<float>& q : candidates) {
            bool near = false;
            for (int64_t i = 0; i < count && !near; ++i) {
                const float dx = q.x - nextPts[size_t(i)].x, dy = q.y - nextPts[size_t(i)].y;
                near = dx * dx + dy * dy < 2.0f;
            }
            if (near)
                continue;
            int64_t slot = -1;
            if (nextFree < freeSlots.size()) {
                slot = freeSlots[nextFree++];
                nextPts[size_t(slot)] = q;
            } else if (nextPts.size() < size_t(kSlots)) {
                slot = int64_t(nextPts.size());
                nextPts.push_back(q);
            } else {
                break;
            }
            step.particles[size_t(slot)] = Particle{next, next, 0, 0};
        }
    }
    for (size_t c = 0; c < panels.size(); ++c) {
        Panel& panel = panels[c];
        panel.particles = std::move(steps[c].particles);
        panel.count = int64_t(steps[c].nextPts.size());
        panel.points[size_t(done)] = std::move(steps[c].nextPts);
    }
}

} // namespace formerParticleStep
