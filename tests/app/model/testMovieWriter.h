#pragma once
// Writes small QuickTime movies for the tests: frames of one grey level each (frame k has the
// level 20 * k + 10), at a given frame rate, with optional metadata entries stored as
// QuickTime metadata keys (as "com.apple.quicktime.software" and
// "com.apple.quicktime.creationdate" are written by a Mac).

#include "platform/movie/ffmpegLibraries.h"

#include <string>
#include <utility>
#include <vector>

namespace testmovie {

// 0 when the movie was written.
inline int writeGreyMovie(const std::string& path, int frames, int fps, int width, int height,
                          const std::vector<std::pair<std::string, std::string>>& metadata)
{
    AVFormatContext* oc = nullptr;
    if (ffmpeg().avformat_alloc_output_context2(&oc, nullptr, "mov", path.c_str()) < 0 || !oc)
        return -1;
    int status = -1;
    const AVCodec* codec = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* enc = codec ? ffmpeg().avcodec_alloc_context3(codec) : nullptr;
    AVStream* st = ffmpeg().avformat_new_stream(oc, nullptr);
    AVFrame* frame = ffmpeg().av_frame_alloc();
    AVPacket* pkt = ffmpeg().av_packet_alloc();
    AVDictionary* opts = nullptr;
    if (!enc || !st || !frame || !pkt)
        goto done;
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, fps};
    enc->framerate = AVRational{fps, 1};
    enc->gop_size = 1;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ffmpeg().avcodec_open2(enc, codec, nullptr) < 0 || ffmpeg().avcodec_parameters_from_context(st->codecpar, enc) < 0)
        goto done;
    st->time_base = enc->time_base;
    for (const auto& [k, v] : metadata)
        ffmpeg().av_dict_set(&oc->metadata, k.c_str(), v.c_str(), 0);
    ffmpeg().av_dict_set(&opts, "movflags", "use_metadata_tags", 0);
    if (ffmpeg().avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        goto done;
    if (ffmpeg().avformat_write_header(oc, &opts) < 0)
        goto closeFile;
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (ffmpeg().av_frame_get_buffer(frame, 0) < 0)
        goto closeFile;
    for (int k = 0; k <= frames; ++k) {
        AVFrame* in = nullptr;
        if (k < frames) {
            if (ffmpeg().av_frame_make_writable(frame) < 0)
                goto closeFile;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = uint8_t(20 * k + 10);
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width / 2; ++x) {
                    frame->data[1][y * frame->linesize[1] + x] = 128;
                    frame->data[2][y * frame->linesize[2] + x] = 128;
                }
            frame->pts = k;
            in = frame;
        }
        if (ffmpeg().avcodec_send_frame(enc, in) < 0)
            goto closeFile;
        while (ffmpeg().avcodec_receive_packet(enc, pkt) == 0) {
            if (pkt->duration <= 0)
                pkt->duration = 1;   // one frame: else the muxer drops the last one
            ffmpeg().av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (ffmpeg().av_interleaved_write_frame(oc, pkt) < 0)
                goto closeFile;
        }
    }
    if (ffmpeg().av_write_trailer(oc) == 0)
        status = 0;
closeFile:
    ffmpeg().avio_closep(&oc->pb);
done:
    ffmpeg().av_dict_free(&opts);
    ffmpeg().av_packet_free(&pkt);
    ffmpeg().av_frame_free(&frame);
    ffmpeg().avcodec_free_context(&enc);
    ffmpeg().avformat_free_context(oc);
    return status;
}

} // namespace testmovie
