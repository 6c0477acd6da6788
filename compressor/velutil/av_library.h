// FFmpeg's demuxing, decoding, filtering and resampling libraries (libavformat, libavcodec,
// libavfilter, libswresample), opened the first time a source needs them rather than when the
// program starts. Together they bring in some 160 further shared libraries, which cost about
// 50 ms of processor time to load: more than a whole compression of a short BMP series, and
// wasted on printing the usage. libavutil (frames, dictionaries, expressions) is small and
// stays linked as usual.
//
// Every function the readers and filters call from those four libraries is a member of
// AvLibrary, looked up by name in the library of the version the program was built against.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

// X(library, function): library is one of AV_FORMAT, AV_CODEC, AV_FILTER, AV_RESAMPLE.
#define VELUTIL_AV_FUNCTIONS(X)                                                                    \
    X(AV_FORMAT, avformat_alloc_context)                                                           \
    X(AV_FORMAT, avformat_open_input)                                                              \
    X(AV_FORMAT, avformat_find_stream_info)                                                        \
    X(AV_FORMAT, avformat_close_input)                                                             \
    X(AV_FORMAT, av_find_best_stream)                                                              \
    X(AV_FORMAT, av_probe_input_format2)                                                           \
    X(AV_FORMAT, av_read_frame)                                                                    \
    X(AV_FORMAT, av_seek_frame)                                                                    \
    X(AV_CODEC, avcodec_alloc_context3)                                                            \
    X(AV_CODEC, avcodec_free_context)                                                              \
    X(AV_CODEC, avcodec_parameters_to_context)                                                     \
    X(AV_CODEC, avcodec_open2)                                                                     \
    X(AV_CODEC, avcodec_send_packet)                                                               \
    X(AV_CODEC, avcodec_receive_frame)                                                             \
    X(AV_CODEC, avcodec_flush_buffers)                                                             \
    X(AV_CODEC, avcodec_descriptor_get)                                                            \
    X(AV_CODEC, av_packet_alloc)                                                                   \
    X(AV_CODEC, av_packet_free)                                                                    \
    X(AV_CODEC, av_packet_unref)                                                                   \
    X(AV_FILTER, avfilter_get_by_name)                                                             \
    X(AV_FILTER, avfilter_graph_alloc)                                                             \
    X(AV_FILTER, avfilter_graph_create_filter)                                                     \
    X(AV_FILTER, avfilter_graph_parse_ptr)                                                         \
    X(AV_FILTER, avfilter_graph_config)                                                            \
    X(AV_FILTER, avfilter_graph_free)                                                              \
    X(AV_FILTER, avfilter_inout_alloc)                                                             \
    X(AV_FILTER, avfilter_inout_free)                                                              \
    X(AV_FILTER, av_buffersrc_add_frame_flags)                                                     \
    X(AV_FILTER, av_buffersrc_close)                                                               \
    X(AV_FILTER, av_buffersink_get_frame)                                                          \
    X(AV_RESAMPLE, swr_alloc_set_opts2)                                                            \
    X(AV_RESAMPLE, swr_init)                                                                       \
    X(AV_RESAMPLE, swr_convert)                                                                    \
    X(AV_RESAMPLE, swr_get_delay)                                                                  \
    X(AV_RESAMPLE, swr_get_out_samples)                                                            \
    X(AV_RESAMPLE, swr_free)

struct AvLibrary {
#define VELUTIL_AV_MEMBER(library, name) decltype(&::name) name = nullptr;
    VELUTIL_AV_FUNCTIONS(VELUTIL_AV_MEMBER)
#undef VELUTIL_AV_MEMBER
};

// Opens the libraries once (the first caller of any thread; later calls return at once).
// False with a reason when one of them or one of its functions cannot be found; the reason
// is the same on every later call.
bool AvOpen(std::string* error);
// The functions; only after AvOpen succeeded.
const AvLibrary& Av();
// Whether the libraries are open in this process (for the start-up tests and benchmarks).
bool AvIsOpen();
