// The camera / A-D link dialog brought in step: the camera panel's link box is enabled only
// while both windows are visible and the A/D window does not record, the dialog's switches
// follow the link, and the interleave controls show only while interleaving.
#include <gtest/gtest.h>

#include "acquisition/LinkCCDAD.h"

#include <map>
#include <string>

namespace {

class RefreshWindow : public LinkCCDAD::Window {
public:
    std::map<int, bool> on, enabled, shown;
    std::map<int, std::string> text;
    bool isOpen() const override { return true; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = *w = *h = 0; }
    void setControl(int tag, bool v) override { on[tag] = v; }
    void enableControl(int tag, bool v) override { enabled[tag] = v; }
    void showControl(int tag, bool v) override { shown[tag] = v; }
    void setControlText(int tag, const std::string& t) override { text[tag] = t; }
};

class RefreshPeers : public LinkCCDAD::Peers {
public:
    bool online = true, recording = false, camera = true, running = false;
    bool boxOn = false, boxEnabled = false;
    int boxSets = 0;
    bool onlineVisible() override { return online; }
    bool onlineRecording() override { return recording; }
    bool cameraVisible() override { return camera; }
    bool cameraRunning() override { return running; }
    void setCameraLinkBox(bool o, bool e) override
    {
        boxOn = o, boxEnabled = e;
        ++boxSets;
    }
};

TEST(LinkRefresh, LinkBoxAndSwitchesFollowTheWindows)
{
    const struct {
        bool online, recording, camera;
        bool ready;
    } cases[] = {{true, false, true, true}, {false, false, true, false}, {true, true, true, false}, {true, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.online << c.recording << c.camera);
        LinkCCDAD link;
        RefreshWindow w;
        RefreshPeers peers;
        link.window = &w;
        link.peers = &peers;
        peers.online = c.online, peers.recording = c.recording, peers.camera = c.camera;
        link.isLinked = true;
        link.isLinkedAdAutoSave = true;
        link.isPrecedingAD = true;
        link.isPrecedingADenableTrain = false;
        link.isPrecedingADautoSave = true;
        EXPECT_EQ(link.refresh(), 0);
        EXPECT_TRUE(peers.boxOn);
        EXPECT_EQ(peers.boxEnabled, c.ready);
        EXPECT_TRUE(w.on[2]);
        EXPECT_TRUE(w.on[3]);
        EXPECT_FALSE(w.on[7]);
        EXPECT_TRUE(w.on[6]);
        EXPECT_FALSE(w.on[8]);
        EXPECT_EQ(w.enabled[2], c.ready);
        EXPECT_EQ(w.enabled[7], c.ready);
        EXPECT_EQ(w.enabled[6], c.ready);
        for (int tag : {9, 10, 11, 12, 13})
            EXPECT_FALSE(w.shown[tag]) << tag;
        // Unlinked, or without preceding A/D, those switches are greyed whatever the windows.
        link.isLinked = false;
        link.isPrecedingAD = false;
        link.refresh();
        EXPECT_FALSE(w.enabled[2]);
        EXPECT_FALSE(w.enabled[7]);
        EXPECT_FALSE(peers.boxOn);
    }
}

TEST(LinkRefresh, InterleaveCounterShowsOnlyWhileTheCameraRuns)
{
    LinkCCDAD link;
    RefreshWindow w;
    RefreshPeers peers;
    link.window = &w;
    link.peers = &peers;
    link.isInterleaveExpose = true;
    link.interleaveCounter = 4;
    link.refresh();
    EXPECT_TRUE(w.on[8]);
    for (int tag : {9, 11, 12, 13})
        EXPECT_TRUE(w.shown[tag]) << tag;
    EXPECT_FALSE(w.shown[10]);
    peers.running = true;
    link.refresh();
    EXPECT_TRUE(w.shown[10]);
    EXPECT_EQ(w.text[10], "4 /");
}

TEST(LinkRefresh, WithoutTheDialogOnlyTheLinkBoxIsSet)
{
    LinkCCDAD link;
    RefreshPeers peers;
    link.peers = &peers;
    link.isLinked = true;
    EXPECT_EQ(link.refresh(), 0);
    EXPECT_EQ(peers.boxSets, 1);
    EXPECT_TRUE(peers.boxOn);
    LinkCCDAD alone;   // no peers, no window: nothing to do
    EXPECT_EQ(alone.refresh(), 0);
}

} // namespace
