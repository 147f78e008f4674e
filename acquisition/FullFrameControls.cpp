// The full frame's binning, exposure and averaging controls of a camera panel, the selected
// pixels made from the full frame's mask, and the panel window's command records that reach the
// panel itself (option items of the sequence, the objective chosen, stop).

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"
#include "acquisition/ObjectiveList.h"
#include "acquisition/acquisitionUtils.h"
#include "platform/dispatch/qvAppFlags.h"
#include "core/qvStatus.h"
#include "core/saturatingCast.h"
#include "platform/dispatch/qvWindowPost.h"
#include "ui/messageT.h"

#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The full frame's display zoom, as the image windows allow it (percent).
constexpr double kFullZoomMin = 1.0, kFullZoomMax = 3000.0;
// The binning field's range.
constexpr int32_t kFullBinningMax = 64;

// A focus run is stopped for a change of its settings and started again with them afterwards.
class FocusPause {
public:
    explicit FocusPause(BioImageDialog& panel) : panel_(panel), wasRunning_(panel.stopFocus()) {}
    FocusPause(const FocusPause&) = delete;
    FocusPause& operator=(const FocusPause&) = delete;
    ~FocusPause()
    {
        if (wasRunning_)
            alertErrorCode(panel_.startExposure(true));
    }

private:
    BioImageDialog& panel_;
    bool wasRunning_;
};

// Integer rescaling of a binned coordinate from binning `from` to `to`, truncating.
int32_t rebinned(int64_t v, int32_t from, int32_t to)
{
    return int32_t(v * from / to);
}

} // namespace

// ---- regions follow the binning -------------------------------------------------------------

void BioImageDialog::SeqImageT::rescaleRegions(int32_t ox, int32_t oy, int32_t nx, int32_t ny)
{
    for (rectT<int>& r : subregions)
        r = rectT<int>(rebinned(r.o.x, ox, nx), rebinned(r.o.y, oy, ny), rebinned(r.s.x, ox, nx),
                       rebinned(r.s.y, oy, ny));
    std::vector<std::array<uint16_t, 3>> kept;
    kept.reserve(sparsePixelList.size());
    for (const std::array<uint16_t, 3>& p : sparsePixelList) {
        const std::array<uint16_t, 3> q{uint16_t(rebinned(p[0], ox, nx)), uint16_t(rebinned(p[1], oy, ny)), p[2]};
        if (std::find(kept.begin(), kept.end(), q) == kept.end())
            kept.push_back(q);
    }
    sparsePixelList = std::move(kept);
    if (stored.sparsePixN != 0)
        stored.sparsePixN = uint32_t(sparsePixelList.size());
}

rectT<int> BioImageDialog::FullImageT::subregionRect(int64_t k) const
{
    return k == 0 ? rectT<int>(0, 0, width, height) : rectT<int>(0, 0, 0, 0);
}

// ---- binning, exposure and averaging fields ---------------------------------------------------

QString BioImageDialog::fullExposureText(int tag) const
{
    const double ms = tag == 41 ? double(fullImage.snapDurMsec) : double(fullImage.focusDurMsec);
    const double u = fullImage.timeUnitMs;
    const int64_t count = u > 0 ? saturatingTrunc<int64_t>(ms / u) : 0;
    return QString::asprintf(BioImageOnline::exposureFormat(u, count).toLatin1().constData(), ms);
}

namespace {

// The full frame at binning b on the same chip: its regions rebuilt, its data cleared, its zoom
// keeping the field of view's size, and a line scan's length following. The clearing's status.
statusT rebinFullFrame(BioImageDialog& panel, int32_t b)
{
    BioImageDialog::FullImageT& f = panel.fullImage;
    const int32_t old = std::max(1, f.binningX);
    f.setChipBinning(b, b);
    f.bin = f.binningX;
    f.setAreaLimited(f.isAreaLimited);
    const statusT st = f.clearData();
    f.magnification = std::clamp(double(f.binningX) * f.magnification / double(old), kFullZoomMin, kFullZoomMax);
    if (panel.seqImage.isLineScanMode())
        panel.seqImage.applyLinescanGeometry();
    return st;
}

} // namespace

std::function<int64_t(BioImageDialog&, QString*, bool*)>& BioImageDialog::seqFilePanel()
{
    static std::function<int64_t(BioImageDialog&, QString*, bool*)> f;
    return f;
}

int64_t BioImageDialog::chooseFileInPanel(
    const std::function<int64_t(BioImageDialog&, QString*, bool*)>& panel, QUrl* url, bool* compressSave)
{
    if (!panel)
        return kErrCancel;
    QString path = url->isLocalFile() ? url->toLocalFile() : QString();
    bool compress = *compressSave;
    if (const int64_t st = panel(*this, &path, &compress); st != 0)
        return st;
    if (path.isEmpty())
        return kErrCancel;
    *url = QUrl::fromLocalFile(path);
    *compressSave = compress;
    return kNoErr;
}

int64_t BioImageDialog::chooseSeqFile()
{
    const int64_t st = chooseFileInPanel(seqFilePanel(), &seqImageURL, &seqImage.compressSave);
    if (st == kNoErr && window_)
        window_->refresh();
    return st;
}

int64_t BioImageDialog::applyHistoryEntry(int item)
{
    FullImageT& f = fullImage;
    const int64_t k = int64_t(item) - 1;
    if (k < 0 || k >= int64_t(f.history.size()))
        return kErrNothingChanged;
    const FullImageT::HistoryT e = f.history[size_t(k)];
    FocusPause pause(*this);
    statusT st = kNoErr;
    const int32_t b = std::clamp(e.bin, 1, kFullBinningMax);
    if (b != f.binningX)
        st = rebinFullFrame(*this, b);
    f.bin = f.binningX;
    f.snapDurMsec = e.snapDurMsec;
    f.focusDurMsec = e.focusDurMsec;
    f.isAutoGain = e.isAutoGain;
    if (e.isAutoGain) {
        f.autoGainMinCut = e.autoGainMinCut;
        f.autoGainMaxCut = e.autoGainMaxCut;
    }
    f.focusFilterKind = e.focusFilterKind;
    if (window_)
        window_->refresh();
    if (BioImageDialog* other = otherDialog(); other && other->window())
        other->window()->refresh();
    return st;
}

bool BioImageDialog::slideTextLimits(int tag, BioImageOnline::SlideLimits* out) const
{
    switch (tag) {
    case 8: case 11: case 12: case 17: case 19: case 22: case 35: case 55: case 82: case 127:
        return seqImage.slideTextLimits(tag, out);
    case 9: case 41: case 81: case 90: case 106: case 113: case 114: case 117:
        return fullImage.slideTextLimits(tag, out);
    default:
        return false;
    }
}

int64_t BioImageDialog::fullValueAction(int tag, double value)
{
    FullImageT& f = fullImage;
    switch (tag) {
    case 9: {
        const int32_t b = std::clamp(saturatingTrunc<int32_t>(value), 1, kFullBinningMax);
        if (b == f.bin)
            return kErrNothingChanged;
        FocusPause pause(*this);
        const statusT st = rebinFullFrame(*this, b);
        if (window_)
            window_->refresh();
        return st;
    }
    case 41:
    case 81: {
        float& setting = tag == 41 ? f.snapDurMsec : f.focusDurMsec;
        if (double(setting) == value || !std::isfinite(value))
            return kErrNothingChanged;
        FocusPause pause(*this);
        const double u = f.timeUnitMs > 0 ? f.timeUnitMs : 1.0;
        f.setExposureCount(saturatingTrunc<int64_t>(value / u));
        // What the camera takes is whole time units: the field shows that.
        setting = float(double(f.exposureCount()) * u);
        if (window_) {
            window_->setControlText(tag, fullExposureText(tag));
            window_->refresh();
        }
        return kNoErr;
    }
    case 98: {
        const bool on = value != 0;
        if (on == f.isAverage)
            return kErrNothingChanged;
        FocusPause pause(*this);
        f.isAverage = on;
        // The running average of a restarted focus run starts empty.
        f.freeAverageBuffers();
        if (window_)
            window_->refresh();
        return kNoErr;
    }
    case 106: {
        const uint32_t n = uint32_t(std::clamp<int64_t>(saturatingTrunc<int64_t>(value), 1, 32767));
        if (n == f.averageCount())
            return kErrNothingChanged;
        FocusPause pause(*this);
        f.fullAverageN = n;
        f.freeAverageBuffers();
        if (window_)
            window_->refresh();
        return kNoErr;
    }
    default:
        return kErrNotSupported;
    }
}

// ---- selected pixels from the full frame's mask -----------------------------------------------

int64_t BioImageDialog::sparsePixelsFromMask()
{
    BioImageMask& mask = fullImage.mask;
    const bool hadMask = mask.isValid();
    // The editor cancelled on a frame that had no mask leaves the empty planes it made for the
    // run: they would select every pixel of the frame in place of the pixels selected now (and
    // drop the frames held). The frame is left without a mask and nothing changes.
    if (fullImage.doOptionMenu(4065) == kErrCancel && !hadMask) {
        mask.removePlanes();
        return kErrNothingChanged;
    }
    if (!mask.isValid() || !mask.bitPlane(0))
        return kErrNothingChanged;
    setMouseSelectMode(2);
    if (mouseSelectMode != 2)
        return kErrCancel;
    SeqImageT& s = seqImage;
    const rectT<int> region = fullImage.subregionRect(0);
    const int64_t w = std::abs(int64_t(region.s.x)), h = std::abs(int64_t(region.s.y));
    const int64_t fbx = std::max(1, fullImage.binningX), fby = std::max(1, fullImage.binningY);
    const int64_t sbx = std::max(1, s.binningX), sby = std::max(1, s.binningY);
    // The sequence's frame in its binned pixels: a pixel is selected once, however many
    // full-frame pixels fall into it.
    const rectT<int> chip = s.frameRect();
    const int64_t sw = std::min<int64_t>(int64_t(chip.s.x) / sbx, 65536), sh = std::min<int64_t>(int64_t(chip.s.y) / sby, 65536);
    std::vector<bool> taken(size_t(std::max<int64_t>(0, sw) * std::max<int64_t>(0, sh)), false);
    s.sparsePixelList.clear();
    const uint64_t* bits = mask.bitPlane(0);
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const int64_t i = y * w + x;
            if ((bits[i >> 6] >> (i & 63)) & 1u)
                continue;
            const int64_t qx = (region.o.x + x) * fbx / sbx, qy = (region.o.y + y) * fby / sby;
            if (qx < 0 || qy < 0 || qx >= sw || qy >= sh)
                continue;
            const size_t k = size_t(qy * sw + qx);
            if (taken[k])
                continue;
            taken[k] = true;
            s.sparsePixelList.push_back({uint16_t(qx), uint16_t(qy), 0});
        }
    }
    s.stored.sparsePixN = uint32_t(s.sparsePixelList.size());
    // The frames held were taken over other pixels.
    s.seriesRestart = true;
    s.releaseData();
    s.roisChanged();
    if (window_)
        window_->refresh();
    return kNoErr;
}

// ---- showing and hiding the panel -------------------------------------------------------------

void BioImageDialog::showPanel()
{
    if (!ensureWindow() || window_->isVisible())
        return;
    window_->setPanelVisible(true);
    fullImage.clearData();
    fullImage.newFrame = false;
    seqImage.seriesRestart = true;
    seqImage.releaseData();
    seqImage.clearData();
    seqImage.newFrame = false;
    window_->showImageWindows(true);
    window_->setIdleInterval(50.0);
    window_->refresh();
    if (BioImageDialog* other = otherDialog(); other && other->window_ && other->window_->isVisible())
        other->window_->refresh();
}

bool BioImageDialog::hidePanel()
{
    // A run or a take writes into the frames that hiding releases: the panel stays until it has
    // ended (a focus stream is stopped by the release itself, as at quit).
    const bool focusStream = (status & (kBusy | kFocus)) && (status & kFocusStream);
    if ((status != 0 && !focusStream) || seqImage.isAcquiring) {
        systemBeep();
        return false;
    }
    if (seqConfirmSave() == 0)
        return false;
    if (window_)
        window_->setPanelVisible(false);
    fullImage.releaseData();
    seqImage.hasUnsavedRun = false;
    seqImage.releaseData();
    for (BioImageOnline& b : backgroundImages)
        b.releaseData();
    if (window_) {
        window_->showImageWindows(false);
        window_->setIdleInterval(0.0);
    }
    return true;
}

// ---- command records of the panel window ------------------------------------------------------

void BioImageDialog::useObjectiveEntry(const QVariant& entry)
{
    setSeqPixelSize(objectivePixelSizeUm(entry));
}

void BioImageDialog::setSeqPixelSize(float um)
{
    seqImage.pixelSizeUm = um;
    if (window_)
        window_->refresh();
    if (!isQuitting())
        qvPostToWindows(31070);
}

bool BioImageDialog::objectiveChosen(const QString& name)
{
    for (const QVariant& e : loadObjectiveList(index_)) {
        if (e.toMap().value(QStringLiteral("name")).toString() == name) {
            useObjectiveEntry(e);
            return true;
        }
    }
    return false;
}

int64_t BioImageDialog::doCommand(messageT& m)
{
    switch (m.code) {
    case 31029:
    case 31030:
        if (FullImageT::isSeqOptionTag(m.value1)) {
            const FullImageT::CommandHost& host = FullImageT::commandHost();
            if (host.seqWindowCommand) {
                const int64_t st = host.seqWindowCommand(*this, m);
                if (st != kErrNotSupported)
                    return st;
            }
            return seqImage.BioImageOnline::doCommand(m);
        }
        return kErrNotSupported;
    case 31071:
        // The objective device names its chosen position; the window goes on with the record.
        if (const auto* device = reinterpret_cast<const DeviceElement*>(intptr_t(m.value1))) {
            const int32_t p = device->position();
            if (p >= 0 && p < device->positionNames.size())
                objectiveChosen(device->positionNames[p]);
        }
        return kErrNotSupported;
    case 31005:
        seqStopRequested = true;
        seqImage.signalFrameReady();
        return kErrNotSupported;
    default:
        return kErrNotSupported;
    }
}
