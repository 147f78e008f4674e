// The EEG viewer's video beside its recording: the viewer reads the video list beside the EEG
// file and, at its first drawing, opens the first listed video and makes the still of its middle
// frame. Measured on the sample movie (H.264 4:4:4, 1280 x 720, 20 frames/s, 14 s), against
// FFmpeg's libraries called directly in the same loop: open, find the stream, seek back to the
// key frame before the middle, decode up to the frame shown there and convert it to RGBA with the
// same scaler settings. A second pair walks the movie in half-second steps, as a view following
// the recording's time would ask for frames, against the same walk decoded directly.
#include <benchmark/benchmark.h>

#include "ephys/formats/view/EEGVideoView.h"
#include "platform/movie/MovieReader.h"

#include "tests/support/benchRatio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const QString kMovie = QStringLiteral(QV_SAMPLES_DIR "/movie/imageio_cockatoo.mp4");

// A folder with an EEG file's video list naming the sample movie.
struct VideoFolder {
    QTemporaryDir dir;
    QUrl eeg;
    VideoFolder()
    {
        QFile list(dir.filePath("REC.VF2.xml"));
        if (list.open(QIODevice::WriteOnly))
            list.write(QStringLiteral("<List><VideoElement><VideoFile>%1</VideoFile><StartTime>240101120000</StartTime>"
                                      "<EndTime>240101120014</EndTime></VideoElement></List>")
                           .arg(QDir(dir.path()).relativeFilePath(kMovie))
                           .toUtf8());
        eeg = QUrl::fromLocalFile(dir.filePath("REC.EEG"));
    }
};

// The peer: FFmpeg's libraries reading one movie, frame by frame, as a program would call them.
class DirectDecoder {
public:
    explicit DirectDecoder(const std::string& path)
    {
        if (avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(fmt_, nullptr) < 0)
            return;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec)
            return;
        dec_ = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec_, fmt_->streams[stream_]->codecpar);
        dec_->thread_count = 0;
        if (avcodec_open2(dec_, codec, nullptr) < 0)
            avcodec_free_context(&dec_);
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        shown_ = av_frame_alloc();
        tb_ = av_q2d(fmt_->streams[stream_]->time_base);
    }
    ~DirectDecoder()
    {
        sws_freeContext(sws_);
        av_frame_free(&frame_);
        av_frame_free(&shown_);
        av_packet_free(&pkt_);
        avcodec_free_context(&dec_);
        avformat_close_input(&fmt_);
    }
    DirectDecoder(const DirectDecoder&) = delete;
    DirectDecoder& operator=(const DirectDecoder&) = delete;

    bool ok() const { return dec_ != nullptr; }
    // The size of the last frame shown (0 before any).
    int width() const { return haveShown_ ? shown_->width : 0; }
    int height() const { return haveShown_ ? shown_->height : 0; }
    double durationSec() const { return double(fmt_->streams[stream_]->duration) * tb_; }

    // The frame shown at `sec` into `rgba`: after a seek back to the key frame before it when
    // asked (else decoding on), the last frame whose time is not after it.
    bool frameAt(double sec, bool seek, std::vector<uint8_t>& rgba)
    {
        const int64_t target = int64_t(std::floor(sec / tb_ + 1e-6));
        if (seek) {
            av_seek_frame(fmt_, stream_, target, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(dec_);
            haveShown_ = false;
            ahead_ = false;
        }
        if (ahead_ && aheadPts_ <= target) {
            av_frame_unref(shown_);
            av_frame_move_ref(shown_, frame_);
            haveShown_ = true;
            ahead_ = false;
        }
        while (!ahead_) {
            if (avcodec_receive_frame(dec_, frame_) == 0) {
                const int64_t t = frame_->best_effort_timestamp;
                if (!haveShown_ || t <= target) {
                    av_frame_unref(shown_);
                    av_frame_move_ref(shown_, frame_);
                    haveShown_ = true;
                    if (t > target)
                        break;
                } else {
                    ahead_ = true;
                    aheadPts_ = t;
                }
                continue;
            }
            if (av_read_frame(fmt_, pkt_) < 0)
                break;
            if (pkt_->stream_index == stream_)
                avcodec_send_packet(dec_, pkt_);
            av_packet_unref(pkt_);
        }
        if (!haveShown_)
            return false;
        const int w = shown_->width, h = shown_->height;
        sws_ = sws_getCachedContext(sws_, w, h, AVPixelFormat(shown_->format), w, h, AV_PIX_FMT_RGBA,
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        rgba.resize(size_t(w) * size_t(h) * 4);
        uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
        int stride[4] = {w * 4, 0, 0, 0};
        sws_scale(sws_, shown_->data, shown_->linesize, 0, h, dst, stride);
        return true;
    }

private:
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* shown_ = nullptr;
    SwsContext* sws_ = nullptr;
    int stream_ = -1;
    double tb_ = 0;
    bool haveShown_ = false, ahead_ = false;
    int64_t aheadPts_ = 0;
};

// Pixels of ours (w x h, RGBA rows) that differ from the direct decode's frame (dw x dh) in any
// channel, over the part both cover; every pixel of ours counts when the sizes part.
int64_t pixelsDiffering(const uint8_t* ours, int w, int h, int64_t oursRowBytes, const std::vector<uint8_t>& direct,
                        int dw, int dh)
{
    if (w != dw || h != dh || direct.size() < size_t(dw) * size_t(dh) * 4)
        return int64_t(w) * h;
    int64_t differing = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = ours + int64_t(y) * oursRowBytes;
        const uint8_t* b = direct.data() + size_t(y) * size_t(dw) * 4;
        for (int x = 0; x < w; ++x)
            differing += std::memcmp(a + 4 * x, b + 4 * x, 4) != 0;
    }
    return differing;
}

// The viewer's still: the list read, the movie opened, its middle frame made (as at the first
// drawing), against the direct decode of the same frame.
void BM_EEGVideoStill(benchmark::State& state)
{
    VideoFolder folder;
    double ours = 0, peer = 0;
    int w = 0, h = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            EEGVideoView view;
            view.setupWithEEGfile(folder.eeg);
            if (!view.prepareStill()) {
                state.SkipWithError("no still");
                return;
            }
            w = view.still().width();
            h = view.still().height();
        }
        const auto t1 = std::chrono::steady_clock::now();
        {
            DirectDecoder direct(kMovie.toStdString());
            std::vector<uint8_t> rgba;
            if (!direct.ok() || !direct.frameAt(std::round(direct.durationSec() / 2 * 600.0) / 600.0, true, rgba)) {
                state.SkipWithError("the direct decode failed");
                return;
            }
            benchmark::DoNotOptimize(rgba.data());
        }
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
    }
    setRatioCounters(state, ours, peer, state.iterations(), "libav_ms");
    state.counters["width"] = w;
    state.counters["height"] = h;
    // Once, after the timing: the still's pixels against the direct decode of the same moment.
    {
        EEGVideoView view;
        view.setupWithEEGfile(folder.eeg);
        DirectDecoder direct(kMovie.toStdString());
        std::vector<uint8_t> rgba;
        int64_t differing = -1;
        if (view.prepareStill() && direct.ok() &&
            direct.frameAt(std::round(direct.durationSec() / 2 * 600.0) / 600.0, true, rgba)) {
            const QImage& still = view.still();
            differing = pixelsDiffering(still.constBits(), still.width(), still.height(), still.bytesPerLine(), rgba,
                                        direct.width(), direct.height());
        }
        state.counters["pixels_differing_vs_libav"] = double(differing);
    }
}
BENCHMARK(BM_EEGVideoStill)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames every half second from the start to the end through the program's movie reader (one
// open reader, as a view keeps it), against the same walk decoded directly.
void BM_EEGVideoWalk(benchmark::State& state)
{
    double ours = 0, peer = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        std::vector<uint8_t> rgba;
        const auto t0 = std::chrono::steady_clock::now();
        {
            MovieReader movie;
            if (movie.open(kMovie.toStdString()) != 0) {
                state.SkipWithError("no movie");
                return;
            }
            int w = 0, h = 0;
            frames = 0;
            for (double t = 0; t < movie.durationSec(); t += 0.5, ++frames)
                if (movie.frameAt(t, rgba, w, h) != 0) {
                    state.SkipWithError("no frame");
                    return;
                }
        }
        const auto t1 = std::chrono::steady_clock::now();
        {
            DirectDecoder direct(kMovie.toStdString());
            for (double t = 0; t < direct.durationSec(); t += 0.5)
                if (!direct.frameAt(t, t == 0, rgba)) {
                    state.SkipWithError("the direct decode failed");
                    return;
                }
        }
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
    }
    setRatioCounters(state, ours, peer, state.iterations(), "libav_ms");
    state.counters["frames_asked"] = double(frames);
    // Once, after the timing: the two walks again, frame for frame, and the frames whose pixels
    // differ anywhere (or that one side could not give).
    {
        MovieReader movie;
        DirectDecoder direct(kMovie.toStdString());
        int64_t differing = -1;
        if (movie.open(kMovie.toStdString()) == 0 && direct.ok()) {
            differing = 0;
            std::vector<uint8_t> ourFrame, directFrame;
            for (double t = 0; t < movie.durationSec() || t < direct.durationSec(); t += 0.5) {
                int w = 0, h = 0;
                const bool oursOk = t < movie.durationSec() && movie.frameAt(t, ourFrame, w, h) == 0;
                const bool directOk = t < direct.durationSec() && direct.frameAt(t, t == 0, directFrame);
                differing += !oursOk || !directOk ||
                             pixelsDiffering(ourFrame.data(), w, h, int64_t(w) * 4, directFrame, direct.width(),
                                             direct.height()) != 0;
            }
        }
        state.counters["frames_differing_vs_libav"] = double(differing);
    }
}
BENCHMARK(BM_EEGVideoWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
