// Windows following an image in time: every other window with automatic linking, the linked
// window shifted by the link's offset otherwise, and no endless round of windows following back.

#include "sequence/core/ImageTimeLink.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SeekLog {
    const void* owner;
    double sec, unixSec;
};

struct TimeLinkFixture : ::testing::Test {
    std::function<std::vector<SeekableWindow>()> saved = seekableWindows();
    std::vector<SeekLog> log;
    SeqImageOnDisk a, b, c;
    void SetUp() override
    {
        for (SeqImageOnDisk* img : {&a, &b, &c})
            ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 2, 2, 1, 4, 1, nullptr, nullptr, 0), 0);
        a.timeStamps = {0, 500, 1000, 1500};
        a.timeUnitMs = 1.0;
        a.currentFrame = 2;
        a.recordTimeSec = 1000;
        a.recordTimeFraction = 65535 / 2;
        seekableWindows() = [this] {
            std::vector<SeekableWindow> w;
            for (SeqImageOnDisk* img : {&a, &b, &c})
                w.push_back({img, [this, img](double s, double u) -> statusT {
                                 log.push_back({img, s, u});
                                 // A followed window that follows back is cut short.
                                 EXPECT_EQ(syncLinkedWindows(img), 0);
                                 return img == &c ? 256 : 0;
                             }});
            return w;
        };
    }
    void TearDown() override
    {
        seekableWindows() = saved;
        Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
    }
};

} // namespace

TEST_F(TimeLinkFixture, AutomaticLinkingMovesEveryOtherWindowToTheFrameTime)
{
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());   // missing: on
    EXPECT_EQ(syncLinkedWindows(&a), 0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].owner, &b);
    EXPECT_EQ(log[1].owner, &c);
    EXPECT_DOUBLE_EQ(log[0].sec, 1.0);
    EXPECT_NEAR(log[0].unixSec, 1000.5, 1e-4);
}

TEST_F(TimeLinkFixture, ExplicitLinkMovesOnlyTheLinkedWindowByTheOffset)
{
    Pref(QStringLiteral("autoSeqLink")).setValue(false);
    EXPECT_EQ(syncLinkedWindows(&a), 256) << "no link";
    EXPECT_TRUE(log.empty());
    linkRecords(&a.seqLink, &c.seqLink);
    a.seqLink.timeOffsetSec = 0.25;
    EXPECT_EQ(syncLinkedWindows(&a), 256) << "the window's own answer";
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].owner, &c);
    EXPECT_DOUBLE_EQ(log[0].sec, 1.25);
    linkRecords(&a.seqLink, &b.seqLink);
    log.clear();
    EXPECT_EQ(syncLinkedWindows(&a), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].owner, &b);
}

// The windows linked in time followed only a drag of the frame slider: the side panel's frame
// steps and field, the arrow keys and a click in a plot show a frame with a redraw and left the
// other windows where they were. A frame shown with a redraw moves them; a frame set without
// one (a step of a loop that passes the move on itself) and the frame already shown do not.
TEST_F(TimeLinkFixture, RegressionAFrameShownWithARedrawMovesTheLinkedWindows)
{
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());   // missing: on
    a.selectFrame(3, true);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].owner, &b);
    EXPECT_DOUBLE_EQ(log[0].sec, 1.5);
    EXPECT_NEAR(log[0].unixSec, 1000.5, 1e-4);
    log.clear();
    a.setFrame(1, true);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_DOUBLE_EQ(log[1].sec, 0.5);
    log.clear();
    a.setFrame(1, true);   // already shown
    a.selectFrame(0, false);
    a.setFrame(2, false);
    EXPECT_TRUE(log.empty());
}

namespace {

// What a window was told: a time (frame -1) or a frame (sec NaN).
struct Moved {
    const void* owner;
    double sec;
    int64_t frame;
};

} // namespace

// The linked windows were moved to the frame's time at a made-up millisecond a frame when the
// frames had no times: an image without times at frame 300 sent a movie to 0.3 s and another
// image to its frame at 0.3 s; an image with times sent an image without times to frame 1000
// for 1 s. Frames without times are followed by frame; a movie window (times only) does not
// follow them, and the Log says so once.
TEST(ImageTimeLink, RegressionFramesWithoutTimesAreFollowedByFrame)
{
    const auto saved = seekableWindows();
    const auto savedNote = timeLinkNote();
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
    SeqImageOnDisk timed, untimed, movieOwner;
    for (SeqImageOnDisk* img : {&timed, &untimed})
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 2, 2, 1, 4, 1, nullptr, nullptr, 0), 0);
    timed.timeStamps = {0, 500, 1000, 1500};
    timed.timeUnitMs = 1.0;
    untimed.timeStamps.clear();
    untimed.lapseIntervalSet = false;
    ASSERT_TRUE(timed.hasFrameTimes());
    ASSERT_FALSE(untimed.hasFrameTimes());
    std::vector<Moved> moved;
    QStringList notes;
    timeLinkNote() = [&notes](const QString& line) { notes << line; };
    seekableWindows() = [&] {
        std::vector<SeekableWindow> out;
        for (SeqImageOnDisk* img : {&timed, &untimed}) {
            SeekableWindow w;
            w.owner = img->seqLink.owner;
            w.seek = [&moved, img](double s, double) -> statusT {
                moved.push_back({img->seqLink.owner, s, -1});
                return 0;
            };
            w.seekFrame = [&moved, img](int64_t f) -> statusT {
                moved.push_back({img->seqLink.owner, std::nan(""), f});
                return 0;
            };
            w.hasFrameTimes = img->hasFrameTimes();
            out.push_back(std::move(w));
        }
        SeekableWindow movie;   // a movie window: times only
        movie.owner = &movieOwner;
        movie.seek = [&moved, &movieOwner](double s, double) -> statusT {
            moved.push_back({&movieOwner, s, -1});
            return 0;
        };
        out.push_back(std::move(movie));
        return out;
    };
    const struct {
        const char* what;
        SeqImageOnDisk* source;
        int64_t frame;
        std::vector<Moved> expected;   // in window order
        int notes;                     // Log lines so far
    } cases[] = {
        // An image with times at 1 s: the image without times goes to the same frame, the movie to 1 s.
        {"timed source", &timed, 2, {{untimed.seqLink.owner, std::nan(""), 2}, {&movieOwner, 1.0, -1}}, 0},
        // An image without times at frame 3: the timed image follows by frame, the movie stays.
        {"untimed source", &untimed, 3, {{timed.seqLink.owner, std::nan(""), 3}}, 1},
        // Its next frame: the same, and the Log is not told again.
        {"untimed source again", &untimed, 1, {{timed.seqLink.owner, std::nan(""), 1}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        moved.clear();
        c.source->currentFrame = c.frame;
        EXPECT_EQ(0, syncLinkedWindows(c.source));
        ASSERT_EQ(c.expected.size(), moved.size());
        for (size_t k = 0; k < moved.size(); ++k) {
            EXPECT_EQ(c.expected[k].owner, moved[k].owner) << k;
            EXPECT_EQ(c.expected[k].frame, moved[k].frame) << k;
            if (c.expected[k].frame < 0) {
                EXPECT_DOUBLE_EQ(c.expected[k].sec, moved[k].sec) << k;
            }
        }
        EXPECT_EQ(c.notes, notes.size());
    }
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_TRUE(notes.front().contains(QStringLiteral("no times"))) << notes.front().toStdString();
    EXPECT_TRUE(notes.front().contains(QStringLiteral("Change frame interval..."))) << notes.front().toStdString();

    // An explicit link from the image without times to the movie: refused (nothing moves).
    Pref(QStringLiteral("autoSeqLink")).setValue(false);
    ImageLinkRecord movieLink;
    movieLink.owner = &movieOwner;
    linkRecords(&untimed.seqLink, &movieLink);
    untimed.seqLink.timeOffsetSec = 0.5;
    moved.clear();
    EXPECT_EQ(256, syncLinkedWindows(&untimed));
    EXPECT_TRUE(moved.empty());
    // To the image with times: by frame, without the offset in seconds.
    linkRecords(&untimed.seqLink, &timed.seqLink);
    EXPECT_EQ(0, syncLinkedWindows(&untimed));
    ASSERT_EQ(1u, moved.size());
    EXPECT_EQ(1, moved[0].frame);

    seekableWindows() = saved;
    timeLinkNote() = savedNote;
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
}
