// Movie export of 500 frames of 1024 x 1024 pixels, against FFmpeg's own tool encoding the same
// pictures from raw video with the same encoder settings (libx264, preset medium, CRF 18, no
// B-frames, 4:2:0, millisecond time scale). Both sides render every frame from the image the same
// way; the peer gets the pictures through a pipe.
#include <benchmark/benchmark.h>

#include "image/formats/BioImageMovieExport.h"
#include "sequence/core/SeqImageOffline.h"

#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kSide = 1024;
constexpr int kFrames = 500;

struct MovieFixture {
    QTemporaryDir dir;
    std::unique_ptr<SeqImageOffline> image;
    MovieFixture()
    {
        image = std::make_unique<SeqImageOffline>(1);
        image->setupNewImage(vec2<int>(1, 1), 1, kSide, kSide, 1, kFrames, 1, nullptr, nullptr, 0);
        // A bright spot drifting over a gradient with a little noise: something for the
        // encoder's motion search, as in a recording.
        uint32_t seed = 12345;
        for (int f = 0; f < kFrames; ++f) {
            auto* p = static_cast<uint8_t*>(image->rawDataPtr(f, 0, 0));
            const int cx = 200 + f, cy = 300 + f / 2;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    const int v = (x + y) / 16 + (d2 < 2500 ? 120 : 0) + int(seed >> 29);
                    p[size_t(y) * kSide + size_t(x)] = uint8_t(std::min(v, 255));
                }
        }
        image->timeStamps.resize(kFrames);
        for (int f = 0; f < kFrames; ++f)
            image->timeStamps[size_t(f)] = uint32_t(f * 40);
        image->curDispRecord->dispMin = 0;
        image->curDispRecord->dispMax = 255;
    }
};

MovieFixture& movieFixture()
{
    static MovieFixture f;
    return f;
}

void BM_ExportMovie(benchmark::State& state)
{
    MovieFixture& f = movieFixture();
    const QString path = f.dir.filePath("export.mov");
    for (auto _ : state) {
        if (BioImageMovieExport::exportMovie(f.image.get(), fileT(QUrl::fromLocalFile(path)), 0, kFrames - 1, 0, false,
                                             0, 0, 1.0f) != 0) {
            state.SkipWithError("export failed");
            return;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportMovie)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FfmpegRawvideo(benchmark::State& state)
{
    MovieFixture& f = movieFixture();
    const std::string out = f.dir.filePath("peer.mov").toStdString();
    const std::string cmd = "/usr/bin/ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 1024x1024 -r 25 -i - "
                            "-c:v libx264 -preset medium -crf 18 -bf 0 -pix_fmt yuv420p "
                            "-sws_flags bicubic+accurate_rnd+full_chroma_int -video_track_timescale 1000 '" +
                            out + "'";
    for (auto _ : state) {
        FILE* pipe = popen(cmd.c_str(), "w");
        if (!pipe) {
            state.SkipWithError("ffmpeg did not start");
            return;
        }
        bool ok = true;
        for (int frame = 0; frame < kFrames && ok; ++frame) {
            f.image->selectFrame(frame, false);
            if (f.image->renderFrame(-1, nullptr) != 0) {
                ok = false;
                break;
            }
            const size_t bytes = size_t(f.image->dispRgb32.count()) * 4;
            ok = std::fwrite(f.image->dispRgb32.data(), 1, bytes, pipe) == bytes;
        }
        if (pclose(pipe) != 0 || !ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegRawvideo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
