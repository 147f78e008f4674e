#include "platform/movie/MovieMaker.h"

#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kGeneralFailure = 256;

int failed(MovieMaker& m, int st, const std::string& text)
{
    if (m.status == 0) {
        m.status = st;
        m.errorText = text;
    }
    return st;
}

int64_t truncatedMs(double ms)
{
    if (!std::isfinite(ms))
        return 0;
    return int64_t(std::clamp(ms, -9.0e15, 9.0e15));
}

} // namespace

int movieMakerStart(MovieMaker& m, double width, double height, const std::string& path)
{
    m.path = path;
    const double w = std::isfinite(width) ? std::abs(width) : 0, h = std::isfinite(height) ? std::abs(height) : 0;
    m.width = int(std::min(w, 1.0e6));
    m.height = int(std::min(h, 1.0e6));
    m.status = 0;
    m.errorText.clear();
    MovieWriter::Settings settings;
    settings.software = "Qorvane";
    const int st = m.writer.open(path, m.width, m.height, settings);
    if (st != 0)
        return failed(m, st, m.writer.errorText().empty() ? "The movie could not be started" : m.writer.errorText());
    return 0;
}

int movieMakerAppend(MovieMaker& m, const uint8_t* bgra, int w, int h, int64_t stride, double ms)
{
    if (m.status != 0)
        return m.status;
    if (!m.writer.isOpen())
        return failed(m, kGeneralFailure, "The movie is not open");
    // A snapshot that could not be had skips its frame only: the recording goes on, and the
    // movie is not lost for one missing picture.
    if (!bgra || w <= 0 || h <= 0 || stride < int64_t(w) * 4)
        return kGeneralFailure;
    const int64_t t = truncatedMs(ms);
    if (w == m.width && h == m.height)
        return m.writer.append(bgra, stride, t) == 0 ? 0 : failed(m, kGeneralFailure, m.writer.errorText());
    // Pictures of another size (a window resized during the drag) keep the movie's size.
    const int64_t row = int64_t(m.width) * 4;
    std::vector<uint8_t> frame(size_t(row) * size_t(m.height), 0);
    const int cw = std::min(w, m.width), ch = std::min(h, m.height);
    for (int y = 0; y < ch; ++y)
        std::memcpy(frame.data() + size_t(y) * size_t(row), bgra + size_t(y) * size_t(stride), size_t(cw) * 4);
    return m.writer.append(frame.data(), row, t) == 0 ? 0 : failed(m, kGeneralFailure, m.writer.errorText());
}

void movieMakerFinish(std::unique_ptr<MovieMaker> m, double endMs, MovieMakerDone done)
{
    if (!m)
        return;
    // dispatch blocks are copied: the record travels in a shared pointer.
    std::shared_ptr<MovieMaker> rec(std::move(m));
    const int64_t end = truncatedMs(endMs);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [rec, end, done] {
        if (rec->status == 0 && rec->writer.framesWritten() == 0)
            failed(*rec, kGeneralFailure, "The movie has no frames");
        if (rec->status != 0)
            rec->writer.abandon();
        else if (rec->writer.finish(std::max<int64_t>(end, rec->writer.lastPtsMs() + 1)) != 0)
            failed(*rec, kGeneralFailure, rec->writer.errorText());
        dispatch_async(dispatch_get_main_queue(), [rec, done] {
            if (done)
                done(rec->status, rec->path, rec->errorText);
        });
    });
}

std::string movieRecordingName(const std::string& dataId, const std::tm& local)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d_%02d_%02d_%02d%02d%02d", (local.tm_year + 1900) % 100, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The data ID comes from the image's record (a file's header): a "/" in it would put the
    // movie in another folder, or above the temporary one.
    std::string id = dataId;
    std::replace(id.begin(), id.end(), '/', '_');
    return id + "_" + stamp + ".mov";
}
