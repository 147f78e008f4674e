// Camera acquisition speed: the backup writer against plain writes of the same bytes to the same
// disk; a simulated 2048 x 2048 16-bit run at 100 frames/s with the backup on; the running
// average of 2048 x 2048 frames against OpenCV (double sum) and against a plain copy of a frame.
#include <benchmark/benchmark.h>

#include "acquisition/BioImageOnline.h"
#include "acquisition/CameraBackup.h"
#include "acquisition/SimulatedCamera.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kSide = 2048;

QString scratchPath(const char* name)
{
    // Next to the benchmark, on the disk the build lives on (not a memory file system).
    return QDir::currentPath() + "/" + name;
}

struct Image : BioImageOnline {
};

void BM_BackupWriter(benchmark::State& state)
{
    const int64_t frames = 32;
    Image im;
    im.setGeometry(kSide, kSide, 2, 1, frames, 1);
    im.clearData();
    const QString path = scratchPath("bench backup.dts");
    int64_t most = 0, failed = 0;
    for (auto _ : state) {
        im.openBackup(path, 8);
        for (int64_t f = 0; f < frames; ++f)
            im.backupFrame(f);
        CameraBackupWriter* w = im.backupWriter();
        w->waitIdle();
        most = std::max(most, w->mostPending());
        failed += w->framesFailed();
        // On the disk, as the peer's bytes are.
        if (const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        im.closeBackup();
    }
    state.SetBytesProcessed(state.iterations() * frames * im.frameBytes());
    state.counters["most_pending"] = double(most);
    state.counters["frames_failed"] = double(failed);
    QFile::remove(path);
}

// The peer: the same bytes written with plain pwrite calls into a file of the same size, one
// after another on the calling thread.
void BM_DiskWriteRate(benchmark::State& state)
{
    const int64_t frames = 32;
    const int64_t bytes = int64_t(kSide) * kSide * 2;
    // The frames of a run, each from its own place in memory, as the writer gets them.
    std::vector<uint8_t> run(size_t(bytes * frames), 7);
    const std::string path = scratchPath("bench plain.dts").toStdString();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::ftruncate(fd, 1024 + frames * (bytes + 4) + 4) != 0)
            state.SkipWithError("ftruncate");
        for (int64_t f = 0; f < frames; ++f)
            if (::pwrite(fd, run.data() + f * bytes, size_t(bytes), off_t(1024 + 4 * frames + f * bytes)) != bytes)
                state.SkipWithError("pwrite");
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * frames * bytes);
    std::remove(path.c_str());
}

// 2048 x 2048 16-bit frames at 100 frames/s (10 ms exposures) with the backup on: frames
// written must equal frames taken; the run's time against the 100 frames/s it asks for.
void BM_SimulatedRun100fpsWithBackup(benchmark::State& state)
{
    const int64_t frames = 50;
    Image im;
    SimulatedCamera cam;
    im.setGeometry(kSide, kSide, 2, 1, frames, 1);
    im.clearData();
    im.setBackEnd(&cam);
    im.fastContinuous = true;
    im.setExposureCount(10);
    const QString path = scratchPath("bench run backup.dts");
    int64_t lost = 0, most = 0;
    for (auto _ : state) {
        im.openBackup(path, 16);
        im.beginExposure(false, 1.0f);
        std::vector<uint32_t> stamps(static_cast<size_t>(frames));
        if (im.acquireFrames(0, frames, stamps.data(), nullptr, true, false) != 0)
            state.SkipWithError("run failed");
        CameraBackupWriter* w = im.backupWriter();
        w->waitIdle();
        lost += frames - w->framesWritten();
        most = std::max(most, w->mostPending());
        im.closeBackup();
    }
    state.counters["frames_lost"] = double(lost);
    state.counters["most_pending"] = double(most);
    state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
    QFile::remove(path);
}

template <int Type>
void BM_RunningAverage(benchmark::State& state)
{
    Image im;
    im.setGeometry(kSide, kSide, Type, 1, 1, 1);
    im.clearData();
    im.averageN = 8;
    im.setupAverageBuffers();
    for (auto _ : state) {
        im.accumulateAverage();
        benchmark::DoNotOptimize(im.planeBytesAt(0, 0, 0));
    }
    state.SetBytesProcessed(state.iterations() * im.planeBytes());
}

// The memory-bandwidth reference: one copy of a frame.
void BM_FrameCopy(benchmark::State& state)
{
    std::vector<uint16_t> a(size_t(kSide) * kSide, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 2);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(a.size()) * 2);
}

#ifdef QV_HAVE_OPENCV
// OpenCV's way to a running average of N frames: sum -= oldest, sum += newest (double), mean.
void BM_RunningAverageOpenCV(benchmark::State& state)
{
    cv::Mat frame(kSide, kSide, CV_16U, cv::Scalar(3)), sum(kSide, kSide, CV_64F, cv::Scalar(0));
    std::vector<cv::Mat> ring(8);
    for (auto& m : ring)
        m = frame.clone();
    size_t oldest = 0;
    for (auto _ : state) {
        cv::subtract(sum, ring[oldest], sum, cv::noArray(), CV_64F);
        cv::add(sum, frame, sum, cv::noArray(), CV_64F);
        frame.copyTo(ring[oldest]);
        oldest = (oldest + 1) % ring.size();
        sum.convertTo(frame, CV_16U, 1.0 / 8.0);
        benchmark::DoNotOptimize(frame.data);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 2);
}
BENCHMARK(BM_RunningAverageOpenCV)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_BackupWriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DiskWriteRate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SimulatedRun100fpsWithBackup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RunningAverage, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RunningAverage, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
