// File-backed sequences read from native files: the parameter-file entries that name their F0
// and reference images, the notice of an image left on disk because memory was short, and the
// code that reads a whole data buffer at once while a background load still fills it.

#include "sequence/core/ConfiguredImage.h"
#include "sequence/core/DerivedImages.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/BioImage.h"
#include "tests/support/alertRecorder.h"
#include "core/fileT.h"
#include "image/core/timeCourseFit.h"
#include "tests/support/withheldFrames.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The program's native image readers, installed for a test and put back as they were after it, so
// the tests that run later in the same process (the opener's) find the hooks as start-up left them.
struct InstalledImageFileReaders {
    BioImageFileReaders readers = BioImage::fileReaders();
    std::function<statusT(SeqImageOnDisk*, int)> paramLoader = SeqImageOnDisk::externalParamLoader();
    std::function<statusT(SeqImageOnDisk*, const fileT&)> recordWriter = SeqImageOffline::nativeRecordWriter();

    InstalledImageFileReaders() { installImageFileReaders(); }
    ~InstalledImageFileReaders()
    {
        BioImage::fileReaders() = readers;
        SeqImageOnDisk::externalParamLoader() = paramLoader;
        SeqImageOffline::nativeRecordWriter() = recordWriter;
    }
    InstalledImageFileReaders(const InstalledImageFileReaders&) = delete;
    InstalledImageFileReaders& operator=(const InstalledImageFileReaders&) = delete;
};

fileT fbFileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

// A 16-bit image whose pixel i of frame f holds 100 f + i: the largest value lies in the last frame.
std::unique_ptr<SeqImageOffline> fbRampImage(int w, int h, int frames)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    auto fill = [&](SeqImageOnDisk* img) -> statusT {
        for (int f = 0; f < frames; ++f) {
            auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0));
            for (int i = 0; i < w * h; ++i)
                p[i] = uint16_t(100 * f + i);
        }
        return 0;
    };
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, w, h, 1, frames, 1, fill, nullptr, 0), 0);
    im->timeStamps.clear();
    for (int i = 0; i < frames; ++i)
        im->timeStamps.push_back(uint32_t(10 * i));
    im->stored.durationUnit = 10;
    im->setDataID("RAMP1", false);
    return im;
}

std::vector<uint32_t> fbTags(const ExternalPrefFile& pf)
{
    std::vector<uint32_t> tags;
    for (const ExternalPrefFile::Param& p : pf.params)
        tags.push_back(p.tag);
    return tags;
}

struct CompressionSetting {
    bool saved = BioImage::compressOnSaveSetting;
    explicit CompressionSetting(bool on) { BioImage::compressOnSaveSetting = on; }
    ~CompressionSetting() { BioImage::compressOnSaveSetting = saved; }
};

// Reads the first packet of the file through the packet record given.
statusT fbReadFirstPacket(NativeImagePacket& packet, const QString& path)
{
    packet.setFile(fbFileAt(path));
    packet.fpos = 0;
    return packet.readFromFile(1, 0, false);
}

// ---- the F0 and reference images named in the parameter file ----

struct ReferenceFiles {
    InstalledImageFileReaders installed;
    QTemporaryDir dir;
    QString f0Path = dir.filePath(QStringLiteral("f0.dts"));
    QString refPath = dir.filePath(QStringLiteral("ref.dts"));
    std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)> savedOpener = SeqImageOffline::f0PacketOpener();

    ReferenceFiles()
    {
        auto f0 = fbRampImage(6, 4, 1);
        EXPECT_EQ(appendNativeImagePacket(f0.get(), fbFileAt(f0Path)), 0);
        auto ref = fbRampImage(6, 4, 1);
        EXPECT_EQ(appendNativeImagePacket(ref.get(), fbFileAt(refPath)), 0);
        SeqImageOffline::f0PacketOpener() = [](PacketLocation* at, std::unique_ptr<SeqImage>* out) -> statusT {
            auto image = std::make_unique<SeqImageOffline>(1);
            if (const statusT st = image->openDataFile(at, false); st != 0)
                return st;
            *out = std::move(image);
            return 0;
        };
    }
    ~ReferenceFiles() { SeqImageOffline::f0PacketOpener() = savedOpener; }

    // A sequence with an F0 and a reference image read from the files, and a polygon ROI
    // (which only the "ROI shapes" entry keeps).
    void companionsOf(SeqImageOffline& seq)
    {
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 6, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
        listT<vec2<double>> outline{0, 100};
        for (const vec2<double> p : {vec2<double>(1, 1), vec2<double>(4, 1), vec2<double>(2, 3)}) {
            ASSERT_EQ(outline.resize(outline.count() + 1), 0);
            outline.data()[outline.count() - 1] = p;
        }
        seq.roiList.add(Roi(outline, 0));
        PacketLocation f0At(QUrl::fromLocalFile(f0Path), 0);
        ASSERT_EQ(seq.setF0Image(&f0At), 0);
        PacketLocation refAt(QUrl::fromLocalFile(refPath), 0);
        ASSERT_EQ(seq.referenceImage()->openDataFile(&refAt, false), 0);
    }
    // The entries `write` puts into a new file.
    ExternalPrefFile written(const std::function<statusT(fileT*)>& write)
    {
        const QString path = dir.filePath(QStringLiteral("entries.qvprm"));
        QFile::remove(path);
        fileT f = fbFileAt(path);
        EXPECT_EQ(f.create(0, 0), 0);
        EXPECT_EQ(f.openDataFork(), 0);
        EXPECT_EQ(write(&f), 0);
        f.close();
        ExternalPrefFile pf;
        pf.read(QUrl::fromLocalFile(path));
        return pf;
    }
};

} // namespace

// The sequence's writer is the one entry point for its entries: reached through the sequence
// class alone it writes the ROI shapes first, then the F0 image's bookmark and alias blocks and
// the reference image's bookmark; the names and the reading go the same way.
TEST(FileBackedSequence, TheReferenceBlocksAreTheSequencesOwnEntries)
{
    ReferenceFiles files;
    SeqImageOffline seq(1);
    files.companionsOf(seq);
    SeqImage& asSequence = seq;
    const ExternalPrefFile pf = files.written([&](fileT* f) { return asSequence.writeElements(f); });
    EXPECT_EQ(fbTags(pf), (std::vector<uint32_t>{SeqImage::kRoiShapesEntry, SeqImageOffline::kF0BookmarkEntry,
                                                 SeqImageOffline::kF0AliasEntry, SeqImageOffline::kReferenceBookmarkEntry}));
    EXPECT_TRUE(asSequence.hasExternalParams());
    EXPECT_EQ(asSequence.elementName(10), QStringLiteral("external F0 iamage file"));
    EXPECT_EQ(asSequence.elementName(17), QStringLiteral("reference image file"));
    EXPECT_EQ(asSequence.elementName(21), QStringLiteral("reference image file"));
    EXPECT_EQ(asSequence.elementName(25), QStringLiteral("ROI shapes"));

    SeqImageOffline back(1);
    ASSERT_EQ(back.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 6, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    SeqImage& backSequence = back;
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(backSequence.readElement(pf, i), 0) << pf.params[i].tag;
    EXPECT_EQ(back.roiList.count(), 1);
    ASSERT_NE(back.ownedF0Image(), nullptr);
    EXPECT_TRUE(back.ownedF0Image()->dataLoaded);
    ASSERT_NE(back.referenceImageIfMade(), nullptr);
    EXPECT_TRUE(back.referenceImageIfMade()->dataLoaded);
    EXPECT_EQ(back.referenceImageIfMade()->windowTitle, QStringLiteral("[ref.dts]"));

    // The images alone give the parameter file something to keep.
    SeqImageOffline bare(1);
    ASSERT_EQ(bare.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 6, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    EXPECT_FALSE(static_cast<SeqImage&>(bare).hasExternalParams());
    PacketLocation refAt(QUrl::fromLocalFile(files.refPath), 0);
    ASSERT_EQ(bare.referenceImage()->openDataFile(&refAt, false), 0);
    EXPECT_TRUE(static_cast<SeqImage&>(bare).hasExternalParams());
}

// A configured image writes its layout and parameter records only into its own file: the
// parameter file of a native packet saved from it gets the sequence's entries as any
// file-backed sequence's, and its names fall back to the sequence's.
TEST(FileBackedSequence, AConfiguredImageKeepsItsOwnRecordsOutOfAPacketsParameterFile)
{
    ReferenceFiles files;
    ConfiguredImage configured(1);
    files.companionsOf(configured);
    const ExternalPrefFile pf = files.written([&](fileT* f) { return writeImageParamBlocks(configured, f); });
    EXPECT_EQ(fbTags(pf), (std::vector<uint32_t>{1, SeqImage::kRoiShapesEntry, SeqImageOffline::kF0BookmarkEntry,
                                                 SeqImageOffline::kF0AliasEntry,
                                                 SeqImageOffline::kReferenceBookmarkEntry}));
    EXPECT_EQ(configured.elementName(17), QStringLiteral("reference image file"));
    EXPECT_EQ(configured.elementName(25), QStringLiteral("ROI shapes"));
    EXPECT_EQ(configured.elementName(5100), QStringLiteral("configured image file"));
}

// ---- the notice of frames left on disk ----

namespace {

// An image for which the whole data buffer cannot be had.
struct ShortOfMemoryImage : SeqImageOffline {
    statusT clearData() override
    {
        data.resize(0, false);
        return kErrNoMemory;
    }
};

} // namespace

// A native file opened in a window whose frames do not fit in memory is read in on-disk mode
// and the user is told why; every frame still comes from the file. Opened without a window, or
// read whole, nothing is said.
TEST(FileBackedSequence, OpeningOnDiskForShortMemoryTellsTheUser)
{
    const InstalledImageFileReaders installed;
    CompressionSetting plain(false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.dts"));
    auto source = fbRampImage(8, 8, 9);
    ASSERT_EQ(appendNativeImagePacket(source.get(), fbFileAt(path)), 0);
    const QString notice =
        QStringLiteral("Free Memory is too short to load the data at once, so that it was read in \"ON DISK\" mode.");
    for (bool show : {true, false}) {
        SCOPED_TRACE(show ? "shown" : "hidden");
        AlertRecorder alerts;
        ShortOfMemoryImage im;
        PacketLocation at(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(im.open(&at, show), 0);
        EXPECT_TRUE(im.isOnDisk);
        EXPECT_TRUE(im.readOnDiskForShortMemory);
        EXPECT_EQ(alerts.texts, show ? QStringList{notice} : QStringList{});
        for (int64_t f : {7, 3, 8})
            EXPECT_EQ(std::memcmp(im.rawDataPtr(f, 0, 0), source->rawDataPtr(f, 0, 0), size_t(im.frameByteSize(f))), 0)
                << f;
    }
    AlertRecorder alerts;
    SeqImageOffline whole(1);
    PacketLocation at(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(whole.open(&at, true), 0);
    EXPECT_FALSE(whole.isOnDisk);
    EXPECT_TRUE(alerts.texts.empty());
}

// ---- whole-buffer readers during a background load ----

// The display range of the whole stack, the reversed image and a save of a sparse image as
// one block each read the buffer at once: they see every frame, not only those counted in.
TEST(FileBackedSequence, WholeBufferReadersWaitForFramesStillArriving)
{
    {
        auto im = fbRampImage(8, 8, 5);
        WithheldFrames withheld(*im);
        im->computeDisplayRange();
        EXPECT_EQ(im->dispLut[0].dispMin, 0.0);
        EXPECT_EQ(im->dispLut[0].dispMax, 463.0);   // 100 × 4 + 63, in the last frame
        EXPECT_EQ(withheld.waits, 1);
    }
    {
        // The first frame's range reads the frame that is in, and waits for nothing.
        auto im = fbRampImage(8, 8, 5);
        WithheldFrames withheld(*im);
        im->computeFirstFrameDisplayRange();
        EXPECT_EQ(im->dispLut[0].dispMax, 63.0);
        EXPECT_EQ(withheld.waits, 0);
    }
    {
        auto im = fbRampImage(8, 8, 5);
        WithheldFrames withheld(*im);
        std::unique_ptr<SeqImageOnDisk> reversed;
        ASSERT_EQ(makeReversedImage(im.get(), reversed), 0);
        ASSERT_NE(reversed, nullptr);
        int wrong = 0;
        for (int f = 0; f < 5; ++f) {
            const auto* p = static_cast<const uint16_t*>(reversed->rawDataPtr(f, 0, 0));
            for (int i = 0; i < 64; ++i)
                wrong += p[i] != 65535 - (100 * f + i) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
    }
    {
        // Forty listed pixels with even time stamps are saved as one compressed block.
        CompressionSetting compress(true);
        QTemporaryDir dir;
        auto im = fbRampImage(400, 1, 4);
        im->stored.sparsePixN = 40;
        ASSERT_EQ(im->clearData(), 0);
        for (int f = 0; f < 4; ++f) {
            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
            for (int i = 0; i < 40; ++i)
                p[i] = uint16_t(1000 * f + 7 * i);
        }
        for (int i = 0; i < 40; ++i)
            im->sparsePixels.insert(im->sparsePixels.end(), {uint16_t(i), uint16_t(2 * i), 0});
        const std::vector<uint8_t> pixels(im->data.data(), im->data.data() + im->data.count());
        const QString path = dir.filePath(QStringLiteral("sparse.dts"));
        {
            WithheldFrames withheld(*im);
            ASSERT_EQ(appendNativeImagePacket(im.get(), fbFileAt(path)), 0);
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_EQ(bytes.mid(1024, 10), QByteArray("newformat", 10));
        EXPECT_EQ(ElOp::loadU32(bytes.constData() + 1034, true) & 0xff, 2u);
        SeqImageOffline back(1);
        NativeImagePacket packet(&back);
        ASSERT_EQ(fbReadFirstPacket(packet, path), 0);
        EXPECT_TRUE(std::vector<uint8_t>(back.data.data(), back.data.data() + back.data.count()) == pixels);
    }
}

// The same with a real load: a native file of frame blocks loads in the background with its
// first arrival held until somebody waits; the stack's display range and the reversed image
// are those of every frame.
TEST(FileBackedSequence, AReaderOfTheWholeBufferWaitsForTheBackgroundLoad)
{
    const InstalledImageFileReaders installed;
    CompressionSetting compress(true);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blocks.dts"));
    auto source = fbRampImage(64, 48, 120);
    // The extremes, found over the pixels written.
    const auto* all = reinterpret_cast<const uint16_t*>(source->data.data());
    const auto [lo, hi] = std::minmax_element(all, all + source->data.count() / 2);
    ASSERT_EQ(appendNativeImagePacket(source.get(), fbFileAt(path)), 0);
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan == 0 ? "display range" : "reversed image");
        SeqImageOffline im(1);
        NativeImagePacket packet(&im);
        packet.loadInBackground = true;
        std::promise<void> someoneWaits;
        std::shared_future<void> waited = someoneWaits.get_future().share();
        std::atomic<bool> held{false}, heldUntilWaited{false};
        packet.onFrameArrived = [&](int64_t, int64_t) {
            if (!held.exchange(true))
                heldUntilWaited = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        };
        ASSERT_EQ(fbReadFirstPacket(packet, path), 0);
        EXPECT_LE(packet.loadedFrameCount, 1);
        std::atomic<bool> told{false};
        im.frameArrival.onWait = [&](int64_t) {
            if (!told.exchange(true))
                someoneWaits.set_value();
        };
        if (scan == 0) {
            im.computeDisplayRange();
            EXPECT_EQ(im.dispLut[0].dispMin, double(*lo));
            EXPECT_EQ(im.dispLut[0].dispMax, double(*hi));
        } else {
            std::unique_ptr<SeqImageOnDisk> reversed;
            ASSERT_EQ(makeReversedImage(&im, reversed), 0);
            ASSERT_NE(reversed, nullptr);
            const auto* r = reinterpret_cast<const uint16_t*>(reversed->data.data());
            size_t wrong = 0;
            for (int64_t i = 0; i < source->data.count() / 2; ++i)
                wrong += r[i] != uint16_t(65535 - all[i]) ? 1 : 0;
            EXPECT_EQ(wrong, 0u);
        }
        if (!told.exchange(true))
            someoneWaits.set_value();
        EXPECT_EQ(packet.waitForLoad(), 0);
        EXPECT_TRUE(heldUntilWaited);
        im.frameArrival.onWait = nullptr;
    }
}

// ---- frames read from the file one at a time ----

namespace {

struct OnDiskOption {
    bool saved = SeqImageOnDisk::keepOnDiskOption;
    explicit OnDiskOption(bool on) { SeqImageOnDisk::keepOnDiskOption = on; }
    ~OnDiskOption() { SeqImageOnDisk::keepOnDiskOption = saved; }
};

struct FitLists {
    heapT<uint8_t> ok{0, false};
    heapT<float> a{0, false}, b{0, false}, c{0, false};
    statusT run(BioImage& image, bool perPixel)
    {
        return processFramesTimed(image, 0, 0, 0, image.storedFrameCount() - 1, 1, 2, true, ok, a, b, c, false,
                                  perPixel);
    }
};

} // namespace

// A ramp sequence of 9 frames saved to a native file and read back twice: whole, and on disk.
class OnDiskRamp : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = dir.filePath(QStringLiteral("ramp.dts"));
        auto source = fbRampImage(8, 8, 9);
        ASSERT_EQ(appendNativeImagePacket(source.get(), fbFileAt(path)), 0);
        ASSERT_EQ(fbReadFirstPacket(wholePacket, path), 0);
        OnDiskOption onDisk(true);
        ASSERT_EQ(fbReadFirstPacket(packet, path), 0);
        ASSERT_TRUE(im.isOnDisk);
    }
    InstalledImageFileReaders installed;
    CompressionSetting plain{false};
    QTemporaryDir dir;
    SeqImageOffline whole{1};
    NativeImagePacket wholePacket{&whole};
    SeqImageOffline im{1};
    NativeImagePacket packet{&im};
};

// Fault: the time-course fit kept one address per frame, and frames read on demand all share the
// one frame slot, so every frame after the first two was fitted with the last frame's pixels. On
// disk the fit is that of the sequence read whole: each pixel rises by 100 a frame.
TEST_F(OnDiskRamp, TheTimeCourseFitOfAnOnDiskSequenceReadsEveryFrame)
{
    ASSERT_FALSE(whole.isOnDisk);
    for (bool perPixel : {false, true}) {
        SCOPED_TRACE(perPixel ? "per pixel" : "mean");
        FitLists want, got;
        ASSERT_EQ(want.run(whole, perPixel), 0);
        ASSERT_EQ(got.run(im, perPixel), 0);
        ASSERT_EQ(got.b.count(), perPixel ? 64 : 1);
        const double frameMs = whole.frameTimeSec(1) - whole.frameTimeSec(0);
        ASSERT_GT(frameMs, 0);
        for (int64_t k = 0; k < got.b.count(); ++k) {
            EXPECT_EQ(got.ok.data()[k], 1) << k;
            EXPECT_FLOAT_EQ(got.b.data()[k], want.b.data()[k]) << k;
            EXPECT_NEAR(got.b.data()[k], 100.0 / frameMs, 1e-3 * 100.0 / frameMs) << k;
            EXPECT_FLOAT_EQ(got.a.data()[k], want.a.data()[k]) << k;
        }
    }
}

// The fit read every on-disk frame twice: once to notice that the frames share the one slot,
// once more to copy them. Each frame is read once, per pixel and for the mean, and the fit is
// still that of the sequence read whole.
TEST_F(OnDiskRamp, TheTimeCourseFitReadsEachOnDiskFrameOnce)
{
    const int64_t frames = im.frameCount, firstOnDisk = im.onDiskLeadingFrames() + 1;
    ASSERT_GT(frames - firstOnDisk, 2);
    // The frames asked from the file, served from the sequence read whole.
    std::vector<int> reads(size_t(frames), 0);
    im.setOnDiskFrameReader([&](int64_t frame, void* destination) {
        ++reads[size_t(frame)];
        std::memcpy(destination, whole.rawDataPtr(frame, 0, 0), size_t(whole.frameByteSize(frame)));
        return true;
    });
    for (bool perPixel : {false, true}) {
        SCOPED_TRACE(perPixel ? "per pixel" : "mean");
        std::fill(reads.begin(), reads.end(), 0);
        im.onDemandSlot.reset();
        FitLists want, got;
        ASSERT_EQ(want.run(whole, perPixel), 0);
        ASSERT_EQ(got.run(im, perPixel), 0);
        for (int64_t f = 0; f < frames; ++f)
            EXPECT_EQ(reads[size_t(f)], f >= firstOnDisk ? 1 : 0) << "frame " << f;
        ASSERT_EQ(got.b.count(), want.b.count());
        for (int64_t k = 0; k < got.b.count(); ++k) {
            EXPECT_EQ(got.ok.data()[k], 1) << k;
            EXPECT_FLOAT_EQ(got.a.data()[k], want.a.data()[k]) << k;
            EXPECT_FLOAT_EQ(got.b.data()[k], want.b.data()[k]) << k;
        }
    }
    im.setOnDiskFrameReader(nullptr);
}

// Readers of an on-disk sequence that pass their own entries (parallel work) were given the
// address of the one on-demand slot, so a second reader's frame overwrote the first reader's
// pixels under it: each entry now holds its own copy of a frame the slot serves.
TEST_F(OnDiskRamp, ReadersWithTheirOwnEntriesKeepTheirOnDiskFrames)
{
    const int64_t a = im.onDiskLeadingFrames() + 1, b = a + 1;
    ASSERT_LT(b, im.frameCount - 1);
    const int64_t bytes = int64_t(im.planeBytes());
    BioImage::DeformCorrectT::ImgBufT first, second;
    const auto* pa = static_cast<const uint8_t*>(im.frameData(a, 0, 0, 0, 0, true, &first));
    ASSERT_NE(pa, nullptr);
    const auto* pb = static_cast<const uint8_t*>(im.frameData(b, 0, 0, 0, 0, true, &second));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(std::memcmp(pa, whole.rawDataPtr(a, 0, 0), size_t(bytes)), 0);
    EXPECT_EQ(std::memcmp(pb, whole.rawDataPtr(b, 0, 0), size_t(bytes)), 0);
    // A frame held in memory keeps being served in place.
    BioImage::DeformCorrectT::ImgBufT held;
    EXPECT_EQ(im.frameData(0, 0, 0, 0, 0, true, &held), im.rawDataPtr(0, 0, 0));
    EXPECT_EQ(held.heldPlane.count(), 0);
}
