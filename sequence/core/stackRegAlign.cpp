#include "sequence/core/stackRegAlign.h"

#include "core/arrayT.h"
#include "image/core/BioImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <QList>

#include <cmath>
#include <new>

namespace stackreg {

std::vector<ShiftRecord> parseResultText(const QByteArray& text, int64_t maxRecords)
{
    std::vector<ShiftRecord> out;
    if (maxRecords <= 0)
        return out;
    float group[5];
    int inGroup = 0;
    for (const QByteArray& word : text.simplified().split(' ')) {
        if (word.isEmpty())
            continue;
        bool ok = false;
        const float v = word.toFloat(&ok);
        if (!ok)
            break; // the numbers end at the first word that is none
        group[inGroup++] = v;
        if (inGroup < 5)
            continue;
        inGroup = 0;
        ShiftRecord r;
        r.frame = std::isfinite(group[0]) && std::fabs(group[0]) < 2e9f ? int32_t(group[0]) : 0;
        r.b = group[1];
        r.c = group[2];
        r.d = group[3];
        r.e = group[4];
        out.push_back(r);
        if (int64_t(out.size()) >= maxRecords)
            break;
    }
    return out;
}

namespace {

bool planeOf(BioImage* image, int64_t frame, int w, int h, cv::Mat* out)
{
    heapT<float> plane;
    if (image->averageFrames(0, frame, 1, plane, 0) != 0 || plane.count() < int64_t(w) * h)
        return false;
    cv::Mat m(h, w, CV_32F, plane.data());
    m.copyTo(*out);
    return true;
}

} // namespace

statusT registerFrames(BioImage* image, std::vector<ShiftRecord>* records)
{
    if (!image || !records)
        return kErrGeneral;
    records->clear();
    const int64_t frames = image->storedFrameCount();
    const rectT<int> r = image->subregionRect(0);
    const int w = std::abs(r.s.x), h = std::abs(r.s.y);
    if (frames < 2 || w < 2 || h < 2)
        return kErrGeneral;
    // Frames the user left out have no pixels to align (their mean is empty): they keep no
    // shift, and the first frame not left out is the one the others are aligned to.
    int64_t marks = 0;
    const uint8_t* table = image->frameTable(0, &marks);
    auto excluded = [&](int64_t f) { return table && f < marks && table[f * 8] != 0; };
    int64_t first = 0;
    while (first < frames && excluded(first))
        ++first;
    if (first == frames)
        return kErrGeneral;
    try {
        cv::Mat reference, window;
        if (!planeOf(image, first, w, h, &reference))
            return kErrGeneral;
        cv::createHanningWindow(window, reference.size(), CV_32F);
        records->reserve(size_t(frames - 1));
        const double d = w / 2.0, e = h / 2.0;
        for (int64_t f = 1; f < frames; ++f) {
            ShiftRecord rec;
            rec.frame = int32_t(f);
            rec.b = rec.d = d;
            rec.c = rec.e = e;
            if (f == first || excluded(f)) {
                records->push_back(rec);
                continue;
            }
            cv::Mat frame;
            if (!planeOf(image, f, w, h, &frame))
                return kErrGeneral;
            // The frame's content lies at reference + t. Phase correlation finds t to about a
            // pixel whatever its size; the intensity-based refinement (ECC, translation only)
            // then brings it to a small fraction of a pixel.
            // phaseCorrelate windows its inputs in place when their size suits the transform
            // as it is, so it gets copies: the reference serves every frame.
            cv::Point2d t = cv::phaseCorrelate(reference.clone(), frame.clone(), window);
            cv::Mat warp = (cv::Mat_<float>(2, 3) << 1, 0, float(t.x), 0, 1, float(t.y));
            // Only the part of the reference that stays inside the frame is compared.
            const int mx = int(std::ceil(std::abs(t.x))) + 3, my = int(std::ceil(std::abs(t.y))) + 3;
            cv::Mat mask;
            if (w > 2 * mx + 4 && h > 2 * my + 4) {
                mask = cv::Mat::zeros(reference.size(), CV_8U);
                mask(cv::Rect(mx, my, w - 2 * mx, h - 2 * my)).setTo(255);
            }
            try {
                cv::findTransformECC(reference, frame, warp, cv::MOTION_TRANSLATION,
                                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 200, 1e-6),
                                     mask.empty() ? cv::noArray() : cv::InputArray(mask), 1);
                t = cv::Point2d(warp.at<float>(0, 2), warp.at<float>(1, 2));
            } catch (const cv::Exception&) {
                // no convergence (a flat frame): the phase correlation's answer stands
            }
            rec.b = d + t.x;
            rec.c = e + t.y;
            records->push_back(rec);
        }
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    } catch (const cv::Exception&) {
        return kErrGeneral;
    }
    return 0;
}

bool applyShifts(BioImage* image, const std::vector<ShiftRecord>& records, LargestShift* largest)
{
    if (!image || records.empty())
        return false;
    BioImage::DeformCorrectT& dc = image->deformCorrect;
    dc.update();
    if (!dc.hasTable())
        return false;
    size_t best = 0;
    double bestLength = -1;
    for (size_t i = 0; i < records.size(); ++i) {
        const int64_t frame = int64_t(i) + 1;
        if (frame >= dc.shifts.w_)
            break;
        for (int64_t z = 0; z < dc.shifts.h_; ++z) {
            BioImage::DeformCorrectT::ShiftRotate* s = dc.shifts.at(frame, z);
            s->dx = records[i].dx();
            s->dy = records[i].dy();
        }
        const double length = records[i].dx() * records[i].dx() + records[i].dy() * records[i].dy();
        if (length > bestLength) {
            bestLength = length;
            best = i;
        }
    }
    if (largest) {
        largest->dx = records[best].dx();
        largest->dy = records[best].dy();
        largest->frame = int64_t(best) + 2;
    }
    dc.markStale();
    image->correctionChanged();
    return true;
}

statusT stackReg(BioImage* image, const std::function<void(const QString&)>& log)
{
    if (!image)
        return kErrGeneral;
    image->deformCorrect.clear();
    std::vector<ShiftRecord> records;
    const statusT st = registerFrames(image, &records);
    LargestShift largest;
    const bool stored = st == 0 && applyShifts(image, records, &largest);
    if (log) {
        if (stored)
            log(QString::asprintf("stackReg: maximun shift was (%.1f, %.1f) at frame %ld", largest.dx, largest.dy,
                                  long(largest.frame)));
        else
            log(QStringLiteral("stackReg: error: %1")
                    .arg(st == kErrNoMemory ? QStringLiteral("not enough memory")
                                            : QStringLiteral("the frames could not be registered")));
    }
    if (st != 0)
        return st;
    return stored ? 0 : kErrGeneral;
}

} // namespace stackreg
