// Overlay links between images: no cycles, a target keeps its first linker, nothing dangles.
#include <gtest/gtest.h>

#include "sequence/core/OverlayLink.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <memory>
#include <vector>

TEST(OverlayLink, CyclesAndSelfLinksAreRefused)
{
    SeqImageOnDisk a, b, c;
    EXPECT_EQ(linkOverlay(&a.overlayLink, &a.overlayLink), 256);
    EXPECT_EQ(linkOverlay(&a.overlayLink, &b.overlayLink), 0);
    EXPECT_EQ(a.overlayLink.overlayImage(), &b);
    EXPECT_EQ(b.overlayLink.linkedBy, &a.overlayLink);
    EXPECT_EQ(linkOverlay(&b.overlayLink, &a.overlayLink), 256);   // back again
    EXPECT_EQ(linkOverlay(&b.overlayLink, &c.overlayLink), 0);
    EXPECT_EQ(linkOverlay(&c.overlayLink, &a.overlayLink), 256);   // round three
    EXPECT_EQ(c.overlayLink.target, nullptr);
    // Linking again to the same target changes nothing.
    EXPECT_EQ(linkOverlay(&a.overlayLink, &b.overlayLink), 0);
    EXPECT_EQ(b.overlayLink.linkedBy, &a.overlayLink);
}

TEST(OverlayLink, TargetKeepsItsFirstLinkerAndRelinkingUnlinksFirst)
{
    SeqImageOnDisk a, b, c;
    ASSERT_EQ(linkOverlay(&a.overlayLink, &c.overlayLink), 0);
    ASSERT_EQ(linkOverlay(&b.overlayLink, &c.overlayLink), 0);
    EXPECT_EQ(c.overlayLink.linkedBy, &a.overlayLink);
    EXPECT_EQ(b.overlayLink.overlayImage(), &c);
    // a moves to b: c is free of a, b is linked by a.
    ASSERT_EQ(linkOverlay(&a.overlayLink, &b.overlayLink), 0);
    EXPECT_EQ(c.overlayLink.linkedBy, nullptr);
    EXPECT_EQ(b.overlayLink.linkedBy, &a.overlayLink);
    EXPECT_EQ(unlinkOverlay(&a.overlayLink, &c.overlayLink), 256);   // not its target
    EXPECT_EQ(unlinkOverlay(&a.overlayLink, &b.overlayLink), 0);
    EXPECT_EQ(a.overlayLink.target, nullptr);
    EXPECT_EQ(b.overlayLink.linkedBy, nullptr);
}

// Fault: links are plain pointers; an image closed while linked left its partners pointing at it.
TEST(OverlayLink, ClosingALinkedImageLeavesNoPointerToIt)
{
    SeqImageOnDisk host, top;
    {
        auto middle = std::make_unique<SeqImageOnDisk>();
        ASSERT_EQ(linkOverlay(&host.overlayLink, &middle->overlayLink), 0);
        ASSERT_EQ(linkOverlay(&middle->overlayLink, &top.overlayLink), 0);
    }
    EXPECT_EQ(host.overlayLink.target, nullptr);
    EXPECT_EQ(host.overlayLink.overlayImage(), nullptr);
    EXPECT_EQ(top.overlayLink.linkedBy, nullptr);
}

// Fault: detaching cleared only the target's linkedBy; a second image overlaid with the same
// image kept its target after that image had gone.
TEST(OverlayLink, ClosingAnImageOverlaidOnTwoHostsClearsBothHosts)
{
    SeqImageOnDisk first, second;
    const OverlayLink* kept = nullptr;
    {
        auto top = std::make_unique<SeqImageOnDisk>();
        kept = &top->overlayLink;
        ASSERT_EQ(linkOverlay(&first.overlayLink, &top->overlayLink), 0);
        ASSERT_EQ(linkOverlay(&second.overlayLink, &top->overlayLink), 0);
        ASSERT_EQ(top->overlayLink.linkedBy, &first.overlayLink);
        EXPECT_TRUE(isLiveOverlayLink(kept));
    }
    EXPECT_EQ(first.overlayLink.target, nullptr);
    EXPECT_EQ(second.overlayLink.target, nullptr);
    EXPECT_EQ(second.overlayLink.overlayImage(), nullptr);
    EXPECT_FALSE(isLiveOverlayLink(kept));
}

// Fault: an image closed while it was drawn over other images left those windows showing it until
// something else made them draw again; each host whose window is open is redrawn, once.
TEST(OverlayLink, ClosingAnOverlaidImageRedrawsTheOpenHosts)
{
    const ImageWindowHooks saved = ImageBase::windowHooks();
    std::vector<const ImageBase*> redrawn;
    ImageWindowHooks counting = saved;
    counting.redraw = [&redrawn](ImageBase* base, const rectT<double>*) { redrawn.push_back(base); };
    ImageBase::setWindowHooks(counting);
    {
        SeqImageOnDisk shown, hidden, bystander;
        shown.windowOpen = true;
        bystander.windowOpen = true;
        {
            auto top = std::make_unique<SeqImageOnDisk>();
            top->windowOpen = true;
            ASSERT_EQ(linkOverlay(&shown.overlayLink, &top->overlayLink), 0);
            ASSERT_EQ(linkOverlay(&hidden.overlayLink, &top->overlayLink), 0);
            redrawn.clear();
        }
        EXPECT_EQ(shown.overlayLink.target, nullptr);
        ASSERT_EQ(redrawn.size(), 1U) << "only the open host, and only once";
        EXPECT_EQ(redrawn[0], static_cast<const ImageBase*>(&shown));
        // A host that goes draws nothing of its own overlay again: its target is not redrawn.
        redrawn.clear();
        {
            auto host = std::make_unique<SeqImageOnDisk>();
            host->windowOpen = true;
            ASSERT_EQ(linkOverlay(&host->overlayLink, &bystander.overlayLink), 0);
        }
        EXPECT_TRUE(redrawn.empty());
    }
    ImageBase::setWindowHooks(saved);
}

// Fault: an image closed while drawn over others left them showing it, since nothing asked
// their windows to paint again.
TEST(OverlayLink, ClosingAnOverlayRedrawsEveryImageItWasDrawnOver)
{
    struct RedrawCounting : SeqImageOnDisk {
        int redraws = 0;
        void redrawView(const rectT<double>*) override { ++redraws; }
    };
    RedrawCounting first, second, under, apart;
    ASSERT_EQ(linkOverlay(&under.overlayLink, &first.overlayLink), 0);
    {
        auto top = std::make_unique<SeqImageOnDisk>();
        ASSERT_EQ(linkOverlay(&first.overlayLink, &top->overlayLink), 0);
        ASSERT_EQ(linkOverlay(&second.overlayLink, &top->overlayLink), 0);
    }
    EXPECT_EQ(first.redraws, 1);
    EXPECT_EQ(second.redraws, 1);
    EXPECT_EQ(under.redraws, 0) << "still drawn over by the image it shows";
    EXPECT_EQ(apart.redraws, 0);
    EXPECT_EQ(under.overlayLink.overlayImage(), &first);
}
