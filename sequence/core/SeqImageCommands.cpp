// The sequence window's commands, keys and the Delete key: the ROI clipboard and the paste
// commands, notifications that keep the plots in step, the ROI blink tick and ROI selection.

#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "platform/dispatch/qvWindowPost.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr statusT kCommandsGeneral = 256;
constexpr statusT kCommandsNotSupported = 270;

// A window-layer step that answers a status: 270 where that layer is not there.
statusT seqCommandStatus(const std::function<statusT(SeqImage*)>& step, SeqImage* image)
{
    return step ? step(image) : kCommandsNotSupported;
}

// Option-menu commands of Command keys.
constexpr int64_t kOptionFindActiveRoi = 4048, kOptionDuplicateActiveRoi = 4047, kOptionTiledPlots = 4103;

// A/D data IDs are compared by their first 10 characters, letters folded to upper case.
QString seqAdIdKey(const QString& id) { return id.left(10).toUpper(); }

} // namespace

SeqPlotOptions& seqPlotOptions()
{
    static SeqPlotOptions o;
    return o;
}

int32_t SeqImage::activeRoiIndex() const
{
    return activeRoi >= 0 && activeRoi < int32_t(roiList.count()) ? activeRoi : -1;
}

void SeqImage::copyRoisAndParams()
{
    CopiedImageSettings& kept = copiedImageSettings();
    kept.activeRoi = activeRoiIndex();
    if (&kept.rois != &roiList) {
        kept.rois.setCount(0);
        for (int64_t i = 0; i < roiList.count(); ++i)
            if (!kept.rois.add(*roiList.elementAt(i)))
                break;
    }
    // The image document's part of Copy: its parameter record, which the paste commands use.
    if (getParamRecord(kept.param, true) == 0)
        kept.hasParam = true;
}

statusT SeqImage::doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer)
{
    const CopiedImageSettings& kept = copiedImageSettings();
    switch (code) {
    case 30001:
        // Resized: the plot windows follow the image window first.
        if (hooks().arrangeChildWindows)
            hooks().arrangeChildWindows(this);
        return BioImage::doMenuCommand(code, value1, value2, pointer);
    case 30019:
    case 30024:
    case 30057:
        return 0;
    case 30020:
        return seqCommandStatus(hooks().exportToIgor, this);
    case 30025:
        return seqCommandStatus(hooks().exportToSpreadsheet, this);
    case 30034:
        if (pointer)
            *pointer = hooks().copySpecialMenu ? hooks().copySpecialMenu() : 0;
        return 0;
    case 30058:
        return seqCommandStatus(hooks().pictureOptionsDialog, this);
    case 30069:
        if (hooks().copyToLayout)
            hooks().copyToLayout(this);
        return 0;
    case 31061:
        if (hooks().sparsePixelCommand)
            hooks().sparsePixelCommand(this, code, value1, value2, pointer);
        return 0;
    case 30031:
        copyRoisAndParams();
        BioImage::doMenuCommand(code, value1, value2, pointer);
        return 0;
    case 30038:
    case 30040:
        return kept.hasParam ? 0 : BioImage::doMenuCommand(code, value1, value2, pointer);
    case 30039:
        if (!kept.hasParam)
            return BioImage::doMenuCommand(code, value1, value2, pointer);
        return hooks().pasteSpecialDialog ? hooks().pasteSpecialDialog(this, kept.param) : kCommandsGeneral;
    case 30041: {
        if (!kept.hasParam)
            return BioImage::doMenuCommand(code, value1, value2, pointer);
        auto* image = dynamic_cast<SeqImageOnDisk*>(this);
        return image ? pasteSpecial(*image, kept.param, pasteSpecialChoices()) : kCommandsGeneral;
    }
    case 30067:
        sendToChildWindows(30067, value1);
        return 0;
    case 30049:
    case 30051: {
        // A step of the parameter history from a plot window shows on the image at once.
        const statusT st = BioImage::doMenuCommand(code, value1, value2, pointer);
        if (st == 0)
            markViewForRedraw();
        return st;
    }
    case 31014:
    case 31015: {
        if (!seqPlotOptions().showLinkedAd || !hooks().linkedAdWindowOpen || !hooks().linkedAdWindowOpen(this) ||
            !hooks().adWindowDataId)
            return 0;
        const QString linked = QString::fromLatin1(stored.linkedAdDataId, int(strnlen(stored.linkedAdDataId, 10)));
        if (seqAdIdKey(hooks().adWindowDataId(value1)) == seqAdIdKey(linked))
            sendToChildWindows(kFrameDataChangedCommand);
        return 0;
    }
    case 31017:
    case 31018:
    case 31019:
        if (seqPlotOptions().showLinkedAd && hooks().linkedAdWindowOpen && hooks().linkedAdWindowOpen(this))
            sendToChildWindows(kFrameDataChangedCommand);
        return 0;
    case 31022:
        sendToChildWindows(kFrameDataChangedCommand);
        return 0;
    case 31035: {
        // The blink tick. The plots hear of every step, 1 when the active ROI does not flash in
        // them: their selected events blink with the program's clock, with or without ROIs.
        const bool roiShown = highlightedRoi >= 0 || activeRoi >= 0;
        const bool flashRoi =
            roiShown && seqPlotOptions().flashActiveRoi && !blinkSuppressed && roiList.count() >= 2;
        sendToChildWindows(kFlashActiveRoiCommand, flashRoi ? 0 : 1);
        if (!roiShown)
            return 0;
        markViewForRedraw();
        if (hooks().clusterAnalysisCommand)
            hooks().clusterAnalysisCommand(this, kFlashActiveRoiCommand);
        return 0;
    }
    case 31036:
        markViewForRedraw();
        return 0;
    case kDataChangedCommand:
        // The record browser tells the image alone; its plots read the frames left out anew.
        if (value1 == int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(this))) ||
            value1 == int64_t(reinterpret_cast<intptr_t>(this)))
            sendToChildWindows(kDataChangedCommand, value1);
        return 0;
    case kFrameDataChangedCommand:
        sendToChildWindows(kFrameDataChangedCommand);
        if (value1 != 0)
            timeCoursesStale = true;
        return 0;
    case 31034:
        // Whether the window takes part in time and overlay linking: the file-backed sequences
        // do (a reference image answers for itself).
        if (dynamic_cast<SeqImageOffline*>(this))
            return 0;
        return BioImage::doMenuCommand(code, value1, value2, pointer);
    case 31039:   // an image is going
    case 31040:   // a frame of an image was rendered
    case 31059:   // the data of an image changed
        // A file-backed sequence follows its external F0 image; the window goes on with its own part.
        if (auto* offline = dynamic_cast<SeqImageOffline*>(this))
            offline->f0ImageNotice(code, value1);
        return BioImage::doMenuCommand(code, value1, value2, pointer);
    default:
        return BioImage::doMenuCommand(code, value1, value2, pointer);
    }
}

bool SeqImage::keyDown(uint64_t modifiers, char16_t key)
{
    if (modifiers & kCommandKey) {
        int64_t tag = 0;
        switch (key) {
        case u'F':
        case u'f':
            tag = kOptionFindActiveRoi;
            break;
        case u'R':
        case u'r':
            tag = kOptionDuplicateActiveRoi;
            break;
        case u'T':
        case u't':
            tag = kOptionTiledPlots;
            break;
        default:
            return false;
        }
        if (hooks().optionMenu)
            hooks().optionMenu(this, tag);
        return true;
    }
    if (!(modifiers & kShiftKey))
        return false;
    const int32_t n = int32_t(roiList.count());
    const int32_t i = activeRoiIndex();
    if (n < 2 || i < 0)
        return false;
    int32_t next = i;
    if (key == kRightArrowKey)
        next = i + 1 >= n ? 0 : i + 1;
    else if (key == kLeftArrowKey)
        next = i == 0 ? n - 1 : i - 1;
    if (next == i)
        return false;
    activeRoi = std::clamp(next, 0, n - 1);
    qvPostToWindows(kActiveRoiChangedCommand, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(this))), 0);
    markViewForRedraw();
    sendToChildWindows(kFrameDataChangedCommand);
    return true;
}

bool SeqImage::deleteSelection()
{
    const int32_t i = activeRoiIndex();
    if (i < 0)
        return false;
    roiList.deleteAt(i);
    roisChanged();
    activeRoi = -1;
    qvPostToWindows(kActiveRoiChangedCommand, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(this))), 0);
    dataChanged();
    return true;
}
