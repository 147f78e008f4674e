#pragma once
// FFmpeg's libraries, loaded when a movie or a sound first needs them: linked into the program,
// they and the eighty-odd codec libraries they bring would be loaded and relocated at every start.
// Every function the program calls is reached through the table `ffmpeg()` gives, by its own
// name and type. Main thread or any thread.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Each function with the library it lives in.
#define QV_FFMPEG_FUNCTIONS(X)                                                                                   \
    X(avutil, av_channel_layout_default)                                                                         \
    X(avutil, av_channel_layout_uninit)                                                                          \
    X(avutil, av_d2q)                                                                                            \
    X(avutil, av_dict_free)                                                                                      \
    X(avutil, av_dict_get)                                                                                       \
    X(avutil, av_dict_set)                                                                                       \
    X(avutil, av_display_rotation_get)                                                                           \
    X(avutil, av_frame_alloc)                                                                                    \
    X(avutil, av_frame_free)                                                                                     \
    X(avutil, av_frame_get_buffer)                                                                               \
    X(avutil, av_frame_make_writable)                                                                            \
    X(avutil, av_frame_move_ref)                                                                                 \
    X(avutil, av_frame_unref)                                                                                    \
    X(avutil, av_log_set_level)                                                                                  \
    X(avutil, av_opt_set)                                                                                        \
    X(avutil, av_opt_set_int)                                                                                    \
    X(avutil, av_rescale_q)                                                                                      \
    X(avutil, av_strerror)                                                                                       \
    X(avcodec, av_packet_alloc)                                                                                  \
    X(avcodec, av_packet_free)                                                                                   \
    X(avcodec, av_packet_move_ref)                                                                               \
    X(avcodec, av_packet_rescale_ts)                                                                             \
    X(avcodec, av_packet_unref)                                                                                  \
    X(avcodec, avcodec_alloc_context3)                                                                           \
    X(avcodec, avcodec_find_encoder)                                                                             \
    X(avcodec, avcodec_find_encoder_by_name)                                                                     \
    X(avcodec, avcodec_flush_buffers)                                                                            \
    X(avcodec, avcodec_free_context)                                                                             \
    X(avcodec, avcodec_open2)                                                                                    \
    X(avcodec, avcodec_parameters_copy)                                                                          \
    X(avcodec, avcodec_parameters_from_context)                                                                  \
    X(avcodec, avcodec_parameters_to_context)                                                                    \
    X(avcodec, avcodec_receive_frame)                                                                            \
    X(avcodec, avcodec_receive_packet)                                                                           \
    X(avcodec, avcodec_send_frame)                                                                               \
    X(avcodec, avcodec_send_packet)                                                                              \
    X(avformat, av_find_best_stream)                                                                             \
    X(avformat, av_interleaved_write_frame)                                                                      \
    X(avformat, av_read_frame)                                                                                   \
    X(avformat, av_seek_frame)                                                                                   \
    X(avformat, av_stream_get_side_data)                                                                         \
    X(avformat, av_write_frame)                                                                                  \
    X(avformat, av_write_trailer)                                                                                \
    X(avformat, avformat_alloc_output_context2)                                                                  \
    X(avformat, avformat_close_input)                                                                            \
    X(avformat, avformat_find_stream_info)                                                                       \
    X(avformat, avformat_free_context)                                                                           \
    X(avformat, avformat_new_stream)                                                                             \
    X(avformat, avformat_open_input)                                                                             \
    X(avformat, avformat_write_header)                                                                           \
    X(avformat, avio_closep)                                                                                     \
    X(avformat, avio_open)                                                                                       \
    X(swscale, sws_freeContext)                                                                                  \
    X(swscale, sws_getCachedContext)                                                                             \
    X(swscale, sws_getContext)                                                                                   \
    X(swscale, sws_getCoefficients)                                                                              \
    X(swscale, sws_getColorspaceDetails)                                                                         \
    X(swscale, sws_setColorspaceDetails)                                                                         \
    X(swscale, sws_scale)                                                                                        \
    X(swresample, swr_alloc_set_opts2)                                                                           \
    X(swresample, swr_convert)                                                                                   \
    X(swresample, swr_free)                                                                                      \
    X(swresample, swr_get_out_samples)                                                                           \
    X(swresample, swr_init)

struct FfmpegLibraries {
    // False when a library or one of its functions could not be loaded: then every function
    // fails as FFmpeg's own do (null objects, negative error codes), so no movie opens or is
    // written and no sound is resampled.
    bool loaded = false;
#define QV_FFMPEG_MEMBER(lib, name) decltype(&::name) name = nullptr;
    QV_FFMPEG_FUNCTIONS(QV_FFMPEG_MEMBER)
#undef QV_FFMPEG_MEMBER
};

// The table, loaded on the first call.
const FfmpegLibraries& ffmpeg();
