// The panel's pop-ups (options, channel, exposure history), their actions, the auto-run
// controls and the preparation of every image of a panel, without any window code: the window
// layer shows the item lists and hands the chosen tags back.
#include "acquisition/BioImageDialog.h"

#include "devices/DeviceElement.h"
#include "devices/SerialPort.h"
#include "image/core/fura2Planes.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

namespace {

// Plane-flag bits of the extra positions and which extra each one needs.
constexpr struct {
    uint16_t bit;
    int extra;
} kExtraPlaneBits[] = {{0x0004, 1}, {0x0008, 2}, {0x0010, 3}};

} // namespace

// ---- dialogs the window layer installs -------------------------------------------------------

std::function<void(BioImageDialog&, int)>& BioImageDialog::seqOptionPage()
{
    static std::function<void(BioImageDialog&, int)> f;
    return f;
}

std::function<bool(BioImageDialog&)>& BioImageDialog::wviewParamDialog()
{
    static std::function<bool(BioImageDialog&)> f;
    return f;
}

std::function<void(BioImageDialog&)>& BioImageDialog::markCommandDialog()
{
    static std::function<void(BioImageDialog&)> f;
    return f;
}

std::function<void(BioImageDialog&)>& BioImageDialog::movieRecorderWindow()
{
    static std::function<void(BioImageDialog&)> f;
    return f;
}

std::function<bool(BioImageDialog&, int32_t*, int32_t*)>& BioImageDialog::cutoffDialog()
{
    static std::function<bool(BioImageDialog&, int32_t*, int32_t*)> f;
    return f;
}

bool BioImageDialog::editAutoGainCutoffs()
{
    FullImageT& f = fullImage;
    if (!f.isAutoGain || !cutoffDialog())
        return false;
    int32_t low = f.autoGainMinCut, high = f.autoGainMaxCut;
    if (!cutoffDialog()(*this, &low, &high))
        return false;
    if (low > high)
        std::swap(low, high);
    f.autoGainMinCut = low;
    f.autoGainMaxCut = high;
    return true;
}

int64_t BioImageDialog::chooseFullImageFile()
{
    return chooseFileInPanel(fullSavePanel(), &fullImageURL, &fullImage.compressSave);
}

// ---- the exposure history --------------------------------------------------------------------

bool BioImageDialog::FullImageT::HistoryT::operator==(const HistoryT& o) const
{
    return snapDurMsec == o.snapDurMsec && focusDurMsec == o.focusDurMsec && bin == o.bin &&
           isAutoGain == o.isAutoGain && autoGainMinCut == o.autoGainMinCut && autoGainMaxCut == o.autoGainMaxCut &&
           focusFilterKind == o.focusFilterKind;
}

BioImageDialog::FullImageT::HistoryT BioImageDialog::FullImageT::currentHistoryEntry() const
{
    HistoryT e;
    e.snapDurMsec = snapDurMsec;
    e.focusDurMsec = focusDurMsec;
    e.bin = binningX;
    e.isAutoGain = isAutoGain;
    e.autoGainMinCut = autoGainMinCut;
    e.autoGainMaxCut = autoGainMaxCut;
    // The kind of a leading dark or extra plane; otherwise F2 only for a single channel that is
    // taken through F2 (first-F2, or last-F2 of a one-frame image), else F1. A focus through F2
    // lays its frame out as one first-F2 channel: counted as two channels, its entry would
    // bring back F1.
    if (const int leading = fura2PlaneKind(planeFlags, 0); leading != 1)
        e.focusFilterKind = leading;
    else if (chanN > 1)
        e.focusFilterKind = 1;
    else if (stored.firstF2 && chanN == 1)
        e.focusFilterKind = 2;
    else if (imageFrameN == 1 && stored.lastF2 != 0)
        e.focusFilterKind = chanN == 1 ? 2 : 1;
    else
        e.focusFilterKind = 1;
    return e;
}

void BioImageDialog::FullImageT::recordHistory()
{
    const HistoryT e = currentHistoryEntry();
    if (!history.empty() && history.front() == e)
        return;
    history.erase(std::remove(history.begin(), history.end(), e), history.end());
    history.insert(history.begin(), e);
    if (history.size() > kHistoryLimit)
        history.erase(history.begin() + ptrdiff_t(kHistoryLimit - 1));
}

BioImageOnline* BioImageDialog::FullImageT::panelSeqImage() const
{
    return panel ? static_cast<BioImageOnline*>(&panel->seqImage) : nullptr;
}

// ---- pop-ups ---------------------------------------------------------------------------------

std::vector<PanelMenuItem> BioImageDialog::buildOptionsMenu() const
{
    std::vector<PanelMenuItem> m;
    const BioImageDialog* second = panel(1);
    m.push_back(PanelMenuItem::make(QStringLiteral("options"), 0));
    m.push_back(PanelMenuItem::make(QStringLiteral("background subtraction..."), 100));
    m.push_back(PanelMenuItem::make(QStringLiteral("second CCD panel"), 101, second && second->isWindowVisible()));
    m.push_back(PanelMenuItem::make(QStringLiteral("ratio and [Ca] parameters..."), 102));
    m.push_back(PanelMenuItem::make(QStringLiteral("select ROI colors"), 103));
    m.push_back(PanelMenuItem::make(QStringLiteral("Turn off Screen on exposrue"), 105, dimmScreenOnExposure));
    if (seqImage.capturesAllChannelsAtOnce()) {
        PanelMenuItem sep;
        sep.separator = true;
        m.push_back(sep);
        m.push_back(PanelMenuItem::make(QStringLiteral("No W-View mode"), 106, wviewMode != 1 && wviewMode != 2));
        m.push_back(PanelMenuItem::make(QStringLiteral("W-View Simultaneous f1&f2"), 107, wviewMode == 1));
        m.push_back(PanelMenuItem::make(QStringLiteral("W-View Alternate f1&f2"), 108, wviewMode == 2));
        m.push_back(PanelMenuItem::make(QStringLiteral("W-View Params..."), 109, false, wviewMode == 1 || wviewMode == 2));
    }
    m.push_back(PanelMenuItem::make(QStringLiteral("Command output with the mark button..."), 110));
    m.push_back(PanelMenuItem::make(QStringLiteral("Do not confirm seq data save"), 111, seqImage.skipConfirmSave));
    m.push_back(PanelMenuItem::make(QStringLiteral("Movie recorder..."), 112));
    return m;
}

bool BioImageDialog::buildChannelMenu(std::vector<PanelMenuItem>* items, int* selected) const
{
    FilterDrive* d = FilterDrive::shared();
    if (!d || !d->isOnline())
        return false;
    std::vector<PanelMenuItem> m;
    const bool u = d->useFilter;
    m.push_back(PanelMenuItem::make(u ? QStringLiteral("F1") : QStringLiteral("F1("), 1));
    if (!u) {
        m.push_back(PanelMenuItem::make(QStringLiteral("dark("), 0));
    } else {
        if (d->offersF1F2())
            m.push_back(PanelMenuItem::make(QStringLiteral("F1+F2"), 50));
        if (d->offersF1F2F3())
            m.push_back(PanelMenuItem::make(QStringLiteral("F1+F2+F3"), 51));
        if (d->offersF2())
            m.push_back(PanelMenuItem::make(QStringLiteral("F2"), 2));
        m.push_back(PanelMenuItem::make(QStringLiteral("dark"), 0));
        if (d->offersExtra(1))
            m.push_back(PanelMenuItem::make(QStringLiteral("extra 1 (F3)"), 4));
        if (d->offersExtra(2))
            m.push_back(PanelMenuItem::make(QStringLiteral("extra 2"), 5));
        if (d->offersExtra(3))
            m.push_back(PanelMenuItem::make(QStringLiteral("extra 3"), 6));
    }
    for (PanelMenuItem& item : m)
        item.marked = item.tag == fullImage.focusFilterKind;
    *items = std::move(m);
    if (selected)
        *selected = fullImage.focusFilterKind;
    return true;
}

std::vector<PanelMenuItem> BioImageDialog::buildHistoryMenu() const
{
    std::vector<PanelMenuItem> m;
    m.push_back(PanelMenuItem::make(QStringLiteral("hist"), 0));
    FilterDrive* d = FilterDrive::shared();
    const bool named = d && d->isOnline();
    int tag = 1;
    for (const FullImageT::HistoryT& e : fullImage.history) {
        QString title = QStringLiteral("%1/%2 ms bin%3x%3 ")
                            .arg(saturatingTrunc<int32_t>(e.snapDurMsec))
                            .arg(saturatingTrunc<int32_t>(e.focusDurMsec))
                            .arg(e.bin);
        title += e.isAutoGain ? QStringLiteral("auto gain [%1/%2] ").arg(e.autoGainMinCut).arg(e.autoGainMaxCut)
                              : QStringLiteral("fix gain ");
        if (named)
            title += BioImageOnline::channelName(e.focusFilterKind);
        m.push_back(PanelMenuItem::make(title, tag++, false, !fullImage.matchesHistory(e)));
    }
    return m;
}

bool BioImageDialog::historyOffersAnEntry() const
{
    const std::vector<FullImageT::HistoryT>& h = fullImage.history;
    return h.size() >= 2 || (h.size() == 1 && !fullImage.matchesHistory(h.front()));
}

// ---- actions ---------------------------------------------------------------------------------

void BioImageDialog::optionsAction(int tag)
{
    switch (tag) {
    case 100:
    case 102:
    case 103:
        if (seqOptionPage())
            seqOptionPage()(*this, tag == 100 ? 4036 : tag == 102 ? 4037 : 4053);
        if (window_)
            window_->refresh();
        break;
    case 101:
        if (BioImageDialog* second = panel(1)) {
            if (second->isWindowVisible())
                second->hidePanel();
            else
                second->showPanel();
        }
        break;
    case 105:
        dimmScreenOnExposure = !dimmScreenOnExposure;
        break;
    case 106:
    case 107:
    case 108:
        if (wviewMode != tag - 106) {
            wviewMode = tag - 106;
            sendCommandToImages(31064, 0);
        }
        break;
    case 109:
        if (wviewParamDialog() && wviewParamDialog()(*this))
            sendCommandToImages(31064, 0);
        break;
    case 110:
        if (markCommandDialog())
            markCommandDialog()(*this);
        break;
    case 111:
        seqImage.skipConfirmSave = !seqImage.skipConfirmSave;
        break;
    case 112:
        if (movieRecorderWindow())
            movieRecorderWindow()(*this);
        break;
    default:
        break;
    }
}

void BioImageDialog::channelAction(int tag)
{
    if (tag >= 0)
        fullImage.focusFilterKind = tag;
}

void BioImageDialog::setMarkCommand(const QString& text, bool on)
{
    externalCmdWithMarkStr = text;
    sendCmdWithMark = on;
    if (sendCmdWithMark) {
        // The second port of the two-port adaptor carries the command.
        markPort.stopbit = 2;
        markPort.waitMsecBetweenChar = 3;
        if (markPort.openMatching(1, false).isNull())
            sendCmdWithMark = false;
    } else if (markPort.isOpen()) {
        markPort.close();
    }
}

void BioImageDialog::sendCommandToImages(int64_t code, int64_t)
{
    if (code != 31064)
        return;
    BioImageOnline* images[] = {&seqImage, &fullImage};
    for (BioImageOnline* image : images)
        if (image->usesWView())
            image->prepareAcquisition();
    for (BioImageOnline& image : backgroundImages)
        if (image.usesWView())
            image.prepareAcquisition();
    if (window_)
        window_->refresh();
}

bool BioImageDialog::AutoRunT::action(BioImageDialog& panel, int tag, const std::function<int32_t(int)>& valueOf)
{
    switch (tag) {
    case 4002:
        intervalSec = valueOf(4002);
        if (intervalSec < 2)
            intervalSec = 1;
        return true;
    case 4003:
        on = !on;
        count = 0;
        break;
    case 4004:
        autoSave = valueOf(4004) != 0;
        return true;
    case 4005:
    case 4006:
        isFreerun = tag == 4005;
        break;
    case 4007:
        trainN = valueOf(4007);
        if (trainN < 2)
            trainN = 1;
        return true;
    case 4008:
        panel.chooseFullImageFile();
        return true;
    case 4011:
        startTime = BioImageOnline::now();
        interval = 0;
        return true;
    default:
        return false;
    }
    // The group's controls follow the new state (4010 is enabled only while auto-run is on).
    if (panel.window())
        panel.window()->refresh();
    return true;
}

statusT BioImageDialog::reprepareImages(bool withGeometry)
{
    statusT s = kNoErr;
    if (withGeometry) {
        s = seqImage.prepareAcquisition();
        if (s == kNoErr)
            s = fullImage.prepareAcquisition();
        // The geometry may have changed under the full frame: its first region starts whole again.
        fullImage.firstRegionRect = fullImage.frameRect();
        if (s == kNoErr) {
            for (BioImageOnline& back : backgroundImages) {
                const statusT t = back.prepareAcquisition();
                if (t != kNoErr) {
                    s = t;
                    break;
                }
                back.imageFrameN = 1;
                back.setChanN(2);
                back.planeFlags &= uint16_t(~0x0001);
                back.stored.firstF2 = false;
                back.stored.lastF2 = 0;
                back.fastContinuous = false;
            }
        }
    }
    // Extra planes the filter drive cannot reach go; only the sequence image keeps a dark plane.
    FilterDrive* d = FilterDrive::shared();
    auto clean = [d](BioImageOnline& image, bool dropDark) {
        bool cleared = false;
        if (dropDark && (image.planeFlags & 0x0001)) {
            image.planeFlags &= uint16_t(~0x0001);
            cleared = true;
        }
        for (const auto& e : kExtraPlaneBits)
            if ((!d || !d->offersExtra(e.extra)) && (image.planeFlags & e.bit)) {
                image.planeFlags &= uint16_t(~e.bit);
                cleared = true;
            }
        if (cleared && image.data())
            image.clearData();
    };
    clean(seqImage, false);
    clean(fullImage, true);
    for (BioImageOnline& back : backgroundImages)
        clean(back, true);
    return s;
}

// ---- the planned run -------------------------------------------------------------------------

int64_t BioImageDialog::seqPlannedFrameCount() const
{
    return seqImage.requestedFrameN - seqImage.nonRegularPlaneCount();
}

double BioImageDialog::seqPlannedDurationSec() const
{
    // The stamp of the last frame when a run has left one; the image's own lapse interval is
    // not the run's, so no stamp means interval times frames.
    const SeqImageT& s = seqImage;
    const int64_t last = s.requestedFrameN - 1;
    double t = 0;
    if (last >= 0 && last < int64_t(s.timeStamps.size()))
        t = 0.001 * (double(s.timeStamps[size_t(last)]) * s.timeUnitMs + s.timeOffsetMs);
    if (!(t > 0))
        t = double(s.frameIntervalCount()) * s.timeUnitMs * double(seqPlannedFrameCount()) * 0.001;
    return t;
}
