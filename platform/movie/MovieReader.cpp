#include "platform/movie/MovieReader.h"

#include "platform/movie/ffmpegLibraries.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>

namespace {

// How far ahead of the frame held last a request may lie and still be reached by decoding
// on instead of seeking back to a key frame.
constexpr double kDecodeOnLimitSec = 2.0;

void quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_ERROR); });
}

} // namespace

struct MovieReader::Impl {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* work = nullptr;
    AVFrame* held = nullptr;      // last decoded frame not after the previous request
    AVFrame* pending = nullptr;   // first decoded frame after the previous request, not yet shown
    SwsContext* sws = nullptr;
    int stream = -1;
    double tb = 0;                // seconds per stream tick
    int64_t startPts = 0;         // presentation time of the stream's start, in ticks
    bool haveHeld = false, havePending = false, drained = false, atEnd = false;
    int64_t heldPts = 0, pendingPts = 0;
    // Shown as a player shows it: turned clockwise by `rotation` degrees (0, 90, 180 or 270, from
    // the stream's display matrix) after keeping the top-left `keepW` x `keepH` pixels of the
    // decoded picture (0: all), the size a padded movie of this program had before its padding.
    int rotation = 0;
    int keepW = 0, keepH = 0;
    std::vector<uint8_t> upright;

    ~Impl() { release(); }

    void release()
    {
        ffmpeg().sws_freeContext(sws);
        sws = nullptr;
        ffmpeg().av_frame_free(&work);
        ffmpeg().av_frame_free(&held);
        ffmpeg().av_frame_free(&pending);
        ffmpeg().av_packet_free(&pkt);
        ffmpeg().avcodec_free_context(&dec);
        ffmpeg().avformat_close_input(&fmt);
        stream = -1;
        haveHeld = havePending = drained = atEnd = false;
        rotation = keepW = keepH = 0;
    }

    int64_t frameTicks(const AVFrame* f) const
    {
        int64_t t = f->best_effort_timestamp;
        if (t == AV_NOPTS_VALUE)
            t = f->pts;
        return t == AV_NOPTS_VALUE ? startPts : t;
    }

    // Decodes the next frame into `work`. 0, AVERROR_EOF at the end, another error otherwise.
    int decodeNext()
    {
        for (;;) {
            int r = ffmpeg().avcodec_receive_frame(dec, work);
            if (r == 0 || r == AVERROR_EOF)
                return r;
            if (r != AVERROR(EAGAIN))
                return r;
            if (drained)
                return AVERROR_EOF;
            r = ffmpeg().av_read_frame(fmt, pkt);
            if (r < 0) {
                drained = true;
                ffmpeg().avcodec_send_packet(dec, nullptr);
                continue;
            }
            if (pkt->stream_index == stream) {
                r = ffmpeg().avcodec_send_packet(dec, pkt);
                // A damaged packet is skipped; the decoder goes on with the next one.
                (void)r;
            }
            ffmpeg().av_packet_unref(pkt);
        }
    }

    void seekTo(int64_t ticks)
    {
        ffmpeg().av_seek_frame(fmt, stream, ticks, AVSEEK_FLAG_BACKWARD);
        ffmpeg().avcodec_flush_buffers(dec);
        haveHeld = havePending = drained = atEnd = false;
    }

    // Decodes on until the frame after `target` is reached (or the end); keeps the last frame
    // not after the target in `held`.
    void decodeUpTo(int64_t target)
    {
        if (havePending) {
            if (pendingPts > target)
                return;
            std::swap(held, pending);
            heldPts = pendingPts;
            haveHeld = true;
            havePending = false;
        }
        while (!atEnd) {
            const int r = decodeNext();
            if (r != 0) {
                atEnd = true;
                break;
            }
            const int64_t t = frameTicks(work);
            if (!haveHeld || t <= target) {
                // The first frame stands for every time before it.
                ffmpeg().av_frame_unref(held);
                ffmpeg().av_frame_move_ref(held, work);
                heldPts = t;
                haveHeld = true;
                if (t > target)
                    break;
            } else {
                ffmpeg().av_frame_unref(pending);
                ffmpeg().av_frame_move_ref(pending, work);
                pendingPts = t;
                havePending = true;
                break;
            }
        }
    }
};

MovieReader::MovieReader() : d(std::make_unique<Impl>()) {}
MovieReader::~MovieReader() = default;

bool MovieReader::isOpen() const { return d->dec != nullptr; }

void MovieReader::close() { d->release(); }

int MovieReader::open(const std::string& path)
{
    quietLibraries();
    close();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return -43;
    if (ffmpeg().avformat_open_input(&d->fmt, path.c_str(), nullptr, nullptr) < 0)
        return 256;
    if (ffmpeg().avformat_find_stream_info(d->fmt, nullptr) < 0) {
        close();
        return 256;
    }
    const AVCodec* codec = nullptr;
    d->stream = ffmpeg().av_find_best_stream(d->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d->stream < 0 || !codec) {
        close();
        return 256;
    }
    AVStream* st = d->fmt->streams[d->stream];
    d->dec = ffmpeg().avcodec_alloc_context3(codec);
    if (!d->dec || ffmpeg().avcodec_parameters_to_context(d->dec, st->codecpar) < 0) {
        close();
        return 256;
    }
    d->dec->thread_count = 0;
    if (ffmpeg().avcodec_open2(d->dec, codec, nullptr) < 0) {
        ffmpeg().avcodec_free_context(&d->dec);
        close();
        return 256;
    }
    d->pkt = ffmpeg().av_packet_alloc();
    d->work = ffmpeg().av_frame_alloc();
    d->held = ffmpeg().av_frame_alloc();
    d->pending = ffmpeg().av_frame_alloc();
    if (!d->pkt || !d->work || !d->held || !d->pending) {
        close();
        return -108;
    }
    d->tb = av_q2d(st->time_base);
    d->startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    d->rotation = displayRotation(st);
    pictureSizeBeforePadding(containerMetadata(kPictureSizeKey), d->dec->width, d->dec->height, &d->keepW, &d->keepH);
    return 0;
}

int MovieReader::displayRotation(const AVStream* st)
{
    size_t size = 0;
    const uint8_t* m = ffmpeg().av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!m || size < 9 * sizeof(int32_t))
        return 0;
    // The matrix turns counter-clockwise; the picture is shown turned the other way, to the
    // nearest right angle.
    const double ccw = ffmpeg().av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
    if (!std::isfinite(ccw))
        return 0;
    const long quarter = std::lround(-ccw / 90.0);
    return int(((quarter % 4) + 4) % 4) * 90;
}

bool MovieReader::pictureSizeBeforePadding(const std::string& text, int codedW, int codedH, int* w, int* h)
{
    *w = *h = 0;
    int kw = 0, kh = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &kw, &kh, &tail) != 2)
        return false;
    // Only the padding of odd sizes is taken off: one column or row at most.
    if (kw < 1 || kh < 1 || kw > codedW || kh > codedH || codedW - kw > 1 || codedH - kh > 1)
        return false;
    *w = kw;
    *h = kh;
    return true;
}

double MovieReader::durationSec() const
{
    if (!d->fmt)
        return std::numeric_limits<double>::quiet_NaN();
    const AVStream* st = d->fmt->streams[d->stream];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return double(st->duration) * d->tb;
    if (d->fmt->duration != AV_NOPTS_VALUE && d->fmt->duration > 0)
        return double(d->fmt->duration) / AV_TIME_BASE;
    return std::numeric_limits<double>::quiet_NaN();
}

int MovieReader::width() const
{
    if (!d->dec)
        return 0;
    const int w = d->keepW > 0 ? d->keepW : d->dec->width, h = d->keepH > 0 ? d->keepH : d->dec->height;
    return d->rotation % 180 ? h : w;
}

int MovieReader::height() const
{
    if (!d->dec)
        return 0;
    const int w = d->keepW > 0 ? d->keepW : d->dec->width, h = d->keepH > 0 ? d->keepH : d->dec->height;
    return d->rotation % 180 ? w : h;
}

double MovieReader::frameRate() const
{
    if (!d->fmt)
        return 0;
    const AVRational r = d->fmt->streams[d->stream]->avg_frame_rate;
    return r.den ? av_q2d(r) : 0;
}

int MovieReader::frameAt(double sec, std::vector<uint8_t>& rgba, int& w, int& h, double* actualSec)
{
    if (!isOpen() || !std::isfinite(sec))
        return 256;
    const int64_t target = d->startPts + int64_t(std::floor(sec / d->tb + 1e-6));
    const double aheadSec = double(target - d->heldPts) * d->tb;
    // Forward requests close to the frame held are reached by decoding on (a player's
    // frame-by-frame walk); anything else starts again from the key frame before the target.
    const bool decodeOn = d->haveHeld && target >= d->heldPts && aheadSec <= kDecodeOnLimitSec;
    if (!decodeOn)
        d->seekTo(target);
    d->decodeUpTo(target);
    if (!d->haveHeld)
        return 256;

    const AVFrame* f = d->held;
    w = f->width;
    h = f->height;
    if (w <= 0 || h <= 0)
        return 256;
    d->sws = ffmpeg().sws_getCachedContext(d->sws, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_RGBA,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!d->sws)
        return 256;
    // The colours as the stream's matrix and range say: the converter's own default is the
    // BT.601 matrix, which shifts the colours of BT.709 (HD) movies. Untagged streams keep it.
    {
        int* inTable = nullptr;
        int* outTable = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (ffmpeg().sws_getColorspaceDetails(d->sws, &inTable, &srcRange, &outTable, &dstRange, &brightness,
                                              &contrast, &saturation) >= 0) {
            int matrix = SWS_CS_DEFAULT;
            switch (f->colorspace) {
            case AVCOL_SPC_BT709: matrix = SWS_CS_ITU709; break;
            case AVCOL_SPC_FCC: matrix = SWS_CS_FCC; break;
            case AVCOL_SPC_SMPTE240M: matrix = SWS_CS_SMPTE240M; break;
            case AVCOL_SPC_BT2020_NCL:
            case AVCOL_SPC_BT2020_CL: matrix = SWS_CS_BT2020; break;
            default: break;
            }
            if (f->color_range == AVCOL_RANGE_JPEG)
                srcRange = 1;
            else if (f->color_range == AVCOL_RANGE_MPEG)
                srcRange = 0;
            ffmpeg().sws_setColorspaceDetails(d->sws, ffmpeg().sws_getCoefficients(matrix), srcRange, outTable,
                                              dstRange, brightness, contrast, saturation);
        }
    }
    try {
        rgba.resize(size_t(w) * size_t(h) * 4);
    } catch (...) {
        return -108;
    }
    uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    ffmpeg().sws_scale(d->sws, f->data, f->linesize, 0, h, dst, dstStride);
    if (d->keepW > 0 && d->keepH > 0 && d->keepW <= w && d->keepH <= h && (d->keepW < w || d->keepH < h)) {
        // Rows stay where they are, shortened; the padding row at the bottom goes.
        for (int y = 1; y < d->keepH; ++y)
            std::memmove(rgba.data() + size_t(y) * size_t(d->keepW) * 4, rgba.data() + size_t(y) * size_t(w) * 4,
                         size_t(d->keepW) * 4);
        w = d->keepW;
        h = d->keepH;
        rgba.resize(size_t(w) * size_t(h) * 4);
    }
    if (d->rotation != 0) {
        const int r = d->rotation;
        const int ow = r == 180 ? w : h, oh = r == 180 ? h : w;
        try {
            d->upright.resize(rgba.size());
        } catch (...) {
            return -108;
        }
        const auto* src = reinterpret_cast<const uint32_t*>(rgba.data());
        auto* out = reinterpret_cast<uint32_t*>(d->upright.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int ox = r == 90 ? h - 1 - y : r == 180 ? w - 1 - x : y;
                const int oy = r == 90 ? x : r == 180 ? h - 1 - y : w - 1 - x;
                out[size_t(oy) * size_t(ow) + size_t(ox)] = src[size_t(y) * size_t(w) + size_t(x)];
            }
        rgba.swap(d->upright);
        w = ow;
        h = oh;
    }
    if (actualSec)
        *actualSec = double(d->heldPts - d->startPts) * d->tb;
    return 0;
}

std::string MovieReader::metadata(const std::string& key) const
{
    if (!d->fmt)
        return {};
    if (const AVDictionaryEntry* e = ffmpeg().av_dict_get(d->fmt->metadata, key.c_str(), nullptr, 0))
        return e->value;
    if (d->stream >= 0)
        if (const AVDictionaryEntry* e = ffmpeg().av_dict_get(d->fmt->streams[d->stream]->metadata, key.c_str(), nullptr, 0))
            return e->value;
    return {};
}

std::string MovieReader::containerMetadata(const std::string& key) const
{
    if (!d->fmt)
        return {};
    const AVDictionaryEntry* e = ffmpeg().av_dict_get(d->fmt->metadata, key.c_str(), nullptr, 0);
    return e ? std::string(e->value) : std::string();
}

std::string MovieReader::software() const
{
    // The QuickTime key first, then the plain key, then the classic user-data tag that
    // FFmpeg reports as the encoder.
    // Only the container's own entries count: a stream's "encoder" names its codec.
    for (const char* k : {"com.apple.quicktime.software", "software", "encoder"}) {
        std::string v = containerMetadata(k);
        if (!v.empty())
            return v;
    }
    return {};
}

std::optional<double> MovieReader::creationUnixSec() const
{
    for (const char* k : {"com.apple.quicktime.creationdate", "date", "creation_time"}) {
        const std::string v = containerMetadata(k);
        if (v.empty())
            continue;
        if (auto t = parseIsoDate(v))
            return t;
    }
    return std::nullopt;
}

std::optional<double> MovieReader::parseIsoDate(const std::string& s)
{
    int Y, M, D, hh = 0, mm = 0, n = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &Y, &M, &D, &n) != 3 || n != 10)
        return std::nullopt;
    if (M < 1 || M > 12 || D < 1 || D > 31)
        return std::nullopt;
    size_t i = size_t(n);
    double secs = 0;
    if (i < s.size() && (s[i] == 'T' || s[i] == ' ')) {
        ++i;
        int k = 0;
        if (std::sscanf(s.c_str() + i, "%2d:%2d%n", &hh, &mm, &k) != 2 || k != 5)
            return std::nullopt;
        i += size_t(k);
        if (i < s.size() && s[i] == ':') {
            ++i;
            size_t j = i;
            while (j < s.size() && (std::isdigit(uint8_t(s[j])) || s[j] == '.'))
                ++j;
            if (j == i)
                return std::nullopt;
            secs = std::strtod(s.substr(i, j - i).c_str(), nullptr);
            i = j;
        }
    }
    if (hh > 23 || mm > 59 || secs >= 61)
        return std::nullopt;
    int zoneSec = 0;
    if (i < s.size()) {
        if (s[i] == 'Z') {
            ++i;
        } else if (s[i] == '+' || s[i] == '-') {
            const int sign = s[i] == '-' ? -1 : 1;
            ++i;
            int zh = 0, zm = 0;
            if (i + 2 > s.size())
                return std::nullopt;
            zh = std::atoi(s.substr(i, 2).c_str());
            i += 2;
            if (i < s.size() && s[i] == ':')
                ++i;
            if (i + 2 <= s.size()) {
                zm = std::atoi(s.substr(i, 2).c_str());
                i += 2;
            }
            zoneSec = sign * (zh * 3600 + zm * 60);
        }
    }
    if (i != s.size())
        return std::nullopt;
    // Days from the civil date (proleptic Gregorian), independent of the machine's zone.
    const int y = Y - (M <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = (long long)era * 146097 + doe - 719468;
    return double(days) * 86400.0 + hh * 3600.0 + mm * 60.0 + secs - zoneSec;
}
