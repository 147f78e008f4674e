#include "lib/QvNeuron/ns/src/image/raw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* rawStdOpen(const char* name, const char* mode, void*) { return std::fopen(name, mode); }
int rawStdClose(void* h, void*) { return std::fclose(static_cast<FILE*>(h)) == 0 ? 0 : -1; }
uint64_t rawStdRead(void* b, uint64_t s, uint64_t c, void* h, void*) { return std::fread(b, size_t(s), size_t(c), static_cast<FILE*>(h)); }
uint64_t rawStdWrite(const void* b, uint64_t s, uint64_t c, void* h, void*)
{
    return std::fwrite(b, size_t(s), size_t(c), static_cast<FILE*>(h));
}
int rawStdRemove(const char* name, void*) { return std::remove(name); }
void* rawStdAlloc(uint64_t s, void*) { return std::malloc(size_t(s)); }
void rawStdFree(void* b, void*) { std::free(b); }

using RawConvFunc = void (*)(const uint8_t* slice, uint64_t width, const RawRegion& r, uint8_t* out);

template <typename S, typename T, int Shift, bool Left>
void rawConvert(const uint8_t* slice, uint64_t width, const RawRegion& r, uint8_t* out)
{
    T* o = reinterpret_cast<T*>(out);
    for (uint64_t j = 0; j < r.height; ++j) {
        const S* s = reinterpret_cast<const S*>(slice) + (r.y + j) * width + r.x;
        for (uint64_t i = 0; i < r.width; ++i)
            *o++ = Left ? T(uint32_t(s[i]) << Shift) : T(uint32_t(s[i]) >> Shift);
    }
}

RawConvFunc rawConverter(uint32_t from, uint32_t to)
{
    if (from == RAW_PIXEL_LUM_U8 && to == RAW_PIXEL_LUM_U12)
        return rawConvert<uint8_t, uint16_t, 4, true>;
    if (from == RAW_PIXEL_LUM_U8 && to == RAW_PIXEL_LUM_U16)
        return rawConvert<uint8_t, uint16_t, 8, true>;
    if (from == RAW_PIXEL_LUM_U12 && to == RAW_PIXEL_LUM_U8)
        return rawConvert<uint16_t, uint8_t, 4, false>;
    if (from == RAW_PIXEL_LUM_U12 && to == RAW_PIXEL_LUM_U16)
        return rawConvert<uint16_t, uint16_t, 4, true>;
    if (from == RAW_PIXEL_LUM_U16 && to == RAW_PIXEL_LUM_U8)
        return rawConvert<uint16_t, uint8_t, 8, false>;
    if (from == RAW_PIXEL_LUM_U16 && to == RAW_PIXEL_LUM_U12)
        return rawConvert<uint16_t, uint16_t, 4, false>;
    return nullptr;
}

bool rawRegionInside(const RawRegion& r, uint64_t w, uint64_t h, uint64_t l)
{
    return r.width && r.height && r.length && r.x < w && r.y < h && r.z < l && r.width <= w - r.x && r.height <= h - r.y &&
           r.length <= l - r.z;
}

} // namespace

RawIo raw_io = {rawStdOpen, rawStdClose, rawStdRead, rawStdWrite, rawStdRemove, rawStdAlloc, rawStdFree};

uint64_t _raw_bytes_per_pixel(uint32_t code)
{
    static const uint64_t bytes[8] = {0, 3, 4, 3, 4, 1, 2, 2};
    return code <= 7 ? bytes[code] : 0;
}

int raw_file_write_ex(const RawRegion* region, const char* file_name, const void* header, uint64_t header_size,
                      uint32_t pixel_type, uint64_t width, uint64_t height, uint64_t length, const void* pixels,
                      uint32_t conv_pixel_type, bool (*cancelled)(void*), void (*progress)(void*, float), void* user_data)
{
    if (!region || !file_name || !pixels || !width || !height || !length || pixel_type < 1 || pixel_type > 7 ||
        (header_size && !header))
        return RAW_ERROR_INVALID;
    const RawRegion& r = *region;
    if (!rawRegionInside(r, width, height, length))
        return RAW_ERROR_INVALID;
    void* handle = raw_io.open(file_name, "wb", user_data);
    if (!handle)
        return RAW_ERROR_OPEN;
    int result = 0;
    uint8_t* buffer = nullptr;
    uint64_t bufferSize = 0;
    RawConvFunc convert = nullptr;
    if (header_size > 0 && raw_io.write(header, header_size, 1, handle, user_data) != 1)
        result = RAW_ERROR_WRITE;
    if (!result && conv_pixel_type != 0) {
        if (conv_pixel_type == pixel_type || !(convert = rawConverter(pixel_type, conv_pixel_type))) {
            result = RAW_ERROR_INVALID;
        } else {
            bufferSize = r.width * _raw_bytes_per_pixel(conv_pixel_type) * r.height;
            buffer = static_cast<uint8_t*>(raw_io.alloc(bufferSize, user_data));
            if (!buffer)
                result = RAW_ERROR_MEMORY;
        }
    }
    const uint64_t bytes = _raw_bytes_per_pixel(pixel_type);
    const auto* slice = static_cast<const uint8_t*>(pixels) + r.z * height * width * bytes;
    for (uint64_t k = 0; !result && k < r.length; ++k, slice += height * width * bytes) {
        if (cancelled && cancelled(user_data))
            break;
        if (convert) {
            convert(slice, width, r, buffer);
            if (raw_io.write(buffer, 1, bufferSize, handle, user_data) != bufferSize)
                result = RAW_ERROR_WRITE;
        } else {
            for (uint64_t j = 0; !result && j < r.height; ++j)
                if (raw_io.write(slice + ((r.y + j) * width + r.x) * bytes, 1, r.width * bytes, handle, user_data) != r.width * bytes)
                    result = RAW_ERROR_WRITE;
        }
        if (!result && progress)
            progress(user_data, float(k) / float(r.length) * 100.0f);
    }
    raw_io.free(buffer, user_data);
    if (raw_io.close(handle, user_data) != 0 && !result)
        result = RAW_ERROR_WRITE;
    if (result)
        raw_io.remove(file_name, user_data);
    return result;
}
