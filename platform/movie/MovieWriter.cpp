#include "platform/movie/MovieWriter.h"


#include "platform/movie/movieTempFile.h"

#include "platform/movie/ffmpegLibraries.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

void movieWriterQuietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_ERROR); });
}

std::string movieWriterAvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return text;
}

constexpr AVRational kMillisecond{1, 1000};

uint32_t movieBigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void movieStoreBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The child box of type `type` among the boxes in [begin, end) of `box`: its offset, or -1.
int64_t movieChildBox(const std::vector<uint8_t>& box, int64_t begin, int64_t end, const char* type)
{
    while (begin + 8 <= end) {
        const int64_t size = movieBigEndian32(box.data() + begin);
        if (size < 8 || begin + size > end)
            return -1;
        if (std::memcmp(box.data() + begin + 4, type, 4) == 0)
            return begin;
        begin += size;
    }
    return -1;
}

// Puts a clean aperture of w x h at the top left of the coded picture into the H.264 sample
// description of the movie's last box, its "moov" (as FFmpeg leaves it at the end of the file),
// and grows the boxes around it. False when the file could not be read or written; a movie of
// another layout is left as it is.
bool addCleanAperture(const std::string& path, int w, int h, int codedW, int codedH)
{
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    bool ok = false;
    int64_t at = 0, moovAt = -1, moovSize = 0;
    uint8_t head[16];
    // The top-level boxes, to the last one.
    while (std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(head, 1, 8, f) == 8) {
        int64_t size = movieBigEndian32(head);
        if (size == 1) {
            if (std::fread(head + 8, 1, 8, f) != 8)
                break;
            size = int64_t(uint64_t(movieBigEndian32(head + 8)) << 32 | movieBigEndian32(head + 12));
        }
        if (size < 8)
            break;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            moovAt = at;
            moovSize = size;
        } else {
            moovAt = -1;
        }
        at += size;
    }
    std::vector<uint8_t> moov;
    bool read = false;
    ok = true;
    if (moovAt >= 0 && moovSize < (int64_t(1) << 30)) {
        moov.resize(size_t(moovSize));
        read = std::fseek(f, long(moovAt), SEEK_SET) == 0 && std::fread(moov.data(), 1, moov.size(), f) == moov.size();
        ok = read;
    }
    if (read) {
        // moov > trak > mdia > minf > stbl > stsd > avc1; each offset kept to grow its size.
        std::vector<int64_t> path{0};
        int64_t box = 0;
        const char* const chain[] = {"trak", "mdia", "minf", "stbl", "stsd"};
        for (const char* type : chain) {
            box = movieChildBox(moov, box + 8, box + movieBigEndian32(moov.data() + box), type);
            if (box < 0)
                break;
            path.push_back(box);
        }
        // The sample description box has a version, flags and an entry count before its entries;
        // the visual sample entry 78 bytes before its own boxes.
        int64_t entry = box < 0 ? -1 : box + 16;
        if (entry >= 0 && entry + 86 <= int64_t(moov.size()) && std::memcmp(moov.data() + entry + 4, "avc1", 4) == 0) {
            path.push_back(entry);
            const int64_t entryEnd = entry + movieBigEndian32(moov.data() + entry);
            // The aperture's centre lies half a repeated line left of and above the picture's.
            const uint32_t fields[8] = {uint32_t(w), 1, uint32_t(h), 1, uint32_t(w - codedW), 2, uint32_t(h - codedH), 2};
            uint8_t clap[40];
            movieStoreBigEndian32(clap, 40);
            std::memcpy(clap + 4, "clap", 4);
            for (int i = 0; i < 8; ++i)
                movieStoreBigEndian32(clap + 8 + 4 * i, fields[i]);
            moov.insert(moov.begin() + entryEnd, clap, clap + 40);
            for (const int64_t b : path)
                movieStoreBigEndian32(moov.data() + b, movieBigEndian32(moov.data() + b) + 40);
            ok = std::fseek(f, long(moovAt), SEEK_SET) == 0 && std::fwrite(moov.data(), 1, moov.size(), f) == moov.size();
        }
    }
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

} // namespace

struct MovieWriter::Impl {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    AVPacket* pending = nullptr;    // the packet written once the next one tells its duration
    bool havePending = false;
    SwsContext* sws = nullptr;
    std::vector<uint8_t> padded;    // odd sizes: the frame with its last column / row repeated
    int w = 0, h = 0;               // the movie's size
    int codedW = 0, codedH = 0;     // the even size encoded
    int64_t frames = 0;
    int64_t lastPts = -1;
    std::string path, tmpPath;
    std::string error;

    ~Impl() { release(true); }

    void release(bool removeTemp)
    {
        if (fmt && fmt->pb)
            ffmpeg().avio_closep(&fmt->pb);
        ffmpeg().avformat_free_context(fmt);
        fmt = nullptr;
        stream = nullptr;
        ffmpeg().avcodec_free_context(&enc);
        ffmpeg().av_frame_free(&frame);
        ffmpeg().av_packet_free(&pkt);
        ffmpeg().av_packet_free(&pending);
        havePending = false;
        ffmpeg().sws_freeContext(sws);
        sws = nullptr;
        if (removeTemp && !tmpPath.empty())
            std::remove(tmpPath.c_str());
        tmpPath.clear();
    }

    int fail(const std::string& what, int code = 0)
    {
        error = code ? what + ": " + movieWriterAvError(code) : what;
        return 256;
    }

    // Writes the pending packet with the given duration (in encoder ticks, milliseconds).
    int flushPending(int64_t duration)
    {
        if (!havePending)
            return 0;
        havePending = false;
        pending->duration = std::max<int64_t>(1, duration);
        ffmpeg().av_packet_rescale_ts(pending, enc->time_base, stream->time_base);
        pending->stream_index = stream->index;
        const int r = ffmpeg().av_interleaved_write_frame(fmt, pending);
        ffmpeg().av_packet_unref(pending);
        return r < 0 ? fail("The movie file could not be written", r) : 0;
    }

    // Takes every packet the encoder has ready; the one before each new packet is written.
    int drain()
    {
        for (;;) {
            const int r = ffmpeg().avcodec_receive_packet(enc, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return fail("The movie could not be encoded", r);
            if (havePending) {
                if (const int st = flushPending(pkt->pts - pending->pts))
                    return st;
            }
            ffmpeg().av_packet_move_ref(pending, pkt);
            havePending = true;
        }
    }
};

MovieWriter::MovieWriter() : d(std::make_unique<Impl>()) {}
MovieWriter::~MovieWriter() = default;

bool MovieWriter::isOpen() const { return d->fmt != nullptr; }
int64_t MovieWriter::framesWritten() const { return d->frames; }
int64_t MovieWriter::lastPtsMs() const { return d->lastPts; }
int MovieWriter::width() const { return d->w; }
int MovieWriter::height() const { return d->h; }
const std::string& MovieWriter::errorText() const { return d->error; }

int MovieWriter::open(const std::string& path, int width, int height, const Settings& settings)
{
    movieWriterQuietLibraries();
    d->release(true);
    d->error.clear();
    d->frames = 0;
    d->lastPts = -1;
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        d->error = "The movie size is not supported";
        return 270;
    }
    const AVCodec* codec = ffmpeg().avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        d->error = "No H.264 encoder is available";
        return 270;
    }
    d->w = width;
    d->h = height;
    d->codedW = (width + 1) & ~1;
    d->codedH = (height + 1) & ~1;
    d->path = path;

    // The movie is written beside the target and renamed over it when it is complete, so that
    // a failed export leaves the old file as it was.
    std::string tmp;
    if (!makeMovieTempFile(path, &tmp))
        return d->fail("The movie file could not be created");
    d->tmpPath = tmp;

    int r = ffmpeg().avformat_alloc_output_context2(&d->fmt, nullptr, "mov", tmp.c_str());
    if (r < 0 || !d->fmt)
        return d->fail("The movie container could not be made", r);
    d->enc = ffmpeg().avcodec_alloc_context3(codec);
    d->frame = ffmpeg().av_frame_alloc();
    d->pkt = ffmpeg().av_packet_alloc();
    d->pending = ffmpeg().av_packet_alloc();
    if (!d->enc || !d->frame || !d->pkt || !d->pending)
        return d->fail("Out of memory");

    AVCodecContext* enc = d->enc;
    enc->width = d->codedW;
    enc->height = d->codedH;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = kMillisecond;
    if (settings.frameRate > 0 && settings.frameRate < 1e6)
        enc->framerate = ffmpeg().av_d2q(settings.frameRate, 1000000);
    enc->sample_aspect_ratio = AVRational{1, 1};
    // Frames in presentation order: each packet's duration is known when the next one comes, and
    // the track needs no composition offsets.
    enc->max_b_frames = 0;
    enc->thread_count = settings.threads;
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->colorspace = AVCOL_SPC_SMPTE170M;
    enc->color_primaries = AVCOL_PRI_SMPTE170M;
    enc->color_trc = AVCOL_TRC_SMPTE170M;
    if (d->fmt->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (std::strcmp(codec->name, "libx264") == 0) {
        ffmpeg().av_opt_set(enc->priv_data, "preset", settings.preset.c_str(), 0);
        ffmpeg().av_opt_set_int(enc->priv_data, "crf", std::clamp(settings.crf, 0, 51), 0);
    }
    if ((r = ffmpeg().avcodec_open2(enc, codec, nullptr)) < 0)
        return d->fail("The H.264 encoder could not be opened", r);

    d->stream = ffmpeg().avformat_new_stream(d->fmt, nullptr);
    if (!d->stream)
        return d->fail("Out of memory");
    d->stream->time_base = kMillisecond;
    if ((r = ffmpeg().avcodec_parameters_from_context(d->stream->codecpar, enc)) < 0)
        return d->fail("The movie track could not be made", r);
    // The track header and the sample description carry the movie's own size.
    d->stream->codecpar->width = width;
    d->stream->codecpar->height = height;

    if ((r = ffmpeg().avio_open(&d->fmt->pb, tmp.c_str(), AVIO_FLAG_WRITE)) < 0)
        return d->fail("The movie file could not be opened", r);
    AVDictionary* opts = nullptr;
    ffmpeg().av_dict_set(&opts, "video_track_timescale", "1000", 0);
    // The QuickTime keys (a "mdta" list) are the ones QuickTime players show.
    if (!settings.software.empty() || settings.creationUnixSec > 0)
        ffmpeg().av_dict_set(&opts, "movflags", "use_metadata_tags", 0);
    if (!settings.software.empty())
        ffmpeg().av_dict_set(&d->fmt->metadata, "com.apple.quicktime.software", settings.software.c_str(), 0);
    if (settings.creationUnixSec > 0) {
        const auto ms = static_cast<long long>(std::floor(settings.creationUnixSec * 1000.0));
        const std::time_t sec = std::time_t(ms / 1000);
        std::tm utc{};
        gmtime_r(&sec, &utc);
        char date[96];
        std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
        ffmpeg().av_dict_set(&d->fmt->metadata, "com.apple.quicktime.creationdate", date, 0);
        ffmpeg().av_dict_set(&d->fmt->metadata, "creation_time", date, 0);
    }
    r = ffmpeg().avformat_write_header(d->fmt, &opts);
    ffmpeg().av_dict_free(&opts);
    if (r < 0)
        return d->fail("The movie header could not be written", r);

    d->frame->format = AV_PIX_FMT_YUV420P;
    d->frame->width = d->codedW;
    d->frame->height = d->codedH;
    if ((r = ffmpeg().av_frame_get_buffer(d->frame, 0)) < 0)
        return d->fail("Out of memory", r);
    d->sws = ffmpeg().sws_getContext(d->codedW, d->codedH, AV_PIX_FMT_BGRA, d->codedW, d->codedH, AV_PIX_FMT_YUV420P,
                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!d->sws)
        return d->fail("The colour conversion could not be made");
    return 0;
}

int MovieWriter::append(const uint8_t* bgra, int64_t stride, int64_t ptsMs)
{
    if (!d->fmt)
        return d->fail("The movie is not open");
    if (!bgra || stride < int64_t(d->w) * 4)
        return d->fail("The frame is empty");
    const uint8_t* src = bgra;
    int64_t srcStride = stride;
    if (d->codedW != d->w || d->codedH != d->h) {
        // The repeated edge gives the last column's (row's) chroma samples its own colour alone.
        const size_t row = size_t(d->codedW) * 4;
        d->padded.resize(row * size_t(d->codedH));
        for (int y = 0; y < d->codedH; ++y) {
            uint8_t* out = d->padded.data() + size_t(y) * row;
            std::memcpy(out, bgra + std::min(y, d->h - 1) * stride, size_t(d->w) * 4);
            if (d->codedW != d->w)
                std::memcpy(out + size_t(d->w) * 4, out + size_t(d->w - 1) * 4, 4);
        }
        src = d->padded.data();
        srcStride = int64_t(row);
    }
    int r = ffmpeg().av_frame_make_writable(d->frame);
    if (r < 0)
        return d->fail("Out of memory", r);
    const uint8_t* planes[1] = {src};
    const int strides[1] = {int(srcStride)};
    ffmpeg().sws_scale(d->sws, planes, strides, 0, d->codedH, d->frame->data, d->frame->linesize);

    // Rising times: a frame that would share its millisecond with the one before follows it.
    if (ptsMs <= d->lastPts)
        ptsMs = d->lastPts + 1;
    d->frame->pts = ptsMs;
    if ((r = ffmpeg().avcodec_send_frame(d->enc, d->frame)) < 0)
        return d->fail("The movie could not be encoded", r);
    d->lastPts = ptsMs;
    ++d->frames;
    return d->drain();
}

int MovieWriter::finish(int64_t endMs)
{
    if (!d->fmt)
        return d->fail("The movie is not open");
    int st = 0;
    int r = ffmpeg().avcodec_send_frame(d->enc, nullptr);
    if (r < 0 && r != AVERROR_EOF)
        st = d->fail("The movie could not be encoded", r);
    if (!st)
        st = d->drain();
    if (!st && d->havePending)
        st = d->flushPending(std::max<int64_t>(endMs, d->pending->pts + 1) - d->pending->pts);
    if (!st && (r = ffmpeg().av_write_trailer(d->fmt)) < 0)
        st = d->fail("The movie file could not be completed", r);
    if (!st && (r = ffmpeg().avio_closep(&d->fmt->pb)) < 0)
        st = d->fail("The movie file could not be completed", r);
    if (!st && (d->codedW != d->w || d->codedH != d->h) && !addCleanAperture(d->tmpPath, d->w, d->h, d->codedW, d->codedH))
        st = d->fail("The movie file could not be completed");
    if (!st && std::rename(d->tmpPath.c_str(), d->path.c_str()) != 0)
        st = d->fail("The movie file could not be put in place");
    if (!st)
        d->tmpPath.clear();
    d->release(true);
    return st;
}

void MovieWriter::abandon() { d->release(true); }
