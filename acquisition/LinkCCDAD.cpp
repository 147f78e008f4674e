#include "acquisition/LinkCCDAD.h"
#include "core/saturatingCast.h"

#include "acquisition/BioImageDialogParam.h"
#include "app/prefs/prefRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

class LinkRecordOwner : public PrefRecordOwner {
public:
    explicit LinkRecordOwner(LinkCCDAD* link) : link_(link) {}
    bool fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block) override
    {
        // Without the dialog's window the record in the file stays as it is.
        if (!link_->windowExists())
            return false;
        block.assign(lcp::kSize, 0);
        link_->storeParam(block.data());
        return true;
    }
    void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block) override
    {
        const std::vector<uint8_t> r = fitRecord(block.data(), block.size(), lcp::kSize);
        link_->loadParam(r.data());
    }

private:
    LinkCCDAD* link_;
};

} // namespace

LinkCCDAD::Window::~Window() = default;
void LinkCCDAD::Window::setControl(int, bool) {}
void LinkCCDAD::Window::enableControl(int, bool) {}
void LinkCCDAD::Window::showControl(int, bool) {}
void LinkCCDAD::Window::setControlText(int, const std::string&) {}
LinkCCDAD::Peers::~Peers() = default;
LinkCCDAD::AdWindow::~AdWindow() = default;

bool LinkCCDAD::isActive() const
{
    return isLinked && adWindow && peers && peers->onlineVisible() && peers->cameraVisible();
}

std::function<void(LinkCCDAD&)>& LinkCCDAD::windowMaker()
{
    static std::function<void(LinkCCDAD&)> f;
    return f;
}

void LinkCCDAD::linkBox(bool on)
{
    isLinked = on;
    if (on && !windowExists() && windowMaker())
        windowMaker()(*this);
    if (windowExists()) {
        if (on) {
            window->show();
            window->select();
        } else {
            window->hide();
        }
    }
    refresh();
}

namespace {

// Both windows are visible and the A/D window does not record.
bool linkPeersReady(LinkCCDAD::Peers* p)
{
    return p && p->onlineVisible() && p->cameraVisible() && !p->onlineRecording();
}

} // namespace

int LinkCCDAD::refresh()
{
    const bool ready = linkPeersReady(peers);
    if (peers)
        peers->setCameraLinkBox(isLinked, ready);
    if (!windowExists())
        return 0;
    window->setControl(2, isLinkedAdAutoSave);
    window->setControl(3, isPrecedingAD);
    window->setControl(7, isPrecedingADenableTrain);
    window->setControl(6, isPrecedingADautoSave);
    updateEnabling();
    window->setControl(8, isInterleaveExpose);
    for (int tag : {12, 9, 13, 11})
        window->showControl(tag, isInterleaveExpose);
    const bool counting = isInterleaveExpose && peers && peers->cameraRunning();
    if (counting)
        window->setControlText(10, std::to_string(interleaveCounter) + " /");
    window->showControl(10, counting);
    return 0;
}

void LinkCCDAD::updateEnabling()
{
    if (!windowExists())
        return;
    const bool ready = linkPeersReady(peers);
    window->enableControl(2, isLinked && ready);
    window->enableControl(7, isPrecedingAD && ready);
    window->enableControl(6, isPrecedingAD && ready);
}

bool LinkCCDAD::action(int tag, int64_t fieldValue)
{
    bool* toggled = nullptr;
    switch (tag) {
    case 2: toggled = &isLinkedAdAutoSave; break;
    case 3: toggled = &isPrecedingAD; break;
    case 6: toggled = &isPrecedingADautoSave; break;
    case 7: toggled = &isPrecedingADenableTrain; break;
    case 8: toggled = &isInterleaveExpose; break;
    case 9:
    case 11: {
        const int32_t count = int32_t(std::clamp<int64_t>(fieldValue, 0, INT32_MAX));
        (tag == 9 ? interleaveExposeOn : interleaveExposeOff) = count;
        return true;
    }
    default: return false;
    }
    *toggled = !*toggled;
    if (tag == 8 && isInterleaveExpose)
        interleaveCounter = 0;
    refresh();
    return true;
}

bool LinkCCDAD::doCommand(int64_t code, int64_t firstArgument)
{
    if (code < 31014 || code > 31021)
        return false;
    if ((code == 31014 || code == 31015 || code == 31019) && isLinked && peers && peers->isOnlineWindow(firstArgument))
        peers->notifyCameraSequence(31052);
    if ((code == 31020 || code == 31021) && windowExists())
        refresh();
    return true;
}

void LinkCCDAD::requestClose()
{
    if (window)
        window->hide();
    isLinked = false;
    // The camera panel's box follows the switch.
    refresh();
}

LinkCCDAD::LinkCCDAD() = default;
LinkCCDAD::~LinkCCDAD() = default;

namespace {

struct SharedLink {
    LinkCCDAD link;
    LinkRecordOwner owner{&link};
    SharedLink() { PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2220, &owner); }
};

SharedLink& sharedLink()
{
    static SharedLink s;
    return s;
}

} // namespace

LinkCCDAD& LinkCCDAD::shared()
{
    return sharedLink().link;
}

void LinkCCDAD::registerRecordOwner()
{
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2220, &sharedLink().owner);
}

int LinkCCDAD::loadParam(const uint8_t* record)
{
    RecordView r(const_cast<uint8_t*>(record), lcp::kSize);
    x = r.s16(lcp::initialPosH);
    y = r.s16(lcp::initialPosV);
    isLinked = r.flag(lcp::isLinked);
    isLinkedAdAutoSave = r.flag(lcp::isLinkedAdAutoSave);
    isPrecedingAD = r.flag(lcp::isPrecedingAD);
    isPrecedingADautoSave = r.flag(lcp::isPrecedingADautoSave);
    isPrecedingADenableTrain = r.flag(lcp::isPrecedingADenableTrain);
    isInterleaveExpose = r.flag(lcp::isInterleaveExpose);
    // The four counts lie one after the other from the "on" count; the last two fall into the
    // reserved words, which are stored as zero.
    int32_t* counts[] = {&interleaveExposeOn, &interleaveExposeOff, &interleaveCounter, &lastSweepCount};
    for (size_t i = 0; i < 4; ++i)
        *counts[i] = std::max<int32_t>(0, r.s16(lcp::interleaveExposeOn + 2 * i));
    return 0;
}

void LinkCCDAD::storeParam(uint8_t* record) const
{
    std::memset(record, 0, lcp::kSize);
    RecordView r(record, lcp::kSize);
    double px = x, py = y;
    if (windowExists()) {
        double wx, wy, ww, wh;
        window->frame(&wx, &wy, &ww, &wh);
        px = wx + std::min(ww, 0.0);
        py = wy + std::min(wh, 0.0);
    }
    r.set<int16_t>(lcp::initialPosV, saturatingTrunc<int16_t>(py));
    r.set<int16_t>(lcp::initialPosH, saturatingTrunc<int16_t>(px));
    r.setFlag(lcp::isLinked, isLinked);
    r.setFlag(lcp::isLinkedAdAutoSave, isLinkedAdAutoSave);
    r.setFlag(lcp::isPrecedingAD, isPrecedingAD);
    r.setFlag(lcp::isPrecedingADautoSave, isPrecedingADautoSave);
    r.setFlag(lcp::isPrecedingADenableTrain, isPrecedingADenableTrain);
    r.setFlag(lcp::isInterleaveExpose, isInterleaveExpose);
    r.setS16(lcp::interleaveExposeOn, int16_t(interleaveExposeOn));
    r.setS16(lcp::interleaveExposeOff, int16_t(interleaveExposeOff));
}
