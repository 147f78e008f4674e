// The camera / A-D link in sequence runs: the linked A/D sweep started with a run, the sweeps
// alone that an interleaving series puts between camera segments, and the A/D sweep named in
// a saved sequence. The A/D window is a recording stand-in; the camera is the simulated one.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <string>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "acquisition/LinkCCDAD.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "acquisition/SimulatedCamera.h"
#include "tests/support/alertRecorder.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

namespace {

struct AdStandIn : LinkCCDAD::AdWindow {
    struct Start {
        bool withLatency;
        bool startNow;
        int32_t index;
    };
    std::vector<Start> starts;
    bool trigger = false, saveFlag = false, data = true, saved = false;
    int saves = 0, resets = 0;
    int64_t startAnswer = 0;
    int64_t latency = 250;   // microseconds
    bool inTriggerMode() override { return trigger; }
    void setSaveFlag(bool on) override { saveFlag = on; }
    int64_t startLinked(int64_t* latencyUs, bool startNow, int32_t index) override
    {
        starts.push_back({latencyUs != nullptr, startNow, index});
        if (latencyUs)
            *latencyUs = latency;
        return startAnswer;
    }
    std::string dataID() override { return "sweep0007"; }
    std::string nextDataID() override { return "sweep0008"; }
    bool hasData() override { return data; }
    bool isSaved() override { return saved; }
    int64_t saveRecord() override
    {
        ++saves;
        saved = true;
        return 0;
    }
    void resetCount() override { ++resets; }
};

struct VisiblePeers : LinkCCDAD::Peers {
    bool online = true, camera = true;
    bool onlineVisible() override { return online; }
    bool onlineRecording() override { return false; }
    bool cameraVisible() override { return camera; }
    bool cameraRunning() override { return false; }
    void setCameraLinkBox(bool, bool) override {}
};

class CameraAdLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        LinkCCDAD& link = LinkCCDAD::shared();
        saved_ = {link.isLinked, link.isLinkedAdAutoSave, link.isPrecedingAD, link.isInterleaveExpose};
        link.adWindow = &ad;
        link.peers = &peers;
        link.isLinked = true;
        link.isLinkedAdAutoSave = false;
        link.isPrecedingAD = false;
        link.isInterleaveExpose = false;
        link.interleaveCounter = 0;
        link.lastSweepCount = 0;
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        p0->seqImage.setBackEnd(&cam);
        p0->seqImage.backupFolder = dir.path();
        p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("linked.dts"));
        BioImageDialog::SeqImageT& s = p0->seqImage;
        ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
        s.requestedFrameN = 2;
        s.setExposureCount(1);
        s.setFrameIntervalCount(2);
    }
    void TearDown() override
    {
        qvRunMainQueueUntil([&] { return p0->status == 0; }, dispatch_time(DISPATCH_TIME_NOW, 20 * int64_t(NSEC_PER_SEC)));
        LinkCCDAD& link = LinkCCDAD::shared();
        link.adWindow = nullptr;
        link.peers = nullptr;
        std::tie(link.isLinked, link.isLinkedAdAutoSave, link.isPrecedingAD, link.isInterleaveExpose) = saved_;
        link.interleaveCounter = 0;
        link.interleaveExposeOn = 1;
        link.interleaveExposeOff = 0;
        p1.reset();
        p0.reset();
        PrefRecordRegistry::shared().reset();
    }
    // Starts a run and waits for its end: the start's status.
    int64_t run()
    {
        const int before = p0->seqImage.runsEnded;
        const int64_t st = p0->seqAcquisitionStart(false);
        if (st == 0 && (p0->status & BioImageDialog::kSeq))
            qvRunMainQueueUntil([&] { return p0->seqImage.runsEnded > before; },
                                dispatch_time(DISPATCH_TIME_NOW, 20 * int64_t(NSEC_PER_SEC)));
        return st;
    }

    AlertRecorder alerts;
    AdStandIn ad;
    VisiblePeers peers;
    SimulatedCamera cam;
    QTemporaryDir dir;
    std::unique_ptr<BioImageDialog> p0, p1;
    std::tuple<bool, bool, bool, bool> saved_;
};

} // namespace

TEST_F(CameraAdLink, ALinkedRunStartsItsSweepWithItsFrames)
{
    LinkCCDAD::shared().isLinkedAdAutoSave = true;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(ad.starts.size(), 1u);
    EXPECT_TRUE(ad.starts[0].withLatency);
    EXPECT_TRUE(ad.starts[0].startNow);
    EXPECT_EQ(ad.starts[0].index, -1);   // no series: segment count 0, less one
    EXPECT_TRUE(ad.saveFlag);
    EXPECT_EQ(p0->seqImage.frameCount, 2);
}

TEST_F(CameraAdLink, NoSweepWithoutAnActiveLinkOrWhileTheAdWindowTriggers)
{
    // link on, A/D window visible, camera visible, A/D triggers itself
    const struct {
        bool linked, online, camera, trigger;
    } cases[] = {{false, true, true, false}, {true, false, true, false}, {true, true, false, false}, {true, true, true, true}};
    for (const auto& c : cases) {
        LinkCCDAD::shared().isLinked = c.linked;
        peers.online = c.online;
        peers.camera = c.camera;
        ad.trigger = c.trigger;
        ad.starts.clear();
        ASSERT_EQ(run(), 0);
        EXPECT_TRUE(ad.starts.empty()) << c.linked << c.online << c.camera << c.trigger;
        EXPECT_EQ(p0->seqImage.frameCount, 2);
    }
}

// The frames of a linked run are times of its A/D sweep, whose time zero the sweep's start
// latency puts after the run's start: they were timed from the acquisition block's own start.
TEST_F(CameraAdLink, ALinkedRunTimesItsFramesFromItsSweep)
{
    ad.latency = 900000;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 3, 1), 0);
    s.requestedFrameN = 3;
    s.setFrameIntervalCount(1000);
    ASSERT_EQ(s.timeUnitMs, 1.0);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(ad.starts.size(), 1u);
    ASSERT_EQ(s.frameCount, 3);
    // Frame 2 comes two intervals after the start at the earliest, on the sweep's clock 900 ms
    // behind the run's; timed from the block's start it read two intervals and more.
    EXPECT_GE(s.frameTimeSec(2), 2 * 1000.0 - 900.0);
    EXPECT_LT(s.frameTimeSec(2), 2 * 1000.0 - 450.0);
    EXPECT_NEAR(s.frameTimeSec(2) - s.frameTimeSec(1), 1000.0, 300.0);
}

// A run whose frames are all leading planes (dark, extra) has no frames for a sweep to go with:
// it starts none.
TEST_F(CameraAdLink, ARunOfLeadingPlanesOnlyStartsNoSweep)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.planeFlags = 0x0004 | 0x0008;
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(ad.starts.empty());
    EXPECT_EQ(s.frameCount, 2);
    EXPECT_EQ(s.runStatus, 0);
}

// A failed start of the linked sweep ended silently with a camera run whose A/D half was
// missing: it is reported, and the run does not start.
TEST_F(CameraAdLink, AFailedLinkedSweepStartIsReportedAndNoRunStarts)
{
    ad.startAnswer = 256;
    EXPECT_EQ(run(), 256);
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(cam.shots(), 0);
}

TEST_F(CameraAdLink, APrecedingSweepSettingRefusesTheRun)
{
    LinkCCDAD::shared().isPrecedingAD = true;
    EXPECT_EQ(run(), kErrMessage);
    EXPECT_EQ(currentErrorText(), "Preceding Oscillo Parameter is not valid!");
    EXPECT_EQ(p0->status, 0);
    EXPECT_TRUE(ad.starts.empty());
}

TEST_F(CameraAdLink, AnInterleavingSeriesPutsSweepsAloneBetweenSegments)
{
    LinkCCDAD& link = LinkCCDAD::shared();
    link.isInterleaveExpose = true;
    link.interleaveExposeOn = 2;
    link.interleaveExposeOff = 1;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.isSegmentsAutoRun = true;
    // Starts 1 and 2 take camera segments with their sweeps, start 3 a sweep alone, start 4 a
    // camera segment again.
    const struct {
        bool cameraRuns;
        int32_t counter, sweepIndex;
    } want[] = {{true, 1, 0}, {true, 2, 1}, {false, 0, -1}, {true, 1, 3}};
    int64_t shots = 0;
    for (const auto& w : want) {
        ad.starts.clear();
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(link.interleaveCounter, w.counter);
        EXPECT_EQ(cam.shots() > shots, w.cameraRuns);
        shots = cam.shots();
        ASSERT_EQ(ad.starts.size(), 1u);
        EXPECT_EQ(ad.starts[0].index, w.sweepIndex);
        EXPECT_EQ(ad.starts[0].withLatency, w.cameraRuns);
    }
    EXPECT_EQ(s.segmentCount, 4);
    // While the A/D window triggers its own sweeps the series waits: nothing counts.
    ad.trigger = true;
    ad.starts.clear();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(s.segmentCount, 4);
    EXPECT_TRUE(ad.starts.empty());
    EXPECT_EQ(cam.shots(), shots);
    s.isSegmentsAutoRun = false;
}

TEST_F(CameraAdLink, ASeriesStartResetsTheLinkedRecordingsCount)
{
    p0->seqImage.isSegmentsSeq = false;
    p0->segmentSeriesControl();
    EXPECT_EQ(ad.resets, 1);
    p0->segmentSeriesControl();   // off
    LinkCCDAD::shared().isLinked = false;
    p0->segmentSeriesControl();
    EXPECT_EQ(ad.resets, 1);
    p0->seqImage.isSegmentsAutoRun = false;
}

TEST_F(CameraAdLink, ASavedSequenceNamesItsSweep)
{
    // linked auto save, A/D triggers, A/D holds a sweep, it is saved; the ID named, saves made
    const struct {
        bool autoSave, trigger, data, saved;
        const char* id;
        int saves;
    } cases[] = {
        {true, true, true, false, "sweep0008", 0},
        {true, false, true, false, "sweep0007", 1},
        {true, false, true, true, "sweep0007", 0},
        {true, false, false, false, "", 0},
        {false, false, true, false, "", 0},
    };
    int packet = 0;
    for (const auto& c : cases) {
        LinkCCDAD::shared().isLinkedAdAutoSave = c.autoSave;
        ad.trigger = false;
        ASSERT_EQ(run(), 0);
        ad.trigger = c.trigger;
        ad.data = c.data;
        ad.saved = c.saved;
        ad.saves = 0;
        ad.saveFlag = false;
        p0->seqImageURL = QUrl::fromLocalFile(dir.filePath(QStringLiteral("linked%1.dts").arg(packet++)));
        ASSERT_EQ(p0->seqImageSave(), 0);
        const std::string id(p0->seqImage.stored.linkedAdDataId);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(ad.saves, c.saves);
        EXPECT_EQ(ad.saveFlag, c.trigger && c.autoSave);
        // The saved packet carries it.
        SeqImageOffline back;
        PacketLocation loc(p0->seqImageURL, 0);
        ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
        EXPECT_EQ(std::string(back.stored.linkedAdDataId), c.id);
    }
}
