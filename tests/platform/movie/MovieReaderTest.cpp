#include "platform/movie/MovieReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace {

std::string sample(const char* name) { return std::string(QV_SAMPLES_DIR) + "/movie/" + name; }

} // namespace

TEST(MovieReader, describesAShortMp4)
{
    // 320x240 H.264, 36 frames at 30 fps, 1.2 s (the file's published description).
    MovieReader r;
    ASSERT_EQ(r.open(sample("imageio_realshort.mp4")), 0);
    EXPECT_EQ(r.width(), 320);
    EXPECT_EQ(r.height(), 240);
    EXPECT_NEAR(r.durationSec(), 1.2, 0.01);
    EXPECT_NEAR(r.frameRate(), 30.0, 0.1);
}

TEST(MovieReader, frameTimesAreExact)
{
    MovieReader r;
    ASSERT_EQ(r.open(sample("imageio_realshort.mp4")), 0);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    double t = -1;
    ASSERT_EQ(r.frameAt(0.0, px, w, h, &t), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(px.size(), size_t(320 * 240 * 4));
    EXPECT_DOUBLE_EQ(t, 0.0);
    EXPECT_EQ(px[3], 255);   // the fourth byte of each pixel is opaque alpha

    // Walk the frames: each request at a frame's own time gives that frame, a request just
    // before it the frame before.
    std::vector<double> times{0.0};
    for (int k = 1; k < 36; ++k) {
        double actual = -1;
        ASSERT_EQ(r.frameAt(times.back() + 1.0 / 30 + 1e-4, px, w, h, &actual), 0);
        ASSERT_GT(actual, times.back()) << k;
        EXPECT_NEAR(actual - times.back(), 1.0 / 30, 0.002) << k;
        times.push_back(actual);
    }
    for (int k : {35, 20, 1, 17}) {
        double actual = -1;
        ASSERT_EQ(r.frameAt(times[size_t(k)], px, w, h, &actual), 0);
        EXPECT_DOUBLE_EQ(actual, times[size_t(k)]) << k;
        ASSERT_EQ(r.frameAt(times[size_t(k)] - 0.001, px, w, h, &actual), 0);
        EXPECT_DOUBLE_EQ(actual, times[size_t(k) - 1]) << k;
    }
    double actual = -1;
    ASSERT_EQ(r.frameAt(50.0, px, w, h, &actual), 0);   // past the end: the last frame
    EXPECT_DOUBLE_EQ(actual, times.back());
    ASSERT_EQ(r.frameAt(-3.0, px, w, h, &actual), 0);   // before the start: the first frame
    EXPECT_DOUBLE_EQ(actual, 0.0);
}

TEST(MovieReader, decodingOnAndSeekingGiveTheSamePixels)
{
    MovieReader walk, jump;
    ASSERT_EQ(walk.open(sample("python-pptx_just-two-mice.mp4")), 0);
    ASSERT_EQ(jump.open(sample("python-pptx_just-two-mice.mp4")), 0);
    std::vector<uint8_t> a, b;
    int w, h;
    double ta, tb;
    for (int k = 0; k <= 100; ++k)   // 25 fps: frame by frame up to 4 s
        ASSERT_EQ(walk.frameAt(k / 25.0, a, w, h, &ta), 0);
    ASSERT_EQ(jump.frameAt(100 / 25.0, b, w, h, &tb), 0);
    EXPECT_DOUBLE_EQ(ta, tb);
    EXPECT_EQ(a, b);
    // going back to an early frame after the walk
    ASSERT_EQ(walk.frameAt(0.2, a, w, h, &ta), 0);
    ASSERT_EQ(jump.frameAt(0.2, b, w, h, &tb), 0);
    EXPECT_NEAR(ta, 0.2, 1e-9);
    EXPECT_EQ(a, b);
}

TEST(MovieReader, readsSoftwareAndRecordingDate)
{
    MovieReader r;
    ASSERT_EQ(r.open(sample("streamio-ffmpeg_sideways_movie.mov")), 0);
    EXPECT_EQ(r.software(), "5.1");
    auto t = r.creationUnixSec();
    ASSERT_TRUE(t.has_value());
    // 2012-05-09T14:46:38-0400, which the movie header stores as 18:46:38 UTC
    EXPECT_DOUBLE_EQ(*t, 1336589198.0);

    MovieReader other;
    ASSERT_EQ(other.open(sample("streamio-ffmpeg_awesome_movie.mov")), 0);
    EXPECT_EQ(other.software(), "");   // the stream's codec name is not the software
    ASSERT_TRUE(other.creationUnixSec().has_value());
}

TEST(MovieReader, isoDates)
{
    struct Case { const char* text; double expect; };
    const Case good[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2012-05-09T18:46:38.000000Z", 1336589198},
        {"2012-05-09T14:46:38-0400", 1336589198},
        {"2012-05-09T20:16:38+01:30", 1336589198},
        {"2000-02-29 12:00:00", 951825600},
        {"2024-09-05T00:00:00.5Z", 1725494400.5},
        {"2024-09-05", 1725494400},
    };
    for (const auto& c : good) {
        auto t = MovieReader::parseIsoDate(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*t, c.expect) << c.text;
    }
    for (const char* bad : {"", "yesterday", "2024-13-01T00:00:00Z", "2024-09-05T25:00:00Z", "2024-09-05Tnoon",
                            "2024-09-05T10:00:00Zjunk"})
        EXPECT_FALSE(MovieReader::parseIsoDate(bad).has_value()) << bad;
}

TEST(MovieReader, refusesWhatIsNoMovie)
{
    MovieReader r;
    EXPECT_EQ(r.open("/nonexistent/dir/none.mp4"), -43);
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(r.open(std::string(QV_SAMPLES_DIR) + "/SOURCES.md"), 256);
    std::vector<uint8_t> px;
    int w, h;
    EXPECT_EQ(r.frameAt(0, px, w, h), 256);

    // a truncated movie: the header survives, the frames do not
    const std::string cut = ::testing::TempDir() + "qv_truncated_movie.mp4";
    {
        std::ifstream in(sample("imageio_realshort.mp4"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream out(cut, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size() / 3));
    }
    MovieReader t;
    const int st = t.open(cut);
    if (st == 0) {
        double actual;
        const int fr = t.frameAt(1.0, px, w, h, &actual);   // must answer, not crash
        EXPECT_TRUE(fr == 0 || fr == 256);
    } else {
        EXPECT_EQ(st, 256);
    }
    std::remove(cut.c_str());
}

TEST(MovieReader, coloursFollowTheStreamsMatrix)
{
    // streamio-ffmpeg's awesome movie is tagged BT.709 (limited range). The means of a 50 x 50
    // patch (columns 120-169, rows 80-129) of the picture shown at 3.63 s (presentation time
    // 3.6267 s), as FFmpeg's command line converts it with the tagged matrix and the same
    // scaler flags (bicubic, accurate rounding, full chroma interpolation); BT.601 would give
    // 81.58, 88.59 and 82.17.
    MovieReader r;
    ASSERT_EQ(r.open(sample("streamio-ffmpeg_awesome_movie.mov")), 0);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    double actual = 0;
    ASSERT_EQ(r.frameAt(3.63, px, w, h, &actual), 0);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_NEAR(actual, 3.6267, 1e-3);
    const double expected[3] = {81.0212, 87.5492, 82.0096};
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int y = 80; y < 130; ++y)
            for (int x = 120; x < 170; ++x)
                sum += px[size_t(4 * (y * w + x) + c)];
        EXPECT_NEAR(sum / 2500.0, expected[c], 0.05) << c;
    }
}
