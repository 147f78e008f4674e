#include "platform/movie/MovieAssets.h"

#include "platform/movie/MovieReader.h"
#include "platform/movie/movieTempFile.h"
#include "platform/dispatch/qvDispatch.h"

#include <QtGlobal>

#include "platform/movie/ffmpegLibraries.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace MovieAssets {
namespace {

struct InputCloser {
    void operator()(AVFormatContext* f) const { ffmpeg().avformat_close_input(&f); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input openMovieInput(const std::string& path)
{
    ffmpeg().av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* f = nullptr;
    if (ffmpeg().avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0)
        return Input();
    Input in(f);
    if (ffmpeg().avformat_find_stream_info(f, nullptr) < 0)
        return Input();
    return in;
}

double streamDurationSec(const AVFormatContext* f, const AVStream* s)
{
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return double(s->duration) * av_q2d(s->time_base);
    return f->duration > 0 ? double(f->duration) / AV_TIME_BASE : 0.0;
}

double fileDurationSec(const AVFormatContext* f)
{
    if (f->duration > 0)
        return double(f->duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < f->nb_streams; ++i)
        longest = std::max(longest, streamDurationSec(f, f->streams[i]));
    return longest;
}

std::string lowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Whether two streams can follow each other in one track by stream copy.
bool streamsJoin(const AVCodecParameters* a, const AVCodecParameters* b)
{
    if (a->codec_id != b->codec_id || a->codec_type != b->codec_type)
        return false;
    if (a->codec_type == AVMEDIA_TYPE_VIDEO && (a->width != b->width || a->height != b->height))
        return false;
    if (a->codec_type == AVMEDIA_TYPE_AUDIO &&
        (a->sample_rate != b->sample_rate || a->ch_layout.nb_channels != b->ch_layout.nb_channels))
        return false;
    return a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, size_t(a->extradata_size)) == 0);
}

struct OutTrack {
    const std::vector<Piece>* pieces = nullptr;
    AVStream* out = nullptr;
    int64_t lastDts = INT64_MIN;
    int64_t end = 0;               // end of the last packet written, in output ticks
};

// How far an export has come, in seconds of source media copied, for its session (none: a
// synchronous export, which nothing follows or stops).
struct CopyProgress {
    ExportSession* session = nullptr;
    double totalSec = 0;
    double doneSec = 0;     // the pieces copied whole
    void at(double pieceSec)
    {
        if (session && totalSec > 0)
            session->setProgress(float(std::clamp((doneSec + std::max(0.0, pieceSec)) / totalSec, 0.0, 1.0)));
    }
    bool stopped() const { return session && session->cancelRequested(); }
    // Tells the step hook, if any, where the export stands.
    void step(ExportStep where) const
    {
        if (!session)
            return;
        if (const auto& hook = exportStepHook())
            hook(*session, where);
    }
};

// Copies one piece into its output track. 0, 256, or 257 when the session was cancelled.
int copyPiece(AVFormatContext* outFmt, OutTrack& track, const Piece& piece, std::string* error, CopyProgress& progress)
{
    Input in = openMovieInput(piece.path);
    if (!in || piece.stream < 0 || unsigned(piece.stream) >= in->nb_streams) {
        *error = "The movie \"" + piece.path + "\" cannot be read";
        return 256;
    }
    AVStream* s = in->streams[piece.stream];
    const AVRational tb = s->time_base;
    const int64_t origin = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    const int64_t startTicks = origin + int64_t(std::llround(piece.sourceStart / av_q2d(tb)));
    const int64_t endTicks = origin + int64_t(std::llround(piece.sourceEnd / av_q2d(tb)));
    const bool video = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (piece.sourceStart > 0)
        ffmpeg().av_seek_frame(in.get(), piece.stream, startTicks, AVSEEK_FLAG_BACKWARD);

    AVPacket* pkt = ffmpeg().av_packet_alloc();
    if (!pkt) {
        *error = "Out of memory";
        return 256;
    }
    const AVRational otb = track.out->time_base;
    const int64_t place = std::max(ffmpeg().av_rescale_q(int64_t(std::llround(piece.at * 1e6)), AVRational{1, 1000000}, otb),
                                   track.end);
    bool started = false;
    int64_t firstPts = 0;    // output ticks of the first packet taken
    int st = 0;
    while (ffmpeg().av_read_frame(in.get(), pkt) >= 0) {
        progress.step(ExportStep::kPacket);
        if (progress.stopped()) {
            ffmpeg().av_packet_unref(pkt);
            *error = "The export was cancelled";
            st = 257;
            break;
        }
        if (pkt->stream_index != piece.stream) {
            ffmpeg().av_packet_unref(pkt);
            continue;
        }
        const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (pts == AV_NOPTS_VALUE) {
            ffmpeg().av_packet_unref(pkt);
            continue;
        }
        if (pts >= endTicks) {
            ffmpeg().av_packet_unref(pkt);
            break;
        }
        if (!started) {
            // Video starts at a key frame at or before the start; audio at the first packet
            // that reaches into the range.
            const bool usable = video ? (pkt->flags & AV_PKT_FLAG_KEY) != 0 : pts + pkt->duration > startTicks;
            if (!usable) {
                ffmpeg().av_packet_unref(pkt);
                continue;
            }
            started = true;
            firstPts = ffmpeg().av_rescale_q(pts, tb, otb);
        }
        progress.at(double(pts - startTicks) * av_q2d(tb));
        ffmpeg().av_packet_rescale_ts(pkt, tb, otb);
        const int64_t shift = place - firstPts;
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts += shift;
        pkt->dts = (pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts - shift) + shift;
        if (pkt->dts <= track.lastDts)
            pkt->dts = track.lastDts + 1;
        if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts)
            pkt->pts = pkt->dts;
        track.lastDts = pkt->dts;
        track.end = std::max(track.end, (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) + pkt->duration);
        pkt->stream_index = track.out->index;
        pkt->pos = -1;
        const int r = ffmpeg().av_write_frame(outFmt, pkt);
        ffmpeg().av_packet_unref(pkt);
        if (r < 0) {
            *error = "The movie file could not be written";
            st = 256;
            break;
        }
    }
    ffmpeg().av_packet_free(&pkt);
    return st;
}

// The stream of the first piece of a track, to copy its codec parameters from.
int firstPieceParameters(const std::vector<Piece>& pieces, AVCodecParameters* par, std::string* error)
{
    for (size_t k = 0; k < pieces.size(); ++k) {
        Input in = openMovieInput(pieces[k].path);
        if (!in || pieces[k].stream < 0 || unsigned(pieces[k].stream) >= in->nb_streams) {
            *error = "The movie \"" + pieces[k].path + "\" cannot be read";
            return 256;
        }
        const AVCodecParameters* p = in->streams[pieces[k].stream]->codecpar;
        if (k == 0) {
            if (ffmpeg().avcodec_parameters_copy(par, p) < 0) {
                *error = "Out of memory";
                return 256;
            }
        } else if (!streamsJoin(par, p)) {
            *error = "The movies cannot be joined without re-encoding: \"" + pieces[k].path +
                     "\" is coded differently";
            return 266;
        }
    }
    return 0;
}

} // namespace

double Composition::durationSec() const
{
    double end = 0;
    for (const auto* list : {&video, &audio})
        for (const Piece& p : *list)
            end = std::max(end, p.at + (p.sourceEnd - p.sourceStart));
    return end;
}

std::vector<Track> tracks(const std::string& path)
{
    std::vector<Track> out;
    Input in = openMovieInput(path);
    if (!in)
        return out;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* s = in->streams[i];
        const auto type = s->codecpar->codec_type;
        // Cover pictures are stored as video streams but are no track of the movie.
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || (s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        out.push_back(Track{int(i), type == AVMEDIA_TYPE_VIDEO, streamDurationSec(in.get(), s)});
    }
    return out;
}

std::vector<Track> videoTracks(const std::string& path)
{
    std::vector<Track> all = tracks(path);
    std::erase_if(all, [](const Track& t) { return !t.video; });
    return all;
}

std::vector<Track> audioTracks(const std::string& path)
{
    std::vector<Track> all = tracks(path);
    std::erase_if(all, [](const Track& t) { return t.video; });
    return all;
}

bool hasVideoTrack(const std::string& path) { return !videoTracks(path).empty(); }
bool hasAudioTrack(const std::string& path) { return !audioTracks(path).empty(); }

bool movieDimension(const std::string& path, int* width, int* height)
{
    *width = *height = 0;
    Input in = openMovieInput(path);
    if (!in)
        return false;
    for (const Track& t : tracks(path)) {
        if (!t.video)
            continue;
        *width = in->streams[t.index]->codecpar->width;
        *height = in->streams[t.index]->codecpar->height;
        return true;
    }
    return false;
}

bool stillPicture(const std::string& path, double sec, std::vector<uint8_t>* rgba, int* width, int* height,
                  double* actualSec)
{
    MovieReader reader;
    *width = *height = 0;
    if (reader.open(path) != 0)
        return false;
    return reader.frameAt(sec, *rgba, *width, *height, actualSec) == 0;
}

Composition compositionByTrimming(const std::string& path, double startSec, double endSec)
{
    Composition c;
    if (!(endSec > startSec))
        return c;
    for (const Track& t : tracks(path)) {
        Piece p{path, t.index, std::max(0.0, startSec), endSec, 0.0};
        (t.video ? c.video : c.audio).push_back(p);
    }
    return c;
}

Composition compositionByConcat(const std::vector<std::string>& paths)
{
    Composition c;
    double cursor = 0;
    for (const std::string& path : paths) {
        Input in = openMovieInput(path);
        if (!in)
            continue;
        const std::vector<Track> all = tracks(path);
        auto first = [&](bool video) -> const Track* {
            for (const Track& t : all)
                if (t.video == video)
                    return &t;
            return nullptr;
        };
        const double duration = fileDurationSec(in.get());
        if (const Track* v = first(true))
            c.video.push_back(Piece{path, v->index, 0.0, duration, cursor});
        if (const Track* a = first(false))
            c.audio.push_back(Piece{path, a->index, 0.0, duration, cursor});
        cursor += duration;
    }
    return c;
}

Composition compositionOfFile(const std::string& path)
{
    Composition c;
    Input in = openMovieInput(path);
    if (!in)
        return c;
    const double duration = fileDurationSec(in.get());
    bool video = false, audio = false;
    for (const Track& t : tracks(path)) {
        if (t.video && !video) {
            c.video.push_back(Piece{path, t.index, 0.0, duration, 0.0});
            video = true;
        } else if (!t.video && !audio) {
            c.audio.push_back(Piece{path, t.index, 0.0, duration, 0.0});
            audio = true;
        }
    }
    return c;
}

namespace {

int exportComposition(const Composition& composition, const std::string& path, std::string* error,
                      ExportSession* session)
{
    std::string scratch;
    if (!error)
        error = &scratch;
    error->clear();
    const std::string ext = lowerExtension(path);
    const char* muxer = ext == "mp4" ? "mp4" : ext == "m4a" ? "ipod" : nullptr;
    if (!muxer) {
        *error = "Movies are exported as \"mp4\" or \"m4a\" files only";
        return 270;
    }
    const bool audioOnly = ext == "m4a";
    if ((audioOnly ? composition.audio.empty() : composition.video.empty() && composition.audio.empty())) {
        *error = "The movie has nothing to export";
        return 256;
    }

    std::string tmp;
    if (!makeMovieTempFile(path, &tmp)) {
        *error = "The movie file could not be created";
        return 256;
    }

    AVFormatContext* out = nullptr;
    int st = 0;
    if (ffmpeg().avformat_alloc_output_context2(&out, nullptr, muxer, tmp.c_str()) < 0 || !out) {
        *error = "The movie container could not be made";
        std::remove(tmp.c_str());
        return 256;
    }
    std::vector<OutTrack> tracksOut;
    for (const auto* pieces : {&composition.video, &composition.audio}) {
        if (pieces->empty() || (audioOnly && pieces == &composition.video))
            continue;
        AVStream* s = ffmpeg().avformat_new_stream(out, nullptr);
        if (!s) {
            *error = "Out of memory";
            st = 256;
            break;
        }
        if ((st = firstPieceParameters(*pieces, s->codecpar, error)) != 0)
            break;
        s->codecpar->codec_tag = 0;
        // The source's own time scale, read back from the first piece.
        Input first = openMovieInput(pieces->front().path);
        s->time_base = first ? first->streams[pieces->front().stream]->time_base : AVRational{1, 90000};
        tracksOut.push_back(OutTrack{pieces, s, INT64_MIN, 0});
    }
    if (!st && ffmpeg().avio_open(&out->pb, tmp.c_str(), AVIO_FLAG_WRITE) < 0) {
        *error = "The movie file could not be opened";
        st = 256;
    }
    if (!st) {
        // Optimised for network use: the index goes in front of the data.
        AVDictionary* opts = nullptr;
        ffmpeg().av_dict_set(&opts, "movflags", "+faststart", 0);
        if (ffmpeg().avformat_write_header(out, &opts) < 0) {
            *error = "The movie header could not be written";
            st = 256;
        }
        ffmpeg().av_dict_free(&opts);
    }
    CopyProgress progress;
    progress.session = session;
    for (const OutTrack& t : tracksOut)
        for (const Piece& p : *t.pieces)
            progress.totalSec += std::max(0.0, p.sourceEnd - p.sourceStart);
    for (OutTrack& t : tracksOut) {
        for (const Piece& p : *t.pieces) {
            if (st)
                break;
            st = copyPiece(out, t, p, error, progress);
            if (!st) {
                progress.doneSec += std::max(0.0, p.sourceEnd - p.sourceStart);
                progress.at(0);
            }
        }
    }
    if (!st && ffmpeg().av_write_trailer(out) < 0) {
        *error = "The movie file could not be completed";
        st = 256;
    }
    if (out->pb && ffmpeg().avio_closep(&out->pb) < 0 && !st) {
        *error = "The movie file could not be completed";
        st = 256;
    }
    ffmpeg().avformat_free_context(out);
    // A cancel that came after the last packet still leaves the target as it was: the file
    // is whole but has not replaced it yet.
    if (!st) {
        progress.step(ExportStep::kPlacing);
        if (progress.stopped()) {
            *error = "The export was cancelled";
            st = 257;
        }
    }
    if (!st && std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = "The movie file could not be put in place";
        st = 256;
    }
    if (st)
        std::remove(tmp.c_str());
    return st;
}

} // namespace

std::function<void(ExportSession& session, ExportStep step)>& exportStepHook()
{
    static std::function<void(ExportSession&, ExportStep)> hook;
    return hook;
}

int exportToFile(const Composition& composition, const std::string& path, std::string* error)
{
    return exportComposition(composition, path, error, nullptr);
}

std::string ExportSession::error() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
}

void ExportSession::finish(int result, const std::string& error)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        error_ = result == 0 ? std::string() : error;
    }
    result_ = result;
    if (result == 0)
        progress_ = 1.0f;
    status_ = result == 0 ? kCompleted : result == 257 ? kCancelled : kFailed;
}

int exportInBackground(const Composition& composition, const std::string& path, ExportCompletion completion,
                       std::shared_ptr<ExportSession>* session)
{
    const std::string ext = lowerExtension(path);
    if (ext != "mp4" && ext != "m4a")
        return 270;
    auto s = std::make_shared<ExportSession>();
    s->path = path;
    if (session)
        *session = s;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [composition, path, completion = std::move(completion), s]() {
                       s->start();
                       std::string error;
                       const int st = exportComposition(composition, path, &error, s.get());
                       s->finish(st, error);
                       if (completion) {
                           completion(s);
                       } else if (s->status() == ExportSession::kCompleted) {
                           qInfo("Completed.");
                       } else if (s->status() == ExportSession::kFailed) {
                           qWarning("Export failed: %s", s->error().c_str());
                       }
                   });
    return 0;
}

} // namespace MovieAssets
