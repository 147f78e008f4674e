// The command routing of the full-frame image: its window's records, its option menu, its menu
// commands and its context menu. Most option items and ROI actions belong to the panel's
// sequence image, whose regions and ROIs the full frame shows and edits; they are passed on.

#include "acquisition/BioImageDialog.h"
#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/imageWindowMove.h"
#include "sequence/core/SeqImageRoiContextMenu.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"

#include <cstring>
#include <iterator>

BioImageDialog::FullImageT::~FullImageT() = default;

BioImageDialog::FullImageT::CommandHost& BioImageDialog::FullImageT::commandHost()
{
    static CommandHost host;
    return host;
}

int64_t BioImageOnline::doCommand(messageT& m)
{
    switch (m.code) {
    case 30007:
    case 30008:
        return kErrNotSupported;
    case 31005:
        BioImageDialog::seqStopRequested = true;
        break;
    case 31064:
        if (usesWView())
            prepareAcquisition();
        return kNoErr;
    default:
        break;
    }
    return doMenuCommand(m.code, m.value1, m.value2, m.pointer);
}

bool BioImageDialog::FullImageT::isSeqOptionTag(int64_t tag)
{
    switch (tag) {
    case 4017:
    case 4019:
    case 4020:
    case 4021:
    case 4025:
    case 4030:
    case 4031:
    case 4036:
    case 4037:
    case 4068:
        return true;
    default:
        return (tag >= 4047 && tag <= 4053) || (tag >= 4102 && tag <= 4144);
    }
}

SeqImageRoiEditor& BioImageDialog::FullImageT::roiEditor()
{
    if (!roiEditor_)
        roiEditor_ = std::make_unique<SeqImageRoiEditor>(&panel->seqImage);
    return *roiEditor_;
}

namespace {

// The sequence image's own answer to a record its window does not take.
int64_t fullRouteToSeq(BioImageDialog& panel, messageT& m)
{
    return panel.seqImage.routeWindowRecord(m);
}

void fullRouteRefresh(BioImageDialog* panel)
{
    if (panel && panel->window())
        panel->window()->refresh();
}

} // namespace

int64_t BioImageDialog::FullImageT::doCommand(messageT& m)
{
    const CommandHost& host = commandHost();
    switch (m.code) {
    case 30004:
        // A stream left running at quit would grab into an image that is about to go.
        if (streamRunning)
            stopStream();
        break;
    case 30005:
    case 30006:
    case 30007:
    case 30008:
    case 30055:
        return doFullCommand(m.code);
    case 30056:
        return duplicate();
    case 31029:
    case 31030:
        if (!panel)
            break;
        if (m.code == 31030 && m.value1 == 4031)
            return host.seqPictureOptions ? host.seqPictureOptions(*panel) : kErrNotSupported;
        if (isSeqOptionTag(m.value1))
            return fullRouteToSeq(*panel, m);
        break;
    case 31035: {
        if (!panel)
            break;
        // The sequence's ROIs blink on the full frame in selection mode 1 with Shift held and in
        // mode 0 without it; the pixel-painting and other modes leave them be.
        const bool shift = host.shiftHeld && host.shiftHeld();
        const int32_t mode = panel->mouseSelectMode;
        if (!((mode == 1 && shift) || (mode == 0 && !shift)))
            break;
        fullRouteRefresh(panel);
        const int64_t st = panel->seqImage.doMenuCommand(m.code, m.value1, m.value2, m.pointer);
        if (st != kErrNotSupported)
            return st;
        return panel->seqImage.BioImageOnline::doCommand(m);
    }
    case 31059: {
        const BioImage* named = reinterpret_cast<const BioImage*>(intptr_t(m.value1));
        const BioImage* seq = panel ? static_cast<const BioImage*>(&panel->seqImage) : nullptr;
        if (named == seq) {
            fullRouteRefresh(panel);
            return kNoErr;
        }
        break;
    }
    default:
        break;
    }
    return BioImageOnline::doCommand(m);
}

statusT BioImageDialog::FullImageT::duplicate()
{
    if (!dataLoaded || !data())
        return kErrGeneral;
    const CommandHost& host = commandHost();
    if (!host.openDuplicate)
        return kErrNotSupported;
    auto copy = std::make_unique<SeqImageOffline>();
    if (const statusT st = copyFramesInto(*copy, 1); st != 0)
        return st;
    // The copy takes the frame's parameter record (settings, display ranges, sequence settings,
    // camera) over the one-frame layout it was copied into, and the file reference.
    uint8_t record[BioImage::kParamRecordSize];
    if (const statusT st = getParamRecord(record, true); st != 0)
        return st;
    if (const statusT st = copy->setParamRecord(record, true, true); st != 0)
        return st;
    copy->stored.cameraType = cameraType();
    std::memcpy(copy->stored.cameraBytes, record + bip::hardinf + 4, sizeof copy->stored.cameraBytes);
    copy->stored.cameraLittleEndian = BioImageParamView::littleEndianFor(true);
    // The record holds the ranges of channels past the third at half precision: the exact ones.
    for (size_t c = 0; c < channelRecords.size() && c < std::size(copy->dispLut); ++c)
        copy->dispLut[c] = channelRecords[c];
    copy->file = file;
    std::memcpy(copy->dataID, dataID, sizeof dataID);
    copy->setDataLoaded(true);
    SeqImageOffline* shown = copy.get();
    const statusT st = host.openDuplicate(copy);
    // Offset from the full image's window, so that the copy does not hide it.
    if (st == 0)
        moveImageWindowBy(shown, 20, 20);
    return st;
}

int64_t BioImageDialog::FullImageT::doOptionMenu(int64_t tag)
{
    const CommandHost& host = commandHost();
    const float pixelSizeBefore = pixelSizeUm;
    const int64_t st = host.fullOptionMenu && panel ? host.fullOptionMenu(*panel, tag) : kErrNotSupported;
    // The scale settings (4145) may give the frame a new pixel size: the sequence follows.
    if (pixelSizeUm != pixelSizeBefore)
        pixelSizeChanged();
    if (tag == 4065 && panel) {
        fullRouteRefresh(panel);
        fullRouteRefresh(panel->otherDialog());
    }
    return st;
}

bool BioImageDialog::FullImageT::runMenuCommand(int64_t code)
{
    if (!panel)
        return false;
    const CommandHost& host = commandHost();
    messageT m;
    m.code = code;
    if (host.fullWindowCommand && host.fullWindowCommand(*panel, m) == kNoErr)
        return true;
    int64_t st = doOptionMenu(code);
    if (st == kErrNotSupported) {
        const RoiContextHost roiHost = host.roiContextHost ? host.roiContextHost(*panel) : RoiContextHost{};
        st = roiContextAction(&panel->seqImage, roiEditor(), int32_t(code), roiHost);
        if (st == kNoErr)
            return true;
        if (st == kErrNotSupported) {
            messageT again;
            again.code = code;
            if (host.seqWindowCommand && host.seqWindowCommand(*panel, again) == kNoErr)
                return true;
            st = host.seqOptionMenu ? host.seqOptionMenu(*panel, code) : kErrNotSupported;
            if (st == kErrNotSupported)
                return false;
        }
    }
    if (st != kNoErr)
        alertErrorCode(st);
    return true;
}

bool BioImageDialog::FullImageT::buildContextMenu(int flag, std::vector<PanelMenuItem>* items)
{
    if (flag != 0 || !items || !panel)
        return true;
    const CommandHost& host = commandHost();
    if (host.imageContextMenu)
        host.imageContextMenu(*panel, items);
    const bool ratio = displayMode == 3;
    for (const RoiContextItem& it : roiContextItems(&panel->seqImage, roiEditor(), ratio)) {
        PanelMenuItem item = PanelMenuItem::make(it.title, it.tag, false, it.enabled);
        item.separator = it.tag == 0;
        items->push_back(item);
    }
    return true;
}
