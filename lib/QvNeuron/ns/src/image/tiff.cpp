#include "lib/QvNeuron/ns/src/image/tiff.h"

#include "lib/QvNeuron/ns/src/std/nscpu.h"
#include "platform/cpuset/qvCpuSet.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <immintrin.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A plain read handle: a buffered C stream for the header fields, and its descriptor, through
// which the reader takes the strips with positional reads straight into the pixel block.
struct TiffStdHandle {
    FILE* stream = nullptr;
    int fd = -1;
};

// The plain handle opened last by this thread: the reader knows by it that it may read the strips
// through the descriptor, also when another table forwarded the open here.
thread_local const TiffStdHandle* tiffStdLastOpened = nullptr;

void* tiffStdOpen(const char* name, const char* mode, void*)
{
    auto* h = new (std::nothrow) TiffStdHandle;
    if (!h)
        return nullptr;
    h->stream = std::fopen(name, mode);
    if (!h->stream) {
        delete h;
        return nullptr;
    }
    if (mode[0] == 'r') {
        h->fd = fileno(h->stream);
        tiffStdLastOpened = h;
    }
    return h;
}
int tiffStdClose(void* handle, void*)
{
    auto* h = static_cast<TiffStdHandle*>(handle);
    if (tiffStdLastOpened == h)
        tiffStdLastOpened = nullptr;
    const int result = std::fclose(h->stream);
    delete h;
    return result == 0 ? 0 : -1;
}
FILE* tiffStdStream(void* handle) { return static_cast<TiffStdHandle*>(handle)->stream; }
uint64_t tiffStdRead(void* b, uint64_t s, uint64_t c, void* h, void*) { return std::fread(b, size_t(s), size_t(c), tiffStdStream(h)); }
uint64_t tiffStdWrite(const void* b, uint64_t s, uint64_t c, void* h, void*)
{
    return std::fwrite(b, size_t(s), size_t(c), tiffStdStream(h));
}
int tiffStdRemove(const char* name, void*) { return std::remove(name); }
void* tiffStdAlloc(uint64_t s, void*) { return std::malloc(size_t(s)); }
void* tiffStdCalloc(uint64_t c, uint64_t s, void*) { return std::calloc(size_t(c), size_t(s)); }
void tiffStdFree(void* b, void*) { std::free(b); }
int tiffStdSeek(void* h, uint64_t off, int forward, int origin, void*)
{
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return fseeko(tiffStdStream(h), forward ? off_t(off) : -off_t(off), whence) == 0 ? 0 : -1;
}
int tiffStdTell(void* h, uint64_t* pos, void*)
{
    const off_t at = ftello(tiffStdStream(h));
    if (at < 0)
        return -1;
    *pos = uint64_t(at);
    return 0;
}
void tiffStdPrint(void*, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

constexpr uint16_t kTiffShort = 3, kTiffLong = 4, kTiffAscii = 2;
constexpr uint16_t kHostMark = 0x4949;

struct TiffField {
    uint16_t tag, type;
    uint32_t count;
    uint8_t value[4];
};

struct TiffStrips {
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint32_t> values;
};

struct TiffImage {
    uint32_t width = 0, height = 0;
    uint16_t compression = 1;
    uint32_t samples = 0, bits = 0;
    uint32_t maxSample = 0; // MaxSampleValue when the directory gives one
    uint32_t code = 0;
    TiffStrips offsets, counts;
    uint64_t total = 0;
    uint32_t flags = 0;
};

struct TiffReader {
    void* handle = nullptr;
    void* user = nullptr;
    bool swap = false;
    bool lsm = false;
    std::vector<TiffImage> images;
    char* texts[9] = {};
    TiffLsmInfo* lsmInfo = nullptr;
    uint64_t maxValue = 0;
    int plainFd = -1; // the descriptor of a plain handle, read directly for the strips
    // The file's length (the most when the handle cannot tell): no count or offset the file
    // states may ask for more bytes than that.
    uint64_t size = UINT64_MAX;
    // With a plain handle the directories are read through the descriptor as well, a block at a
    // time from the reader's own position: through the stream every seek and tell among a
    // directory's values asked the kernel for the position again, some 30 calls a page.
    uint64_t at = 0;
    uint64_t blockAt = 0;
    uint64_t blockLength = 0;
    uint8_t block[4096];
};

const uint16_t kTiffTextTags[9] = {269, 270, 271, 272, 285, 305, 306, 315, 316};

inline uint16_t tiffSwap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t tiffSwap32(uint32_t v) { return __builtin_bswap32(v); }

// Reads the whole count at the offset, or fails on an end of file or an error: the file's size
// bounds every read, so strips that lie past the end of a truncated file come back short.
bool tiffPreadFully(int fd, uint8_t* at, uint64_t count, uint64_t offset)
{
    while (count) {
        const ssize_t n = ::pread(fd, at, size_t(std::min<uint64_t>(count, uint64_t(1) << 30)), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        count -= uint64_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Reads `size` bytes at the reader's position through its block, or straight into the buffer when
// they would not fit in one; false when the file ends first.
bool tiffReadPlain(TiffReader& r, uint8_t* out, uint64_t size)
{
    while (size) {
        if (r.at >= r.blockAt && r.at - r.blockAt < r.blockLength) {
            const uint64_t n = std::min(size, r.blockLength - (r.at - r.blockAt));
            std::memcpy(out, r.block + (r.at - r.blockAt), size_t(n));
            out += n;
            size -= n;
            r.at += n;
            continue;
        }
        if (size >= sizeof r.block) {
            if (!tiffPreadFully(r.plainFd, out, size, r.at))
                return false;
            r.at += size;
            return true;
        }
        ssize_t n;
        do
            n = ::pread(r.plainFd, r.block, sizeof r.block, off_t(r.at));
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        r.blockAt = r.at;
        r.blockLength = uint64_t(n);
    }
    return true;
}

bool tiffRead(TiffReader& r, void* buffer, uint64_t size)
{
    if (r.plainFd >= 0)
        return tiffReadPlain(r, static_cast<uint8_t*>(buffer), size);
    return tiff_io.read(buffer, size, 1, r.handle, r.user) == 1;
}

int tiffRead16(TiffReader& r, uint16_t* v)
{
    if (!tiffRead(r, v, 2))
        return TIFF_ERROR_READ;
    if (r.swap)
        *v = tiffSwap16(*v);
    return 0;
}

int tiffRead32(TiffReader& r, uint32_t* v)
{
    if (!tiffRead(r, v, 4))
        return TIFF_ERROR_READ;
    if (r.swap)
        *v = tiffSwap32(*v);
    return 0;
}

int tiffSeek(TiffReader& r, uint64_t at)
{
    if (r.plainFd >= 0) {
        // As a stream's seek, a position past the end succeeds; the read there fails.
        if (at > uint64_t(INT64_MAX))
            return TIFF_ERROR_SEEK;
        r.at = at;
        return 0;
    }
    return tiff_io.seek(r.handle, at, 1, tiff_io.seek_begin, r.user) == 0 ? 0 : TIFF_ERROR_SEEK;
}

int tiffTell(TiffReader& r, uint64_t* at)
{
    if (r.plainFd >= 0) {
        *at = r.at;
        return 0;
    }
    return tiff_io.tell(r.handle, at, r.user);
}

uint32_t tiffWordShortOrLong(const TiffReader& r, const TiffField& f)
{
    if (f.type == kTiffShort) {
        uint16_t v;
        std::memcpy(&v, f.value, 2);
        return r.swap ? tiffSwap16(v) : v;
    }
    uint32_t v;
    std::memcpy(&v, f.value, 4);
    return r.swap ? tiffSwap32(v) : v;
}

// Remembers the position and seeks to the offset held in the field's value word.
int tiffSeekToValue(TiffReader& r, const TiffField& f, uint64_t* back)
{
    uint32_t offset;
    std::memcpy(&offset, f.value, 4);
    if (r.swap)
        offset = tiffSwap32(offset);
    if (tiffTell(r, back) != 0 || tiffSeek(r, offset) != 0)
        return TIFF_ERROR_SEEK;
    return 0;
}

// Whether the `count` bytes a field's value word points to lie within the file.
bool tiffValuePresent(const TiffReader& r, const TiffField& f, uint64_t count)
{
    uint32_t offset;
    std::memcpy(&offset, f.value, 4);
    if (r.swap)
        offset = tiffSwap32(offset);
    return offset <= r.size && count <= r.size - offset;
}

int tiffReadText(TiffReader& r, const TiffField& f, int slot)
{
    if (f.type != kTiffAscii || f.count == 0)
        return TIFF_ERROR_FORMAT;
    if (r.texts[slot])
        return 0;
    if (f.count > 4 && !tiffValuePresent(r, f, f.count))
        return TIFF_ERROR_READ;
    char* text = static_cast<char*>(tiff_io.alloc(f.count, r.user));
    if (!text)
        return TIFF_ERROR_MEMORY;
    if (f.count <= 4) {
        std::memcpy(text, f.value, f.count);
    } else {
        uint64_t back = 0;
        if (tiffSeekToValue(r, f, &back) != 0) {
            tiff_io.free(text, r.user);
            return TIFF_ERROR_SEEK;
        }
        if (!tiffRead(r, text, f.count)) {
            tiff_io.free(text, r.user);
            return TIFF_ERROR_READ;
        }
        if (tiffSeek(r, back) != 0) {
            tiff_io.free(text, r.user);
            return TIFF_ERROR_SEEK;
        }
    }
    text[f.count - 1] = 0;
    r.texts[slot] = text;
    return 0;
}

int tiffReadStrips(TiffReader& r, const TiffField& f, TiffStrips* s)
{
    if ((f.type != kTiffShort && f.type != kTiffLong) || f.count == 0)
        return TIFF_ERROR_FORMAT;
    const uint64_t size = f.type == kTiffShort ? 2 : 4;
    const uint64_t bytes = uint64_t(f.count) * size;
    if (bytes > 0xFFFFFFFFull)
        return TIFF_ERROR_FORMAT;
    if (bytes >= 5 && !tiffValuePresent(r, f, bytes))
        return TIFF_ERROR_READ;
    s->type = f.type;
    s->count = f.count;
    try {
        s->values.resize(f.count);
    } catch (const std::bad_alloc&) {
        return TIFF_ERROR_MEMORY;
    }
    if (bytes < 5) {
        for (uint32_t i = 0; i < f.count; ++i) {
            if (size == 4) {
                uint32_t v;
                std::memcpy(&v, f.value, 4);
                s->values[i] = r.swap ? tiffSwap32(v) : v;
            } else {
                uint16_t v;
                std::memcpy(&v, f.value + 2 * i, 2);
                s->values[i] = r.swap ? tiffSwap16(v) : v;
            }
        }
        return 0;
    }
    uint64_t back = 0;
    if (tiffSeekToValue(r, f, &back) != 0)
        return TIFF_ERROR_SEEK;
    // One read of the whole array, then swapped: the values are read straight through.
    std::vector<uint8_t> raw;
    try {
        raw.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return TIFF_ERROR_MEMORY;
    }
    if (!tiffRead(r, raw.data(), bytes))
        return TIFF_ERROR_READ;
    for (uint32_t i = 0; i < f.count; ++i) {
        if (size == 4) {
            uint32_t v;
            std::memcpy(&v, raw.data() + 4 * uint64_t(i), 4);
            s->values[i] = r.swap ? tiffSwap32(v) : v;
        } else {
            uint16_t v;
            std::memcpy(&v, raw.data() + 2 * uint64_t(i), 2);
            s->values[i] = r.swap ? tiffSwap16(v) : v;
        }
    }
    return tiffSeek(r, back);
}

int tiffReadLsm(TiffReader& r, const TiffField& f)
{
    if (r.lsmInfo)
        return 0;
    uint64_t back = 0;
    if (tiffSeekToValue(r, f, &back) != 0)
        return TIFF_ERROR_SEEK;
    auto* info = static_cast<TiffLsmInfo*>(tiff_io.calloc(1, sizeof(TiffLsmInfo), r.user));
    if (!info)
        return TIFF_ERROR_MEMORY;
    r.lsmInfo = info;
    uint32_t* words[10] = {&info->magic,        &info->size,           &info->dim_x,     &info->dim_y,       &info->dim_z,
                           &info->num_channels, &info->num_time_points, &info->data_type, &info->thumbnail_x, &info->thumbnail_y};
    int e = tiffRead32(r, words[0]);
    if (e)
        return e;
    if (info->magic != 0x0400494Cu)
        return TIFF_ERROR_LSM;
    for (int i = 1; i < 10; ++i)
        if ((e = tiffRead32(r, words[i])))
            return e;
    double* sizes[3] = {&info->voxel_size_x, &info->voxel_size_y, &info->voxel_size_z};
    for (double* d : sizes) {
        uint64_t bits;
        if (!tiffRead(r, &bits, 8))
            return TIFF_ERROR_READ;
        if (r.swap)
            bits = __builtin_bswap64(bits);
        std::memcpy(d, &bits, 8);
        *d *= 1e6;
    }
    return tiffSeek(r, back);
}

int tiffHandleField(TiffReader& r, const TiffField& f, TiffImage& im)
{
    switch (f.tag) {
    case 256:
    case 257: {
        if (f.type != kTiffShort && f.type != kTiffLong)
            return TIFF_ERROR_FORMAT;
        const uint32_t v = tiffWordShortOrLong(r, f);
        if (v == 0)
            return TIFF_ERROR_FORMAT;
        (f.tag == 256 ? im.width : im.height) = v;
        im.flags |= f.tag == 256 ? 1 : 2;
        return 0;
    }
    case 258: {
        if (f.type != kTiffShort || f.count == 0)
            return TIFF_ERROR_FORMAT;
        im.samples = f.count;
        im.flags |= 4;
        if (f.count != 1)
            return TIFF_ERROR_UNSUPPORTED;
        im.bits = tiffWordShortOrLong(r, f);
        return im.bits == 0 ? TIFF_ERROR_FORMAT : 0;
    }
    case 259:
        if (f.type != kTiffShort)
            return TIFF_ERROR_FORMAT;
        im.compression = uint16_t(tiffWordShortOrLong(r, f));
        im.flags |= 8;
        return im.compression != 1 ? TIFF_ERROR_COMPRESSED : 0;
    case 262: im.flags |= 16; return 0;
    case 273: im.flags |= 32; return tiffReadStrips(r, f, &im.offsets);
    case 281:
        if ((f.type == kTiffShort || f.type == kTiffLong) && f.count == 1)
            im.maxSample = tiffWordShortOrLong(r, f);
        return 0;
    case 279: im.flags |= 64; return tiffReadStrips(r, f, &im.counts);
    case 284:
        if (f.type != kTiffShort || f.count == 0)
            return TIFF_ERROR_FORMAT;
        return (tiffWordShortOrLong(r, f) != 1 && !r.lsm) ? TIFF_ERROR_UNSUPPORTED : 0;
    case 34412: return r.lsm ? tiffReadLsm(r, f) : 0;
    default:
        for (int i = 0; i < 9; ++i)
            if (f.tag == kTiffTextTags[i])
                return tiffReadText(r, f, i);
        return 0;
    }
}

int tiffReadImages(TiffReader& r)
{
    uint64_t end = 0;
    struct stat st;
    if (r.plainFd >= 0) {
        if (::fstat(r.plainFd, &st) == 0 && st.st_size >= 0)
            r.size = uint64_t(st.st_size);
    } else if (tiff_io.seek(r.handle, 0, 1, tiff_io.seek_end, r.user) == 0 && tiff_io.tell(r.handle, &end, r.user) == 0) {
        r.size = end;
    }
    if (tiffSeek(r, 0) != 0)
        return TIFF_ERROR_SEEK;
    uint16_t mark;
    if (!tiffRead(r, &mark, 2))
        return TIFF_ERROR_READ;
    if (mark != 0x4949 && mark != 0x4D4D)
        return TIFF_ERROR_FORMAT;
    r.swap = mark != kHostMark;
    uint16_t magic;
    int e = tiffRead16(r, &magic);
    if (e)
        return e;
    if (magic != 42)
        return TIFF_ERROR_FORMAT;
    uint32_t next;
    if ((e = tiffRead32(r, &next)))
        return e;
    // Offsets already visited end a chain that loops back.
    std::set<uint32_t> visited;
    // The whole chain is read before a page's refusal is answered: a chain that breaks off or
    // loops is what is wrong with the file, whatever an earlier page holds. The pages are judged
    // as their directories come in, while the directory's values are still near at hand.
    int refused = 0;
    while (next != 0) {
        if (!visited.insert(next).second)
            return TIFF_ERROR_FORMAT;
        if ((e = tiffSeek(r, next)))
            return e;
        uint16_t n;
        if ((e = tiffRead16(r, &n)))
            return e;
        std::vector<TiffField> fields(n);
        for (TiffField& f : fields) {
            if ((e = tiffRead16(r, &f.tag)) || (e = tiffRead16(r, &f.type)) || (e = tiffRead32(r, &f.count)))
                return e;
            if (!tiffRead(r, f.value, 4))
                return TIFF_ERROR_READ;
        }
        if ((e = tiffRead32(r, &next)))
            return e;
        if (refused)
            continue;
        TiffImage im;
        int result = 0;
        for (const TiffField& f : fields)
            if ((result = tiffHandleField(r, f, im)))
                break;
        // An LSM file's thumbnails are colour pages: a field that refuses a page passes it over
        // there, and the pages of the stack are read.
        if (result == TIFF_ERROR_UNSUPPORTED && r.lsm)
            continue;
        if (!result && (im.flags & (1 | 2 | 4 | 32 | 64)) != (1 | 2 | 4 | 32 | 64))
            result = TIFF_ERROR_FORMAT;
        if (!result && im.offsets.count != im.counts.count)
            result = TIFF_ERROR_FORMAT;
        if (!result && (im.samples != 1 || (im.bits != 8 && im.bits != 12 && im.bits != 16)))
            result = TIFF_ERROR_UNSUPPORTED;
        if (!result) {
            // Twelve significant bits in 16-bit words, as the writer stores them now; the older
            // files of this program say BitsPerSample 12 over the same words.
            const bool twelve = im.bits == 12 || (im.bits == 16 && im.maxSample == 4095);
            im.code = im.bits == 8 ? TIFF_PIXEL_LUM_U8 : twelve ? TIFF_PIXEL_LUM_U12 : TIFF_PIXEL_LUM_U16;
            try {
                r.images.push_back(std::move(im));
            } catch (const std::bad_alloc&) {
                result = TIFF_ERROR_MEMORY;
            }
        }
        refused = result;
    }
    return refused;
}

void tiffReaderFree(TiffReader& r)
{
    if (r.handle)
        tiff_io.close(r.handle, r.user);
    r.handle = nullptr;
    for (char*& t : r.texts) {
        tiff_io.free(t, r.user);
        t = nullptr;
    }
    tiff_io.free(r.lsmInfo, r.user);
    r.lsmInfo = nullptr;
}

// The largest of `n` words, four vectors at a time, each into a running maximum of its own: with
// one maximum for the whole scan every vector step waits for the one before it, and the scan of
// a strip just read took half as long as reading it.
uint16_t tiffTopOfTail(const uint16_t* w, uint64_t n, uint16_t top)
{
    for (uint64_t k = 0; k < n; ++k)
        top = std::max(top, w[k]);
    return top;
}

// Words from `w` up to the first address that is a multiple of `bytes` (none for an odd address,
// which never is), at most `n`: the vector loads after them never straddle two cache lines. In a
// buffer that starts 16 bytes past a line, as a large block from malloc does, every other 256-bit
// load did, which made the scan of a strip still in the cache a sixth slower.
uint64_t tiffAlignHead(const uint16_t* w, uint64_t n, uintptr_t bytes)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(w);
    if (at % 2)
        return 0;
    return std::min<uint64_t>(n, ((bytes - at % bytes) % bytes) / 2);
}

// SSE2 has no unsigned 16-bit maximum: a + (b - a, saturated at 0) is the larger of the two.
inline __m128i tiffMaxU16Sse2(__m128i a, __m128i b) { return _mm_add_epi16(a, _mm_subs_epu16(b, a)); }

uint16_t tiffTopSse2(const uint16_t* w, uint64_t n)
{
    const uint64_t head = tiffAlignHead(w, n, 16);
    const uint16_t before = tiffTopOfTail(w, head, 0);
    w += head;
    n -= head;
    __m128i m[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    uint64_t k = 0;
    for (; k + 32 <= n; k += 32)
        for (int j = 0; j < 4; ++j)
            m[j] = tiffMaxU16Sse2(m[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k + 8 * uint64_t(j))));
    const __m128i v = tiffMaxU16Sse2(tiffMaxU16Sse2(m[0], m[1]), tiffMaxU16Sse2(m[2], m[3]));
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return tiffTopOfTail(w + k, n - k, tiffTopOfTail(lanes, 8, before));
}

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function of
// the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
uint16_t tiffTopAvx2(const uint16_t* w, uint64_t n)
{
    const uint64_t head = tiffAlignHead(w, n, 32);
    uint16_t top = tiffTopOfTail(w, head, 0);
    w += head;
    n -= head;
    __m256i m[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    uint64_t k = 0;
    for (; k + 64 <= n; k += 64)
        for (int j = 0; j < 4; ++j)
            m[j] = _mm256_max_epu16(m[j], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + 16 * uint64_t(j))));
    const __m256i v = _mm256_max_epu16(_mm256_max_epu16(m[0], m[1]), _mm256_max_epu16(m[2], m[3]));
    alignas(32) uint16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    for (uint16_t l : lanes)
        top = std::max(top, l);
    for (; k < n; ++k)
        top = std::max(top, w[k]);
    return top;
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The 512-bit scan, where the processor has AVX-512BW: on a strip still in the cache it took four
// fifths of the time of the 256-bit scan from aligned loads, two thirds of that from unaligned.
__attribute__((target("avx512f,avx512bw"))) uint16_t tiffTopAvx512(const uint16_t* w, uint64_t n)
{
    const uint64_t head = tiffAlignHead(w, n, 64);
    uint16_t top = tiffTopOfTail(w, head, 0);
    w += head;
    n -= head;
    __m512i m0 = _mm512_setzero_si512(), m1 = m0, m2 = m0, m3 = m0;
    uint64_t k = 0;
    for (; k + 128 <= n; k += 128) {
        m0 = _mm512_max_epu16(m0, _mm512_loadu_si512(w + k));
        m1 = _mm512_max_epu16(m1, _mm512_loadu_si512(w + k + 32));
        m2 = _mm512_max_epu16(m2, _mm512_loadu_si512(w + k + 64));
        m3 = _mm512_max_epu16(m3, _mm512_loadu_si512(w + k + 96));
    }
    alignas(64) uint16_t lanes[32];
    _mm512_store_si512(lanes, _mm512_max_epu16(_mm512_max_epu16(m0, m1), _mm512_max_epu16(m2, m3)));
    return tiffTopOfTail(w + k, n - k, tiffTopOfTail(lanes, 32, top));
}

// Swaps the 16-bit words of strip bytes just read when the file's order is not the host's and
// returns their largest word (0 for 8-bit data). An odd last byte is left as it is.
uint16_t tiffFinishStrip(uint8_t* at, uint64_t count, uint32_t code, bool swap)
{
    if (code == TIFF_PIXEL_LUM_U8)
        return 0;
    auto* w = reinterpret_cast<uint16_t*>(at);
    const uint64_t n = count / 2;
    if (swap)
        for (uint64_t k = 0; k < n; ++k)
            w[k] = tiffSwap16(w[k]);
    if (code != TIFF_PIXEL_LUM_U16)
        return 0;
    if (ns_cpu_use_avx512bw())
        return tiffTopAvx512(w, n);
    return ns_cpu_use_avx2() ? tiffTopAvx2(w, n) : tiffTopSse2(w, n);
}

// Strips through the table: one seek and one read per strip, in file order.
int tiffReadStripsThroughTable(TiffReader& r, uint8_t* pixels, bool (*cancelled)(void*), void (*progress)(void*, float),
                               bool* stopped)
{
    uint8_t* at = pixels;
    for (size_t i = 0; i < r.images.size(); ++i) {
        if (cancelled && cancelled(r.user)) {
            *stopped = true;
            return 0;
        }
        const TiffImage& im = r.images[i];
        for (uint32_t s = 0; s < im.offsets.count; ++s) {
            const uint32_t count = im.counts.values[s];
            if (tiffSeek(r, im.offsets.values[s]))
                return TIFF_ERROR_SEEK;
            if (count && tiff_io.read(at, count, 1, r.handle, r.user) != 1)
                return TIFF_ERROR_READ;
            r.maxValue = std::max<uint64_t>(r.maxValue, tiffFinishStrip(at, count, im.code, r.swap));
            at += count;
        }
        if (progress)
            progress(r.user, float(double(i) / double(r.images.size()) * 100.0));
    }
    return 0;
}

// A piece of a strip: where its bytes lie in the file and in the pixel block, and its page. Long
// strips are cut into pieces so that a page stored as one strip is still shared among the readers.
struct TiffPiece {
    uint64_t offset;
    uint64_t count;
    uint8_t* at;
    size_t page;
};
constexpr uint64_t kTiffPieceBytes = 512 * 1024; // even: pieces keep the 16-bit words whole
// The pieces of a reader alone whose words it swaps or scans after each read: a piece this small
// and the page-cache bytes it came from both stay in the core's own cache, where the scan finds
// them. On a 400 MB stack of 16-bit words, read alone, these took a fiftieth less time than pieces
// of 512 KiB, four times as many reads as those notwithstanding.
constexpr uint64_t kTiffLonePieceBytes = 128 * 1024;

// Reads the pieces, in file order, with the calling thread and a few helpers: a single reader does
// not reach the memory bandwidth that copying out of the page cache allows. The calling thread
// alone asks the caller's functions, page by page in order, as a read strip by strip does; the
// helpers may read ahead, which a cancel or an error then discards. Destruction stops the helpers
// and waits for the pieces they have in hand, so no helper writes into the block afterwards.
class TiffStripCrew {
public:
    TiffStripCrew(int fd, uint32_t code, bool swap, const std::vector<TiffPiece>& pieces, size_t pages)
        : fd_(fd), code_(code), swap_(swap), pieces_(pieces), left_(new std::atomic<uint64_t>[pages]),
          failed_(new std::atomic<bool>[pages])
    {
        for (size_t p = 0; p < pages; ++p) {
            left_[p] = 0;
            failed_[p] = false;
        }
        for (const TiffPiece& piece : pieces)
            ++left_[piece.page];
    }
    ~TiffStripCrew()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    TiffStripCrew(const TiffStripCrew&) = delete;
    TiffStripCrew& operator=(const TiffStripCrew&) = delete;

    void start(unsigned helpers)
    {
        try {
            for (unsigned k = 0; k < helpers; ++k)
                threads_.emplace_back([this] {
                    while (readOne()) {
                    }
                });
        } catch (const std::system_error&) {
            // Fewer helpers only make the read slower.
        }
    }

    // Waits for the page, reading pieces meanwhile; false when one of its pieces came back short.
    bool finish(size_t page)
    {
        while (left_[page].load(std::memory_order_acquire) != 0) {
            if (!readOne()) {
                std::unique_lock<std::mutex> lock(mutex_);
                done_.wait(lock, [&] { return left_[page].load(std::memory_order_acquire) == 0; });
            }
        }
        return !failed_[page].load(std::memory_order_acquire);
    }

    uint16_t top() const { return top_.load(); }

private:
    bool readOne()
    {
        const size_t i = next_.fetch_add(1);
        if (stop_.load(std::memory_order_relaxed) || i >= pieces_.size())
            return false;
        const TiffPiece& p = pieces_[i];
        if (!tiffPreadFully(fd_, p.at, p.count, p.offset)) {
            failed_[p.page].store(true, std::memory_order_relaxed);
        } else {
            const uint16_t top = tiffFinishStrip(p.at, p.count, code_, swap_);
            for (uint16_t seen = top_.load(); top > seen && !top_.compare_exchange_weak(seen, top);) {
            }
        }
        if (left_[p.page].fetch_sub(1, std::memory_order_acq_rel) == 1) {
            { std::lock_guard<std::mutex> lock(mutex_); } // a waiter either saw the page done or is waiting
            done_.notify_all();
        }
        return true;
    }

    const int fd_;
    const uint32_t code_;
    const bool swap_;
    const std::vector<TiffPiece>& pieces_;
    std::unique_ptr<std::atomic<uint64_t>[]> left_; // pieces of each page not yet read
    std::unique_ptr<std::atomic<bool>[]> failed_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::atomic<uint16_t> top_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
};

// Strips of a plain handle, read by position straight into the pixel block.
int tiffReadStripsPlain(TiffReader& r, uint8_t* pixels, uint64_t total, bool (*cancelled)(void*), void (*progress)(void*, float),
                        bool* stopped)
{
    std::vector<TiffPiece> pieces;
    try {
        // Helpers pay off only on stacks large enough to leave the caches, and only on CPUs of
        // their own: on the one CPU a pinned process has, they only took turns with the caller.
        const unsigned helpers = total >= (uint64_t(8) << 20) ? unsigned(std::min(3, qvUsableCpuCount() - 1)) : 0;
        const uint32_t code = r.images[0].code;
        const uint64_t pieceBytes = helpers == 0 && (code == TIFF_PIXEL_LUM_U16 || (r.swap && code != TIFF_PIXEL_LUM_U8))
                                        ? kTiffLonePieceBytes
                                        : kTiffPieceBytes;
        uint8_t* at = pixels;
        for (size_t i = 0; i < r.images.size(); ++i) {
            const TiffImage& im = r.images[i];
            // Strips of a page that follow each other in the file are read as one run, a piece of
            // it at a time: a system call for every strip of 64 rows cost a tenth of the read.
            // A strip of an odd length ends its run, so that every piece still starts on a word.
            for (uint32_t s = 0; s < im.offsets.count;) {
                const uint64_t offset = im.offsets.values[s];
                uint64_t count = im.counts.values[s];
                for (++s; s < im.offsets.count && count % 2 == 0 && im.offsets.values[s] == offset + count; ++s)
                    count += im.counts.values[s];
                for (uint64_t done = 0; done < count; done += pieceBytes)
                    pieces.push_back({offset + done, std::min(pieceBytes, count - done), at + done, i});
                at += count;
            }
        }
        TiffStripCrew crew(r.plainFd, code, r.swap, pieces, r.images.size());
        crew.start(helpers);
        for (size_t i = 0; i < r.images.size(); ++i) {
            if (cancelled && cancelled(r.user)) {
                *stopped = true;
                return 0;
            }
            if (!crew.finish(i))
                return TIFF_ERROR_READ;
            if (progress)
                progress(r.user, float(double(i) / double(r.images.size()) * 100.0));
        }
        r.maxValue = std::max<uint64_t>(r.maxValue, crew.top());
    } catch (const std::bad_alloc&) {
        return TIFF_ERROR_MEMORY;
    }
    return 0;
}

int tiffDoRead(TiffFile* file, const char* name, void* buffer, uint64_t buffer_size, bool allocate, bool (*cancelled)(void*),
               void (*progress)(void*, float), void* user)
{
    TiffReader r;
    r.user = user;
    r.lsm = file->is_lsm;
    r.handle = tiff_io.open(name, "rb", user);
    if (!r.handle)
        return TIFF_ERROR_OPEN;
    if (r.handle == tiffStdLastOpened)
        r.plainFd = tiffStdLastOpened->fd;
    int e = tiffReadImages(r);
    if (!e && r.images.empty())
        e = TIFF_ERROR_FORMAT;
    // A 16-bit page counts as 12-bit by its MaxSampleValue only when every 16-bit page of the file
    // says so: pages that differ in that tag alone are one 16-bit stack, not pages of two depths.
    if (!e && std::any_of(r.images.begin(), r.images.end(),
                          [](const TiffImage& im) { return im.bits == 16 && im.code == TIFF_PIXEL_LUM_U16; }))
        for (TiffImage& im : r.images)
            if (im.bits == 16)
                im.code = TIFF_PIXEL_LUM_U16;
    for (size_t i = 1; !e && i < r.images.size(); ++i)
        if (r.images[i].width != r.images[0].width || r.images[i].height != r.images[0].height ||
            r.images[i].code != r.images[0].code)
            e = TIFF_ERROR_UNSUPPORTED;
    uint64_t total = 0;
    if (!e) {
        file->width = r.images[0].width;
        file->height = r.images[0].height;
        file->length = r.images.size();
        tiff_pixel_info(&file->pixel_info, r.images[0].code);
        const uint64_t bytesPerSample = r.images[0].code == TIFF_PIXEL_LUM_U8 ? 1 : 2;
        for (TiffImage& im : r.images) {
            im.total = 0;
            for (uint32_t c : im.counts.values)
                im.total += c;
            // The strips must hold exactly one page: callers size their images from the header.
            if (im.total == 0 || im.total != uint64_t(im.width) * im.height * bytesPerSample) {
                e = TIFF_ERROR_FORMAT;
                break;
            }
            // Every strip within the file, so that no page is sized beyond the bytes present.
            // A strip of no bytes reads nothing, wherever it points.
            for (size_t k = 0; k < im.offsets.values.size() && !e; ++k)
                if (im.counts.values[k] != 0 &&
                    (im.offsets.values[k] > r.size || im.counts.values[k] > r.size - im.offsets.values[k]))
                    e = TIFF_ERROR_READ;
            if (e)
                break;
            total += im.total;
        }
        // Totals are 32-bit quantities in the format.
        if (!e && (total == 0 || total >= (uint64_t(1) << 32)))
            e = TIFF_ERROR_FORMAT;
        // Pages share no bytes in a file this reader takes: more pixels than bytes is a lie.
        if (!e && total > r.size)
            e = TIFF_ERROR_READ;
    }
    uint8_t* pixels = static_cast<uint8_t*>(buffer);
    if (!e) {
        if (allocate) {
            pixels = static_cast<uint8_t*>(tiff_io.alloc(total, user));
            if (!pixels)
                e = TIFF_ERROR_MEMORY;
        } else if (buffer_size < total) {
            e = TIFF_ERROR_BUFFER;
        }
    }
    bool stopped = false;
    if (!e && r.plainFd >= 0)
        e = tiffReadStripsPlain(r, pixels, total, cancelled, progress, &stopped);
    else if (!e)
        e = tiffReadStripsThroughTable(r, pixels, cancelled, progress, &stopped);
    if (!e && (stopped || (cancelled && cancelled(user)))) {
        if (allocate)
            tiff_io.free(pixels, user);
        tiffReaderFree(r);
        return 0;
    }
    if (e) {
        if (allocate && pixels)
            tiff_io.free(pixels, user);
        tiffReaderFree(r);
        return e;
    }
    if (allocate)
        file->pixels = pixels;
    char** texts[9] = {&file->document_name, &file->image_description, &file->make,      &file->model,        &file->page_name,
                       &file->software,      &file->date_time,         &file->artist,    &file->host_computer};
    for (int i = 0; i < 9; ++i) {
        *texts[i] = r.texts[i];
        r.texts[i] = nullptr;
    }
    file->lsm_info = r.lsmInfo;
    r.lsmInfo = nullptr;
    file->max_value = r.maxValue;
    tiffReaderFree(r);
    return 0;
}

} // namespace

TiffIo tiff_io = {tiffStdOpen, tiffStdClose,  tiffStdRead, tiffStdWrite, tiffStdRemove, tiffStdAlloc, tiffStdCalloc,
                  tiffStdFree, tiffStdSeek,   tiffStdTell, tiffStdPrint, 0,             1,            2};

TiffPixelInfo* tiff_pixel_info(TiffPixelInfo* info, uint32_t code)
{
    std::memset(info, 0, sizeof *info);
    info->pixel_type = code;
    info->num_channels = 1;
    info->bits_per_pixel = code == TIFF_PIXEL_LUM_U8 ? 8 : 16;
    info->significant_bits = code == TIFF_PIXEL_LUM_U8 ? 8 : code == TIFF_PIXEL_LUM_U12 ? 12 : 16;
    return info;
}

void tiff_file_construct(TiffFile* file, void*) { std::memset(static_cast<void*>(file), 0, sizeof *file); }

void tiff_file_construct_lsm(TiffFile* file)
{
    std::memset(static_cast<void*>(file), 0, sizeof *file);
    file->is_lsm = true;
}

void tiff_file_destruct(TiffFile* file, void* user)
{
    tiff_io.free(file->pixels, user);
    char* texts[9] = {file->document_name, file->image_description, file->make,   file->model,        file->page_name,
                      file->software,      file->date_time,         file->artist, file->host_computer};
    for (char* t : texts)
        tiff_io.free(t, user);
    tiff_io.free(file->lsm_info, user);
    std::memset(static_cast<void*>(file), 0, sizeof *file);
}

int tiff_file_read(TiffFile* file, const char* file_name, bool (*cancelled)(void*), void (*progress)(void*, float), void* user)
{
    if (!file || !file_name)
        return TIFF_ERROR_INVALID;
    return tiffDoRead(file, file_name, nullptr, 0, true, cancelled, progress, user);
}

int tiff_file_read_into(TiffFile* file, const char* file_name, void* buffer, uint64_t buffer_size, bool (*cancelled)(void*),
                        void (*progress)(void*, float), void* user)
{
    if (!file || !file_name)
        return TIFF_ERROR_INVALID;
    return tiffDoRead(file, file_name, buffer, buffer_size, false, cancelled, progress, user);
}

namespace {

bool tiffInfoIsRow(const TiffPixelInfo& info)
{
    if (info.pixel_type < 1 || info.pixel_type > 3)
        return false;
    TiffPixelInfo row;
    tiff_pixel_info(&row, info.pixel_type);
    return std::memcmp(&row, &info, sizeof row) == 0;
}

using TiffConvFunc = void (*)(const uint8_t* slice, uint64_t width, const TiffRegion& r, uint8_t* out);

template <typename S, typename T, int Shift, bool Left>
void tiffConvert(const uint8_t* slice, uint64_t width, const TiffRegion& r, uint8_t* out)
{
    T* o = reinterpret_cast<T*>(out);
    for (uint64_t j = 0; j < r.height; ++j) {
        const S* s = reinterpret_cast<const S*>(slice) + (r.y + j) * width + r.x;
        for (uint64_t i = 0; i < r.width; ++i)
            *o++ = Left ? T(uint32_t(s[i]) << Shift) : T(uint32_t(s[i]) >> Shift);
    }
}

TiffConvFunc tiffConverter(uint32_t from, uint32_t to)
{
    switch (from * 4 + to) {
    case 1 * 4 + 2: return tiffConvert<uint8_t, uint16_t, 4, true>;
    case 1 * 4 + 3: return tiffConvert<uint8_t, uint16_t, 8, true>;
    case 2 * 4 + 1: return tiffConvert<uint16_t, uint8_t, 4, false>;
    case 2 * 4 + 3: return tiffConvert<uint16_t, uint16_t, 4, true>;
    case 3 * 4 + 1: return tiffConvert<uint16_t, uint8_t, 8, false>;
    case 3 * 4 + 2: return tiffConvert<uint16_t, uint16_t, 4, false>;
    default: return nullptr;
    }
}

struct TiffOut {
    void* handle;
    void* user;
    bool ok = true;
    void put(const void* b, uint64_t n)
    {
        if (ok && n && tiff_io.write(b, 1, n, handle, user) != n)
            ok = false;
    }
    void u16(uint16_t v) { put(&v, 2); }
    void u32(uint32_t v) { put(&v, 4); }
};

} // namespace

int tiff_file_write_ex(const TiffFile* file, const TiffRegion* region, const char* file_name, bool (*cancelled)(void*),
                       void (*progress)(void*, float), void* user)
{
    if (!file || !region || !file_name)
        return TIFF_ERROR_INVALID;
    const TiffRegion& r = *region;
    if (!file->width || !file->height || !file->length || !r.width || !r.height || !r.length || r.x >= file->width ||
        r.y >= file->height || r.z >= file->length || r.width > file->width - r.x || r.height > file->height - r.y ||
        r.length > file->length - r.z)
        return TIFF_ERROR_INVALID;
    if (!tiffInfoIsRow(file->pixel_info))
        return TIFF_ERROR_UNSUPPORTED;
    const bool converting = file->conv_pixel_info.pixel_type != 0;
    if (converting && !tiffInfoIsRow(file->conv_pixel_info))
        return TIFF_ERROR_UNSUPPORTED;
    if (converting && file->conv_pixel_info.pixel_type == file->pixel_info.pixel_type)
        return TIFF_ERROR_INVALID;
    if (!file->pixels)
        return TIFF_ERROR_INVALID;
    const TiffPixelInfo& out = converting ? file->conv_pixel_info : file->pixel_info;
    const uint64_t B = out.bits_per_pixel / 8;
    const uint64_t S = r.width * r.height * B;
    const uint64_t L = r.length;
    // Twelve significant bits are stored as the 16-bit words they are, with MaxSampleValue
    // telling the largest value: readers take BitsPerSample 12 for samples packed into a byte
    // and a half. The entry is left out otherwise, so 8- and 16-bit files stay as before.
    const bool twelve = out.pixel_type == TIFF_PIXEL_LUM_U12;
    const uint16_t n = twelve ? 8 : 7;
    const uint64_t ifdBytes = 2 + 12 * uint64_t(n) + 4;
    // Offsets and byte counts are 32-bit in the format.
    if (r.width > 0xFFFFFFFFull || r.height > 0xFFFFFFFFull || S > 0xFFFFFFFFull || 8 + ifdBytes * L + L * S >= (uint64_t(1) << 32))
        return TIFF_ERROR_INVALID;
    uint8_t* buffer = nullptr;
    TiffConvFunc convert = nullptr;
    if (converting) {
        convert = tiffConverter(file->pixel_info.pixel_type, out.pixel_type);
        buffer = static_cast<uint8_t*>(tiff_io.alloc(S, user));
        if (!buffer)
            return TIFF_ERROR_MEMORY;
    }
    TiffOut o{tiff_io.open(file_name, "wb", user), user};
    if (!o.handle) {
        tiff_io.free(buffer, user);
        return TIFF_ERROR_OPEN;
    }
    o.u16(0x4949);
    o.u16(42);
    o.u32(8);
    for (uint64_t k = 0; k < L && o.ok; ++k) {
        const struct {
            uint16_t tag, type;
            uint32_t value;
        } entries[8] = {{256, 4, uint32_t(r.width)},
                        {257, 4, uint32_t(r.height)},
                        {258, 3, out.bits_per_pixel},
                        {259, 3, 1},
                        {262, 3, 1},
                        {273, 4, uint32_t(8 + ifdBytes * L + k * S)},
                        {279, 4, uint32_t(S)},
                        {281, 3, (1u << out.significant_bits) - 1}};
        o.u16(n);
        for (uint16_t e = 0; e < n; ++e) {
            o.u16(entries[e].tag);
            o.u16(entries[e].type);
            o.u32(entries[e].tag == 258 ? out.num_channels : 1);
            o.u32(entries[e].value);
        }
        o.u32(k + 1 < L ? uint32_t(8 + ifdBytes * (k + 1)) : 0);
    }
    const uint64_t inB = file->pixel_info.bits_per_pixel / 8;
    const uint64_t rowBytes = file->width * inB, sliceBytes = rowBytes * file->height;
    const auto* slice = static_cast<const uint8_t*>(file->pixels) + r.z * sliceBytes;
    uint64_t written = L;
    for (uint64_t k = 0; k < L && o.ok; ++k, slice += sliceBytes) {
        if (cancelled && cancelled(user)) {
            written = k;
            break;
        }
        if (convert) {
            convert(slice, file->width, r, buffer);
            o.put(buffer, S);
        } else {
            for (uint64_t j = 0; j < r.height; ++j)
                o.put(slice + (r.y + j) * rowBytes + r.x * inB, r.width * B);
        }
        if (o.ok && progress)
            progress(user, float(k) / float(L) * 100.0f);
    }
    // A cancel keeps the pages whose strips were written, as a stack of that many pages: the
    // last of them ends the directory chain, so that no reader takes the directories written
    // ahead for strips that never came. A cancel before the first strip leaves no file.
    if (o.ok && written > 0 && written < L) {
        if (tiff_io.seek(o.handle, 8 + ifdBytes * (written - 1) + 2 + 12 * uint64_t(n), 1, tiff_io.seek_begin, user) != 0)
            o.ok = false;
        o.u32(0);
    }
    const bool closed = tiff_io.close(o.handle, user) == 0;
    tiff_io.free(buffer, user);
    if (!o.ok || !closed) {
        tiff_io.remove(file_name, user);
        return TIFF_ERROR_WRITE;
    }
    if (written == 0)
        tiff_io.remove(file_name, user);
    return 0;
}
