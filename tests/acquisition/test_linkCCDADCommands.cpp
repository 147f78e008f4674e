// The camera / A-D link's window commands and close box, with the two windows it looks at
// standing in: notices of the on-line A/D window reach the camera panel's sequence only while
// linked and only from that window; the A/D window shown or hidden refreshes the dialog.

#include "acquisition/LinkCCDAD.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct LinkCommandPeers : LinkCCDAD::Peers {
    int64_t online = 0x1234;            // the on-line A/D window's reference
    std::vector<int64_t> told;          // codes the camera's sequence told its windows
    std::vector<std::pair<bool, bool>> boxes;   // (on, enabled) of the panel's link box
    bool onlineVisible() override { return true; }
    bool onlineRecording() override { return false; }
    bool cameraVisible() override { return true; }
    bool cameraRunning() override { return false; }
    void setCameraLinkBox(bool on, bool enabled) override { boxes.push_back({on, enabled}); }
    bool isOnlineWindow(int64_t reference) override { return reference == online; }
    void notifyCameraSequence(int64_t code) override { told.push_back(code); }
};

struct LinkDialogStandIn : LinkCCDAD::Window {
    bool open = true, visible = true;
    int refreshes = 0;
    std::map<int, bool> controls;
    bool isOpen() const override { return open; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = *w = *h = 0; }
    void setControl(int tag, bool on) override
    {
        controls[tag] = on;
        if (tag == 2)
            ++refreshes;   // refresh sets control 2 first
    }
    bool isVisible() const override { return visible; }
    void hide() override { visible = false; }
};

} // namespace

TEST(LinkCCDADCommands, onlineNoticesReachTheCameraSequenceOnlyWhileLinked)
{
    LinkCCDAD link;
    LinkCommandPeers peers;
    link.peers = &peers;
    const struct {
        int64_t code;
        int64_t sender;
        bool linked;
        bool forwarded;
    } cases[] = {
        {31014, 0x1234, true, true},  {31015, 0x1234, true, true},  {31019, 0x1234, true, true},
        {31014, 0x9999, true, false}, {31015, 0x1234, false, false}, {31016, 0x1234, true, false},
        {31017, 0x1234, true, false},
    };
    for (const auto& c : cases) {
        peers.told.clear();
        link.isLinked = c.linked;
        EXPECT_TRUE(link.doCommand(c.code, c.sender)) << c.code;
        EXPECT_EQ(peers.told, c.forwarded ? std::vector<int64_t>{31052} : std::vector<int64_t>{})
            << c.code << " " << c.sender << " " << c.linked;
    }
    // Outside 31014 .. 31021 the link takes no command.
    EXPECT_FALSE(link.doCommand(31013, 0x1234));
    EXPECT_FALSE(link.doCommand(31022, 0x1234));
    EXPECT_FALSE(link.doCommand(31052, 0x1234));
}

TEST(LinkCCDADCommands, theAdWindowShownOrHiddenRefreshesOnlyAnOpenDialog)
{
    LinkCCDAD link;
    LinkCommandPeers peers;
    link.peers = &peers;
    EXPECT_TRUE(link.doCommand(31020, 0));   // no dialog: nothing to refresh
    LinkDialogStandIn window;
    link.window = &window;
    EXPECT_TRUE(link.doCommand(31020, 0));
    EXPECT_TRUE(link.doCommand(31021, 0));
    EXPECT_EQ(window.refreshes, 2);
    window.open = false;
    EXPECT_TRUE(link.doCommand(31021, 0));
    EXPECT_EQ(window.refreshes, 2);
}

TEST(LinkCCDADCommands, switchesCountsAndTheCloseBox)
{
    LinkCCDAD link;
    LinkCommandPeers peers;
    LinkDialogStandIn window;
    link.peers = &peers;
    link.window = &window;
    link.isLinked = true;
    link.interleaveCounter = 7;
    EXPECT_TRUE(link.action(8));
    EXPECT_TRUE(link.isInterleaveExpose);
    EXPECT_EQ(link.interleaveCounter, 0);
    EXPECT_TRUE(window.controls[8]);
    link.interleaveCounter = 3;
    EXPECT_TRUE(link.action(8));   // off again: the counter stays
    EXPECT_EQ(link.interleaveCounter, 3);
    EXPECT_TRUE(link.action(9, -3));
    EXPECT_EQ(link.interleaveExposeOn, 0);
    EXPECT_TRUE(link.action(11, 12));
    EXPECT_EQ(link.interleaveExposeOff, 12);
    EXPECT_FALSE(link.action(4));
    EXPECT_FALSE(link.action(111));

    peers.boxes.clear();
    link.requestClose();
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(link.isLinked);
    ASSERT_FALSE(peers.boxes.empty());
    EXPECT_FALSE(peers.boxes.back().first);
}
