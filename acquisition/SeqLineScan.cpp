// The sequence image's region layout, its line-scan geometry and the display range that follows
// each new frame.

#include "acquisition/BioImageDialog.h"
#include "image/core/UtilPanelControls.h"
#include "acquisition/acquisitionUtils.h"
#include "platform/dispatch/qvDispatch.h"
#include "image/core/frameMinMax.h"
#include "core/qvStatus.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

namespace {

// Lines one frame of a line scan holds: the row limit of a stored plane.
constexpr int64_t kLineScanRowsPerFrame = 32767;

} // namespace

rectT<int> BioImageDialog::SeqImageT::regionRect(int64_t k) const
{
    const int bx = std::max(1, binningX), by = std::max(1, binningY);
    const rectT<int> f = frameRect();
    const rectT<int> whole(f.o.x / bx, f.o.y / by, f.s.x / bx, f.s.y / by);
    if (stored.linescanLineN != 0 || stored.sparsePixN != 0) {
        const rectT<int> first = subregions.empty() ? whole : subregions[0];
        const int64_t n = std::max<int64_t>(1, regionCount());
        const int64_t perRow = stored.tileColumns > 0 ? stored.tileColumns : n;
        const int64_t col = k % perRow, row = k / perRow;
        const int64_t stepX = int64_t(first.s.x) - stored.tileOverlapX / bx;
        const int64_t stepY = int64_t(first.s.y) - stored.tileOverlapY / by;
        return rectT<int>(saturatingTrunc<int>(double(stepX) * double(col)), saturatingTrunc<int>(double(stepY) * double(row)),
                          first.s.x, first.s.y);
    }
    if (k >= 0 && k < int64_t(subregions.size()))
        return subregions[size_t(k)];
    return whole;
}

statusT BioImageDialog::SeqImageT::applyLinescanGeometry()
{
    const double d = linescanDurationSec, w = linescanDwellLineMsec;
    // A dwell time of 0 would ask for an unbounded number of lines.
    if (!(d > 0) || !(w > 0) || !std::isfinite(d) || !std::isfinite(w))
        return kErrGeneral;
    const double linesExact = d * 1000.0 / w + 1.0;
    if (!(linesExact < 2147483648.0))
        return kErrGeneral;
    const int64_t lines = int64_t(linesExact);
    const int64_t frames = (lines + kLineScanRowsPerFrame - 1) / kLineScanRowsPerFrame;
    const double dx = double(scanLine[2]) - scanLine[0], dy = double(scanLine[3]) - scanLine[1];
    const int64_t length = int64_t(std::sqrt(dx * dx + dy * dy));
    const int64_t pixels = length / std::max(1, binningX) + 1;
    if (pixels > INT32_MAX)
        return kErrGeneral;
    const statusT st = setGeometry(int32_t(pixels), int32_t(std::min(lines, kLineScanRowsPerFrame)), pixelType, chanN,
                                   frames, zCount);
    if (st != 0)
        return st;
    linescanLines = lines;
    setBinningX(1);
    setBinningY(1);
    setExposureCount(saturatingTrunc<int64_t>(d * 1000.0 / std::max(timeUnitMs, 1e-9)));
    return kNoErr;
}

bool BioImageDialog::SeqImageT::seqAutoDisplayRange()
{
    if (!isSeqAutoGain || !data() || chanN < 1)
        return false;
    const bool lineScan = isLineScanMode();
    const int64_t newest = lineScan ? 0 : std::max<int64_t>(0, std::min<int64_t>(frameCount, imageFrameN) - 1);
    // A line scan shows every line acquired so far; rows beyond them are still empty.
    const int rows = lineScan ? int(std::clamp<int64_t>(lineCount, 0, height)) : height;
    if (rows < 1)
        return false;
    if (int64_t(channelRanges.size()) < chanN)
        channelRanges.resize(size_t(chanN));
    const int64_t z = std::clamp<int64_t>(zIndex, 0, std::max<int64_t>(0, zCount - 1));
    bool any = false;
    for (int64_t c = chanN - 1; c >= 0; --c) {
        const uint8_t* plane = planeBytesAt(newest, c, z);
        if (!plane)
            continue;
        const vec2<double> r = planeMinMax(pixelType, plane, width, rows, 0, 0, false);
        // A flat frame gives no range to show; the last one stays.
        if (!(r.x < r.y))
            continue;
        DispLutRecord& R = channelRanges[size_t(c)];
        R.dispMin = R.lutMin = r.x;
        R.dispMax = R.lutMax = r.y;
        any = true;
    }
    if (any)
        qvRunOnMainSync([this] { showRangeInSidePanel(); });
    return any;
}

std::function<UtilPanelControls*(const BioImage*)>& BioImageDialog::SeqImageT::sidePanelShowing()
{
    static std::function<UtilPanelControls*(const BioImage*)> f;
    return f;
}

void BioImageDialog::SeqImageT::showRangeInSidePanel()
{
    const auto& showing = sidePanelShowing();
    UtilPanelControls* panel = showing ? showing(this) : nullptr;
    if (!panel || channelRanges.empty())
        return;
    // The panel edits the first channel's record of a camera sequence.
    showRangeInUtilPanel(*panel, channelRanges[0], pixelType);
}
