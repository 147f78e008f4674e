#include "platform/movie/ffmpegLibraries.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <type_traits>

#include <dlfcn.h>

namespace {

// The library file of each, by the major version of the headers the program was built with.
const char* libraryFile(const char* lib)
{
    const std::string l(lib);
    if (l == "avutil")
        return "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
    if (l == "avcodec")
        return "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
    if (l == "avformat")
        return "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    if (l == "swscale")
        return "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
    return "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);
}

// What each function answers when FFmpeg is not there.
template <class R, class... A>
R unavailable(A...)
{
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_integral_v<R> && std::is_signed_v<R>)
        return R(AVERROR(ENOSYS));
    else
        return R{};
}

template <class R, class... A>
void makeUnavailable(R (*&f)(A...))
{
    f = &unavailable<R, A...>;
}

FfmpegLibraries load()
{
    FfmpegLibraries t;
    std::string failure;
    auto find = [&failure](const char* lib, const char* name) -> void* {
        if (!failure.empty())
            return nullptr;
        // Kept loaded for the rest of the run.
        void* handle = ::dlopen(libraryFile(lib), RTLD_NOW | RTLD_LOCAL);
        void* f = handle ? ::dlsym(handle, name) : nullptr;
        if (!f) {
            const char* why = ::dlerror();
            failure = why ? why : name;
        }
        return f;
    };
#define QV_FFMPEG_FIND(lib, name) t.name = reinterpret_cast<decltype(t.name)>(find(#lib, #name));
    QV_FFMPEG_FUNCTIONS(QV_FFMPEG_FIND)
#undef QV_FFMPEG_FIND
    if (failure.empty()) {
        t.loaded = true;
        return t;
    }
    std::fprintf(stderr, "Qorvane: FFmpeg's libraries could not be loaded (%s); movies and sounds are not available\n",
                 failure.c_str());
#define QV_FFMPEG_UNAVAILABLE(lib, name) makeUnavailable(t.name);
    QV_FFMPEG_FUNCTIONS(QV_FFMPEG_UNAVAILABLE)
#undef QV_FFMPEG_UNAVAILABLE
    return t;
}

} // namespace

const FfmpegLibraries& ffmpeg()
{
    static const FfmpegLibraries table = load();
    return table;
}
