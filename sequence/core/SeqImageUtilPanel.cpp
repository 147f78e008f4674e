// The image side panel's display controls for file-backed images: the display-mode and colour-
// table pop-ups, the channel buttons, the display-range buttons and what each of them does.
#include "SeqImageOnDisk.h"

#include "ColorLut.h"
#include "ImageOptionMenu.h"
#include "SeqImageOptionMenu.h"
#include "UtilPanelControls.h"
#include "displayModes.h"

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
    const char* format = pixelType == kPixelFloat ? "%.2f/%.2f" : "%.0f/%.0f";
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

void SeqImageOnDisk::fillUtilPanel(UtilPanelControls& panel)
{
    updateKeepParamBoxes(panel);
    fillLutMenu(panel);
    fillDispModeMenu(panel);
    panel.redrawLutView();
    updateChannelButtons(panel);
    updateDispRangeText(panel);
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
