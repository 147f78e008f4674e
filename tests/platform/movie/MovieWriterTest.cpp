#include "platform/movie/MovieAssets.h"
#include "platform/movie/MovieReader.h"
#include "platform/movie/MovieWriter.h"
#include "tests/support/ffprobePeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A frame of one colour, BGRA.
std::vector<uint8_t> solidFrame(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 255;
    }
    return px;
}

std::string writeMovie(const QString& path, int w, int h, const std::vector<int64_t>& times, int64_t endMs)
{
    MovieWriter mw;
    if (mw.open(path.toStdString(), w, h) != 0)
        return "open: " + mw.errorText();
    for (size_t k = 0; k < times.size(); ++k) {
        const auto px = solidFrame(w, h, uint8_t(40 * k), 200, uint8_t(255 - 40 * k));
        if (mw.append(px.data(), int64_t(w) * 4, times[k]) != 0)
            return "append: " + mw.errorText();
    }
    if (mw.finish(endMs) != 0)
        return "finish: " + mw.errorText();
    return "";
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts `bytes` in a file standing where an export will go; false when it cannot be opened.
bool writeFileBytes(const QString& path, const char* bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return true;
}

} // namespace

// Uneven recording intervals survive as they are, in a QuickTime movie of H.264 counted in
// milliseconds, and the last frame lasts until the end time given.
TEST(MovieWriter, everyFrameKeepsItsOwnTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("times.mov");
    const std::vector<int64_t> times{0, 10, 25, 26, 100, 333, 1000};
    ASSERT_EQ(writeMovie(path, 64, 48, times, 1040), "");

    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    ASSERT_TRUE(m.ok) << "ffprobe is needed";
    EXPECT_TRUE(m.formatName.startsWith("mov"));
    EXPECT_EQ(m.majorBrand, "qt  ");
    const ffpeer::ProbedStream* v = m.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->timeBase, "1/1000");
    EXPECT_EQ(v->width, 64);
    EXPECT_EQ(v->height, 48);
    EXPECT_EQ(v->framePts, times);
    EXPECT_NEAR(v->durationSec, 1.040, 1e-9);
}

// The pixels come back in their colours: the frame's bytes are taken as B, G, R, A.
TEST(MovieWriter, coloursComeBackThroughAnIndependentDecoder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("colour.mov");
    MovieWriter mw;
    ASSERT_EQ(mw.open(path.toStdString(), 32, 32), 0);
    const auto red = solidFrame(32, 32, 220, 30, 40), blue = solidFrame(32, 32, 20, 40, 230);
    ASSERT_EQ(mw.append(red.data(), 32 * 4, 0), 0);
    ASSERT_EQ(mw.append(blue.data(), 32 * 4, 500), 0);
    ASSERT_EQ(mw.finish(1000), 0);

    MovieReader r;
    ASSERT_EQ(r.open(path.toStdString()), 0);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    for (const auto& [sec, want] : std::vector<std::pair<double, std::array<int, 3>>>{{0.1, {220, 30, 40}},
                                                                                      {0.7, {20, 40, 230}}}) {
        ASSERT_EQ(r.frameAt(sec, rgba, w, h), 0);
        const size_t mid = (size_t(16) * 32 + 16) * 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgba[mid + size_t(c)], want[size_t(c)], 6) << sec << " channel " << c;
    }
}

// Regression: an odd size was encoded in 4:4:4 (High 4:4:4 Predictive), which browsers,
// QuickTime and presentation programs do not play. Every movie is 4:2:0 now; ffprobe reports the
// image's own size (the container's) and an independent decoder gives back its pixels, the last
// column and row included, and the clean aperture QuickTime shows has that size too.
TEST(MovieWriter, OddSizesAreStoredAtTheirOwnSize)
{
    QTemporaryDir dir;
    struct Case {
        int w, h;
    } cases[] = {{47, 33}, {1, 1}, {48, 33}, {47, 34}, {48, 34}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const QString path = dir.filePath(QStringLiteral("odd_%1x%2.mov").arg(c.w).arg(c.h));
        // Colour blocks, with an odd size's last column blue and last row red so that a picture
        // moved or cut by one shows. The blocks are 8 pixels wide and the edges one line: each
        // 2 x 2 colour cell of 4:2:0 holds one colour.
        std::vector<uint8_t> px(size_t(c.w) * size_t(c.h) * 4, 255);
        auto rgb = [&](int x, int y) -> std::array<int, 3> {
            if (c.w % 2 && x == c.w - 1)
                return {20, 30, 230};
            if (c.h % 2 && y == c.h - 1)
                return {230, 30, 20};
            return {(x / 8) % 2 ? 200 : 40, (y / 8) % 2 ? 190 : 60, 120};
        };
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const auto v = rgb(x, y);
                uint8_t* p = px.data() + (size_t(y) * size_t(c.w) + size_t(x)) * 4;
                p[0] = uint8_t(v[2]);
                p[1] = uint8_t(v[1]);
                p[2] = uint8_t(v[0]);
            }
        MovieWriter mw;
        ASSERT_EQ(mw.open(path.toStdString(), c.w, c.h), 0) << mw.errorText();
        for (int64_t t : {0, 40, 80})
            ASSERT_EQ(mw.append(px.data(), int64_t(c.w) * 4, t), 0);
        ASSERT_EQ(mw.finish(120), 0) << mw.errorText();

        const ffpeer::ProbedMovie m = ffpeer::probe(path);
        ASSERT_TRUE(m.ok);
        const ffpeer::ProbedStream* v = m.first("video");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codec, "h264");
        EXPECT_EQ(v->width, c.w);
        EXPECT_EQ(v->height, c.h);
        EXPECT_EQ(v->framePts.size(), 3u);
        bool ok = false;
        const QStringList fmt = ffpeer::runTool(QStringLiteral("/usr/bin/ffprobe"),
                                                {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=pix_fmt,profile,sample_aspect_ratio", "-of", "default=nw=1", path},
                                                &ok)
                                    .split('\n', Qt::SkipEmptyParts);
        EXPECT_TRUE(fmt.contains(QStringLiteral("pix_fmt=yuv420p"))) << fmt.join(' ').toStdString();
        EXPECT_TRUE(fmt.contains(QStringLiteral("profile=High"))) << fmt.join(' ').toStdString();
        EXPECT_TRUE(fmt.contains(QStringLiteral("sample_aspect_ratio=1:1"))) << fmt.join(' ').toStdString();
        QProcess dec;
        dec.start(QStringLiteral("/usr/bin/ffmpeg"),
                  {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_TRUE(dec.waitForFinished(120000));
        const QByteArray frame = dec.readAllStandardOutput();
        ASSERT_EQ(frame.size(), qsizetype(c.w) * c.h * 3);
        // 4:2:0 keeps the brightness of every pixel and the colour where it does not change
        // within two pixels; the colour filters of the encoder and the decoder blur the rest.
        const auto luma = [](int r, int g, int b) { return 0.299 * r + 0.587 * g + 0.114 * b; };
        const auto smooth = [&](int x, int y) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (rgb(std::clamp(x + dx, 0, c.w - 1), std::clamp(y + dy, 0, c.h - 1)) != rgb(x, y))
                        return false;
            return true;
        };
        double worstLuma = 0;
        int worstColour = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const auto* got = reinterpret_cast<const uint8_t*>(frame.constData() + (qsizetype(y) * c.w + x) * 3);
                const auto want = rgb(x, y);
                worstLuma = std::max(worstLuma, std::abs(luma(got[0], got[1], got[2]) - luma(want[0], want[1], want[2])));
                if (smooth(x, y))
                    for (int k = 0; k < 3; ++k)
                        worstColour = std::max(worstColour, std::abs(int(got[k]) - want[size_t(k)]));
            }
        EXPECT_LE(worstLuma, 20);
        EXPECT_LE(worstColour, 40);
        // QuickTime's clean aperture: the movie's size, half a line left of and above the centre
        // of the coded picture for each repeated line; none for an even size.
        const QByteArray bytes = fileBytes(path);
        const qsizetype clap = bytes.indexOf("clap");
        if (c.w % 2 == 0 && c.h % 2 == 0) {
            EXPECT_EQ(clap, -1);
            continue;
        }
        ASSERT_GE(clap, 4);
        ASSERT_LE(clap + 36, bytes.size());
        const auto field = [&](int i) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + clap + 4 + 4 * i);
            return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        };
        EXPECT_EQ(field(0), c.w);
        EXPECT_EQ(field(1), 1);
        EXPECT_EQ(field(2), c.h);
        EXPECT_EQ(field(3), 1);
        EXPECT_EQ(field(4), -(c.w % 2));
        EXPECT_EQ(field(5), 2);
        EXPECT_EQ(field(6), -(c.h % 2));
        EXPECT_EQ(field(7), 2);
    }
}

// Movies this program once wrote with an odd size were padded by a column and a row, with the
// size asked for in a key of their own only; they are still shown at that size.
TEST(MovieReader, OlderPaddedMoviesAreShownWithoutTheirPadding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("older.mov");
    bool ok = false;
    ffpeer::runTool(QStringLiteral("/usr/bin/ffmpeg"),
                    {"-v", "error", "-f", "lavfi", "-i", "color=c=white:size=34x18:rate=25", "-frames:v", "2",
                     "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "use_metadata_tags", "-metadata",
                     QString::fromLatin1(MovieReader::kPictureSizeKey) + "=33x17", path},
                    &ok);
    ASSERT_TRUE(ok);
    MovieReader r;
    ASSERT_EQ(r.open(path.toStdString()), 0);
    EXPECT_EQ(r.width(), 33);
    EXPECT_EQ(r.height(), 17);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_EQ(r.frameAt(0, rgba, w, h), 0);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 17);
}

// The program's reader shows its own odd-sized movies at the size they were made (a padded
// column and row once went into every picture read back: 33 x 17 came back 34 x 18).
TEST(MovieWriter, OddSizeCameBackWithItsPadding)
{
    QTemporaryDir dir;
    struct Case {
        int w, h;
    } cases[] = {{33, 17}, {32, 17}, {33, 16}, {32, 16}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("odd_%1x%2.mov").arg(c.w).arg(c.h));
        // A left half black and a right half white, so that a cut in the wrong place shows.
        std::vector<uint8_t> px(size_t(c.w) * size_t(c.h) * 4, 255);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w / 2; ++x)
                std::fill_n(px.begin() + (size_t(y) * size_t(c.w) + size_t(x)) * 4, 3, uint8_t(0));
        MovieWriter mw;
        ASSERT_EQ(mw.open(path.toStdString(), c.w, c.h), 0);
        ASSERT_EQ(mw.append(px.data(), int64_t(c.w) * 4, 0), 0);
        ASSERT_EQ(mw.finish(40), 0);
        MovieReader r;
        ASSERT_EQ(r.open(path.toStdString()), 0);
        EXPECT_EQ(r.width(), c.w);
        EXPECT_EQ(r.height(), c.h);
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_EQ(r.frameAt(0, rgba, w, h), 0);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        ASSERT_EQ(rgba.size(), size_t(c.w) * size_t(c.h) * 4);
        for (int y : {0, c.h / 2, c.h - 1}) {
            EXPECT_LT(rgba[(size_t(y) * size_t(w) + 1) * 4], 40) << c.w << "x" << c.h << " row " << y;
            EXPECT_GT(rgba[(size_t(y) * size_t(w) + size_t(w) - 2) * 4], 215) << c.w << "x" << c.h << " row " << y;
        }
    }
    // The size kept is taken only as the padding of an odd size.
    int w = 0, h = 0;
    EXPECT_TRUE(MovieReader::pictureSizeBeforePadding("33x17", 34, 18, &w, &h));
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 17);
    for (const char* text : {"", "31x17", "33x19", "0x17", "33x17x", "33 17", "-1x17"})
        EXPECT_FALSE(MovieReader::pictureSizeBeforePadding(text, 34, 18, &w, &h)) << text;
}

// A phone movie filmed upright is stored sideways with a display matrix: it was shown
// sideways. Read as FFmpeg's own player shows it (its decoder turns by the matrix).
TEST(MovieReader, RotatedPhoneMovieWasShownSideways)
{
    QTemporaryDir dir;
    const QString flat = dir.filePath(QStringLiteral("flat.mov"));
    // 48 x 32: a white block in the top-left corner on black.
    const int W = 48, H = 32;
    std::vector<uint8_t> px(size_t(W) * size_t(H) * 4, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            px[(size_t(y) * W + size_t(x)) * 4 + 3] = 255;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            std::fill_n(px.begin() + (size_t(y) * W + size_t(x)) * 4, 3, uint8_t(255));
    {
        MovieWriter mw;
        ASSERT_EQ(mw.open(flat.toStdString(), W, H), 0);
        ASSERT_EQ(mw.append(px.data(), int64_t(W) * 4, 0), 0);
        ASSERT_EQ(mw.finish(40), 0);
    }
    for (int degrees : {90, 180, 270}) {
        const QString turned = dir.filePath(QStringLiteral("turned%1.mov").arg(degrees));
        ASSERT_TRUE(ffpeer::ffmpeg({"-i", flat, "-c", "copy", "-metadata:s:v:0", QStringLiteral("rotate=%1").arg(degrees),
                                    turned}));
        const QString raw = dir.filePath(QStringLiteral("turned%1.rgba").arg(degrees));
        ASSERT_TRUE(ffpeer::ffmpeg({"-i", turned, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", raw}));
        const QByteArray expected = fileBytes(raw);
        MovieReader r;
        ASSERT_EQ(r.open(turned.toStdString()), 0);
        const bool sideways = degrees != 180;
        EXPECT_EQ(r.width(), sideways ? H : W) << degrees;
        EXPECT_EQ(r.height(), sideways ? W : H) << degrees;
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_EQ(r.frameAt(0, rgba, w, h), 0);
        ASSERT_EQ(w, r.width());
        ASSERT_EQ(h, r.height());
        ASSERT_EQ(qsizetype(rgba.size()), expected.size()) << degrees;
        // The corner block lands where FFmpeg puts it; edges of the block may differ by the
        // chroma filters, so the pixels are compared with a tolerance.
        int far = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            if (std::abs(int(rgba[i]) - int(uint8_t(expected[qsizetype(i)]))) > 48)
                ++far;
        EXPECT_LT(far, 20) << degrees;
        // The block's centre turned as ffprobe reports the matrix (counter-clockwise degrees):
        // 90 bottom-left, 180 bottom-right, 270 top-right.
        const int cx = degrees == 90 ? 6 : degrees == 180 ? w - 9 : w - 7;
        const int cy = degrees == 90 ? h - 9 : degrees == 180 ? h - 7 : 9;
        EXPECT_GT(rgba[(size_t(cy) * size_t(w) + size_t(cx)) * 4], 200) << degrees;
        EXPECT_LT(rgba[(size_t(h / 2) * size_t(w) + size_t(w / 2)) * 4], 60) << degrees;
    }
}

// Frames that fall on the same millisecond (a high speed factor) are all kept, each one
// millisecond after the one before.
TEST(MovieWriter, framesOnTheSameMillisecondAreKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("same.mov");
    ASSERT_EQ(writeMovie(path, 16, 16, {0, 0, 0, 5, 4}, 10), "");
    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    ASSERT_TRUE(m.ok);
    const ffpeer::ProbedStream* v = m.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 1, 2, 5, 6}));
}

TEST(MovieWriter, refusedSizesAndPaths)
{
    QTemporaryDir dir;
    struct Case {
        int w, h;
        QString path;
        int status;
    };
    const Case cases[] = {
        {0, 10, dir.filePath("a.mov"), 270},
        {10, -1, dir.filePath("a.mov"), 270},
        {20000, 10, dir.filePath("a.mov"), 270},
        {16, 16, dir.filePath("no/such/folder/a.mov"), 256},
    };
    for (const Case& c : cases) {
        MovieWriter mw;
        EXPECT_EQ(mw.open(c.path.toStdString(), c.w, c.h), c.status) << c.w << "x" << c.h;
        EXPECT_FALSE(mw.errorText().empty());
        EXPECT_FALSE(mw.isOpen());
    }
    MovieWriter closed;
    const auto px = solidFrame(4, 4, 1, 2, 3);
    EXPECT_EQ(closed.append(px.data(), 16, 0), 256);
    EXPECT_EQ(closed.finish(0), 256);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A movie that is not finished leaves the old file as it was and no half movie behind.
TEST(MovieWriter, unfinishedMovieKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.mov");
    ASSERT_TRUE(writeFileBytes(path, "old contents"));
    {
        MovieWriter mw;
        ASSERT_EQ(mw.open(path.toStdString(), 16, 16), 0);
        const auto px = solidFrame(16, 16, 1, 2, 3);
        ASSERT_EQ(mw.append(px.data(), 64, 0), 0);
        mw.abandon();
    }
    EXPECT_EQ(fileBytes(path), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// ---- movie assets ---------------------------------------------------------------------------

namespace {

// A video-only movie of `sec` seconds at 10 frames per second with a key frame every second,
// and an audio-only movie of `sec` seconds, made by FFmpeg's own tool.
bool makeVideo(const QString& path, int sec, const QString& size = "64x48")
{
    return ffpeer::ffmpeg({"-f", "lavfi", "-i", QString("testsrc=size=%1:rate=10:duration=%2").arg(size).arg(sec),
                           "-c:v", "libx264", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", path});
}

bool makeAudio(const QString& path, int sec)
{
    return ffpeer::ffmpeg({"-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(sec),
                           "-c:a", "aac", path});
}

} // namespace

TEST(MovieAssets, tracksAndDimension)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("v.mp4"), audio = dir.filePath("a.m4a");
    ASSERT_TRUE(makeVideo(video, 2, "80x60")) << "ffmpeg is needed";
    ASSERT_TRUE(makeAudio(audio, 1));
    int w = -1, h = -1;
    EXPECT_TRUE(MovieAssets::movieDimension(video.toStdString(), &w, &h));
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    EXPECT_FALSE(MovieAssets::movieDimension(audio.toStdString(), &w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(MovieAssets::hasVideoTrack(video.toStdString()));
    EXPECT_FALSE(MovieAssets::hasAudioTrack(video.toStdString()));
    EXPECT_TRUE(MovieAssets::hasAudioTrack(audio.toStdString()));
    EXPECT_EQ(MovieAssets::videoTracks(audio.toStdString()).size(), 0u);
    EXPECT_NEAR(MovieAssets::videoTracks(video.toStdString()).at(0).durationSec, 2.0, 0.01);
    EXPECT_TRUE(MovieAssets::tracks(dir.filePath("none.mp4").toStdString()).empty());

    // A still at 1.05 s is the frame shown from 1.0 s, of the picture size.
    std::vector<uint8_t> rgba;
    double actual = -1;
    ASSERT_TRUE(MovieAssets::stillPicture(video.toStdString(), 1.05, &rgba, &w, &h, &actual));
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(rgba.size(), size_t(80 * 60 * 4));
    EXPECT_NEAR(actual, 1.0, 1e-6);
    EXPECT_FALSE(MovieAssets::stillPicture(audio.toStdString(), 0.0, &rgba, &w, &h, &actual));
}

// Trimming from a key frame keeps exactly the frames of the range, moved to time zero.
TEST(MovieAssets, trimmedMovieHoldsTheRangeFromTimeZero)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src.mp4"), dst = dir.filePath("cut.mp4");
    ASSERT_TRUE(makeVideo(src, 4));
    const MovieAssets::Composition c = MovieAssets::compositionByTrimming(src.toStdString(), 1.0, 3.0);
    ASSERT_EQ(c.video.size(), 1u);
    EXPECT_TRUE(c.audio.empty());
    std::string error;
    ASSERT_EQ(MovieAssets::exportToFile(c, dst.toStdString(), &error), 0) << error;
    const ffpeer::ProbedMovie m = ffpeer::probe(dst);
    ASSERT_TRUE(m.ok);
    const ffpeer::ProbedStream* v = m.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    ASSERT_EQ(v->framePtsSec.size(), 20u);
    EXPECT_NEAR(v->framePtsSec.front(), 0.0, 1e-6);
    EXPECT_NEAR(v->framePtsSec.back(), 1.9, 1e-6);
}

// A video-only movie of 2 s and an audio-only movie of 3 s: the video lasts 0-2 s and the audio
// 2-5 s of the joined movie.
TEST(MovieAssets, concatenationPlacesEachMovieAfterTheLast)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("v.mp4"), audio = dir.filePath("a.m4a"), dst = dir.filePath("joined.mp4");
    ASSERT_TRUE(makeVideo(video, 2));
    ASSERT_TRUE(makeAudio(audio, 3));
    const MovieAssets::Composition c = MovieAssets::compositionByConcat({video.toStdString(), audio.toStdString()});
    ASSERT_EQ(c.video.size(), 1u);
    ASSERT_EQ(c.audio.size(), 1u);
    EXPECT_NEAR(c.video[0].at, 0.0, 1e-9);
    EXPECT_NEAR(c.audio[0].at, 2.0, 0.01);
    EXPECT_NEAR(c.durationSec(), 5.0, 0.05);
    std::string error;
    ASSERT_EQ(MovieAssets::exportToFile(c, dst.toStdString(), &error), 0) << error;
    const ffpeer::ProbedMovie m = ffpeer::probe(dst);
    ASSERT_TRUE(m.ok);
    const ffpeer::ProbedStream* v = m.first("video");
    const ffpeer::ProbedStream* a = m.first("audio");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(v->framePtsSec.size(), 20u);
    EXPECT_NEAR(v->framePtsSec.back(), 1.9, 1e-6);
    ASSERT_FALSE(a->framePtsSec.empty());
    EXPECT_NEAR(a->framePtsSec.front(), 2.0, 0.03);
    EXPECT_NEAR(a->framePtsSec.back(), 5.0, 0.05);
}

// Two movies join by stream copy only when their pictures are coded alike.
TEST(MovieAssets, differentlyCodedMoviesAreNotJoined)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.mp4"), b = dir.filePath("b.mp4"), dst = dir.filePath("ab.mp4");
    ASSERT_TRUE(makeVideo(a, 1, "64x48"));
    ASSERT_TRUE(makeVideo(b, 1, "32x32"));
    std::string error;
    EXPECT_EQ(MovieAssets::exportToFile(MovieAssets::compositionByConcat({a.toStdString(), b.toStdString()}),
                                        dst.toStdString(), &error),
              266);
    EXPECT_NE(error.find("re-encoding"), std::string::npos);
    EXPECT_FALSE(QFile::exists(dst));
}

// Pass-through export: "mp4" and "m4a" are written, any other extension is refused before the
// target is touched.
TEST(MovieAssets, passThroughExportByExtension)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("v.mp4"), audio = dir.filePath("a.m4a");
    ASSERT_TRUE(makeVideo(video, 1));
    ASSERT_TRUE(makeAudio(audio, 1));
    const QString mov = dir.filePath("out.mov");
    ASSERT_TRUE(writeFileBytes(mov, "keep"));
    std::string error;
    EXPECT_EQ(MovieAssets::exportToFile(MovieAssets::compositionOfFile(video.toStdString()), mov.toStdString(), &error),
              270);
    EXPECT_EQ(fileBytes(mov), QByteArray("keep"));

    const QString mp4 = dir.filePath("copy.mp4"), m4a = dir.filePath("copy.m4a");
    ASSERT_EQ(MovieAssets::exportToFile(MovieAssets::compositionOfFile(video.toStdString()), mp4.toStdString(), &error),
              0)
        << error;
    ASSERT_EQ(MovieAssets::exportToFile(MovieAssets::compositionOfFile(audio.toStdString()), m4a.toStdString(), &error),
              0)
        << error;
    const ffpeer::ProbedMovie pm = ffpeer::probe(mp4), pa = ffpeer::probe(m4a);
    ASSERT_TRUE(pm.ok && pa.ok);
    ASSERT_NE(pm.first("video"), nullptr);
    EXPECT_EQ(pm.first("video")->framePtsSec.size(), 10u);
    EXPECT_EQ(pa.majorBrand, "M4A ");
    ASSERT_NE(pa.first("audio"), nullptr);
    EXPECT_EQ(pa.first("audio")->codec, "aac");
}

namespace {

// Waits for a background export's completion handler.
struct ExportDone {
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<MovieAssets::ExportSession> session;
    int calls = 0;
    MovieAssets::ExportCompletion handler()
    {
        return [this](const std::shared_ptr<MovieAssets::ExportSession>& s) {
            std::lock_guard<std::mutex> hold(lock);
            session = s;
            ++calls;
            changed.notify_all();
        };
    }
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [this] { return calls > 0; });
    }
};

// Holds a background export at a step (the first time it gets there) until released, so that a
// cancel arrives while the export runs whatever the machine's load. The export is released and
// waited for before the hook is taken away again.
struct ExportHold {
    ExportDone& done;
    std::promise<void> reachedSignal, releaseSignal;
    std::future<void> reached = reachedSignal.get_future();
    std::shared_future<void> released = releaseSignal.get_future().share();
    std::atomic<bool> held{false}, freed{false};
    ExportHold(ExportDone& d, MovieAssets::ExportStep at) : done(d)
    {
        MovieAssets::exportStepHook() = [this, at](MovieAssets::ExportSession&, MovieAssets::ExportStep step) {
            if (step != at || held.exchange(true))
                return;
            reachedSignal.set_value();
            released.wait_for(std::chrono::seconds(120));
        };
    }
    bool waitReached() { return reached.wait_for(std::chrono::seconds(120)) == std::future_status::ready; }
    void release()
    {
        if (!freed.exchange(true))
            releaseSignal.set_value();
    }
    ~ExportHold()
    {
        release();
        done.wait();
        MovieAssets::exportStepHook() = nullptr;
    }
};

// The program's log output while a test runs.
struct LogLines {
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous;
    LogLines()
    {
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard<std::mutex> hold(lock());
            lines() << text;
        });
    }
    ~LogLines() { qInstallMessageHandler(previous); }
    bool waitFor(const QString& prefix)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> hold(lock());
                for (const QString& l : lines())
                    if (l.startsWith(prefix))
                        return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    QStringList taken()
    {
        std::lock_guard<std::mutex> hold(lock());
        return lines();
    }
};

} // namespace

// The trim runs in the background: the call answers at once, the handler gets the completed
// session (all copied) and the file holds the range from time zero; the old file was replaced
// only once the new one was whole.
TEST(MovieAssets, backgroundExportCompletesAndCallsItsHandler)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src.mp4"), dst = dir.filePath("cut.mp4");
    ASSERT_TRUE(makeVideo(src, 4));
    ASSERT_TRUE(writeFileBytes(dst, "old"));
    ExportDone done;
    std::shared_ptr<MovieAssets::ExportSession> session;
    ASSERT_EQ(MovieAssets::exportInBackground(MovieAssets::compositionByTrimming(src.toStdString(), 1.0, 3.0),
                                              dst.toStdString(), done.handler(), &session),
              0);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.session, session);
    EXPECT_EQ(session->status(), MovieAssets::ExportSession::kCompleted);
    EXPECT_EQ(session->result(), 0);
    EXPECT_EQ(session->progress(), 1.0f);
    EXPECT_TRUE(session->error().empty());
    const ffpeer::ProbedMovie m = ffpeer::probe(dst);
    ASSERT_TRUE(m.ok);
    const ffpeer::ProbedStream* v = m.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    ASSERT_EQ(v->framePtsSec.size(), 20u);
    EXPECT_NEAR(v->framePtsSec.front(), 0.0, 1e-6);
    EXPECT_NEAR(v->framePtsSec.back(), 1.9, 1e-6);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).size() == 2) << "no scratch file left";
}

// Without a handler the outcome goes to the log: "Completed." for a finished export, "Export
// failed: <reason>" for one that cannot be made, whose target then stays as it was. Another
// extension answers 270 and starts nothing.
TEST(MovieAssets, backgroundExportLogsItsOutcome)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.mp4"), b = dir.filePath("b.mp4");
    ASSERT_TRUE(makeVideo(a, 1, "64x48"));
    ASSERT_TRUE(makeVideo(b, 1, "32x32"));
    LogLines log;
    std::shared_ptr<MovieAssets::ExportSession> session;
    const QString joined = dir.filePath("ab.mp4");
    ASSERT_EQ(MovieAssets::exportInBackground(MovieAssets::compositionByConcat({a.toStdString(), a.toStdString()}),
                                              joined.toStdString(), {}, &session),
              0);
    ASSERT_TRUE(log.waitFor(QStringLiteral("Completed.")));
    EXPECT_EQ(session->status(), MovieAssets::ExportSession::kCompleted);
    const ffpeer::ProbedMovie m = ffpeer::probe(joined);
    ASSERT_TRUE(m.ok);
    ASSERT_NE(m.first("video"), nullptr);
    EXPECT_EQ(m.first("video")->framePtsSec.size(), 20u);

    const QString kept = dir.filePath("kept.mp4");
    ASSERT_TRUE(writeFileBytes(kept, "keep"));
    ASSERT_EQ(MovieAssets::exportInBackground(MovieAssets::compositionByConcat({a.toStdString(), b.toStdString()}),
                                              kept.toStdString(), {}, &session),
              0);
    ASSERT_TRUE(log.waitFor(QStringLiteral("Export failed: ")));
    EXPECT_EQ(session->status(), MovieAssets::ExportSession::kFailed);
    EXPECT_EQ(session->result(), 266);
    EXPECT_TRUE(log.taken().contains(QString::fromStdString("Export failed: " + session->error())));
    EXPECT_NE(session->error().find("re-encoding"), std::string::npos);
    EXPECT_EQ(fileBytes(kept), QByteArray("keep"));

    const QString mov = dir.filePath("out.mov");
    session.reset();
    EXPECT_EQ(MovieAssets::exportInBackground(MovieAssets::compositionOfFile(a.toStdString()), mov.toStdString(), {},
                                              &session),
              270);
    EXPECT_EQ(session, nullptr);
    EXPECT_FALSE(QFile::exists(mov));
    EXPECT_EQ(log.taken().filter(QStringLiteral("Completed.")).size(), 1);
}

// A cancelled export ends as cancelled, tells its handler, and leaves the target as it was.
TEST(MovieAssets, cancelledBackgroundExportLeavesTheTarget)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("long.mp4"), dst = dir.filePath("out.mp4");
    ASSERT_TRUE(makeVideo(src, 20));
    ASSERT_TRUE(writeFileBytes(dst, "keep"));
    ExportDone done;
    ExportHold hold(done, MovieAssets::ExportStep::kPacket);
    std::shared_ptr<MovieAssets::ExportSession> session;
    ASSERT_EQ(MovieAssets::exportInBackground(MovieAssets::compositionOfFile(src.toStdString()), dst.toStdString(),
                                              done.handler(), &session),
              0);
    // The cancel comes while the export is at its first packet.
    ASSERT_TRUE(hold.waitReached());
    EXPECT_EQ(session->status(), MovieAssets::ExportSession::kExporting);
    session->cancel();
    hold.release();
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(done.session, session);
    EXPECT_EQ(session->status(), MovieAssets::ExportSession::kCancelled);
    EXPECT_EQ(session->result(), 257);
    EXPECT_LT(session->progress(), 1.0f);
    EXPECT_EQ(fileBytes(dst), QByteArray("keep"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no scratch file left";
}

// A cancel that comes once every packet is copied, before the file is put in place, still ends
// the export as cancelled with the target as it was: it is not reported as completed.
TEST(MovieAssets, cancelAfterTheLastPacketLeavesTheTarget)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("short.mp4"), dst = dir.filePath("out.mp4");
    ASSERT_TRUE(makeVideo(src, 2));
    ASSERT_TRUE(writeFileBytes(dst, "keep"));
    ExportDone done;
    ExportHold hold(done, MovieAssets::ExportStep::kPlacing);
    std::shared_ptr<MovieAssets::ExportSession> session;
    ASSERT_EQ(MovieAssets::exportInBackground(MovieAssets::compositionOfFile(src.toStdString()), dst.toStdString(),
                                              done.handler(), &session),
              0);
    ASSERT_TRUE(hold.waitReached());
    session->cancel();
    hold.release();
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(session->status(), MovieAssets::ExportSession::kCancelled);
    EXPECT_EQ(session->result(), 257);
    EXPECT_EQ(session->error(), "The export was cancelled");
    EXPECT_EQ(fileBytes(dst), QByteArray("keep"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no scratch file left";
}
