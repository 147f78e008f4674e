#include "tracking/ParticleTracker.h"

#include "tracking/QDotTrackOverlay.h"
#include "tracking/cornerScratch.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqTrackerTool.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <QRectF>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

using Defaults = std::initializer_list<std::pair<const char*, QVariant>>;

QVariantMap withDefaults(QVariantMap map, Defaults defaults)
{
    for (const auto& [key, value] : defaults)
        if (!map.contains(QLatin1String(key)))
            map.insert(QLatin1String(key), value);
    return map;
}

// A nested dictionary completed in place; a value of another kind under its key stays.
void completeNested(QVariantMap& params, const char* key, Defaults defaults)
{
    const QString k = QLatin1String(key);
    if (!params.contains(k))
        params.insert(k, QVariantMap());
    const QVariant v = params.value(k);
    if (v.metaType().id() == QMetaType::QVariantMap)
        params.insert(k, withDefaults(v.toMap(), defaults));
}

// A value of the dictionary or of one nested in it; invalid when missing.
QVariant paramAt(const QVariantMap& params, const char* group, const char* key)
{
    if (!group)
        return params.value(QLatin1String(key));
    const QVariant g = params.value(QLatin1String(group));
    if (g.metaType().id() != QMetaType::QVariantMap)
        return QVariant();
    return g.toMap().value(QLatin1String(key));
}

int intAt(const QVariantMap& p, const char* group, const char* key, int fallback)
{
    const QVariant v = paramAt(p, group, key);
    return v.isValid() ? variantIntValue(v) : fallback;
}

float floatAt(const QVariantMap& p, const char* group, const char* key, float fallback)
{
    const QVariant v = paramAt(p, group, key);
    return v.isValid() ? float(variantDoubleValue(v)) : fallback;
}

double doubleAt(const QVariantMap& p, const char* group, const char* key, double fallback)
{
    const QVariant v = paramAt(p, group, key);
    return v.isValid() ? variantDoubleValue(v) : fallback;
}

bool boolAt(const QVariantMap& p, const char* group, const char* key, bool fallback)
{
    const QVariant v = paramAt(p, group, key);
    return v.isValid() ? variantBoolValue(v) : fallback;
}

// Plane c of the stacked 8-bit planes, without copying; empty when the buffer is too short.
cv::Mat planeOf(const heapT<unsigned char>& buffer, int c, int w, int h)
{
    if (w < 1 || h < 1 || c < 0)
        return cv::Mat();
    const int64_t planeBytes = int64_t(w) * h;
    if ((int64_t(c) + 1) * planeBytes > buffer.count())
        return cv::Mat();
    return cv::Mat(h, w, CV_8UC1, buffer.data() + int64_t(c) * planeBytes);
}

std::vector<vec2<float>> fromCv(const std::vector<cv::Point2f>& points)
{
    std::vector<vec2<float>> out;
    out.reserve(points.size());
    for (const cv::Point2f& p : points)
        out.emplace_back(p.x, p.y);
    return out;
}

// Strong corners refined to sub-pixel positions, at most the particle slots. Parameters that
// OpenCV refuses find none; a refinement it refuses leaves the corners as found.
std::vector<vec2<float>> findCorners(CornerScratch& scratch, const cv::Mat& plane, int maxCorners,
                                     const ParticleTrackerSettings& s, double minDistance)
{
    std::vector<cv::Point2f> corners;
    if (plane.empty())
        return {};
    try {
        scratch.goodFeatures(plane, corners, maxCorners, s.qualityLevel, minDistance, s.blockSize);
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

// A rectangle with its origin at the smaller corner and a size not below 0.
template <class T>
rectT<T> positiveRect(const rectT<T>& r)
{
    return rectT<T>(r.minX(), r.minY(), std::abs(r.s.x), std::abs(r.s.y));
}

float clampTo(float v, int size)
{
    if (!std::isfinite(v))
        return 0;
    return std::clamp(v, 0.0f, float(std::max(0, size - 1)));
}

} // namespace

// ---- parameters ----

QVariantMap particleTrackerParamsWithDefaults(QVariantMap p)
{
    p = withDefaults(std::move(p), {{"trackMethod", 0},
                                    {"detectMethod", 0},
                                    {"maxN", 500},
                                    {"lenMin", 0.1},
                                    {"lenMax", 50},
                                    {"qdtracker3DwinFrame", QRectF(100, 100, 400, 300)}});
    completeNested(p, "cornerGoodFeatures",
                   {{"qualityLevel", 0.01}, {"minDistance", 5}, {"blockSize", 3}, {"winsize", 10}, {"maxIter", 20},
                    {"eps", 0.01}});
    completeNested(p, "LucasK",
                   {{"errorLimit", 550}, {"winSize", 10}, {"maxLevel", 5}, {"derivLambda", 0.5}, {"maxIter", 20},
                    {"eps", 0.3}});
    completeNested(p, "Farne",
                   {{"pyrscale", 0.5}, {"level", 3}, {"winsize", 3}, {"iter", 10}, {"polyN", 5}, {"gaussSw", 1},
                    {"polysigma", 1.1}});
    return p;
}

QVariantMap loadParticleTrackerParams()
{
    const QVariant stored = Pref(QLatin1String(kParticleTrackerParamsKey)).value();
    return particleTrackerParamsWithDefaults(stored.metaType().id() == QMetaType::QVariantMap ? stored.toMap()
                                                                                               : QVariantMap());
}

void storeParticleTrackerParams(const QVariantMap& params)
{
    Pref(QLatin1String(kParticleTrackerParamsKey)).setValue(params);
}

ParticleTrackerSettings ParticleTrackerSettings::of(const QVariantMap& p)
{
    ParticleTrackerSettings s;
    s.trackMethod = intAt(p, nullptr, "trackMethod", s.trackMethod);
    s.detectMethod = boolAt(p, nullptr, "detectMethod", s.detectMethod);
    s.maxN = intAt(p, nullptr, "maxN", s.maxN);
    s.lenMin = floatAt(p, nullptr, "lenMin", s.lenMin);
    s.lenMax = floatAt(p, nullptr, "lenMax", s.lenMax);
    s.qualityLevel = floatAt(p, "cornerGoodFeatures", "qualityLevel", s.qualityLevel);
    s.minDistance = floatAt(p, "cornerGoodFeatures", "minDistance", s.minDistance);
    s.blockSize = intAt(p, "cornerGoodFeatures", "blockSize", s.blockSize);
    s.cornerWinsize = intAt(p, "cornerGoodFeatures", "winsize", s.cornerWinsize);
    s.cornerMaxIter = intAt(p, "cornerGoodFeatures", "maxIter", s.cornerMaxIter);
    s.cornerEps = floatAt(p, "cornerGoodFeatures", "eps", s.cornerEps);
    s.errorLimit = floatAt(p, "LucasK", "errorLimit", s.errorLimit);
    s.lkWinSize = intAt(p, "LucasK", "winSize", s.lkWinSize);
    s.lkMaxLevel = intAt(p, "LucasK", "maxLevel", s.lkMaxLevel);
    s.derivLambda = floatAt(p, "LucasK", "derivLambda", s.derivLambda);
    s.lkMaxIter = intAt(p, "LucasK", "maxIter", s.lkMaxIter);
    s.lkEps = floatAt(p, "LucasK", "eps", s.lkEps);
    s.pyrScale = floatAt(p, "Farne", "pyrscale", s.pyrScale);
    s.fnLevel = intAt(p, "Farne", "level", s.fnLevel);
    s.fnWinsize = intAt(p, "Farne", "winsize", s.fnWinsize);
    s.fnIter = intAt(p, "Farne", "iter", s.fnIter);
    s.fnPolyN = intAt(p, "Farne", "polyN", s.fnPolyN);
    s.fnPolySigma = doubleAt(p, "Farne", "polysigma", s.fnPolySigma);
    s.gaussianWindow = boolAt(p, "Farne", "gaussSw", s.gaussianWindow);
    return s;
}

// ---- the tracker ----

struct ParticleTracker::Run {
    std::atomic<bool> cancel{false};          // the tracker goes: give up at once
    std::atomic<bool> stopAfterStep{false};   // the user stopped the run
    std::atomic<bool> progressQueued{false};
    dispatch_group_t group = dispatch_group_create();
};

// Per channel: the pyramids of the last frames and the flow's outputs; the corner detection's
// images serve every channel in turn.
struct ParticleTracker::Scratch {
    CornerScratch corners;
    std::vector<PyramidPair> pyramids;
    std::vector<cv::Point2f> prevCv, nextCv;
    std::vector<uchar> status;
    std::vector<float> err;
};

ParticleTracker::Panel::Panel(int64_t start, int64_t frameCount, int maxN)
    : count(std::min(maxN, kSlots)),
      particles(size_t(kSlots), Particle{start, start, 0, 0}),
      points(size_t(std::max<int64_t>(0, frameCount - start)))
{
}

ParticleTracker::ParticleTracker(SeqImageOnDisk* image, QVariantMap params)
    : image_(image),
      params_(particleTrackerParamsWithDefaults(std::move(params))),
      scratch_(std::make_unique<Scratch>())
{
    // The image rendered its display again: the detections follow it until a run was made.
    // Detected once the render has returned, as one pass for a burst of renders.
    auto queued = std::make_shared<bool>(false);
    const std::weak_ptr<bool> alive = alive_;
    image_->trackerMessage = [this, alive, queued](int64_t) {
        if (*queued)
            return;
        *queued = true;
        dispatch_async(dispatch_get_main_queue(), [this, alive, queued] {
            *queued = false;
            if (!alive.expired())
                imageRendered();
        });
    };
}

ParticleTracker::~ParticleTracker()
{
    stopAndWait();
    image_->trackerMessage = nullptr;
    image_->redrawImageView();
}

QVariantMap ParticleTracker::params() const
{
    std::lock_guard<std::mutex> hold(paramsLock_);
    return params_;
}

void ParticleTracker::setParam(const QString& path, const QVariant& value)
{
    std::lock_guard<std::mutex> hold(paramsLock_);
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        params_.insert(path, value);
        return;
    }
    const QString group = path.left(dot);
    QVariantMap nested = params_.value(group).toMap();
    nested.insert(path.mid(dot + 1), value);
    params_.insert(group, nested);
}

void ParticleTracker::planeSize(int* w, int* h) const
{
    const rectT<int> r = image_->subregionRect(0);
    *w = std::abs(r.s.x);
    *h = std::abs(r.s.y);
}

std::vector<vec2<float>> ParticleTracker::templateCentres(int64_t frame, int channel) const
{
    std::vector<vec2<float>> out;
    if (!image_->bacteriaTracker)
        return out;
    for (const vec2<double>& c : image_->bacteriaTracker->particleCentres(frame, channel)) {
        if (out.size() >= size_t(kSlots))
            break;   // the slots are full: the rest are dropped
        out.emplace_back(float(c.x), float(c.y));
    }
    return out;
}

bool ParticleTracker::detect()
{
    if (running_.load())
        return false;
    // Earlier trajectories go with a new detection; where the user left their 3-D view is kept,
    // so that the next run's view opens there.
    rectT<double> viewFrame;
    if (image_->tracker && seqTrackerFactories().qdotViewFrame &&
        seqTrackerFactories().qdotViewFrame(image_, &viewFrame))
        setParam(QStringLiteral("qdtracker3DwinFrame"),
                 QRectF(viewFrame.o.x, viewFrame.o.y, viewFrame.s.x, viewFrame.s.y));
    image_->tracker.reset();
    int w = 0, h = 0;
    planeSize(&w, &h);
    planeW_ = w;
    planeH_ = h;
    const heapT<unsigned char>& shown = image_->dispBuffer;
    if (frameBuffer_.resize(shown.count()) == 0 && shown.count() > 0)
        std::memcpy(frameBuffer_.data(), shown.data(), size_t(shown.count()));
    bufferFrame_ = image_->currentFrame;
    const int64_t current = image_->currentFrame;
    const ParticleTrackerSettings s = ParticleTrackerSettings::of(params());
    const int n = image_->channelCountForMode(-1, -1);
    std::vector<Panel> made;
    bool stopped = false;
    for (int c = 0; c < n; ++c) {
        made.emplace_back(current, image_->frameCount, s.maxN);
        Panel& p = made.back();
        if (p.points.empty()) {
            p.count = 0;
            continue;
        }
        if (s.detectMethod) {
            if (!image_->bacteriaTracker) {
                // Nothing to match with: this panel holds no particle and the pass ends.
                p.count = 0;
                stopped = true;
                break;
            }
            p.points[0] = templateCentres(current, c);
        } else {
            p.points[0] = findCorners(scratch_->corners, planeOf(frameBuffer_, c, w, h), int(p.count), s,
                                      double(int(s.minDistance)));
        }
        p.count = int64_t(p.points[0].size());
    }
    {
        std::lock_guard<std::mutex> hold(panelsLock_);
        panels_ = std::move(made);
        startFrame_ = current;
        framesDone_ = stopped ? 0 : 1;
    }
    image_->redrawImageView();
    if (!stopped && ui.showDetection)
        ui.showDetection(current, current < image_->frameCount - 1);
    return true;
}

void ParticleTracker::imageRendered()
{
    if (framesDone_.load() == 1 && !running_.load())
        detect();
}

statusT ParticleTracker::action(int64_t tag)
{
    if (tag != 1)
        return kErrNotSupported;
    startRun();
    return 0;
}

bool ParticleTracker::startRun()
{
    if (running_.load())
        return false;
    if (run_)
        dispatch_group_wait(run_->group, DISPATCH_TIME_FOREVER);   // a finished run's worker leaving
    detect();
    image_->tracker = std::make_unique<QDotTrackerT>(image_);
    running_ = true;
    auto run = std::make_shared<Run>();
    run_ = run;
    stepRun_ = run;
    dispatch_group_async(run->group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                         [this, run] { runTracking(run); });
    return true;
}

void ParticleTracker::stop()
{
    if (run_ && running_.load())
        run_->stopAfterStep = true;
}

void ParticleTracker::stopAndWait()
{
    if (run_) {
        run_->cancel = true;
        // The worker waits for the main thread only until it sees the cancel, so this ends.
        dispatch_group_wait(run_->group, DISPATCH_TIME_FOREVER);
    }
    stepRun_.reset();
    running_ = false;
}

bool ParticleTracker::onMain(const std::shared_ptr<Run>& run, const std::function<void()>& block)
{
    if (!run || qvIsMainThread()) {
        block();
        return true;
    }
    const dispatch_semaphore_t done = dispatch_semaphore_create(0);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // The block looks at the cancel on the main thread, where the tracker also goes: a block
    // the worker gave up on never touches what it was given.
    dispatch_async(dispatch_get_main_queue(), [run, block, done, ran] {
        if (!run->cancel.load()) {
            block();
            *ran = true;
        }
        dispatch_semaphore_signal(done);
    });
    while (dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC)) != 0)
        if (run->cancel.load())
            return false;
    return ran->load();
}

void ParticleTracker::runTracking(const std::shared_ptr<Run>& run)
{
    while (!run->cancel.load() && !run->stopAfterStep.load()) {
        if (trackNextFrame() != 0)
            break;
        showProgress(run);
    }
    dispatch_async(dispatch_get_main_queue(), [this, run] {
        if (run->cancel.load())
            return;
        running_ = false;
        stepRun_.reset();
        finishRun();
    });
}

void ParticleTracker::showProgress(const std::shared_ptr<Run>& run)
{
    auto show = [this](bool moveFrame) {
        const int64_t first = startFrame_.load(), done = framesDone_.load();
        if (moveFrame)
            image_->setFrame(first + done - 1, true);
        image_->redrawImageView();
        if (ui.showProgress)
            ui.showProgress(QStringLiteral("%1-%2").arg(first + 1).arg(first + done));
    };
    if (!run) {
        show(false);
        return;
    }
    // Only the newest frame is shown when steps come faster than the display.
    if (run->progressQueued.exchange(true))
        return;
    dispatch_async(dispatch_get_main_queue(), [run, show] {
        run->progressQueued = false;
        if (!run->cancel.load())
            show(true);
    });
}

void ParticleTracker::finishRun()
{
    if (!image_->tracker)
        image_->tracker = std::make_unique<QDotTrackerT>(image_);
    const ParticleTrackerSettings s = ParticleTrackerSettings::of(params());
    const int64_t start = startFrame_.load();
    if (!panels_.empty()) {
        // Only the first channel's tracks become trajectories.
        const Panel& p = panels_.front();
        for (int64_t j = 0; j < p.count && j < kSlots; ++j) {
            const Particle& q = p.particles[size_t(j)];
            if (!accepted(q, s.lenMin, s.lenMax))
                continue;
            spotT spot;
            segmentT segment;
            for (int64_t f = q.firstFrame; f <= q.lastFrame; ++f) {
                const int64_t k = f - start;
                if (k < 0 || k >= int64_t(p.points.size()) || j >= int64_t(p.points[size_t(k)].size()))
                    continue;
                const vec2<float>& at = p.points[size_t(k)][size_t(j)];
                CoordT c;
                c.x = at.x;
                c.y = at.y;
                c.frame = f;
                segment.points.push_back(c);
            }
            spot.segments.push_back(std::move(segment));
            // The span is known here; the trajectory tables only refresh it when the view is new.
            int64_t first = 0, last = 0;
            spot.frameSpan(&first, &last);
            spot.firstFrame = int32_t(first);
            spot.lastFrame = int32_t(last);
            image_->tracker->spots.push_back(std::move(spot));
        }
    }
    image_->setNeedsRedisplay();
    // The trajectories in the 3-D view, at the stored frame when there is one.
    if (const auto& open = seqTrackerFactories().qdotOpenView) {
        rectT<double> frame;
        const bool hasFrame = particleTrackerViewFrame(params(), &frame);
        open(image_, hasFrame ? &frame : nullptr);
    }
    storeParticleTrackerParams(params());
    if (ui.runFinished)
        ui.runFinished();
}

bool particleTrackerViewFrame(const QVariantMap& params, rectT<double>* frame)
{
    const auto it = params.constFind(QStringLiteral("qdtracker3DwinFrame"));
    if (it == params.constEnd())
        return false;
    *frame = rectT<double>(0, 0, 0, 0);
    const QVariant& v = *it;
    if (v.typeId() == QMetaType::QRectF || v.typeId() == QMetaType::QRect) {
        const QRectF r = v.toRectF();
        *frame = rectT<double>(r.x(), r.y(), r.width(), r.height());
    } else if (v.typeId() == QMetaType::QString) {
        // "{{x, y}, {w, h}}": the four numbers in order; anything else is the zero rectangle.
        static const QRegularExpression form(QStringLiteral(
            R"(^\s*\{\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*,\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*\}\s*$)"));
        const QRegularExpressionMatch m = form.match(v.toString());
        double n[4] = {0, 0, 0, 0};
        bool ok = m.hasMatch();
        for (int k = 0; ok && k < 4; ++k)
            n[k] = m.captured(k + 1).toDouble(&ok);
        if (ok)
            *frame = rectT<double>(n[0], n[1], n[2], n[3]);
    }
    return true;
}

bool ParticleTracker::accepted(const Particle& p, float lenMin, float lenMax)
{
    const int64_t d = p.lastFrame - p.firstFrame;
    if (d <= 0)
        return false;
    const float mean = p.pathLength / float(d);
    return lenMin <= mean && mean <= lenMax && lenMin <= p.maxStep && p.maxStep <= lenMax;
}

int ParticleTracker::trackNextFrame()
{
    const std::shared_ptr<Run> run = stepRun_;
    const int64_t start = startFrame_.load(), done = framesDone_.load();
    const int64_t prev = start + done - 1, next = prev + 1;
    if (done < 1 || next >= image_->frameCount || panels_.empty() || done >= int64_t(panels_.front().points.size()))
        return 256;
    const int w = planeW_, h = planeH_;
    // Frames are rendered by the image on the main thread.
    statusT rendered = 0;
    if (bufferFrame_ != prev) {
        bufferFrame_ = prev;
        if (!onMain(run, [&] { rendered = image_->renderFrameForTracks(prev, &frameBuffer_); }))
            return 256;
    }
    // The planes of two frames ago, kept, take the next frame: rendered into a buffer of the
    // same size, no memory is asked for.
    heapT<unsigned char> nextBuffer = std::move(spareBuffer_);
    if (rendered == 0 && !onMain(run, [&] { rendered = image_->renderFrameForTracks(next, &nextBuffer); }))
        return 256;
    if (rendered != 0)
        return 256;
    const ParticleTrackerSettings s = ParticleTrackerSettings::of(params());

    struct Step {
        std::vector<Particle> particles;
        std::vector<vec2<float>> nextPts;
    };
    std::vector<Step> steps(panels_.size());
    for (size_t c = 0; c < panels_.size(); ++c) {
        const Panel& panel = panels_[c];
        Step& step = steps[c];
        step.particles = panel.particles;
        const std::vector<vec2<float>>& prevPts = panel.points[size_t(done - 1)];
        const int64_t count = std::min<int64_t>(panel.count, int64_t(prevPts.size()));
        const cv::Mat prevImg = planeOf(frameBuffer_, int(c), w, h);
        const cv::Mat nextImg = planeOf(nextBuffer, int(c), w, h);
        Scratch& kept = *scratch_;
        if (kept.pyramids.size() < panels_.size())
            kept.pyramids.resize(panels_.size());
        std::vector<cv::Point2f>& prevCv = kept.prevCv;
        prevCv.clear();
        for (int64_t j = 0; j < count; ++j)
            prevCv.emplace_back(prevPts[size_t(j)].x, prevPts[size_t(j)].y);
        std::vector<cv::Point2f>& nextCv = kept.nextCv;
        std::vector<uchar>& status = kept.status;
        std::vector<float>& err = kept.err;
        nextCv.clear();
        status.clear();
        err.clear();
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
                        kept.pyramids[c].flow(
                            prevImg, nextImg, prevCv, nextCv, status, err, cv::Size(s.lkWinSize, s.lkWinSize),
                            s.lkMaxLevel,
                            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, s.lkMaxIter, s.lkEps),
                            flags);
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
        if (s.detectMethod) {
            if (!onMain(run, [&] { candidates = templateCentres(next, int(c)); }))
                return 256;
        } else {
            const int limit = int(freeSlots.size()) + kSlots - int(count);
            candidates = findCorners(scratch_->corners, nextImg, limit, s, double(s.minDistance));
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
    {
        std::lock_guard<std::mutex> hold(panelsLock_);
        for (size_t c = 0; c < panels_.size(); ++c) {
            Panel& panel = panels_[c];
            panel.particles = std::move(steps[c].particles);
            panel.count = int64_t(steps[c].nextPts.size());
            panel.points[size_t(done)] = std::move(steps[c].nextPts);
        }
        framesDone_ = done + 1;
    }
    // The next frame's planes are the previous ones of the following step.
    std::swap(frameBuffer_, nextBuffer);
    spareBuffer_ = std::move(nextBuffer);
    bufferFrame_ = next;
    if (!run)
        showProgress(nullptr);
    return 0;
}

// ---- the overlay ----

std::vector<ParticleTracker::OverlayItem> ParticleTracker::overlay(int channel, const rectT<int>& source,
                                                                   const rectT<double>& destination, bool dark) const
{
    std::vector<OverlayItem> items;
    std::lock_guard<std::mutex> hold(panelsLock_);
    if (channel < 0 || size_t(channel) >= panels_.size())
        return items;
    const Panel& panel = panels_[size_t(channel)];
    const int64_t start = startFrame_.load(), done = framesDone_.load();
    int w = 0, h = 0;
    planeSize(&w, &h);
    const double bx = std::max(1, image_->binning.x), by = std::max(1, image_->binning.y);
    const rectT<int> S = positiveRect(source);
    const rectT<double> D = positiveRect(destination);
    auto place = [&](const vec2<float>& p) {
        const double x = p.x * bx, y = (double(p.y) + double(channel) * h) * by;
        return vec2<double>(D.o.x + (S.s.x != 0 ? (x - S.o.x) * D.s.x / S.s.x : 0.0),
                            D.o.y + (S.s.y != 0 ? (y - S.o.y) * D.s.y / S.s.y : 0.0));
    };
    const double m = image_->magnification > 0 ? image_->magnification : 100.0;
    const double a = image_->stored.yRatio > 0 ? image_->stored.yRatio : 100.0;
    auto marker = [&](const vec2<double>& c, double k, float r, float g, float b) {
        OverlayItem it;
        it.kind = OverlayItem::Marker;
        const double mw = k * m / 100.0, mh = k * m / 100.0 * a / 100.0;
        it.rect = rectT<double>(c.x - mw / 2, c.y - mh / 2, mw, mh);
        it.red = r;
        it.green = g;
        it.blue = b;
        items.push_back(std::move(it));
    };
    auto pointAt = [&](int64_t frame, int64_t slot, vec2<float>* out) {
        const int64_t k = frame - start;
        if (k < 0 || k >= int64_t(panel.points.size()) || slot >= int64_t(panel.points[size_t(k)].size()))
            return false;
        *out = panel.points[size_t(k)][size_t(slot)];
        return true;
    };

    if (done == 1) {
        const float f = dark ? 0.6f : 1.0f;
        const float r = 32768.0f / 65535.0f * f, g = 1.0f * f, b = 32768.0f / 65535.0f * f;
        vec2<float> p;
        for (int64_t i = 0; i < panel.count; ++i)
            if (pointAt(start, i, &p))
                marker(place(p), 2, r, g, b);
        return items;
    }
    if (done <= 1 || !image_->tracker)
        return items;
    const QVariantMap params = this->params();
    const float lenMin = floatAt(params, nullptr, "lenMin", 0.1f), lenMax = floatAt(params, nullptr, "lenMax", 50);
    if (panel.count == 0)
        return items;
    const int64_t newest = start + done - 1;
    for (int64_t j = 0; j < panel.count && j < kSlots; ++j) {
        const Particle& q = panel.particles[size_t(j)];
        if (!accepted(q, lenMin, lenMax))
            continue;
        vec2<float> p;
        if (!pointAt(q.firstFrame, j, &p))
            continue;
        OverlayItem path;
        path.kind = OverlayItem::Stroke;
        path.lineWidth = 1;
        // The colour the 3-D view's colour coding gives spot index j (the user's palette or D
        // coding included).
        uint16_t rgb[3];
        qdotTrajectoryColour(*image_->tracker, j, rgb);
        path.red = float(rgb[0]) / 65535.0f;
        path.green = float(rgb[1]) / 65535.0f;
        path.blue = float(rgb[2]) / 65535.0f;
        path.path.push_back(place(p));
        for (int64_t f = q.firstFrame + 1; f <= q.lastFrame; ++f) {
            if (f == newest) {
                // The newest step in red, twice as wide.
                if (path.path.size() > 1)
                    items.push_back(path);
                vec2<float> before;
                const vec2<double> from = pointAt(f - 1, j, &before) ? place(before) : path.path.back();
                path.path.assign(1, from);
                path.lineWidth = 2;
                path.red = 1;
                path.green = 0;
                path.blue = 0;
            }
            if (!pointAt(f, j, &p))
                break;
            path.path.push_back(place(p));
            if (f == image_->currentFrame)
                marker(path.path.back(), 4, path.red, path.green, path.blue);
        }
        if (path.path.size() > 1)
            items.push_back(std::move(path));
    }
    return items;
}
