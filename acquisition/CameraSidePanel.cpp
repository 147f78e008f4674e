// What the camera images show of the image side panel, and the correlation window a run of
// selected pixels opens.
#include "acquisition/BioImageDialog.h"

#include "fcs/Correlation.h"
#include "image/core/UtilPanelControls.h"
#include "fcs/scanningFcs.h"
#include "core/qvStatus.h"

#include <algorithm>

namespace {

// The side panel's sequence controls: the file plot and "make ROI shapes uniform".
constexpr int64_t kFilePlotControl = 17;
constexpr int64_t kUniformRoiShapesControl = 31;

bool anyRoiChangesShape(const SeqImage& s)
{
    for (int64_t i = 0; i < s.roiList.count(); ++i)
        if (const Roi* roi = s.roiList.elementAt(i); roi && roi->elements.count() > 1)
            return true;
    return false;
}

} // namespace

void BioImageDialog::SeqImageT::fillUtilPanel(UtilPanelControls& panel)
{
    BioImageOnline::fillUtilPanel(panel);
    // The file plot walks the records of a file: a sequence being acquired has its frames in
    // memory and shows the button only once a file of its format holds two of its records.
    const int64_t packets = packetCount();
    panel.setControlShown(kFilePlotControl, (formatCode == 0 || formatCode == 2) && packets >= 2);
    panel.setControlShown(kUniformRoiShapesControl, anyRoiChangesShape(*this));
}

void BioImageDialog::FullImageT::fillUtilPanel(UtilPanelControls& panel)
{
    BioImageOnline::fillUtilPanel(panel);
    panel.setControlShown(kFilePlotControl, false);
    panel.setControlShown(kUniformRoiShapesControl, false);
}

statusT BioImageDialog::FullImageT::refreshUtilPanel()
{
    // A stream shows frames faster than the panel can be filled; its frames update the range
    // text themselves.
    const uint16_t st = panel ? panel->status.load() : uint16_t(0);
    if ((st & kFocusStream) && (st & (kBusy | kFocus)))
        return kNoErr;
    return BioImageOnline::refreshUtilPanel();
}

DispLutRecord* BioImageDialog::SeqImageT::displayRecord(int64_t channel)
{
    return channel >= 0 && channel < int64_t(channelRanges.size()) ? &channelRanges[size_t(channel)] : nullptr;
}

int64_t BioImageDialog::SeqImageT::displayedFrame() const
{
    return std::max<int64_t>(0, std::min<int64_t>(BioImageOnline::frameCount, imageFrameN) - 1);
}

std::function<void(BioImageDialog::SeqImageT&)>& BioImageDialog::SeqImageT::correlationWindowOpener()
{
    static std::function<void(SeqImageT&)> f;
    return f;
}

std::function<BioImageDialog::SeqImageT::PlotCorrelation(BioImageDialog::SeqImageT&)>&
BioImageDialog::SeqImageT::plotCorrelation()
{
    static std::function<PlotCorrelation(SeqImageT&)> f;
    return f;
}

qv::scanfcs::ScanningFcsStream* BioImageDialog::SeqImageT::correlationStream()
{
    if (plotCorrelation())
        if (qv::scanfcs::ScanningFcsStream* s = plotCorrelation()(*this).stream)
            return s;
    return correlation.get();
}

void BioImageDialog::SeqImageT::layOutCorrelationForRun(qv::scanfcs::ScanningFcsStream& stream)
{
    const int64_t pixels = stored.sparsePixN, channels = std::max<int64_t>(chanN, 1);
    if (pixels < 1 || qv::scanfcs::isLaidOutFor(stream, pixels, channels))
        return;
    const double dt = exposureTimeUnit() * double(frameIntervalCount());
    const double maxLag = double(std::max<int64_t>(requestedFrameN, 1)) * dt / 10.0;
    qv::scanfcs::layOutStream(stream, pixels, channels, qv::Correlation::lagGrid(dt, std::max(maxLag, dt)), dt);
}

void BioImageDialog::SeqImageT::openCorrelationWindowForRun()
{
    if (stored.sparsePixN < 1 || !correlatesSparsePixels() || !correlationStream())
        return;
    if (correlationWindowOpener())
        correlationWindowOpener()(*this);
}
