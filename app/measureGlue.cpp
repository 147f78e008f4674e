#include "app/measureGlue.h"

#include "sequence/measure/CalcMeanRec.h"
#include "app/model/SeqImageMovie.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The record of one background run of a movie. The movie's ROIs are copied into its
// background image when the run starts, and the run measures them on the movie's
// frames into series of its own, which the refreshes copy into the movie.
class MovieTimeCourseRecord : public TimeCourseRecord {
public:
    explicit MovieTimeCourseRecord(SeqImageMovie* movie) : movie_(movie)
    {
        // The run's start has copied the movie's ROIs into its background image.
        const SeqImage* bg = &movie->background;
        frames_ = movie->frameCount;
        rois_ = int(bg->roiList.count());
        pixels_ = movie->pixelsPerFrame();
        for (int c = 0; c < SeqImage::kSeriesCount; ++c)
            series_[c].allocate(c < kPlanes ? frames_ : 0, rois_, true);
        planes_.resize(size_t(std::max<int64_t>(0, pixels_)) * kPlanes);
    }

    statusT loadFrame(int64_t frame) override
    {
        if (pixels_ < 1)
            return 256;
        // The movie's planes are shared with everyone who fetches a frame: copy them at once.
        for (int c = 0; c < kPlanes; ++c) {
            const uint8_t* p = movie_->fetchFrame(frame, c);
            if (!p)
                return 256;
            std::memcpy(planes_.data() + size_t(pixels_) * size_t(c), p, size_t(pixels_));
        }
        return 0;
    }

    void measureFrame(int64_t frame) override
    {
        std::lock_guard<std::mutex> guard(seriesLock_);
        CalcMeanRec rec;
        if (rec.setup(&movie_->background, frame, series_) != 0)
            return;
        CalcMeanRec::ChanT chans[kPlanes];
        for (int c = 0; c < kPlanes; ++c) {
            chans[c].data = planes_.data() + size_t(pixels_) * size_t(c);
            chans[c].pixelType = 1;
            chans[c].cutoff = float(movie_->background.channelDisplayMin(c));
        }
        rec.calcRawMeans(chans, kPlanes);
        for (int c = 0; c < kPlanes; ++c) {
            TimeCourseSeries& s = series_[c];
            const TimeCourseSeries::Values& v = s.arrays[0];
            for (int r = 0; r < rois_ && v.present(); ++r) {
                const double x = v.at(r, frame);
                if (!rangeSet_[c]) {
                    s.rangeMin = s.rangeMax = x;
                    rangeSet_[c] = true;
                }
                s.rangeMin = std::min(s.rangeMin, x);
                s.rangeMax = std::max(s.rangeMax, x);
            }
        }
    }

    void fill(int64_t from, int64_t to) override
    {
        std::lock_guard<std::mutex> guard(seriesLock_);
        for (TimeCourseSeries& s : series_)
            for (TimeCourseSeries::Values& v : s.arrays) {
                if (!v.present() || from < 0 || from >= v.frames())
                    continue;
                const int64_t last = std::min(to, v.frames() - 1);
                const float* src = v.values.data() + size_t(from * v.width);
                for (int64_t f = from + 1; f <= last; ++f)
                    std::memcpy(v.values.data() + size_t(f * v.width), src, sizeof(float) * size_t(v.width));
            }
    }

    // The movie's ROI count now: a refresh that finds it changed since the start applies nothing.
    int roiCount() const override { return int(movie_->roiList.count()); }

    void applyTo(SeqImageMovie* movie) override
    {
        // The run goes on measuring while a refresh copies its series on the main thread.
        std::lock_guard<std::mutex> guard(seriesLock_);
        for (int c = 0; c < SeqImage::kSeriesCount; ++c) {
            const TimeCourseSeries& from = series_[c];
            TimeCourseSeries& to = movie->series[c];
            bool copied = false;
            for (int i = 0; i < 2; ++i) {
                if (!from.arrays[i].present())
                    continue;
                // The movie's series are sized like the run's (no time-course plot sizes them yet).
                if (!to.arrays[i].present() || to.arrays[i].width != from.arrays[i].width ||
                    to.arrays[i].values.size() != from.arrays[i].values.size())
                    to.arrays[i] = TimeCourseSeries::Values{TimeCourseSeries::kValues, from.arrays[i].width, {}};
                to.arrays[i].values = from.arrays[i].values;
                copied = true;
            }
            if (copied) {
                to.rangeMin = from.rangeMin;
                to.rangeMax = from.rangeMax;
                to.updated = true;
            }
        }
    }

private:
    static constexpr int kPlanes = 3;
    SeqImageMovie* movie_;
    int64_t frames_ = 0;
    int rois_ = 0;
    int64_t pixels_ = 0;
    bool rangeSet_[SeqImage::kSeriesCount] = {};
    std::vector<uint8_t> planes_;
    std::mutex seriesLock_;
    TimeCourseSeries series_[SeqImage::kSeriesCount];
};

// The lifetime of a ROI's stored pixels: their photons pooled and fitted over the image's fit
// range, as the lifetime panel fits a frame.
double roiPixelLifetime(SeqImage* seq, const std::vector<int64_t>& pixels)
{
    auto* disk = dynamic_cast<SeqImageOnDisk*>(seq);
    FlimImage* flim = disk ? flimDataOf(disk) : nullptr;
    qvkernel::PhotonData photons;
    const void* first = disk ? disk->rawDataPtr(0, 0, 0) : nullptr;
    if (!flim || !first || pixels.empty() || !flim->photonData(&photons))
        return 0;
    FlimHist h;
    for (const int64_t p : pixels) {
        const statusT st = flimAccumulatePixels(photons, disk->pixelType, first, p, 1, 1, h);
        if (st != 0)
            return 0;
    }
    h.fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
    return h.fitValid ? h.tau1 : 0;
}

// The lifetime image the display shows in ratio mode 6: the map of the frame with the side
// panel's block length as the binning. The map's per-pixel cache is the image's: builds take
// turns, so renders of two frames at once never reset it under each other.
statusT lifetimeDisplayImage(SeqImage* seq, int64_t frame, int region, int channel, heapT<float>& out)
{
    auto* disk = dynamic_cast<SeqImageOnDisk*>(seq);
    FlimImage* flim = disk ? flimDataOf(disk) : nullptr;
    if (!flim)
        return 256;
    static std::mutex building;
    const std::lock_guard<std::mutex> hold(building);
    std::vector<float> map;
    int64_t w = 0, h = 0;
    if (const statusT st = flim->lifetimeMap(*disk, frame, region, channel, flimFrameBlockLength(), &map, &w, &h);
        st != 0)
        return st;
    if (w * h != disk->subregionPixels(region))
        return 256;
    if (out.count() != int64_t(map.size()) && out.resize(int64_t(map.size())) != 0)
        return kErrNoMemory;
    std::copy(map.begin(), map.end(), out.data());
    return 0;
}

} // namespace

void installMeasureGlue()
{
    installTimeCourseComputation();
    SeqImage::hooks().roiLifetime = roiPixelLifetime;
    SeqImage::hooks().lifetimeImage = lifetimeDisplayImage;
    SeqImageBackground::setRecordMaker([](SeqImageMovie* movie) -> std::unique_ptr<TimeCourseRecord> {
        return std::make_unique<MovieTimeCourseRecord>(movie);
    });
}
