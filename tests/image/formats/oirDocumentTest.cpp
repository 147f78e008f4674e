// The Olympus FV3000 image document: geometry, pixel type and settings from the file set, all
// planes loaded in the background with the loaded-frames count and progress notices, colour
// tables, display ranges and the description text.

#include "image/formats/OlympusFV3000file.h"
#include "ephys/data/PacketLocation.h"
#include "tests/image/formats/oirTestFiles.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

using namespace oirtest;

namespace {

PacketLocation oirRequest(const QString& path)
{
    PacketLocation r;
    r.file = fileT(QUrl::fromLocalFile(path));
    return r;
}

// Installs a plane-read hook for the length of a test.
struct HookScope {
    explicit HookScope(std::function<void(int64_t, int64_t, int64_t)> hook)
    {
        OlympusFV3000file::planeReadHook() = std::move(hook);
    }
    ~HookScope() { OlympusFV3000file::planeReadHook() = nullptr; }
};

// Counts the 31052 notices sent to an image's child windows.
struct NoticeCounter {
    std::function<void(SeqImage*, int64_t, int64_t, int64_t, int64_t, bool)> kept;
    int count = 0;
    SeqImage* image = nullptr;
    NoticeCounter()
    {
        kept = SeqImage::hooks().sendToChildWindows;
        SeqImage::hooks().sendToChildWindows = [this](SeqImage* img, int64_t code, int64_t, int64_t, int64_t, bool) {
            if (img == image && code == 31052)
                ++count;
        };
    }
    ~NoticeCounter() { SeqImage::hooks().sendToChildWindows = kept; }
};

QString writeRecording(const QTemporaryDir& dir, const OirRecording& rec, const QByteArray& extra = {},
                       const char* name = "cell.oir")
{
    Builder b;
    b.bytes = rec.mainFile() + extra;
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(b.write(path));
    return path;
}

// Writes the recording with its own image properties, opens it and waits for the loading.
statusT openWithProps(OlympusFV3000file& img, const QTemporaryDir& dir, const OirRecording& rec, const ImageProps& props)
{
    Builder b;
    b.bytes = rec.mainFile(-1, &props);
    const QString path = dir.filePath("props.oir");
    EXPECT_TRUE(b.write(path));
    PacketLocation r = oirRequest(path);
    const statusT st = img.open(&r, nullptr, false);
    img.waitForLoading();
    return st;
}

void expectAllPlanes(OlympusFV3000file& img, const OirRecording& rec)
{
    for (int t = 0; t < rec.T; ++t)
        for (int z = 0; z < rec.Z; ++z)
            for (int c = 0; c < rec.C; ++c) {
                const uint8_t* p = static_cast<const uint8_t*>(img.rawDataPtr(t, c, z));
                ASSERT_NE(p, nullptr);
                for (int y = 0; y < rec.height; ++y)
                    for (int x = 0; x < rec.width; ++x) {
                        const uint16_t want = OirRecording::value(c, z, t, x, y);
                        const size_t i = size_t(y * rec.width + x);
                        const uint32_t got = rec.bitCounts <= 8 ? p[i] : uint32_t(p[2 * i] | p[2 * i + 1] << 8);
                        ASSERT_EQ(got, rec.bitCounts <= 8 ? uint32_t(want & 0xff) : want)
                            << "t" << t << " z" << z << " c" << c << " x" << x << " y" << y;
                    }
            }
}

} // namespace

TEST(OirDocument, opensEveryPlaneWithItsSettings)
{
    QTemporaryDir dir;
    OirRecording rec;
    Builder luts;
    luts.lut("ch-a1", lutDocument("00FF0000", 256));
    const QString path = writeRecording(dir, rec, luts.bytes);
    OlympusFV3000file img;
    PacketLocation r = oirRequest(path);
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    img.waitForLoading();
    EXPECT_EQ(img.sharedStatus.load(), 0);
    EXPECT_EQ(img.loadedFrameCount.load(), 2);
    EXPECT_EQ(img.chanN, 2);
    EXPECT_EQ(img.frameCount, 2);
    EXPECT_EQ(img.zCount, 3);
    EXPECT_EQ(img.pixelType, 2);
    EXPECT_EQ(img.pixelsPerFrame(), 8 * 4);
    EXPECT_FLOAT_EQ(img.stored.zIntervalUm, 0.5f);
    EXPECT_EQ(img.dataIDString(), "cell");
    EXPECT_TRUE(img.dataLoaded);
    EXPECT_EQ(img.formatCode, 16u);
    EXPECT_EQ(img.formatName(), "Olympus FV3000");
    expectAllPlanes(img, rec);
    for (int t = 0; t < 2; ++t)
        EXPECT_TRUE(img.planeLoaded(t, 2, 1));

    // The recording date: local time, the fraction .250 as 1/65535 s.
    EXPECT_EQ(img.recordTimeSec, uint32_t(recordingDateSeconds()));
    EXPECT_EQ(img.recordTimeFraction, 16383);

    // Channel 0 has the file's table; channel 1 the red default. Display ranges from frame 0.
    EXPECT_EQ(img.dispLut[0].lutID, -10);
    EXPECT_EQ(img.dispLut[1].lutID, 8007);
    uint32_t palette[256];
    img.paletteOf(-10, palette);
    EXPECT_EQ(palette[7], 0xff00ff00u);
    EXPECT_DOUBLE_EQ(img.dispLut[1].dispMin, OirRecording::value(1, 0, 0, 0, 0));
    EXPECT_DOUBLE_EQ(img.dispLut[1].dispMax, OirRecording::value(1, 0, 0, 7, 3));
    EXPECT_EQ(img.cameraSettingsText(false, ", "), "Olympus FV3000, chan[Alexa], chan[Cy5]");
    EXPECT_EQ(img.cameraSettingsText(true, "\t"), "Olympus FV3000\tchan[Alexa]\tchan[Cy5]");
}

TEST(OirDocument, pixelTypeFollowsTheBitDepth)
{
    struct Case {
        int bits;
        statusT status;
        int pixelType;
    };
    const Case cases[] = {{8, 0, 1}, {12, 0, 2}, {16, 0, 2}, {32, 266, 0}, {0, 266, 0}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        OirRecording rec;
        rec.T = 1;
        rec.bitCounts = c.bits == 32 || c.bits == 0 ? 16 : c.bits;
        ImageProps props = rec.props();
        props.bitCounts = c.bits;
        OlympusFV3000file img;
        ASSERT_EQ(openWithProps(img, dir, rec, props), c.status) << c.bits;
        if (c.status != 0)
            continue;
        EXPECT_EQ(img.pixelType, c.pixelType) << c.bits;
        expectAllPlanes(img, rec);
    }
}

TEST(OirDocument, pixelSizeAndAspectOnlyFromPositiveSizes)
{
    struct Case {
        const char* resolution;
        float pixelSize;
        double aspect;
        int16_t verticalPercent;   // the window's vertical scale (0: the image's default)
    };
    const Case cases[] = {
        {"<commonparam:x>0.2</commonparam:x><commonparam:y>0.3</commonparam:y>", 0.2f, 1.5, 150},
        {"<commonparam:x>0.2</commonparam:x><commonparam:y>0</commonparam:y>", 0.2f, 1.0, 0},
        {"<commonparam:x>0</commonparam:x><commonparam:y>0.3</commonparam:y>", 0.0f, 1.0, 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        OirRecording rec;
        rec.T = 1;
        ImageProps props = rec.props();
        props.imagingParam = QByteArray("<commonparam:pixelResolution>") + c.resolution + "</commonparam:pixelResolution>";
        OlympusFV3000file img;
        ASSERT_EQ(openWithProps(img, dir, rec, props), 0);
        EXPECT_FLOAT_EQ(img.pixelSizeUm, c.pixelSize) << c.resolution;
        EXPECT_DOUBLE_EQ(img.pixelAspectRatio, c.aspect) << c.resolution;
        // Pixels 1.5 times as high as wide are drawn so.
        EXPECT_EQ(img.stored.yRatio, c.verticalPercent) << c.resolution;
    }
}

// A reader of a frame that is still loading waits for its planes instead of reading what the
// frame buffer held: frame 1's planes are held until somebody waits for that frame.
TEST(OirDocument, aReaderOfAFrameStillLoadingWaitsForIt)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 3;
    const QString path = writeRecording(dir, rec);
    OlympusFV3000file img;
    std::promise<void> someoneWaits;
    std::shared_future<void> waited = someoneWaits.get_future().share();
    std::atomic<bool> heldUntilWaited{false};
    HookScope hook([&](int64_t t, int64_t, int64_t) {
        if (t == 1 && waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            heldUntilWaited = true;
    });
    std::atomic<bool> told{false};
    img.frameArrival.onWait = [&](int64_t frame) {
        if (frame >= 1 && !told.exchange(true))
            someoneWaits.set_value();
    };
    PacketLocation r = oirRequest(path);
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    EXPECT_LE(img.loadedFrameCount.load(), 1);
    for (int t : {2, 1}) {
        const auto* p = static_cast<const uint8_t*>(img.rawDataPtr(t, 1, 2));
        ASSERT_NE(p, nullptr);
        int wrong = 0;
        for (int i = 0; i < rec.width * rec.height; ++i)
            wrong += uint32_t(p[2 * i] | p[2 * i + 1] << 8) != OirRecording::value(1, 2, t, i % rec.width, i / rec.width);
        EXPECT_EQ(wrong, 0) << "frame " << t;
    }
    if (!told.exchange(true))
        someoneWaits.set_value();
    img.waitForLoading();
    img.frameArrival.onWait = nullptr;
    EXPECT_TRUE(heldUntilWaited);
    expectAllPlanes(img, rec);
}

TEST(OirDocument, frameIntervalFromTheTimeStep)
{
    QTemporaryDir dir;
    OirRecording rec;
    ImageProps props = rec.props();
    props.acquisitionExtra = "<commonimage:configuration><lsmimage:scannerType>Galvano</lsmimage:scannerType>"
                            "</commonimage:configuration><lsmimage:scannerSettings type=\"Galvano\"><lsmimage:param>"
                            "<lsmparam:speed><commonparam:speedInformation><commonparam:seriesInterval>1500.7"
                            "</commonparam:seriesInterval></commonparam:speedInformation></lsmparam:speed>"
                            "</lsmimage:param></lsmimage:scannerSettings>";
    OlympusFV3000file img;
    ASSERT_EQ(openWithProps(img, dir, rec, props), 0);
    EXPECT_EQ(img.lapseInterval, int64_t(1500.7 / img.timeUnitMs));
    ASSERT_NE(img.frameTimeStamp(1), nullptr);
    EXPECT_EQ(*img.frameTimeStamp(1), uint32_t(img.lapseInterval));
}

TEST(OirDocument, badFilesAreRefusedWithoutAnImage)
{
    QTemporaryDir dir;
    OirRecording rec;
    ImageProps huge = rec.props();
    huge.width = 100000;
    huge.height = 100000;
    ImageProps noChannels = rec.props();
    noChannels.channels.clear();
    struct Case {
        const char* what;
        QByteArray bytes;
        statusT status;
    };
    const Case cases[] = {
        {"cut in the header", rec.mainFile().left(20), 260},
        {"empty file", QByteArray(), 260},
        {"declares 20 GB of planes", rec.mainFile(-1, &huge), 266},
        {"no channel", rec.mainFile(-1, &noChannels), 266},
        {"no pixel block", rec.mainFile(0), 266},
    };
    for (const Case& c : cases) {
        Builder b;
        b.bytes = c.bytes;
        ASSERT_TRUE(b.write(dir.filePath("bad.oir")));
        OlympusFV3000file img;
        PacketLocation r = oirRequest(dir.filePath("bad.oir"));
        EXPECT_EQ(img.open(&r, nullptr, false), c.status) << c.what;
        EXPECT_EQ(img.data.count(), 0) << c.what;
    }
    OlympusFV3000file absent;
    PacketLocation r = oirRequest(dir.filePath("absent.oir"));
    EXPECT_NE(absent.open(&r, nullptr, false), 0);
}

TEST(OirDocument, missingContinuationOpensWithEmptyFrames)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 3;
    Builder b;
    b.bytes = rec.mainFile(2);
    ASSERT_TRUE(b.write(dir.filePath("rec.oir")));
    OlympusFV3000file img;
    PacketLocation r = oirRequest(dir.filePath("rec.oir"));
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    img.waitForLoading();
    EXPECT_EQ(img.frameCount, 3);
    EXPECT_EQ(img.loadedFrameCount.load(), 3);
    const uint16_t* p = static_cast<const uint16_t*>(img.rawDataPtr(1, 1, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], OirRecording::value(1, 2, 1, 0, 0));
    p = static_cast<const uint16_t*>(img.rawDataPtr(2, 1, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
}

TEST(OirDocument, aPlaneThatFailsStopsTheLoadingAndIsReported)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(2);
    Builder b;
    b.bytes = rec.metadataFirstFile(6);
    ASSERT_TRUE(b.write(dir.filePath("cut.oir")));
    OlympusFV3000file img;
    PacketLocation r = oirRequest(dir.filePath("cut.oir"));
    const statusT st = img.open(&r, nullptr, false);
    img.waitForLoading();
    EXPECT_TRUE(st == 0 || st == 260) << st;
    EXPECT_EQ(img.sharedStatus.load(), 260);
    EXPECT_TRUE(img.planeLoaded(1, 0, 0));   // flagged though it failed
    // Frame 0 is read unless the failure came first; the count covers whole leading frames.
    EXPECT_EQ(img.loadedFrameCount.load(), img.planeLoaded(0, 0, 0) ? 2 : 0);
}

TEST(OirDocument, colourTablesKeepTheirChannelPositions)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1);
    rec.C = 6;
    rec.channels.clear();
    for (int c = 0; c < 6; ++c)
        rec.channels.push_back({"ch-" + QByteArray::number(c) + "x", "n" + QByteArray::number(c), 0, 0, 0});
    Builder luts;
    luts.lut("ch-0x", lutDocument("FF000000", 256));
    luts.lut("ch-0x", lutDocument("0000FF00", 256));   // a second table for the channel: ignored
    luts.lut("ch-2x", lutDocument("00FF0000", 256));
    luts.lut("ch-5x", lutDocument("FF800000", 256));
    const QString path = writeRecording(dir, rec, luts.bytes);
    OlympusFV3000file img;
    PacketLocation r = oirRequest(path);
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    img.waitForLoading();
    EXPECT_EQ(img.dispLut[0].lutID, -10);
    EXPECT_EQ(img.dispLut[1].lutID, 8007);   // no table: the default
    EXPECT_EQ(img.dispLut[2].lutID, -8);
    EXPECT_EQ(img.dispLut[3].lutID, 8000);
    uint32_t palette[256];
    img.paletteOf(-10, palette);
    EXPECT_EQ(palette[100], 0xffff0000u);
    img.paletteOf(-8, palette);
    EXPECT_EQ(palette[100], 0xff00ff00u);
    // The sixth channel's table (index -5) is kept, but no display record takes it.
    img.paletteOf(-5, palette);
    EXPECT_EQ(palette[100], 0xffff8000u);
    for (const DispLutRecord& d : img.dispLut)
        EXPECT_NE(d.lutID, -5);
}

TEST(OirDocument, loadedFramesCountOnlyLeadingWholeFrames)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.C = 1;
    rec.Z = 2;
    rec.T = 2;
    const QString path = writeRecording(dir, rec);
    OlympusFV3000file img;
    std::atomic<bool> forced{false};
    std::atomic<int64_t> countWhileFrame0Waited{-5};
    // Frame 0's planes wait until frame 1's are all in (when the loading runs in parallel).
    HookScope hook([&](int64_t t, int64_t, int64_t) {
        if (t != 0)
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            if (img.planeLoaded(1, 0, 0) && img.planeLoaded(1, 1, 0)) {
                // Give the progress step of frame 1's last worker its turn.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                countWhileFrame0Waited = img.loadedFrameCount.load();
                forced = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    PacketLocation r = oirRequest(path);
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    img.waitForLoading();
    if (!forced)
        GTEST_SKIP() << "the loading ran on one thread: frame 1 could not be read first";
    EXPECT_EQ(countWhileFrame0Waited.load(), 0);
    EXPECT_EQ(img.loadedFrameCount.load(), 2);
}

TEST(OirDocument, oneProgressNoticeForFramesWithinTheInterval)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 3;
    const QString path = writeRecording(dir, rec);
    NoticeCounter notices;
    OlympusFV3000file img;
    notices.image = &img;
    PacketLocation r = oirRequest(path);
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    img.waitForLoading();
    img.timeCoursesStale = false;
    qvDrainMainQueue();
    EXPECT_EQ(notices.count, 1);
    EXPECT_TRUE(img.timeCoursesStale);
}

TEST(OirDocument, noticeQueuedForAClosedDocumentIsDropped)
{
    QTemporaryDir dir;
    OirRecording rec;
    const QString path = writeRecording(dir, rec);
    NoticeCounter notices;
    {
        auto img = std::make_unique<OlympusFV3000file>();
        notices.image = img.get();
        PacketLocation r = oirRequest(path);
        ASSERT_EQ(img->open(&r, nullptr, false), 0);
        img->waitForLoading();
    }
    qvDrainMainQueue();
    EXPECT_EQ(notices.count, 0);
}

// Regression: the display ranges of opening read frame 0 while the background loading could
// still be writing it, and took the empty frame's range.
TEST(OirDocument, displayRangeWaitsForFrameZero)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 2;
    const QString path = writeRecording(dir, rec);
    HookScope hook([](int64_t t, int64_t, int64_t) {
        if (t == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
    });
    OlympusFV3000file img;
    PacketLocation r = oirRequest(path);
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    EXPECT_DOUBLE_EQ(img.dispLut[0].dispMin, OirRecording::value(0, 0, 0, 0, 0));
    EXPECT_DOUBLE_EQ(img.dispLut[0].dispMax, OirRecording::value(0, 0, 0, 7, 3));
    EXPECT_DOUBLE_EQ(img.dispLut[1].lutMax, OirRecording::value(1, 0, 0, 7, 3));
    img.waitForLoading();
}

// A document closed while its frames load stops reading planes: the loading threads that are
// reading when it closes finish their plane, and no other plane is read.
TEST(OirDocument, closingWhileLoadingReadsNoFurtherPlane)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(300);
    rec.width = 4;
    rec.height = 2;
    const QString path = writeRecording(dir, rec);
    OlympusFV3000file* raw = nullptr;
    std::promise<void> reading;
    std::atomic<bool> told{false};
    std::atomic<int> reads{0};
    // A plane of a later frame is held until the document is closing: the loading is then known
    // to be under way when the close comes, and the document is still alive while held, since
    // closing waits for the loading to end.
    HookScope hook([&](int64_t t, int64_t, int64_t) {
        ++reads;
        if (t == 0)
            return;
        if (!told.exchange(true))
            reading.set_value();
        while (!raw->closing.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::future<void> underWay = reading.get_future();
    auto img = std::make_unique<OlympusFV3000file>();
    raw = img.get();
    PacketLocation r = oirRequest(path);
    ASSERT_EQ(img->open(&r, nullptr, false), 0);
    ASSERT_EQ(underWay.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    img.reset();
    EXPECT_LT(reads.load(), 300);
}

TEST(OirDocument, damagedFilesOpenOrFailWithAStatus)
{
    // Bytes of a whole recording overwritten at random places (a fixed sequence): every open
    // ends with a status, and the loading ends, whatever the damage hits.
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 2;
    Builder luts;
    luts.lut("ch-a1", lutDocument("00FF0000", 8));
    const QByteArray whole = rec.mainFile() + luts.bytes;
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    const QString path = dir.filePath("damaged.oir");
    for (int round = 0; round < 300; ++round) {
        Builder b;
        b.bytes = whole;
        const int hits = 1 + int(next() % 4);
        for (int h = 0; h < hits; ++h) {
            const qsizetype at = qsizetype(next() % uint32_t(b.bytes.size()));
            // Small values, large ones and the 0xFF runs that lengths and markers are made of.
            const uint32_t kind = next() % 3;
            b.bytes[at] = kind == 0 ? char(next() & 0xff) : kind == 1 ? '\xff' : '\x7f';
        }
        if (next() % 5 == 0)
            b.bytes.truncate(qsizetype(next() % uint32_t(b.bytes.size())));
        ASSERT_TRUE(b.write(path));
        OlympusFV3000file img;
        PacketLocation r = oirRequest(path);
        const statusT st = img.open(&r, nullptr, false);
        img.waitForLoading();
        EXPECT_TRUE(st == 0 || st == 260 || st == 266 || st == -108) << round << " " << st;
    }
}

TEST(OirDocument, flatFirstFrameGetsAWidenedDisplayRange)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1);
    Builder b;
    b.header();
    b.emptyList();
    b.pixelBlock(blockName(0, 0, "ch-a1", 0), QByteArray(rec.width * rec.height * 2, '\x07'));
    b.metadataList({imageProperties(rec.props())});
    ASSERT_TRUE(b.write(dir.filePath("flat.oir")));
    OlympusFV3000file img;
    PacketLocation r = oirRequest(dir.filePath("flat.oir"));
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    img.waitForLoading();
    const DispLutRecord& d = img.dispLut[0];
    EXPECT_DOUBLE_EQ(d.lutMin, 0x0707);
    EXPECT_DOUBLE_EQ(d.lutMax, 0x0707);
    EXPECT_DOUBLE_EQ(d.dispMax - d.dispMin, 1.0);
    EXPECT_TRUE(d.dispMin == 0x0707 || d.dispMax == 0x0707);
    EXPECT_EQ(d.lutID, 8000);   // one channel: grey
    EXPECT_FALSE(d.inverted);
}

TEST(OirDocument, openingAgainWaitsForTheFirstLoading)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 6;
    const QString path = writeRecording(dir, rec);
    HookScope hook([](int64_t, int64_t, int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    OlympusFV3000file img;
    PacketLocation r = oirRequest(path);
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    ASSERT_EQ(img.open(&r, nullptr, false), 0);
    img.waitForLoading();
    EXPECT_EQ(img.loadedFrameCount.load(), 6);
    expectAllPlanes(img, rec);
}

// A channel whose first frame holds one value is widened by 1 downwards only when its colour-table
// maximum already sits at that value: opening gives the record in use (the first channel's) the
// last channel's frame-0 range before the start display is set, so the only channel of a flat
// recording, or a first channel as flat as the last one, goes down; any other flat channel goes up.
TEST(OirDocument, flatChannelGoesDownOnlyWhereItsTableMaximumIs)
{
    struct Case {
        const char* what;
        std::vector<char> flat;   // the value of each channel's first frame
        std::vector<std::pair<double, double>> shown;   // each channel's display range
    };
    const Case cases[] = {
        {"one channel", {7}, {{0x0706, 0x0707}}},
        {"two channels of other values", {7, 5}, {{0x0707, 0x0708}, {0x0505, 0x0506}}},
        {"two channels of one value", {5, 5}, {{0x0504, 0x0505}, {0x0505, 0x0506}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        OirRecording rec = OirRecording::single(1);
        rec.C = int(c.flat.size());
        Builder b;
        b.header();
        b.emptyList();
        for (int ch = 0; ch < rec.C; ++ch)
            b.pixelBlock(blockName(0, 0, rec.channels[size_t(ch)].id, 0),
                         QByteArray(rec.width * rec.height * 2, c.flat[size_t(ch)]));
        b.metadataList({imageProperties(rec.props())});
        ASSERT_TRUE(b.write(dir.filePath("flat.oir")));
        OlympusFV3000file img;
        PacketLocation r = oirRequest(dir.filePath("flat.oir"));
        ASSERT_EQ(img.open(&r, nullptr, false), 0);
        img.waitForLoading();
        for (int ch = 0; ch < rec.C; ++ch) {
            const DispLutRecord& d = img.dispLut[ch];
            const double v = double(0x0101 * c.flat[size_t(ch)]);
            EXPECT_DOUBLE_EQ(d.dispMin, c.shown[size_t(ch)].first) << "channel " << ch;
            EXPECT_DOUBLE_EQ(d.dispMax, c.shown[size_t(ch)].second) << "channel " << ch;
            EXPECT_DOUBLE_EQ(d.lutMin, v) << "channel " << ch;
            EXPECT_DOUBLE_EQ(d.lutMax, v) << "channel " << ch;
        }
    }
}
