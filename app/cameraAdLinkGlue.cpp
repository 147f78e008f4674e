#include "app/cameraAdLinkGlue.h"

#include "ephys/online/view/AdOnline.h"
#include "acquisition/BioImageDialog.h"
#include "acquisition/LinkCCDAD.h"
#include "platform/gui/WindowNS.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "ui/windowT.h"

#include <memory>
#include <string>

namespace {

class OnlineAndCameraPeers : public LinkCCDAD::Peers {
public:
    OnlineAndCameraPeers(AdOnline* online, BioImageDialog* panel) : online_(online), panel_(panel) {}
    bool onlineVisible() override
    {
        const WindowNS* w = online_->isOpen() ? online_->window() : nullptr;
        return w && w->isVisible();
    }
    bool onlineRecording() override { return online_->armed || online_->running; }
    bool cameraVisible() override { return panel_->isWindowVisible(); }
    bool cameraRunning() override { return panel_->status != 0; }
    void setCameraLinkBox(bool on, bool enabled) override
    {
        BioImageDialog::Window* w = panel_->window();
        if (!w)
            return;
        if (auto* windows = dynamic_cast<BioImageDialogWindows*>(w); windows && windows->panelWindow())
            windows->panelWindow()->setControlState(111, on);
        w->setControlEnabled(111, enabled);
    }
    bool isOnlineWindow(int64_t reference) override
    {
        return reference != 0 && reference == int64_t(static_cast<windowT*>(online_));
    }
    void notifyCameraSequence(int64_t code) override { panel_->seqImage.sendToChildWindows(code); }

private:
    AdOnline* online_;
    BioImageDialog* panel_;
};

class OnlineSweeps : public LinkCCDAD::AdWindow {
public:
    explicit OnlineSweeps(AdOnline* online) : online_(online) {}
    AdOnline* online() const { return online_; }
    bool inTriggerMode() override { return online_->onTrig || online_->autoTrig; }
    void setSaveFlag(bool on) override { online_->saveAfterSweep = on; }
    int64_t startLinked(int64_t* latencyUs, bool startNow, int32_t index) override
    {
        return online_->startLinkedSweep(latencyUs, startNow, index);
    }
    std::string dataID() override { return online_->dataIDString().toStdString(); }
    std::string nextDataID() override
    {
        // The record keeps its own ID: its next sweep is saved under the one after it.
        const QByteArray kept = online_->dataIDString().toLatin1();
        online_->nextDataID();
        const std::string next = online_->dataIDString().toStdString();
        online_->setDataID(kept.constData(), true);
        return next;
    }
    bool hasData() override { return !online_->isEmpty(); }
    bool isSaved() override { return !online_->saveNeededFlag; }
    int64_t saveRecord() override
    {
        return online_->panelAction(AdOnline::kTagSave) ? online_->lastPanelStatus : kErrNotSupported;
    }
    void resetCount() override
    {
        online_->sweepIndex = 0;
        online_->refreshPanel(false);
    }

private:
    AdOnline* online_;
};

std::unique_ptr<OnlineAndCameraPeers>& peers()
{
    static std::unique_ptr<OnlineAndCameraPeers> p;
    return p;
}

std::unique_ptr<OnlineSweeps>& sweeps()
{
    static std::unique_ptr<OnlineSweeps> s;
    return s;
}

} // namespace

void installCameraAdLink(AdOnline* online, BioImageDialog* panel0)
{
    removeCameraAdLink();
    if (!online || !panel0)
        return;
    peers() = std::make_unique<OnlineAndCameraPeers>(online, panel0);
    sweeps() = std::make_unique<OnlineSweeps>(online);
    LinkCCDAD& link = LinkCCDAD::shared();
    link.peers = peers().get();
    link.adWindow = sweeps().get();
}

void removeCameraAdLink()
{
    LinkCCDAD& link = LinkCCDAD::shared();
    link.peers = nullptr;
    link.adWindow = nullptr;
    peers().reset();
    sweeps().reset();
}

AdConv* cameraSequenceLinkedAdRecord(SeqImage* image)
{
    if (!dynamic_cast<BioImageDialog::SeqImageT*>(image) || !sweeps())
        return nullptr;
    return LinkCCDAD::shared().isActive() ? sweeps()->online() : nullptr;
}

void openRigWindowsAtLaunch(AdOnline* online, BioImageDialog* panel0, BioImageDialog* panel1)
{
    if (online) {
        online->openWindow();
        online->stimulator.openWindow();
    }
    if (panel0)
        panel0->ensureWindow();
    for (BioImageDialog* p : {panel0, panel1})
        if (p && p->isInitiallyVisible)
            p->showPanel();
}
