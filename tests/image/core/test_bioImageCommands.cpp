// The image document's own command records (30059, 30060), its comment, and the opening of data
// files through the installed readers.
#include <gtest/gtest.h>

#include "image/core/BioImage.h"
#include "core/cstring.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

int64_t commandAddressOf(cstring* text) { return int64_t(reinterpret_cast<intptr_t>(text)); }

struct ReadersGuard {
    BioImageFileReaders saved = BioImage::fileReaders();
    ~ReadersGuard() { BioImage::fileReaders() = saved; }
};

}  // namespace

TEST(BioImageCommands, CommentGoesIntoTheTextOf30060)
{
    BioImage image;
    cstring text(20000);
    text.set("left over");
    EXPECT_EQ(image.doMenuCommand(30060, commandAddressOf(&text), 0, nullptr), 0);
    // The information text (memo text) of the image; no comment piece without a comment.
    EXPECT_TRUE(QString::fromUtf8(text.text()).startsWith(QStringLiteral("QVRN format")));
    EXPECT_FALSE(QString::fromUtf8(text.text()).contains(QStringLiteral("comment:")));
    image.setComment("cell 3, 20 µm below the surface");
    EXPECT_EQ(image.doMenuCommand(30060, commandAddressOf(&text), 0, nullptr), 0);
    EXPECT_TRUE(QString::fromUtf8(text.text()).endsWith(QStringLiteral(",comment: cell 3, 20 µm below the surface")));
    EXPECT_EQ(image.doMenuCommand(30060, 0, 0, nullptr), 256);
}

TEST(BioImageCommands, ValidationOf30060FollowsTheLoadedData)
{
    BioImage image;
    EXPECT_EQ(image.doMenuCommand(30059, 0, 0, nullptr), 256);
    image.dataLoaded = true;
    EXPECT_EQ(image.doMenuCommand(30059, 0, 0, nullptr), 0);
}

// Edit › "Log format..." was greyed whenever an image window was in front: the image answered
// neither its validation (30061) nor the command (30062). The validation is always 0; the command
// runs the memo output dialog installed at start-up.
TEST(BioImageCommands, LogFormatWasGreyedOverImageWindows)
{
    struct RunnerGuard {
        std::function<void()> saved = BioImage::memoOutDialogRunner();
        ~RunnerGuard() { BioImage::memoOutDialogRunner() = saved; }
    } guard;
    BioImage image;
    EXPECT_EQ(image.doMenuCommand(30061, 0, 0, nullptr), 0);
    image.dataLoaded = true;
    EXPECT_EQ(image.doMenuCommand(30061, 0, 0, nullptr), 0);
    BioImage::memoOutDialogRunner() = nullptr;
    EXPECT_EQ(image.doMenuCommand(30062, 0, 0, nullptr), 270);
    int runs = 0;
    BioImage::memoOutDialogRunner() = [&runs] { ++runs; };
    EXPECT_EQ(image.doMenuCommand(30062, 0, 0, nullptr), 0);
    EXPECT_EQ(runs, 1);
}

TEST(BioImageCommands, CommentIsCutAt127BytesWithoutSplittingACharacter)
{
    BioImage image;
    std::string longText(126, 'a');
    longText += "µµ";   // the first µ would need bytes 126 and 127
    image.setComment(longText.c_str());
    EXPECT_EQ(std::strlen(image.comment), 126u);
    image.setComment(std::string(300, 'b').c_str());
    EXPECT_EQ(std::strlen(image.comment), 127u);
    BioImage copy(image);
    EXPECT_EQ(copy.commentText(), image.commentText());
    image.setComment(nullptr);
    EXPECT_EQ(image.commentText(), QString(""));
}

TEST(BioImageCommands, DataFilesOpenThroughTheInstalledReader)
{
    ReadersGuard guard;
    BioImage image;
    BioImage::fileReaders() = {};
    EXPECT_EQ(image.openDataFile(nullptr, true), 270);
    BioImage* seen = nullptr;
    BioImage::fileReaders().openDataFile = [&](BioImage* im, PacketLocation*, bool show) -> statusT {
        seen = im;
        return show ? 0 : 260;
    };
    EXPECT_EQ(image.openDataFile(nullptr, true), 0);
    EXPECT_EQ(seen, &image);
    EXPECT_EQ(image.openDataFile(nullptr, false), 260);
}

TEST(BioImageCommands, PacketNavigationGoesThroughTheReadersSource)
{
    struct Source : BioImagePacketSource {
        int64_t at = 0;
        int64_t packetIndex() override { return at; }
        int64_t packetCount() override { return 3; }
        statusT goToPacket(int64_t i, bool) override { return i >= 0 && i < 3 ? (at = i, 0) : 261; }
        statusT stepPacket(bool forward, bool show) override { return goToPacket(at + (forward ? 1 : -1), show); }
    };
    BioImage image;
    EXPECT_EQ(image.packetCount(), 1);
    EXPECT_EQ(image.stepPacket(true, false), 270);
    image.packetSource = std::make_unique<Source>();
    EXPECT_EQ(image.packetCount(), 3);
    EXPECT_EQ(image.stepPacket(true, false), 0);
    EXPECT_EQ(image.packetIndex(), 1);
    EXPECT_EQ(image.goToPacket(5, false), 261);
    EXPECT_EQ(image.packetIndex(), 1);
}
