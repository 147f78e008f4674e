// The image side panel's display controls for file-backed images: the display-mode and colour-
// table pop-ups, the channel buttons, the display-range buttons and what each of them does.
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/QDotTrajectories.h"

#include "sequence/core/FramesToLayout.h"

#include "image/core/ColorLut.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "image/core/UtilPanelControls.h"
#include "image/core/displayModes.h"
#include "core/saturatingCast.h"

#include <algorithm>

namespace {

// The buttons of each channel, one per group that has the channel.
const std::vector<int64_t>& channelButtonTags(int channel)
{
    static const std::vector<int64_t> tags[5] = {{1011, 1021, 1031, 1041, 1001},
                                                 {1012, 1022, 1032, 1042, 1002},
                                                 {1023, 1033, 1043, 1003},
                                                 {1034, 1044},
                                                 {1045}};
    return tags[std::clamp(channel, 0, 4)];
}

} // namespace

bool SeqImageOnDisk::isChannelFrameForPanel() const
{
    const bool dark = (stored.frameLayoutFlags & 1) != 0;
    if (dark && currentFrame == 0)
        return true;
    return currentFrame >= leadingExtraFrames() && currentFrame <= frameCount - 1;
}

void SeqImageOnDisk::fillDispModeMenu(UtilPanelControls& panel)
{
    if (!isDispModeAvailable(dispMode))
        setDispMode(dispModes::kRaw);
    std::vector<UtilPanelControls::MenuItem> items;
    auto add = [&](int mode, bool enabled = true) {
        items.push_back({dispModes::menuTitle(mode, ratio), mode, enabled, false});
    };
    const bool channelFrame = isChannelFrameForPanel();
    if (chanN > 2)
        add(dispModes::kRGB);
    add(dispModes::kRaw);
    if (channelFrame && chanN >= 2) {
        add(dispModes::kMerge);
        add(dispModes::kF1);
        add(dispModes::kF2);
    }
    if (channelFrame && chanN >= 3)
        add(dispModes::kF3);
    if (channelFrame && chanN >= 4)
        add(dispModes::kF4);
    if (channelFrame && chanN >= 5)
        add(dispModes::kF5);
    // The ratio family: plain, then the ratios the settings ask for.
    auto ratios = [&](int plain, int f2, int f3, int f4, int f3f4) {
        add(plain);
        if (!channelFrame)
            return;
        if (chanN >= 2 && ratio.ratioMode < 4)
            add(f2);
        if (chanN >= 3 && ratio.calcF3ratio)
            add(f3);
        if (chanN >= 4 && ratio.calcF4ratio)
            add(f4);
        if (chanN >= 4 && (ratio.calcF3F4 == 1 || ratio.calcF3F4 == 2))
            add(f3f4);
    };
    ratios(dispModes::kRatio, dispModes::kRatioF2, dispModes::kRatioF3, dispModes::kRatioF4, dispModes::kRatioF3F4);
    ratios(dispModes::kRatioIntensity, dispModes::kRatioIntensityF2, dispModes::kRatioIntensityF3,
           dispModes::kRatioIntensityF4, dispModes::kRatioIntensityF3F4);
    add(dispModes::kMask, mask.isValid());
    panel.setMenuItems(15, items, dispMode);
}

void SeqImageOnDisk::fillLutMenu(UtilPanelControls& panel)
{
    const DispLutRecord* r = curDispRecord;
    const int current = r ? int(r->lutID) : int(curLutID);
    std::vector<UtilPanelControls::MenuItem> items;
    items.push_back({QStringLiteral("LUT"), 0, true, false});
    auto addList = [&](ColorLutList list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const ColorLutRef& a, const ColorLutRef& b) { return a->index < b->index; });
        for (const ColorLutRef& lut : list)
            if (lut)
                items.push_back({lut->name, lut->index, true, lut->index == current});
        if (!list.isEmpty())
            items.push_back({QString(), UtilPanelControls::kSeparator, false, false});
    };
    addList(ownLuts);
    addList(ColorLut::lutsUserPref());
    addList(ColorLut::lutsAppProper());
    items.push_back({QStringLiteral("edit LUT.."), UtilPanelControls::kEditLutItem, true, false});
    panel.setMenuItems(14, items, current);
    panel.setControlEnabled(14, dispMode != dispModes::kRGB);
}

void SeqImageOnDisk::updateChannelButtons(UtilPanelControls& panel)
{
    const int labels[4][3] = {{1011, 1021, 1031}, {1012, 1022, 1032}, {1023, 1033, 0}, {1034, 0, 0}};
    for (int c = 0; c < 4; ++c)
        for (int64_t tag : labels[c])
            if (tag)
                panel.setControlText(tag, channelLabel(c));
    const int n = channelCountForMode(-1, -1);
    const int m = std::min(n, 5);
    const bool raw = dispMode == dispModes::kRaw, rgb = dispMode == dispModes::kRGB;
    const bool merge = dispMode == dispModes::kMerge && chanN >= 2;
    const bool ratioShown = dispMode == dispModes::kRatio && n >= 2;
    panel.setControlShown(kChannelGroup2, m == 2 && (raw || merge || ratioShown));
    panel.setControlShown(kChannelGroup3, m == 3 && !rgb && (raw || merge || ratioShown));
    panel.setControlShown(kChannelGroup4, m == 4 && !rgb && !merge && !raw);
    panel.setControlShown(kChannelGroup5, n >= 5 && !rgb && !merge && !raw);
    panel.setControlShown(kChannelGroupRgb, rgb);
    for (int c = 0; c < std::max(m, 1); ++c) {
        UtilPanelControls::ChannelState state = UtilPanelControls::kChannelOn;
        if (merge && !channelVisible[c])
            state = UtilPanelControls::kChannelOff;
        else if (c == lutChannel)
            state = UtilPanelControls::kChannelCurrent;
        for (int64_t tag : channelButtonTags(c))
            panel.setChannelButtonState(tag, state);
    }
}

void SeqImageOnDisk::updateDispRangeText(UtilPanelControls& panel)
{
    const DispLutRecord* r = curDispRecord;
    if (!r)
        return;
    // The range is shown as reals also where it stands for reals on an integer image: a ratio
    // display, the trajectories' D coloured over the Ratio range.
    const bool reals = displayPixelType() == kPixelFloat;
    const char* format = reals ? "%.2f/%.2f" : "%.0f/%.0f";
    panel.setControlText(13, QString::asprintf(format, r->dispMin, r->lutMin));
    panel.setControlText(12, QString::asprintf(format, r->dispMax, r->lutMax));
}

namespace {

// The program-wide switch behind each keep-parameters box, 500 to 508.
bool* keepSwitchOfBox(int64_t tag)
{
    BioImage::KeepParamSwitches& k = BioImage::keepParams;
    switch (tag) {
    case 500: return &imageWindowSettings().saveBackParams;
    case 501: return &k.master;
    case 502: return &k.all;
    case 503: return &k.rois;
    case 504: return &k.displayRange;
    case 505: return &k.windowPosition;
    case 506: return &k.mask;
    case 507: return &k.background;
    case 508: return &seqRoiGlobals().keepRoiColour;
    default: return nullptr;
    }
}

} // namespace

void SeqImageOnDisk::updateKeepParamBoxes(UtilPanelControls& panel)
{
    const BioImage::KeepParamSwitches& k = BioImage::keepParams;
    panel.setControlOn(500, imageWindowSettings().saveBackParams);
    panel.setControlOn(501, k.master);
    panel.setControlOn(502, k.master && k.all);
    panel.setControlEnabled(502, k.master);
    // The single switches count only under the master switch, and are greyed while everything
    // is kept anyway.
    for (int64_t tag = 503; tag <= 508; ++tag) {
        panel.setControlOn(tag, k.master && *keepSwitchOfBox(tag));
        panel.setControlEnabled(tag, k.master && !k.all);
    }
}

void SeqImageOnDisk::fillSmoothingMenu(UtilPanelControls& panel)
{
    static const char* const kinds[] = {"No smoothing", "Smooth 3x3",   "Smooth 5x5 a", "Smooth 5x5 b",
                                        "Smooth 5x5 c", "Smooth 5x5 d", "Median 3x3",   "Gaussian 5x5"};
    std::vector<UtilPanelControls::MenuItem> items;
    for (int k = 0; k < 8; ++k)
        items.push_back({QString::fromLatin1(kinds[k]), k, true, false});
    items.push_back({QString(), UtilPanelControls::kSeparator, false, false});
    const bool outlierOn = lutChannel >= 0 && lutChannel < 3 && stored.outlierPix[lutChannel] > 0;
    items.push_back({QStringLiteral("Outlier filter..."), 100, !dispModes::isRatio(dispMode, false), outlierOn});
    panel.setMenuItems(27, items, correction.filterMode);
}

bool SeqImageOnDisk::utilFieldRange(int64_t tag, double& low, double& high)
{
    low = 1;
    switch (tag) {
    case 32:
        high = double(isLineScanMode() ? int64_t(stored.linescanLineN) : frameCount);
        return true;
    case 42:
    case 46:
        high = double(std::max<int64_t>(1, zCount));
        return true;
    default:
        return false;
    }
}

void SeqImageOnDisk::setZsliceFromPanel(int64_t z)
{
    currentZ = std::clamp<int64_t>(z, 0, std::max<int64_t>(1, zCount) - 1);
    // The window renders the slice when it paints; that render clears the flag.
    if (windowOpen)
        zSliceChanging = true;
    dispBufferStale = true;
    redrawView(nullptr);
    // An overlay set to follow the slices shows the same slice, at most its own last one (links
    // never close a cycle, so the chain ends).
    if (overlayLink.zFollow)
        if (SeqImageOnDisk* partner = overlayLink.overlayImage(); partner && partner != this)
            partner->setZsliceFromPanel(std::min(currentZ, std::max<int64_t>(1, partner->zCount) - 1));
}

void SeqImageOnDisk::fillUtilPanel(UtilPanelControls& panel)
{
    fillSmoothingMenu(panel);
    updateKeepParamBoxes(panel);
    fillLutMenu(panel);
    fillDispModeMenu(panel);
    panel.redrawLutView();
    updateChannelButtons(panel);
    updateDispRangeText(panel);
    panel.setControlShown(kUniformRoiShapesControl, roiShapesVary());
}

statusT SeqImageOnDisk::switchDispMode(int mode)
{
    if (mode == dispMode)
        return 0;
    const int panelsBefore = panelCountShown();
    if (const statusT st = setDispMode(mode); st != 0)
        return st;
    if (dispModes::isRatio(mode, true)) {
        // Ratio values exist only for the image frames: the extra frames in front and anything
        // beyond the last frame are left for the nearest image frame.
        const int64_t first = leadingExtraFrames(), last = std::max<int64_t>(first, frameCount - 1);
        if (currentFrame < first)
            setFrame(first, false);
        else if (currentFrame > last)
            setFrame(last, false);
    }
    resizeWindowForPanels(panelsBefore, panelCountShown());
    dispBufferStale = true;
    redrawView(nullptr);
    paramsChanged = true;
    return 0;
}

bool SeqImageOnDisk::doUtilDialogEvent(int64_t tag, UtilPanelControls& panel)
{
    pushParamUndo();
    if (tag == 14) {
        const int64_t lut = panel.selectedItemTag(14);
        if (lut == UtilPanelControls::kEditLutItem) {
            const statusT st = panel.editColorTables(*this);
            if (st == 0) {
                // The table in use may have been edited or removed: choose it again.
                const int16_t inUse = int16_t(curDispRecord ? curDispRecord->lutID : curLutID);
                selectLut(inUse, int16_t(0));
                dispBufferStale = true;
                setNeedsRedisplay();
                panel.redrawLutView();
                paramsChanged = true;
            }
            fillLutMenu(panel);
            return true;
        }
        if (lut == 0 || lut == UtilPanelControls::kSeparator)
            return true;
        selectLut(int16_t(lut), int16_t(0));
        if (curDispRecord)
            curDispRecord->lutID = int16_t(lut);
        dispBufferStale = true;
        setNeedsRedisplay();
        panel.redrawLutView();
        paramsChanged = true;
        return true;
    }
    if (tag == 15) {
        const int64_t mode = panel.selectedItemTag(15);
        if (mode >= 0)
            panel.showStatus(switchDispMode(int(mode)));
        return true;
    }
    if (bool* keep = keepSwitchOfBox(tag)) {
        *keep = !*keep;
        updateKeepParamBoxes(panel);
        return true;
    }
    if (tag == 12 || tag == 13) {
        const statusT st = panel.editDispRange(*this);
        if (st == 0) {
            dispBufferStale = true;
            redrawView(nullptr);
        }
        if (st == 0 || st == 257)
            paramsChanged = true;
        else
            panel.showStatus(st == 270 ? 0 : st);
        return true;
    }
    if (tag == kUniformRoiShapesControl) {
        if (makeRoiShapesUniform())
            dataChanged();
        panel.setControlShown(kUniformRoiShapesControl, roiShapesVary());
        return true;
    }
    const int64_t zLast = std::max<int64_t>(1, zCount) - 1;
    switch (tag) {
    case 8: {
        const double percent = panel.controlValue(8);
        if (percent > 0 && percent != magnification)
            setMagnification(percent, true);
        return true;
    }
    case 23:
        panelSettings.segmentAnimation = panel.isControlOnNow(23);
        if (displayHooks().segmentAnimation)
            displayHooks().segmentAnimation(this, panelSettings.segmentAnimation);
        return true;
    case 27: {
        const int64_t kind = panel.selectedItemTag(27);
        if (kind == 100) {
            if (lutChannel >= 0 && lutChannel < 3) {
                int32_t& radius = stored.outlierPix[lutChannel];
                float& threshold = stored.outlierThres[lutChannel];
                if (radius > 0) {
                    radius = 0;
                } else {
                    // Cancel leaves the filter on at radius 1 with the old threshold.
                    radius = 1;
                    int32_t r = radius;
                    float t = threshold;
                    if (panel.editOutlierFilter(r, t) == 0) {
                        radius = std::max<int32_t>(0, r);
                        threshold = t;
                    }
                }
            }
            panel.setMenuItems(27, {}, -1);
            fillSmoothingMenu(panel);
        } else if (kind >= 0 && kind != correction.filterMode) {
            // The frame filter is kept with the image's settings, in its stored record.
            correction.filterMode = kind;
            stored.secondSmoothing = int(kind);
        } else {
            return true;
        }
        setNeedsRedisplay();
        paramsChanged = true;
        return true;
    }
    case 32: {
        const int64_t limit = isLineScanMode() ? int64_t(stored.linescanLineN) : frameCount;
        const int64_t n = limit < 2 ? 1 : std::clamp<int64_t>(int64_t(panel.controlValue(32)), 1, limit);
        if (n != stored.averageDispN) {
            stored.averageDispN = int(n);
            // The frame shown is rendered again: its lines (line scan) or frames are averaged
            // anew (the bitmap was drawn again as it was, with the old count).
            dispBufferStale = true;
            setNeedsRedisplay();
            if (isLineScanMode())
                tellWindows(kFrameDataChangedMessage);
        }
        paramsChanged = true;
        return true;
    }
    case 42: {
        const int64_t z = int64_t(panel.controlValue(42)) - 1;
        if (z != std::min(zLast, currentZ))
            setZsliceFromPanel(z);
        return true;
    }
    case 43:
        if (std::min(zLast, currentZ) > 0)
            setZsliceFromPanel(std::min(zLast, currentZ) - 1);
        return true;
    case 44:
        if (zLast > currentZ)
            setZsliceFromPanel(currentZ + 1);
        return true;
    case 45: {
        const bool maximum = panel.selectedItemTag(45) == 1;
        if (maximum != correction.zBatchMax) {
            correction.zBatchMax = maximum;
            correction.zBatchN = panelSettings.zCombineCount[maximum ? 1 : 0];
            panel.setControlText(46, QString::number(correction.zBatchN));
            setNeedsRedisplay();
        }
        return true;
    }
    case 46: {
        const int64_t n = zLast < 1 ? 1 : std::clamp<int64_t>(int64_t(panel.controlValue(46)), 1, zLast + 1);
        int64_t& stored46 = panelSettings.zCombineCount[correction.zBatchMax ? 1 : 0];
        const bool changed = n != stored46;
        stored46 = n;
        correction.zBatchN = n;
        if (changed)
            setNeedsRedisplay();
        return true;
    }
    case 28: {
        // The panel's frames-to-layout count (field 26), from the frame shown.
        const int64_t count = std::max<int64_t>(1, saturatingTrunc<int64_t>(panel.controlValue(26)));
        const statusT st = framesToLayout(this, currentFrame, count, 1);
        setNeedsRedisplay();
        panel.showStatus(st);
        return true;
    }
    case 1100:
        panelSettings.zSwitch = panel.isControlOnNow(1100);
        return true;
    case 2001:
    case 2005:
        panelSettings.channelPairs[tag == 2005][0] = panel.controlValue(tag);
        dispBufferStale = true;
        redrawView(nullptr);
        paramsChanged = true;
        return true;
    case 2002:
    case 2006: {
        double* pair = panelSettings.channelPairs[tag == 2006];
        pair[1] = panel.controlValue(tag);
        if (pair[0] != 0)
            setNeedsRedisplay();
        paramsChanged = true;
        return true;
    }
    case 2003:
        panelSettings.globalPair[0] = panel.controlValue(2003);
        setNeedsRedisplay();
        return true;
    case 2004:
        panelSettings.globalPair[1] = panel.controlValue(2004);
        if (panelSettings.globalPair[0] != 0)
            setNeedsRedisplay();
        return true;
    default:
        break;
    }
    if (tag == 104) {
        resetDispRangeToLut();
        paramsChanged = true;
        return true;
    }
    if (tag >= 1001 && tag <= 1045) {
        const int c = int(tag % 10) - 1;
        if (c < 0 || c >= chanN || c > 4)
            return true;
        if (dispMode != dispModes::kMerge) {
            setLutChannel(c);
        } else if (!channelVisible[c]) {
            channelVisible[c] = 1;
            dispBufferStale = true;
            redrawView(nullptr);
            setLutChannel(c);
        } else if (c == lutChannel) {
            // The current channel leaves the Merge; the next merged channel, searching upwards
            // and then from the first, becomes current.
            channelVisible[c] = 0;
            int next = -1;
            const int top = int(std::min<int64_t>(std::max<int64_t>(c + 1, chanN), 5));
            for (int k = c + 1; k < top && next < 0; ++k)
                if (channelVisible[k])
                    next = k;
            for (int k = 0; k < c && next < 0; ++k)
                if (channelVisible[k])
                    next = k;
            dispBufferStale = true;
            redrawView(nullptr);
            if (next < 0)
                return true;
            setLutChannel(next);
        } else {
            setLutChannel(c);
        }
        panel.redrawLutView();
        updateChannelButtons(panel);
        updateDispRangeText(panel);
        return true;
    }
    return false;
}

void SeqImageOnDisk::dispRangeDragged(UtilPanelControls& panel)
{
    updateDispRangeText(panel);
    paramsChanged = true;
    if (!windowOpen)
        return;
    // The bitmap is made again from the new range at once: the user watches it while dragging.
    dispBufferStale = true;
    redrawView(nullptr);
}

const BioImage::histo256T* SeqImageOnDisk::lutHistogram() const
{
    if (lutChannel < 0 || lutChannel >= dispHistograms.count())
        return nullptr;
    return dispHistograms.elementAt(lutChannel);
}
