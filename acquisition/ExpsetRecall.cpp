// The parameter-set pop-up of a camera panel: its items, update / new / remove, and recalling
// a set into the running panel group by group as the set's mask selects.
#include "acquisition/BioImageDialog.h"

#include "sequence/core/BioImageParam.h"
#include "devices/DeviceElement.h"
#include "acquisition/ExpsetT.h"
#include "acquisition/LinkCCDAD.h"
#include "acquisition/acquisitionUtils.h"
#include "acquisition/wview.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Binnings a camera image takes; others become 1.
int32_t acceptedBinning(int v)
{
    return v >= 1 && v <= 64 ? v : 1;
}

} // namespace

std::function<bool(BioImageDialog&, QString*)>& BioImageDialog::expsetTitlePrompt()
{
    static std::function<bool(BioImageDialog&, QString*)> f;
    return f;
}

std::function<bool(BioImageDialog&, uint32_t*)>& BioImageDialog::expsetMaskDialog()
{
    static std::function<bool(BioImageDialog&, uint32_t*)> f;
    return f;
}

std::vector<PanelMenuItem> BioImageDialog::buildExpsetMenu() const
{
    std::vector<PanelMenuItem> m;
    const bool current = expsetIndex >= 0;
    m.push_back(PanelMenuItem::make(QStringLiteral("exp.set"), 0));
    m.push_back(PanelMenuItem::make(QStringLiteral("update"), -1, false, current));
    m.push_back(PanelMenuItem::make(QStringLiteral("new"), -2));
    m.push_back(PanelMenuItem::make(QStringLiteral("remove"), -3, false, current));
    for (size_t i = 1; i < 4; ++i)
        m[i].emphasized = true;
    const std::vector<ExpsetT> sets = loadExpsets(index_);
    for (size_t i = 0; i < sets.size(); ++i)
        m.push_back(PanelMenuItem::make(sets[i].title, int(i) + 1, int64_t(i) == expsetIndex));
    return m;
}

QString BioImageDialog::currentExpsetTitle() const
{
    if (expsetIndex < 0)
        return QString();
    const std::vector<ExpsetT> sets = loadExpsets(index_);
    return expsetIndex < int64_t(sets.size()) ? sets[size_t(expsetIndex)].title : QString();
}

void BioImageDialog::expsetAction(int tag)
{
    std::vector<ExpsetT> sets = loadExpsets(index_);
    const bool validIndex = expsetIndex >= 0 && expsetIndex < int64_t(sets.size());
    auto refresh = [this] {
        if (window_)
            window_->refresh();
    };
    // The set dialog of new and update: the chosen mask and the panel's present settings go into
    // the set. False when it was cancelled (nothing changes).
    auto runSetDialog = [this](ExpsetT& set) {
        uint32_t mask = expsetMask;
        if (!expsetMaskDialog() || !expsetMaskDialog()(*this, &mask))
            return false;
        expsetMask = mask;
        set.paramMask = expsetMask;
        storeParam(set.prm.data());
        LinkCCDAD::shared().storeParam(set.linkad.data());
        return true;
    };

    switch (tag) {
    case -3:
        if (!sets.empty() && validIndex)
            sets.erase(sets.begin() + ptrdiff_t(expsetIndex));
        expsetIndex = -1;
        break;
    case -2: {
        QString title;
        if (!expsetTitlePrompt() || !expsetTitlePrompt()(*this, &title) || title.isEmpty())
            return;
        expsetIndex = -1;
        ExpsetT set;
        set.title = title;
        if (!runSetDialog(set))
            return;
        sets.push_back(set);
        expsetIndex = int64_t(sets.size()) - 1;
        break;
    }
    case -1: {
        if (!validIndex)
            return;
        ExpsetT& set = sets[size_t(expsetIndex)];
        expsetMask = set.paramMask;
        if (!runSetDialog(set))
            return;
        break;
    }
    default:
        if (tag >= 1) {
            if (tag > int(sets.size()) || seqConfirmSave() == 0) {
                refresh();
                return;
            }
            expsetIndex = tag - 1;
            recallExpset(sets[size_t(tag - 1)]);
            return;
        }
        refresh();
        return;
    }
    storeExpsets(index_, sets);
    refresh();
}

void BioImageDialog::recallExpset(const ExpsetT& set)
{
    RecordView prm(const_cast<uint8_t*>(set.prm.data()), set.prm.size());
    const size_t seqprm = bdp::seqprm;
    const uint32_t mask = set.paramMask;
    SeqImageT& seq = seqImage;

    if (mask & 0x0001) {
        // The camera takes the vertical binning on its own. The chip stays: the binned frame and
        // the regions follow the binning, as at the panel's binning fields.
        seq.setChipBinning(acceptedBinning(prm.s16(seqprm + bip::binx)), seq.binningY);
        seq.setChipBinning(seq.binningX, acceptedBinning(prm.s16(seqprm + bip::biny)));
    }
    if (mask & 0x0002) {
        seq.subregions.clear();
        const int32_t n = std::clamp<int32_t>(prm.get<int32_t>(seqprm + bip::subrectN), 0, 7);
        for (int32_t i = 0; i < n; ++i) {
            const size_t at = seqprm + bip::subrects + size_t(i) * 8;
            const int top = prm.s16(at), left = prm.s16(at + 2), bottom = prm.s16(at + 4), right = prm.s16(at + 6);
            const rectT<int> r(std::min(left, right), std::min(top, bottom), std::abs(right - left),
                               std::abs(bottom - top));
            appendBinnedRegion(seq.subregions, SeqImageT::kMaxSubregions, seq.frameRect(), seq.binningX,
                               seq.binningY, r);
        }
    }
    if (mask & 0x0004) {
        seq.fastContinuous = prm.get<uint16_t>(seqprm + bip::contSmooth) & 1;
        if (prm.flag(bdp::isSeqFastContinuous))
            seq.setFastContinuous(true);
    }
    if (mask & 0x0008) {
        // The set's own counts: a continuous sequence ties its interval to the exposure when it
        // runs, and the exposure stays the one the set was made with.
        seq.setStoredCounts(prm.get<int32_t>(seqprm + bip::durationUnit), prm.get<int32_t>(seqprm + bip::intervalUnit));
    }
    if (mask & 0x0010) {
        seq.requestedFrameN = std::max<int32_t>(prm.get<int32_t>(seqprm + bip::frameN), 1);
        seq.currentFrame = std::clamp<int64_t>(seq.currentFrame, 0, seq.requestedFrameN - 1);
    }
    if (mask & 0x0400) {
        FilterDrive* drive = FilterDrive::shared();
        if (drive)
            drive->savePositionNames();
        shutterUse = prm.flag(bdp::useShutter);
        if (drive) {
            loadFilterDriveParam(set.prm.data());
            if (drive->useFilter)
                drive->connectReporting(false);
        }
    }
    if (mask & 0x0020) {
        seq.planeFlags = prm.get<uint16_t>(seqprm + bip::darkBack);
        seq.setChanN(int64_t(prm.s16(seqprm + bip::chanNminusOne)) + 1);
        seq.stored.lastF2 = prm.s16(seqprm + bip::isLastF2);
        const uint16_t f = prm.get<uint16_t>(seqprm + bip::isFirstF2_zslice);
        seq.stored.firstF2 = f & 1;
        seq.zCount = int64_t(f >> 1) + 1;
    }
    if (mask & 0x0040) {
        seq.isSegmentsSeq = prm.flag(bdp::isSegmentsSeq);
        seq.isSegmentsTrain = prm.flag(bdp::isSegmentsTrain);
        seq.segmentsTrainN = prm.get<int32_t>(bdp::segmentsTrainN);
    }
    if (mask & 0x0080)
        seq.segmentsIntervalMsec = prm.get<int32_t>(bdp::segmentsIntervalMsec);
    if (mask & 0x0100)
        isFullLinkWithSeq = prm.flag(bdp::isFullLinkWithSeq);
    if (mask & 0x0200) {
        RecordView link(const_cast<uint8_t*>(set.linkad.data()), set.linkad.size());
        LinkCCDAD& l = LinkCCDAD::shared();
        l.isLinked = link.flag(lcp::isLinked);
        // An open link dialog follows the recalled switch: shown in front when on, else hidden.
        if (l.windowExists()) {
            if (l.isLinked) {
                l.window->show();
                l.window->select();
            } else {
                l.window->hide();
            }
        }
    }

    // The sequence starts over with the recalled settings.
    seq.seriesRestart = true;
    // Waits for a pending backup, then the frames held go.
    seq.releaseData();
    seq.clearData();
    seq.newFrame = false;
    if (window_) {
        window_->bringToFront(Part::Sequence);
        window_->refresh();
    }
}

statusT BioImageDialog::SeqImageT::setSubregionRect(int64_t n, const rectT<int>& r)
{
    if (n < 0 || n >= int64_t(subregions.size()))
        return kErrGeneral;
    // With W-View on, the region is the part whose partner stays on the chip, as the camera
    // reads it.
    rectT<int> wanted = r;
    if (usesWView() && validWViewMode(BioImageDialog::wviewMode) != 0)
        wanted = mapToSecondChannel(wviewOverlapRect(r));
    rectT<int> cut;
    intersectIntRect(wanted, frameRect(), &cut);
    subregions[size_t(n)] = rectT<int>(cut.o.x / binningX, cut.o.y / binningY, cut.s.x / binningX, cut.s.y / binningY);
    return kNoErr;
}
