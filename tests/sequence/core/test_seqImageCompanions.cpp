// The companion images of a file-backed sequence without a window layer: the external F0 image
// (chosen, replaced, forgotten when it goes, its window following the ratio settings), the
// reference image (its commands and keys acting on the sequence), the option items of file-backed
// sequences, the line-scan answer, and the notice every image sends as it is destroyed.
#include <gtest/gtest.h>

#include "sequence/core/ImageOptionMenu.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "platform/dispatch/qvWindowPost.h"

#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

int64_t companionWord(BioImage* image) { return int64_t(reinterpret_cast<intptr_t>(image)); }

// What the window poster delivered, and the sequences that stand in for windows: every record
// reaches their command handler as a window would hand it on.
struct CompanionPosts {
    std::vector<std::pair<int64_t, int64_t>> records;
    // Each with its address as a BioImage, taken while it is whole: once its own part is gone, a
    // going image can no longer be converted to its (virtual) base.
    std::vector<std::pair<SeqImage*, int64_t>> listeners;
};
CompanionPosts& companionPosts()
{
    static CompanionPosts posts;
    return posts;
}
void companionPoster(int64_t code, int64_t v1, int64_t)
{
    companionPosts().records.emplace_back(code, v1);
    const auto to = companionPosts().listeners;
    for (const auto& [s, word] : to) {
        // A window lets go of its own image when that goes.
        if (code == 31039 && v1 == word) {
            auto& l = companionPosts().listeners;
            l.erase(std::remove(l.begin(), l.end(), std::make_pair(s, word)), l.end());
            continue;
        }
        s->doMenuCommand(code, v1, 0, nullptr);
    }
}
void companionListen(SeqImage* image)
{
    companionPosts().listeners.emplace_back(image, companionWord(image));
}

// A one-frame F0 image of `width` x `height` pixels, 16-bit, every pixel `value`.
std::unique_ptr<SeqImageOffline> companionF0(int width, int height, uint16_t value)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    const auto fill = [value](SeqImageOnDisk* s) {
        auto* px = static_cast<uint16_t*>(s->rawDataPtr(0, 0, 0));
        std::fill(px, px + s->pixelsPerFrame(), value);
        return statusT(0);
    };
    if (img->setupNewImage(vec2<int>(1, 1), 2, width, height, 1, 1, 1, fill, nullptr, 0) != 0)
        return nullptr;
    img->setDataID("F0IMG", false);
    return img;
}

struct CompanionTest : ::testing::Test {
    qvWindowPosterFn previousPoster = nullptr;
    SeqImage::Hooks savedHooks;
    std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)> savedOpener;
    std::function<statusT(SeqImageOffline*, std::unique_ptr<PacketLocation>*)> savedChooser;
    std::function<statusT(const QString&, std::unique_ptr<PacketLocation>*)> savedRefChooser;
    std::function<void(SeqImageOnDisk*, bool)> savedVisibility;
    // The packet positions the opener was asked for; each open makes a 16 x 8 image whose pixels
    // are the position.
    std::vector<int64_t> opened;

    void SetUp() override
    {
        previousPoster = qvWindowPoster();
        qvSetWindowPoster(&companionPoster);
        companionPosts() = CompanionPosts();
        savedHooks = SeqImage::hooks();
        savedOpener = SeqImageOffline::f0PacketOpener();
        savedChooser = SeqImageOffline::f0Chooser();
        savedRefChooser = SeqImageOffline::RefImage::chooser();
        savedVisibility = SeqImageOffline::windowVisibility();
        SeqImageOffline::f0PacketOpener() = [this](PacketLocation* at, std::unique_ptr<SeqImage>* made) {
            opened.push_back(at->fpos);
            *made = companionF0(16, 8, uint16_t(at->fpos));
            return statusT(0);
        };
    }
    void TearDown() override
    {
        qvSetWindowPoster(previousPoster);
        companionPosts() = CompanionPosts();
        SeqImage::hooks() = savedHooks;
        SeqImageOffline::f0PacketOpener() = savedOpener;
        SeqImageOffline::f0Chooser() = savedChooser;
        SeqImageOffline::RefImage::chooser() = savedRefChooser;
        SeqImageOffline::windowVisibility() = savedVisibility;
    }
    static void makeSequence(SeqImageOffline& seq, int64_t frames = 2)
    {
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 16, 8, 1, frames, 1, nullptr, nullptr, 0), 0);
        seq.setDataID("SEQ1", false);
    }
    statusT setF0At(SeqImageOffline& seq, int64_t position)
    {
        PacketLocation at(QUrl::fromLocalFile(QStringLiteral("/data/f0.dts")), position);
        return seq.setF0Image(&at);
    }
};

} // namespace

TEST(SeqImageLineScan, TheLineScanAnswerFollowsTheLineF0ModeByDefault)
{
    for (int32_t mode : {0, 1, 2, 3, 4, 5}) {
        SeqImage seq;
        seq.ratio.f0mode = mode;
        EXPECT_EQ(seq.isLineScanMode(), mode == 2) << mode;
        EXPECT_EQ(seq.isLineScanMode(), seq.isLineScanImage());
    }
}

TEST_F(CompanionTest, EveryImageTellsTheWindowsOfItsGoingWithItsAddress)
{
    auto* plain = new BioImage();
    const int64_t plainWord = companionWord(plain);
    delete plain;
    // A sequence image names its image document part, as the windows compare.
    auto* seq = new SeqImageOffline(1);
    const int64_t seqWord = companionWord(seq);
    delete seq;
    const std::vector<std::pair<int64_t, int64_t>> expected{{31039, plainWord}, {31039, seqWord}};
    EXPECT_EQ(companionPosts().records, expected);
}

TEST_F(CompanionTest, AnF0ImageDeletedElsewhereIsForgottenThroughItsOwnNotice)
{
    SeqImageOffline seq(1);
    makeSequence(seq);
    companionListen(&seq);
    ASSERT_EQ(setF0At(seq, 7), 0);
    SeqImage* f0 = seq.ownedF0Image();
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(seq.f0Image, static_cast<BioImage*>(f0));
    // Its document is closed by the user: the image goes and says so; the sequence, which owned
    // it, must neither keep its address nor delete it a second time.
    delete f0;
    EXPECT_EQ(seq.ownedF0Image(), nullptr);
    EXPECT_EQ(seq.f0Image, nullptr);
    companionPosts().listeners.clear();
}

TEST_F(CompanionTest, AnF0ImageNamedButNotOwnedIsForgottenWhenItGoes)
{
    SeqImageOffline seq(1);
    makeSequence(seq);
    companionListen(&seq);
    auto other = companionF0(16, 8, 1);
    ASSERT_NE(other, nullptr);
    seq.f0Image = other.get();
    other.reset();
    EXPECT_EQ(seq.f0Image, nullptr) << "the ratio display must not read a destroyed image";
    EXPECT_EQ(seq.ownedF0Image(), nullptr);
    companionPosts().listeners.clear();
}

TEST_F(CompanionTest, AReplacedF0ImageGoingDoesNotMakeTheSequenceForgetTheNewOne)
{
    SeqImageOffline seq(1);
    makeSequence(seq);
    companionListen(&seq);
    ASSERT_EQ(setF0At(seq, 1), 0);
    const std::weak_ptr<const void> first = seq.ownedF0Image()->lifeToken();
    ASSERT_EQ(setF0At(seq, 2), 0);
    EXPECT_TRUE(first.expired()) << "the replaced image is deleted";
    ASSERT_NE(seq.ownedF0Image(), nullptr) << "its notice names the old image, not the new one";
    EXPECT_EQ(seq.f0Image, static_cast<BioImage*>(seq.ownedF0Image()));
    double v = 0;
    ASSERT_EQ(dynamic_cast<SeqImageOnDisk*>(seq.ownedF0Image())->valueAtPos(&v, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(v, 2);
    companionPosts().listeners.clear();
}

TEST_F(CompanionTest, ASequenceGoingDeletesItsF0ImageOnceWhileListening)
{
    std::weak_ptr<const void> f0Alive;
    {
        auto seq = std::make_unique<SeqImageOffline>(1);
        makeSequence(*seq);
        ASSERT_EQ(setF0At(*seq, 3), 0);
        f0Alive = seq->ownedF0Image()->lifeToken();
        // The sequence's window still hears while the sequence goes: the F0 image's notice
        // reaches it with the sequence part still in place.
        companionListen(seq.get());
        companionPosts().records.clear();
        seq.reset();
    }
    companionPosts().listeners.clear();
    EXPECT_TRUE(f0Alive.expired());
    ASSERT_GE(companionPosts().records.size(), 1u);
    EXPECT_EQ(companionPosts().records.front().first, 31039);
}

TEST_F(CompanionTest, ChoosingAnF0ImageOpensTheChosenPacketAndACancelKeepsTheOldOne)
{
    SeqImageOffline seq(1);
    makeSequence(seq);
    SeqImageOffline::f0Chooser() = nullptr;
    EXPECT_EQ(seq.chooseF0Image(), 270) << "no panel";

    SeqImageOffline* served = nullptr;
    SeqImageOffline::f0Chooser() = [&served](SeqImageOffline* s, std::unique_ptr<PacketLocation>* chosen) {
        served = s;
        *chosen = std::make_unique<PacketLocation>(QUrl::fromLocalFile(QStringLiteral("/data/f0.dts")), 42);
        return statusT(0);
    };
    ASSERT_EQ(seq.chooseF0Image(), 0);
    EXPECT_EQ(served, &seq) << "the panel filters for this sequence";
    EXPECT_EQ(opened, std::vector<int64_t>{42});
    SeqImage* chosen = seq.ownedF0Image();
    ASSERT_NE(chosen, nullptr);

    SeqImageOffline::f0Chooser() = [](SeqImageOffline*, std::unique_ptr<PacketLocation>*) { return statusT(257); };
    EXPECT_EQ(seq.chooseF0Image(), 257);
    EXPECT_EQ(seq.ownedF0Image(), chosen);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(CompanionTest, TheF0WindowShowsOnlyWhileTheRatioDisplayUsesALoadedF0Image)
{
    SeqImageOffline seq(1);
    makeSequence(seq);
    std::vector<std::pair<SeqImageOnDisk*, bool>> shown;
    SeqImageOffline::windowVisibility() = [&shown](SeqImageOnDisk* img, bool visible) {
        shown.emplace_back(img, visible);
    };
    seq.updateF0Window();
    EXPECT_TRUE(shown.empty()) << "no F0 image";

    ASSERT_EQ(setF0At(seq, 5), 0);
    auto* f0 = dynamic_cast<SeqImageOnDisk*>(seq.ownedF0Image());
    ASSERT_NE(f0, nullptr);
    f0->windowOpen = true;
    f0->windowTitle = QStringLiteral("f0.dts");
    struct Case {
        int32_t f0mode, ratioMode;
        bool loaded, visible;
    };
    const Case cases[] = {
        {3, 1, true, true},
        {3, 1, false, false},   // not loaded
        {0, 1, true, false},    // F0 from the sequence's own frames
        {3, 0, true, false},    // no ratio display
        {3, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f0mode << " " << c.ratioMode << " " << c.loaded);
        seq.ratio.f0mode = c.f0mode;
        seq.ratio.ratioMode = c.ratioMode;
        f0->dataLoaded = c.loaded;
        shown.clear();
        seq.updateF0Window();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, f0);
        EXPECT_EQ(shown[0].second, c.visible);
    }
    // Shown twice, the title carries the note once.
    seq.ratio.f0mode = 3;
    seq.ratio.ratioMode = 1;
    f0->dataLoaded = true;
    seq.updateF0Window();
    seq.updateF0Window();
    EXPECT_EQ(f0->windowTitle, QStringLiteral("f0.dts[Fbase of SEQ1]"));
    // A closed window is left alone.
    f0->windowOpen = false;
    shown.clear();
    seq.updateF0Window();
    EXPECT_TRUE(shown.empty());
}

TEST(SeqImageOptionCommands, RoiOptionCommandsAreTheListedCodes)
{
    const int64_t roi[] = {4017, 4019, 4020, 4021, 4025, 4030, 4031, 4036, 4037, 4047, 4048,
                           4049, 4050, 4051, 4052, 4053, 4068, 4102, 4120, 4144};
    const int64_t other[] = {4016, 4018, 4022, 4029, 4032, 4046, 4054, 4067, 4069, 4101, 4145, 31030};
    for (int64_t code : roi)
        EXPECT_TRUE(isRoiOptionCommand(code)) << code;
    for (int64_t code : other)
        EXPECT_FALSE(isRoiOptionCommand(code)) << code;
}

TEST(SeqImageOptionCommands, FileBackedSequencesEnableTheirItemsByTheirOwnRules)
{
    struct Case {
        const char* what;
        int64_t tag;
        int64_t frames, channels, z;
        uint32_t layoutFlags;   // leading extra frames: bit 0 dark, 2 background, 3 and 4 extras
        bool firstF2;
        int dispMode;
        bool handled, enabled;
    };
    const Case cases[] = {
        {"frame interval, one frame", 4039, 1, 1, 1, 0, false, 0, true, false},
        {"frame interval, two frames", 4039, 2, 1, 1, 0, false, 0, true, true},
        {"reference image", 4044, 1, 1, 1, 0, false, 0, true, true},
        {"line compression", 4073, 1, 1, 1, 0, false, 0, true, true},
        {"line compression in mode 2", 4073, 1, 1, 1, 0, false, 2, false, false},
        {"correlation, two channels", 4076, 2, 2, 1, 0, false, 0, true, false},
        {"correlation, three channels", 4076, 2, 3, 1, 0, false, 0, true, true},
        {"3-D particles, two frames", 4096, 2, 1, 1, 0, false, 0, true, true},
        {"3-D particles, a dark frame and one more", 4096, 2, 1, 1, 1, false, 0, true, false},
        {"3-D particles, two channels with the first F2 frame", 4096, 2, 2, 1, 0, true, 0, true, false},
        {"3-D particles, three frames of two channels with the first F2 frame", 4096, 3, 2, 1, 0, true, 0, true, true},
        {"3-D particles, one frame of two slices", 4096, 1, 1, 2, 0, false, 0, true, true},
        {"another item", 4042, 2, 2, 1, 0, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline img(1);
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 4, 4, c.channels, c.frames, c.z, nullptr, nullptr, 0), 0);
        img.stored.frameLayoutFlags = c.layoutFlags;
        img.stored.firstF2 = c.firstF2;
        img.dispMode = c.dispMode;
        bool enabled = false;
        EXPECT_EQ(img.offlineOptionEnabled(c.tag, &enabled), c.handled);
        if (c.handled) {
            EXPECT_EQ(enabled, c.enabled);
        }
    }
}

TEST(SeqImageOptionCommands, TheMenusOfferTheFileBackedItemsThatRun)
{
    struct Case {
        int64_t tag, frames;
        bool offline, enabled;
    };
    const Case cases[] = {
        {4039, 2, true, true},  {4039, 1, true, false}, {4044, 1, true, true},
        {4044, 1, false, false},   // not a file-backed sequence: no reference image
        {4073, 2, true, true},     // the line compression and the FRAP analyses run
        {4074, 2, true, true},     {4075, 1, true, true},
        {4096, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << c.frames << " " << c.offline);
        std::unique_ptr<SeqImageOnDisk> img;
        if (c.offline)
            img = std::make_unique<SeqImageOffline>(1);
        else
            img = std::make_unique<SeqImageOnDisk>();
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, c.frames, 1, nullptr, nullptr, 0), 0);
        EXPECT_EQ(optionItemState(img.get(), c.tag).enabled, c.enabled);
    }
}

TEST_F(CompanionTest, ReferenceImageCommandsAndKeysActOnTheSequence)
{
    SeqImageOffline seq(1);
    makeSequence(seq);
    SeqImageOffline::RefImage* ref = seq.referenceImage();
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(seq.referenceImage(), ref) << "made once";
    EXPECT_EQ(ref->owner, &seq);
    EXPECT_EQ(ref->referenceImage(), nullptr) << "a reference image has none of its own";

    std::vector<std::pair<SeqImage*, int64_t>> options;
    SeqImage* pictured = nullptr;
    SeqImage::hooks().optionMenu = [&options](SeqImage* s, int64_t tag) {
        options.emplace_back(s, tag);
        return true;
    };
    SeqImage::hooks().pictureOptionsDialog = [&pictured](SeqImage* s) {
        pictured = s;
        return statusT(0);
    };
    struct Case {
        int64_t code, tag;
        statusT status;
        bool toOwner;
    };
    const Case cases[] = {
        {31030, 4052, 0, true},     // "ROI is Oval": the owner's ROIs
        {31030, 4120, 0, true},
        {31029, 4052, 0, false},    // validation: nothing runs
        {31030, 4042, 270, false},  // not a ROI command: the window's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.tag);
        options.clear();
        EXPECT_EQ(ref->doMenuCommand(c.code, c.tag, 0, nullptr), c.status);
        if (c.toOwner) {
            ASSERT_EQ(options.size(), 1u);
            EXPECT_EQ(options[0].first, &seq);
            EXPECT_EQ(options[0].second, c.tag);
        } else {
            EXPECT_TRUE(options.empty());
        }
    }
    // The picture options are the reference image's own.
    options.clear();
    EXPECT_EQ(ref->doMenuCommand(31030, 4031, 0, nullptr), 0);
    EXPECT_EQ(pictured, static_cast<SeqImage*>(ref));
    EXPECT_TRUE(options.empty());

    // Shift and an arrow step the sequence's active ROI.
    for (int i = 0; i < 3; ++i)
        seq.roiList.add(Roi(rectT<double>(10 * i, 0, 5, 5)));
    seq.activeRoi = 0;
    EXPECT_TRUE(ref->keyDown(SeqImage::kShiftKey, SeqImage::kRightArrowKey));
    EXPECT_EQ(seq.activeRoi, 1);
    EXPECT_EQ(ref->activeRoi, -1);
}

TEST_F(CompanionTest, TheReferencePanelStartsInTheSequencesFolderAndACancelReadsNothing)
{
    SeqImageOffline seq(1);
    makeSequence(seq);
    seq.setFile(fileT(QUrl::fromLocalFile(QStringLiteral("/data/run1/cell.dts"))));
    SeqImageOffline::RefImage* ref = seq.referenceImage();
    ASSERT_NE(ref, nullptr);
    SeqImageOffline::RefImage::chooser() = nullptr;
    EXPECT_EQ(ref->openReferenceImage(), 270);
    QString folder;
    SeqImageOffline::RefImage::chooser() = [&folder](const QString& f, std::unique_ptr<PacketLocation>*) {
        folder = f;
        return statusT(257);
    };
    EXPECT_EQ(ref->openReferenceImage(), 257);
    EXPECT_EQ(folder, QStringLiteral("/data/run1"));
    EXPECT_FALSE(ref->fromFile);
}

TEST_F(CompanionTest, AReferenceImageOfTheSequencesOwnPacketDoesNotCountAsReadFromAFile)
{
    SeqImageOffline seq(1);
    makeSequence(seq);
    seq.setFile(fileT(QUrl::fromLocalFile(QStringLiteral("/data/run1/cell.dts"))));
    SeqImageOffline::RefImage* ref = seq.referenceImage();
    ASSERT_NE(ref, nullptr);
    EXPECT_FALSE(ref->isLoadedFromFile()) << "nothing read";
    ref->setFile(fileT(QUrl::fromLocalFile(QStringLiteral("/data/run1/cell.dts"))));
    ref->fromFile = true;
    EXPECT_FALSE(ref->isLoadedFromFile()) << "the sequence's own packet";
    ref->setFile(fileT(QUrl::fromLocalFile(QStringLiteral("/data/run1/full.dts"))));
    ref->fromFile = true;
    EXPECT_TRUE(ref->isLoadedFromFile());
    EXPECT_EQ(ref->referenceTitle(), QStringLiteral("[full.dts]"));
}

// Command 31034 asks whether an image's window takes part in time and overlay linking: the
// file-backed sequences do; a plain sequence does not, nor does a reference image on its own
// (its window answers for it, knowing its sequence's window).
TEST(SeqImageOptionCommands, OnlyFileBackedSequencesTakePartInLinking)
{
    SeqImage plain;
    SeqImageOffline offline(1);
    SeqImageOffline::RefImage* ref = offline.referenceImage();
    ASSERT_NE(ref, nullptr);
    EXPECT_NE(plain.doMenuCommand(31034, 0, 0, nullptr), 0);
    EXPECT_EQ(offline.doMenuCommand(31034, 0, 0, nullptr), 0);
    EXPECT_NE(ref->doMenuCommand(31034, 0, 0, nullptr), 0);
}
