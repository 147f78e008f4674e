// FFmpeg's libraries are not linked: they are loaded when a movie is first read, and the
// functions reached through the table are FFmpeg's own.
#include "platform/movie/MovieReader.h"
#include "platform/movie/ffmpegLibraries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

bool ffmpegLibraryMapped(const char* name)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(name) != std::string::npos;
}

// Before any test ran: what the executable links.
const bool codecsMappedAtLoad = ffmpegLibraryMapped("libavcodec.so");

} // namespace

TEST(FfmpegLoading, theLibrariesComeWithTheFirstMovieRead)
{
    EXPECT_FALSE(codecsMappedAtLoad) << "FFmpeg is linked into the movie library";
    MovieReader r;
    ASSERT_EQ(r.open(std::string(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4"), 0);
    EXPECT_TRUE(ffmpegLibraryMapped("libavcodec.so"));
    EXPECT_TRUE(ffmpegLibraryMapped("libavformat.so"));
    const FfmpegLibraries& av = ffmpeg();
    ASSERT_TRUE(av.loaded);
    // The library's own answers, through the table.
    char text[128] = {};
    ASSERT_EQ(av.av_strerror(AVERROR(ENOENT), text, sizeof text), 0);
    EXPECT_STREQ(text, "No such file or directory");
    EXPECT_EQ(av.av_rescale_q(3, AVRational{1, 30}, AVRational{1, 90000}), 9000);
    EXPECT_NE(av.avcodec_find_encoder(AV_CODEC_ID_MPEG4), nullptr);
}
