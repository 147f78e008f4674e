#include "acquisition/CameraDisplay.h"

#include "acquisition/BioImageOnline.h"
#include "image/core/ColorLut.h"
#include "image/core/displayModes.h"
#include "image/core/frameMinMax.h"
#include "image/core/UtilPanelControls.h"

#include <algorithm>
#include <cstdlib>

CameraDisplay::CameraDisplay(BioImageOnline& source) : source_(source) {}

CameraDisplay::~CameraDisplay() = default;

int64_t CameraDisplay::framesHeld() const
{
    const int64_t bytes = source_.frameBytes();
    return bytes > 0 && source_.data() ? source_.dataBytes() / bytes : 0;
}

void* CameraDisplay::rawDataPtr(int64_t frame, int64_t channel, int64_t z)
{
    if (frame < 0 || frame >= frameCount)
        return nullptr;
    return source_.planeBytesAt(frame, channel, z);
}

bool CameraDisplay::follow(int64_t frame, const DispLutRecord* channel0)
{
    const int64_t frames = framesHeld();
    // The camera's frame is already binned: one display pixel per camera pixel.
    fullRect = rectT<int>(0, 0, std::max(0, source_.width), std::max(0, source_.height));
    binning = vec2<int>(1, 1);
    subRects.clear();
    stored.sparsePixN = 0;
    stored.tiled = 0;
    chanN = std::max<int64_t>(1, source_.chanN);
    zCount = std::max<int64_t>(1, source_.zCount);
    currentZ = std::clamp<int64_t>(source_.currentZSlice(), 0, zCount - 1);
    pixelType = source_.pixelType;
    frameCount = std::max<int64_t>(1, frames);
    currentFrame = std::clamp<int64_t>(frame, 0, frameCount - 1);
    stored.frameLayoutFlags = uint16_t(source_.planeFlags & BioImageOnline::kLeadingPlaneBits);
    ratio = source_.ratio;
    magnification = 100.0;
    dataLoaded = frames >= 1 && BioImageOnline::bytesPerPixelOf(pixelType) != 0 && source_.pixelCount() > 0;

    if (dispMode != source_.displayMode && setDispMode(source_.displayMode) != 0) {
        // A mode the channels no longer allow shows them raw, as the side panel then offers.
        setDispMode(dispModes::kRaw);
        source_.displayMode = dispModes::kRaw;
    }
    const int shownChannels = int(std::min<int64_t>(chanN, 5));
    for (int c = 0; c < shownChannels; ++c) {
        const DispLutRecord* r = c == 0 && channel0 ? channel0 : source_.displayRecord(c);
        DispLutRecord& d = dispLut[c];
        if (r) {
            d = *r;
            continue;
        }
        // Without a record the plane is shown over its own value range.
        const void* plane = dataLoaded ? rawDataPtr(currentFrame, c, currentZ) : nullptr;
        const vec2<double> range =
            plane ? planeMinMax(pixelType, plane, source_.width, source_.height, 0, 0, false) : vec2<double>(0, 0);
        d.dispMin = d.lutMin = d.dataMin = range.x;
        d.dispMax = d.lutMax = d.dataMax = range.y;
        d.inverted = false;
    }
    setLutChannel(int(std::clamp<int64_t>(source_.currentLutChannel, 0, shownChannels - 1)));
    return dataLoaded;
}

void CameraDisplay::giveBackRanges()
{
    const int shownChannels = int(std::min<int64_t>(chanN, 5));
    for (int c = 0; c < shownChannels; ++c)
        if (DispLutRecord* r = source_.displayRecord(c)) {
            r->dataMin = dispLut[c].dataMin;
            r->dataMax = dispLut[c].dataMax;
        }
}

void CameraDisplay::giveBackRecordInForce()
{
    const int64_t k = curDispRecord - dispLut;
    if (k < 0 || k >= 5)
        return;   // a ratio record: kept here
    giveBackRecord(k);
}

void CameraDisplay::giveBackRecord(int64_t k)
{
    if (k < 0 || k >= 5)
        return;
    if (DispLutRecord* r = source_.displayRecord(k)) {
        const DispLutRecord& d = dispLut[k];
        r->dispMin = d.dispMin;
        r->dispMax = d.dispMax;
        r->lutMin = d.lutMin;
        r->lutMax = d.lutMax;
        r->inverted = d.inverted;
        r->lutID = d.lutID;
    }
}

// ---- the camera image's side of it ----

CameraDisplay& BioImageOnline::display()
{
    if (!display_)
        display_ = std::make_unique<CameraDisplay>(*this);
    return *display_;
}

std::function<void(BioImageOnline*)>& BioImageOnline::displayChanged()
{
    static std::function<void(BioImageOnline*)> f;
    return f;
}

statusT BioImageOnline::renderDisplay(int64_t frame, const DispLutRecord* channel0)
{
    if (frame < 0)
        frame = displayedFrame();
    std::lock_guard<std::mutex> lock(imageLock);
    CameraDisplay& d = display();
    if (!d.follow(frame, channel0)) {
        d.dispRgb32.resize(0);
        if (!channel0)
            ownPictureHistograms_.clear();
        return kErrGeneral;
    }
    const statusT st = d.renderFrame(-1, nullptr);
    d.giveBackRanges();
    // The image's own picture (not a background's range over it, not another frame) is what the
    // side panel's histogram strip shows.
    if (!channel0 && frame == displayedFrame()) {
        ownPictureHistograms_.clear();
        for (int64_t p = 0; p < d.dispHistograms.count(); ++p)
            ownPictureHistograms_.push_back(*d.dispHistograms.elementAt(p));
        ownPictureDrawn_ = true;
    }
    return st;
}

const uint32_t* BioImageOnline::displayPixels(int* width, int* height)
{
    const CameraDisplay* d = display_.get();
    const int64_t w = d ? std::abs(int64_t(d->imageRect.s.x)) : 0, h = d ? std::abs(int64_t(d->imageRect.s.y)) : 0;
    if (!d || w * h <= 0 || d->dispRgb32.count() < w * h) {
        *width = *height = 0;
        return nullptr;
    }
    *width = int(w);
    *height = int(h);
    return d->dispRgb32.data();
}

// ---- the side panel's range box ----

CameraDisplay& BioImageOnline::followShownFrame()
{
    std::lock_guard<std::mutex> lock(imageLock);
    CameraDisplay& d = display();
    d.follow(displayedFrame(), nullptr);
    return d;
}

void BioImageOnline::giveBackShownRecord(CameraDisplay& d)
{
    d.giveBackRecordInForce();
    recordInForceGivenBack(*d.curDispRecord);
}

statusT BioImageOnline::editRecordInForce(const std::function<statusT(CameraDisplay&)>& edit)
{
    std::lock_guard<std::mutex> lock(imageLock);
    CameraDisplay& d = display();
    d.follow(displayedFrame(), nullptr);
    const statusT st = edit(d);
    giveBackShownRecord(d);
    return st;
}

bool BioImageOnline::lutBoxRecord(DispLutRecord* out)
{
    std::lock_guard<std::mutex> lock(imageLock);
    CameraDisplay& d = display();
    d.follow(displayedFrame(), nullptr);
    *out = *d.curDispRecord;
    return true;
}

statusT BioImageOnline::setLutBoxDispMin(double v)
{
    return editRecordInForce([v](CameraDisplay& d) { return d.setDispMin(v); });
}

statusT BioImageOnline::setLutBoxDispMax(double v)
{
    return editRecordInForce([v](CameraDisplay& d) { return d.setDispMax(v); });
}

void BioImageOnline::setLutBoxLutRange(double low, double high)
{
    editRecordInForce([low, high](CameraDisplay& d) {
        d.curDispRecord->lutMin = low;
        d.curDispRecord->lutMax = high;
        return statusT(0);
    });
}

std::shared_ptr<ColorLut> BioImageOnline::lutBoxColorTable()
{
    DispLutRecord r;
    lutBoxRecord(&r);
    // The display holds the tables stored with the image, as its colour-table pop-up lists them.
    return ColorLut::lutOfIndex(int16_t(r.lutID), &display());
}

const BioImage::histo256T* BioImageOnline::lutHistogram() const
{
    // The lock guards the histograms against a camera thread drawing the next picture; the
    // panel draws from its own copy.
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(imageLock));
    const int64_t k = std::clamp<int64_t>(currentLutChannel, 0, std::min<int64_t>(std::max<int64_t>(chanN, 1), 5) - 1);
    if (k >= int64_t(ownPictureHistograms_.size()))
        return nullptr;
    panelHistogram_ = ownPictureHistograms_[size_t(k)];
    return &panelHistogram_;
}

void BioImageOnline::dispRangeDragged(UtilPanelControls& panel)
{
    CameraDisplay& d = followShownFrame();
    d.updateDispRangeText(panel);
    paramsChanged = true;
    if (displayChanged())
        displayChanged()(this);
}

void BioImageOnline::fillDisplayControls(UtilPanelControls& panel)
{
    // Only taking over the image's state reads its pixels (for channels without a record); the
    // panel is filled after the lock is given back, so that no acquisition waits for the panel.
    CameraDisplay& d = followShownFrame();
    d.fillLutMenu(panel);
    d.fillDispModeMenu(panel);
    // The pop-up shows an image whose mode its channels no longer allow as raw.
    displayMode = d.dispMode;
    d.updateChannelButtons(panel);
    d.updateDispRangeText(panel);
    panel.redrawLutView();
}

bool BioImageOnline::displayControlEvent(int64_t tag, UtilPanelControls& panel)
{
    const bool channelButton = tag >= 1001 && tag <= 1045;
    const bool rangeDialog = tag == 12 || tag == 13;
    if (tag != 14 && tag != 15 && tag != 104 && !channelButton && !rangeDialog)
        return false;
    {
        CameraDisplay& d = followShownFrame();
        if (rangeDialog) {
            // The dialog works on a copy of the record in force: a camera thread may draw the
            // next picture while it is open. What it gives goes back under the image lock.
            ImageBase typed;
            typed.ownRecord = *d.curDispRecord;
            const int64_t k = d.curDispRecord - d.dispLut;
            typed.dtype = k >= 0 && k < 5 ? d.pixelType : kPixelFloat;
            const statusT st = panel.editDispRange(typed);
            if (st == 0)
                editRecordInForce([&typed](CameraDisplay& shown) {
                    DispLutRecord& r = *shown.curDispRecord;
                    r.dispMin = typed.ownRecord.dispMin;
                    r.dispMax = typed.ownRecord.dispMax;
                    r.lutMin = typed.ownRecord.lutMin;
                    r.lutMax = typed.ownRecord.lutMax;
                    r.inverted = typed.ownRecord.inverted;
                    return statusT(0);
                });
            if (st == 0 || st == 257)
                paramsChanged = true;
            else
                panel.showStatus(st == 270 ? 0 : st);
            if (st != 0) {
                d.updateDispRangeText(panel);
                panel.redrawLutView();
                return true;
            }
        } else if (tag == 15) {
            const int64_t mode = panel.selectedItemTag(15);
            if (mode < 0 || mode == displayMode)
                return true;
            const statusT st = d.setDispMode(int(mode));
            if (st == 0) {
                displayMode = int32_t(mode);
                currentLutChannel = 0;
            }
            panel.showStatus(st);
        } else if (tag == 14) {
            const int64_t lut = panel.selectedItemTag(14);
            if (lut == 0 || lut == UtilPanelControls::kSeparator)
                return true;
            if (lut == UtilPanelControls::kEditLutItem) {
                if (panel.editColorTables(d) == 0)
                    d.selectLut(int16_t(d.curDispRecord->lutID), int16_t(0));
            } else {
                d.selectLut(int16_t(lut), int16_t(0));
                d.curDispRecord->lutID = int(lut);
            }
            giveBackShownRecord(d);
        } else if (tag == 104) {
            // The reset every image has: the display range becomes the value range the last
            // picture met and the belt covers it; in RGB each of the three channels is reset.
            editRecordInForce([](CameraDisplay& shown) {
                shown.resetDispRangeToLut();
                if (shown.chanN == 3 && shown.dispMode == dispModes::kRGB)
                    for (int64_t k = 0; k < 3; ++k)
                        shown.giveBackRecord(k);
                return statusT(0);
            });
        } else {
            const int64_t c = tag % 10 - 1;
            if (c < 0 || c >= std::min<int64_t>(d.chanN, 5))
                return true;
            // As on any image: the channel's record becomes the one edited; in Merge a click
            // also takes the channel in or, on the current one, leaves it out.
            d.doUtilDialogEvent(tag, panel);
            currentLutChannel = d.lutChannel;
        }
        d.fillLutMenu(panel);
        d.fillDispModeMenu(panel);
        d.updateChannelButtons(panel);
        d.updateDispRangeText(panel);
        panel.redrawLutView();
    }
    if (displayChanged())
        displayChanged()(this);
    return true;
}
