#include "lib/QvNeuron/ns/src/image/nspixels.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nspixels"

namespace {

const char* const kPixelTypeTexts[11] = {nullptr,
                                         "1-bit luminance NS_PIXEL_LUM_U1",
                                         "8-bit luminance NS_PIXEL_LUM_U8",
                                         "12-bit luminance NS_PIXEL_LUM_U12",
                                         "16-bit luminance NS_PIXEL_LUM_U16",
                                         "32-bit luminance NS_PIXEL_LUM_F32",
                                         "16-bit luminance-alpha NS_PIXEL_LUM_ALPHA_U8_U8",
                                         "24-bit RGB NS_PIXEL_RGB_U8_U8_U8",
                                         "32-bit RGBA NS_PIXEL_RGBA_U8_U8_U8_U8",
                                         "24-bit BGR NS_PIXEL_BGR_U8_U8_U8",
                                         "32-bit BGRA NS_PIXEL_BGRA_U8_U8_U8_U8"};

const char* const kPixelFormatTexts[10] = {nullptr,
                                           "luminance",
                                           "luminance alpha",
                                           "red green blue",
                                           "red green blue alpha",
                                           "blue green red",
                                           "blue green red alpha",
                                           "hue saturation value",
                                           "cyan magenta yellow black",
                                           "Commission Internationale de l'Eclairage XYZ"};

NsPixelInfo pixelInfos[11];
bool pixelTablesBuilt = false;

// Bytes per stored pixel (0 for the packed 1-bit type).
constexpr uint32_t pixelBytes(uint32_t t)
{
    constexpr uint32_t bytes[11] = {0, 0, 1, 2, 2, 4, 2, 3, 4, 3, 4};
    return t < 11 ? bytes[t] : 0;
}

constexpr bool isColour(uint32_t t) { return t >= 7 && t <= 10; }
constexpr bool hasAlpha(uint32_t t) { return t == 8 || t == 10; }
constexpr bool isBgr(uint32_t t) { return t == 9 || t == 10; }

// Memory byte of a channel id in the byte-channel types, -1 when the type has no such channel.
constexpr int channelByte(uint32_t t, uint32_t id)
{
    switch (t) {
    case 6: return id == 0 ? 0 : id == 3 ? 1 : -1;
    case 7: return id <= 2 ? int(id) : -1;
    case 8: return id <= 3 ? int(id) : -1;
    case 9: return id <= 2 ? int(2 - id) : -1;
    case 10: return id <= 2 ? int(2 - id) : id == 3 ? 3 : -1;
    default: return -1;
    }
}

// Truncation toward zero, saturated to [0, max]; NaN gives 0.
inline uint32_t saturate(float f, uint32_t max)
{
    if (!(f > 0.0f))
        return 0;
    if (f >= float(max))
        return max;
    return uint32_t(f);
}

inline uint16_t get16(const NsPixel* p)
{
    uint16_t v;
    std::memcpy(&v, p->value, 2);
    return v;
}
inline void set16(NsPixel* p, uint32_t v)
{
    const uint16_t w = uint16_t(v);
    std::memcpy(p->value, &w, 2);
}
inline float getF(const NsPixel* p)
{
    float f;
    std::memcpy(&f, p->value, 4);
    return f;
}
inline void setF(NsPixel* p, float f) { std::memcpy(p->value, &f, 4); }

inline uint8_t luminanceOf(uint8_t r, uint8_t g, uint8_t b)
{
    const float l = ((float(r) * 0.3f + float(g) * 0.59f) + float(b) * 0.11f) + 0.5f;
    return uint8_t(int32_t(l) & 0xFF);
}

// Writes an 8-bit luminance l (with alpha a) into a pixel of the colour or luminance-alpha type T.
template <uint32_t T>
inline void storeGrey(NsPixel* d, uint8_t l, uint8_t a)
{
    if constexpr (T == 6) {
        d->value[0] = l;
        d->value[1] = a;
    } else {
        d->value[0] = d->value[1] = d->value[2] = l;
        if constexpr (hasAlpha(T))
            d->value[3] = a;
    }
}

template <uint32_t F, uint32_t T>
void convertPair(const NsPixel* s, NsPixel* d)
{
    if constexpr (F == T || F == 0 || T == 0) {
        *d = *s;
    } else {
        d->type = T;
        std::memset(d->value, 0, 4);
        if constexpr (F == 1) {
            const bool on = s->value[0] != 0;
            if constexpr (T == 2)
                d->value[0] = on ? 255 : 0;
            else if constexpr (T == 3)
                set16(d, on ? 4095 : 0);
            else if constexpr (T == 4)
                set16(d, on ? 65535 : 0);
            else if constexpr (T == 5)
                setF(d, on ? 1.0f : 0.0f);
            else
                storeGrey<T>(d, on ? 255 : 0, 255);
        } else if constexpr (F == 2 || F == 6) {
            const uint8_t v = s->value[0];
            const uint8_t a = F == 6 ? s->value[1] : 255;
            if constexpr (T == 1)
                d->value[0] = v >> 7;
            else if constexpr (T == 2)
                d->value[0] = v;
            else if constexpr (T == 3)
                set16(d, uint32_t(v) * 16);
            else if constexpr (T == 4)
                set16(d, uint32_t(v) << 8);
            else if constexpr (T == 5)
                setF(d, float(v));
            else if constexpr (T == 6)
                storeGrey<T>(d, v, 255);
            else
                storeGrey<T>(d, v, a);
        } else if constexpr (F == 3 || F == 4) {
            // 12-bit values above 4095 are taken as full scale.
            const uint32_t v = F == 3 ? std::min<uint32_t>(get16(s), 4095) : get16(s);
            const uint8_t v8 = uint8_t(F == 3 ? v >> 4 : v >> 8);
            if constexpr (T == 1)
                d->value[0] = uint8_t(F == 3 ? v >> 11 : v >> 15);
            else if constexpr (T == 2)
                d->value[0] = v8;
            else if constexpr (T == 3)
                set16(d, v >> 4);
            else if constexpr (T == 4)
                set16(d, v * 16);
            else if constexpr (T == 5)
                setF(d, float(v));
            else
                storeGrey<T>(d, v8, 255);
        } else if constexpr (F == 5) {
            const float f = getF(s);
            const uint8_t v8 = uint8_t(saturate(f, 255));
            if constexpr (T == 1)
                d->value[0] = v8 >> 7;
            else if constexpr (T == 2)
                d->value[0] = v8;
            else if constexpr (T == 3)
                set16(d, saturate(f, 4095));
            else if constexpr (T == 4)
                set16(d, saturate(f, 65535));
            else
                storeGrey<T>(d, v8, 255);
        } else {
            const uint8_t r = s->value[isBgr(F) ? 2 : 0], g = s->value[1], b = s->value[isBgr(F) ? 0 : 2];
            const uint8_t a = hasAlpha(F) ? s->value[3] : 255;
            if constexpr (isColour(T)) {
                d->value[isBgr(T) ? 2 : 0] = r;
                d->value[1] = g;
                d->value[isBgr(T) ? 0 : 2] = b;
                if constexpr (hasAlpha(T))
                    d->value[3] = a;
            } else {
                const uint8_t L = luminanceOf(r, g, b);
                if constexpr (T == 1)
                    d->value[0] = L >> 7;
                else if constexpr (T == 2)
                    d->value[0] = L;
                else if constexpr (T == 3)
                    set16(d, uint32_t(L) * 16);
                else if constexpr (T == 4)
                    set16(d, uint32_t(L) << 8);
                else if constexpr (T == 5)
                    setF(d, float(L));
                else
                    storeGrey<T>(d, L, a);
            }
        }
    }
}

// Keeps 0 for zero only and full scale for full scale only.
template <uint32_t F, uint32_t T>
void maskPalettePair(const NsPixel* s, NsPixel* d)
{
    if constexpr ((F == 3 || F == 4) && T == 2) {
        const uint32_t v = F == 3 ? std::min<uint32_t>(get16(s), 4095) : get16(s);
        const uint32_t full = F == 3 ? 4095 : 65535;
        const uint32_t shift = F == 3 ? 4 : 8;
        uint32_t out;
        if (v == 0)
            out = 0;
        else if (v == full)
            out = 255;
        else
            out = std::min<uint32_t>(std::max<uint32_t>(v >> shift, 1), 254);
        d->type = T;
        std::memset(d->value, 0, 4);
        d->value[0] = uint8_t(out);
    } else {
        std::memcpy(d->value, s->value, 4);
        d->type = T;
    }
}

template <uint32_t T>
void readValue(uint8_t* value, const void* row, uint64_t i)
{
    const auto* r = static_cast<const uint8_t*>(row);
    if constexpr (T == 1)
        value[0] = (r[i / 8] >> (i % 8)) & 1;
    else if constexpr (T >= 2)
        std::memcpy(value, r + i * pixelBytes(T), pixelBytes(T));
}

template <uint32_t T>
void writeValue(const uint8_t* value, void* row, uint64_t i)
{
    auto* r = static_cast<uint8_t*>(row);
    if constexpr (T == 1) {
        if (value[0])
            r[i / 8] = uint8_t(r[i / 8] | (1u << (i % 8)));
        else
            r[i / 8] = uint8_t(r[i / 8] & ~(1u << (i % 8)));
    } else if constexpr (T >= 2) {
        std::memcpy(r + i * pixelBytes(T), value, pixelBytes(T));
    }
}

template <uint32_t T, uint32_t C>
uint32_t chanGet(const void* row, uint64_t i)
{
    const auto* r = static_cast<const uint8_t*>(row);
    if constexpr (T == 1)
        return (r[i / 8] >> (i % 8)) & 1;
    else if constexpr (T == 2)
        return r[i];
    else if constexpr (T == 3 || T == 4) {
        uint16_t v;
        std::memcpy(&v, r + 2 * i, 2);
        return v;
    } else if constexpr (T == 5) {
        float f;
        std::memcpy(&f, r + 4 * i, 4);
        return saturate(f, 0xFFFFFFFFu);
    } else
        return r[i * pixelBytes(T) + uint64_t(channelByte(T, C))];
}

template <uint32_t T, uint32_t C>
float chanGetF(const void* row, uint64_t i)
{
    if constexpr (T == 5) {
        float f;
        std::memcpy(&f, static_cast<const uint8_t*>(row) + 4 * i, 4);
        return f;
    } else
        return float(chanGet<T, C>(row, i));
}

template <uint32_t T, uint32_t C>
void chanSet(void* row, uint64_t i, uint32_t v)
{
    auto* r = static_cast<uint8_t*>(row);
    if constexpr (T == 1) {
        const uint8_t bit = v ? 1 : 0;
        writeValue<1>(&bit, row, i);
    } else if constexpr (T == 2)
        r[i] = uint8_t(v);
    else if constexpr (T == 3 || T == 4) {
        const uint16_t w = uint16_t(v);
        std::memcpy(r + 2 * i, &w, 2);
    } else if constexpr (T == 5) {
        const float f = float(v);
        std::memcpy(r + 4 * i, &f, 4);
    } else
        r[i * pixelBytes(T) + uint64_t(channelByte(T, C))] = uint8_t(v);
}

// Float results are truncated toward zero and saturated to the channel's range (NaN gives 0).
template <uint32_t T, uint32_t C>
void chanSetF(void* row, uint64_t i, float f)
{
    if constexpr (T == 1)
        chanSet<T, C>(row, i, std::trunc(f) != 0.0f ? 1 : 0);
    else if constexpr (T == 3)
        chanSet<T, C>(row, i, saturate(f, 4095));
    else if constexpr (T == 4)
        chanSet<T, C>(row, i, saturate(f, 65535));
    else if constexpr (T == 5)
        std::memcpy(static_cast<uint8_t*>(row) + 4 * i, &f, 4);
    else
        chanSet<T, C>(row, i, saturate(f, 255));
}

constexpr bool typeHasChannel(uint32_t t, uint32_t c)
{
    if (t >= 1 && t <= 5)
        return c == 0;
    return channelByte(t, c) >= 0;
}

template <size_t... I>
constexpr auto makeConverters(std::index_sequence<I...>)
{
    return std::array<NsPixelConverter, 121>{&convertPair<uint32_t(I / 11), uint32_t(I % 11)>...};
}
template <size_t... I>
constexpr auto makeMaskConverters(std::index_sequence<I...>)
{
    return std::array<NsPixelConverter, 121>{&maskPalettePair<uint32_t(I / 11), uint32_t(I % 11)>...};
}
template <size_t... I>
constexpr auto makeReaders(std::index_sequence<I...>)
{
    return std::array<NsPixelValueReader, 11>{(I == 0 ? nullptr : &readValue<uint32_t(I)>)...};
}
template <size_t... I>
constexpr auto makeWriters(std::index_sequence<I...>)
{
    return std::array<NsPixelValueWriter, 11>{(I == 0 ? nullptr : &writeValue<uint32_t(I)>)...};
}
template <size_t... I>
constexpr auto makeGetters(std::index_sequence<I...>)
{
    return std::array<NsPixelChannelGetter, 44>{
        (typeHasChannel(uint32_t(I / 4), uint32_t(I % 4)) ? &chanGet<uint32_t(I / 4), uint32_t(I % 4)> : nullptr)...};
}
template <size_t... I>
constexpr auto makeGettersF(std::index_sequence<I...>)
{
    return std::array<NsPixelChannelGetterF, 44>{
        (typeHasChannel(uint32_t(I / 4), uint32_t(I % 4)) ? &chanGetF<uint32_t(I / 4), uint32_t(I % 4)> : nullptr)...};
}
template <size_t... I>
constexpr auto makeSetters(std::index_sequence<I...>)
{
    return std::array<NsPixelChannelSetter, 44>{
        (typeHasChannel(uint32_t(I / 4), uint32_t(I % 4)) ? &chanSet<uint32_t(I / 4), uint32_t(I % 4)> : nullptr)...};
}
template <size_t... I>
constexpr auto makeSettersF(std::index_sequence<I...>)
{
    return std::array<NsPixelChannelSetterF, 44>{
        (typeHasChannel(uint32_t(I / 4), uint32_t(I % 4)) ? &chanSetF<uint32_t(I / 4), uint32_t(I % 4)> : nullptr)...};
}

constexpr auto kConverters = makeConverters(std::make_index_sequence<121>());
constexpr auto kMaskConverters = makeMaskConverters(std::make_index_sequence<121>());
constexpr auto kReaders = makeReaders(std::make_index_sequence<11>());
constexpr auto kWriters = makeWriters(std::make_index_sequence<11>());
constexpr auto kGetters = makeGetters(std::make_index_sequence<44>());
constexpr auto kGettersF = makeGettersF(std::make_index_sequence<44>());
constexpr auto kSetters = makeSetters(std::make_index_sequence<44>());
constexpr auto kSettersF = makeSettersF(std::make_index_sequence<44>());

void pixelInfoBuild(NsPixelInfo* info, uint32_t type, uint32_t format, std::initializer_list<uint32_t> idsInMemory,
                    uint64_t bits, uint64_t significant, uint64_t channelType)
{
    static const char* const names[] = {"luminance", "red", "green", "blue", "alpha"};
    std::memset(info, 0, sizeof *info);
    info->pixel_type = type;
    info->format_type = format;
    info->num_channels = idsInMemory.size();
    const bool lum = format == NS_PIXEL_FORMAT_LUM || format == NS_PIXEL_FORMAT_LUM_ALPHA;
    NsPixelChannel* previous = nullptr;
    for (uint32_t id : idsInMemory) {
        NsPixelChannel& c = info->channels[id];
        c.type = channelType;
        c.num_bits = bits;
        c.num_significant_bits = id == 3 ? 8 : significant;
        c.name = id == 3 ? names[4] : (lum && id == 0) ? names[0] : names[id + 1];
        c.id = id;
        c.next = nullptr;
        if (previous)
            previous->next = &c;
        else
            info->first = &c;
        previous = &c;
    }
}

} // namespace

void ns_pixel_tables_init()
{
    if (pixelTablesBuilt)
        return;
    std::memset(&pixelInfos[0], 0, sizeof pixelInfos[0]);
    pixelInfoBuild(&pixelInfos[1], 1, NS_PIXEL_FORMAT_LUM, {0}, 1, 1, NS_PIXEL_CHANNEL_UINT);
    pixelInfoBuild(&pixelInfos[2], 2, NS_PIXEL_FORMAT_LUM, {0}, 8, 8, NS_PIXEL_CHANNEL_UINT);
    pixelInfoBuild(&pixelInfos[3], 3, NS_PIXEL_FORMAT_LUM, {0}, 16, 12, NS_PIXEL_CHANNEL_UINT);
    pixelInfoBuild(&pixelInfos[4], 4, NS_PIXEL_FORMAT_LUM, {0}, 16, 16, NS_PIXEL_CHANNEL_UINT);
    pixelInfoBuild(&pixelInfos[5], 5, NS_PIXEL_FORMAT_LUM, {0}, 32, 32, NS_PIXEL_CHANNEL_FLOAT);
    pixelInfoBuild(&pixelInfos[6], 6, NS_PIXEL_FORMAT_LUM_ALPHA, {0, 3}, 8, 8, NS_PIXEL_CHANNEL_UINT);
    pixelInfoBuild(&pixelInfos[7], 7, NS_PIXEL_FORMAT_RGB, {0, 1, 2}, 8, 8, NS_PIXEL_CHANNEL_UINT);
    pixelInfoBuild(&pixelInfos[8], 8, NS_PIXEL_FORMAT_RGBA, {0, 1, 2, 3}, 8, 8, NS_PIXEL_CHANNEL_UINT);
    pixelInfoBuild(&pixelInfos[9], 9, NS_PIXEL_FORMAT_BGR, {2, 1, 0}, 8, 8, NS_PIXEL_CHANNEL_UINT);
    pixelInfoBuild(&pixelInfos[10], 10, NS_PIXEL_FORMAT_BGRA, {2, 1, 0, 3}, 8, 8, NS_PIXEL_CHANNEL_UINT);
    pixelTablesBuilt = true;
}

const char* ns_pixel_type_to_string(uint32_t type) { return type < 11 ? kPixelTypeTexts[type] : nullptr; }
const char* ns_pixel_format_type_to_string(uint32_t format) { return format < 10 ? kPixelFormatTexts[format] : nullptr; }
const char* ns_pixel_channel_type_to_string(uint32_t type)
{
    return type == 1 ? "unsigned int" : type == 2 ? "float" : nullptr;
}

const NsPixelInfo* ns_pixel_info_of(uint32_t type)
{
    ns_pixel_tables_init();
    return &pixelInfos[type < 11 ? type : 0];
}

NsPixelInfo* ns_pixel_info(NsPixelInfo* info, uint32_t type)
{
    *info = *ns_pixel_info_of(type);
    return info;
}

uint64_t ns_pixel_bits(uint32_t type)
{
    uint64_t n = 0;
    for (const NsPixelChannel* c = ns_pixel_info_of(type)->first; c; c = c->next)
        n += c->num_bits;
    return n;
}

uint64_t ns_pixel_significant_bits(uint32_t type)
{
    uint64_t n = 0;
    for (const NsPixelChannel* c = ns_pixel_info_of(type)->first; c; c = c->next)
        n += c->num_significant_bits;
    return n;
}

uint64_t ns_pixel_buffer_row_size(uint32_t type, uint64_t width, uint64_t row_align)
{
    const uint64_t bytes = (ns_pixel_bits(type) * width + 7) / 8;
    if (row_align <= 1)
        return bytes;
    return (bytes + row_align - 1) & ~(row_align - 1);
}

uint64_t ns_pixel_buffer_slice_size(uint32_t type, uint64_t width, uint64_t height, uint64_t row_align)
{
    return ns_pixel_buffer_row_size(type, width, row_align) * height;
}

uint64_t ns_pixel_buffer_size(uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t row_align)
{
    return ns_pixel_buffer_slice_size(type, width, height, row_align) * length;
}

bool ns_pixel_buffer_size_checked(uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t row_align,
                                  uint64_t* size)
{
    if (!ns_pixel_type_is_valid(type) || (row_align & (row_align - 1)) != 0 || row_align > (1u << 20))
        return false;
    const uint64_t bits = ns_pixel_bits(type);
    uint64_t rowBits = 0, slice = 0, total = 0;
    if (__builtin_mul_overflow(bits, width, &rowBits) || rowBits > UINT64_MAX - 7 - 8 * row_align)
        return false;
    const uint64_t row = ns_pixel_buffer_row_size(type, width, row_align);
    if (__builtin_mul_overflow(row, height, &slice) || __builtin_mul_overflow(slice, length, &total))
        return false;
    *size = total;
    return true;
}

NsPixel* ns_pixel_init(NsPixel* pixel, uint32_t type)
{
    std::memset(pixel->value, 0, 4);
    pixel->type = type;
    return pixel;
}

uint8_t* ns_pixel_lum_u8_value(uint8_t* slot, uint8_t value)
{
    *slot = value;
    return slot;
}

uint8_t* ns_pixel_get_lum_u8(const NsPixel* pixel, uint8_t* out)
{
    if (pixel->type == NS_PIXEL_LUM_U8) {
        *out = pixel->value[0];
    } else {
        NsPixel t;
        ns_pixel_converter(pixel->type, NS_PIXEL_LUM_U8)(pixel, &t);
        *out = t.value[0];
    }
    return out;
}

NsPixel* ns_pixel_set_lum_u8(NsPixel* pixel, const uint8_t* slot)
{
    if (pixel->type == NS_PIXEL_LUM_U8) {
        pixel->value[0] = *slot;
    } else {
        NsPixel src;
        ns_pixel_init(&src, NS_PIXEL_LUM_U8);
        src.value[0] = *slot;
        const uint32_t type = pixel->type;
        std::memset(pixel->value, 0, 4);
        ns_pixel_converter(NS_PIXEL_LUM_U8, type)(&src, pixel);
        pixel->type = type;
    }
    return pixel;
}

uint32_t ns_pixel_get_channel(const NsPixel* pixel, uint32_t channel)
{
    NsPixelChannelGetter g = ns_pixel_channel_getter(pixel->type, channel);
    return g ? g(pixel->value, 0) : 0;
}

void ns_pixel_set_channel(NsPixel* pixel, uint32_t channel, uint32_t value)
{
    if (NsPixelChannelSetter s = ns_pixel_channel_setter(pixel->type, channel))
        s(pixel->value, 0, value);
}

float ns_pixel_get_channel_f(const NsPixel* pixel, uint32_t channel)
{
    NsPixelChannelGetterF g = ns_pixel_channel_getter_f(pixel->type, channel);
    return g ? g(pixel->value, 0) : 0.0f;
}

void ns_pixel_set_channel_f(NsPixel* pixel, uint32_t channel, float value)
{
    if (pixel->type == NS_PIXEL_LUM_U1) {
        // The one-pixel form sets a 1-bit pixel for any value above 0.
        pixel->value[0] = value > 0.0f ? 1 : 0;
        return;
    }
    if (NsPixelChannelSetterF s = ns_pixel_channel_setter_f(pixel->type, channel))
        s(pixel->value, 0, value);
}

NsPixel* ns_pixel_read(NsPixel* pixel, uint32_t row_type, const void* row, uint64_t index)
{
    if (pixel->type == row_type) {
        ns_pixel_value_reader(row_type)(pixel->value, row, index);
    } else {
        NsPixel t;
        ns_pixel_init(&t, row_type);
        ns_pixel_value_reader(row_type)(t.value, row, index);
        const uint32_t type = pixel->type;
        ns_pixel_converter(row_type, type)(&t, pixel);
        pixel->type = type;
    }
    return pixel;
}

void ns_pixel_write(const NsPixel* pixel, uint32_t row_type, void* row, uint64_t index)
{
    if (pixel->type == row_type) {
        ns_pixel_value_writer(row_type)(pixel->value, row, index);
    } else {
        NsPixel t;
        ns_pixel_converter(pixel->type, row_type)(pixel, &t);
        ns_pixel_value_writer(row_type)(t.value, row, index);
    }
}

NsPixelValueReader ns_pixel_value_reader(uint32_t type) { return type < 11 ? kReaders[type] : nullptr; }
NsPixelValueWriter ns_pixel_value_writer(uint32_t type) { return type < 11 ? kWriters[type] : nullptr; }
NsPixelChannelGetter ns_pixel_channel_getter(uint32_t type, uint32_t c) { return type < 11 && c < 4 ? kGetters[type * 4 + c] : nullptr; }
NsPixelChannelGetterF ns_pixel_channel_getter_f(uint32_t type, uint32_t c)
{
    return type < 11 && c < 4 ? kGettersF[type * 4 + c] : nullptr;
}
NsPixelChannelSetter ns_pixel_channel_setter(uint32_t type, uint32_t c) { return type < 11 && c < 4 ? kSetters[type * 4 + c] : nullptr; }
NsPixelChannelSetterF ns_pixel_channel_setter_f(uint32_t type, uint32_t c)
{
    return type < 11 && c < 4 ? kSettersF[type * 4 + c] : nullptr;
}
NsPixelConverter ns_pixel_converter(uint32_t from, uint32_t to)
{
    return from < 11 && to < 11 ? kConverters[from * 11 + to] : nullptr;
}
NsPixelConverter ns_pixel_mask_palette_converter(uint32_t from, uint32_t to)
{
    return from < 11 && to < 11 ? kMaskConverters[from * 11 + to] : nullptr;
}

bool ns_pixel_region_verify(const NsPixelRegion* region, uint64_t width, uint64_t height, uint64_t length)
{
    bool ok = ns_verify(region->x < width);
    ok = ns_verify(region->y < height) && ok;
    ok = ns_verify(region->z < length) && ok;
    // Tested so that huge widths cannot wrap the sums, reported as the sums.
    ok = ns_verify_as(region->width <= width && region->x <= width - region->width, "region->x + region->width <= width") && ok;
    ok = ns_verify_as(region->height <= height && region->y <= height - region->height, "region->y + region->height <= height") &&
         ok;
    ok = ns_verify_as(region->length <= length && region->z <= length - region->length, "region->z + region->length <= length") &&
         ok;
    return ok;
}

const NsPixelRegion* ns_pixel_region_or_whole(const NsPixelRegion* region, NsPixelRegion* storage, uint64_t width,
                                              uint64_t height, uint64_t length)
{
    if (region)
        return region;
    *storage = {0, 0, 0, width, height, length};
    return storage;
}

NsPixelRegionText ns_pixel_region_text(const NsPixelRegion* r)
{
    NsPixelRegionText t;
    std::snprintf(t.text, sizeof t.text, "{x:%llu,y:%llu,z:%llu,width:%llu,height:%llu,length:%llu}",
                  static_cast<unsigned long long>(r->x), static_cast<unsigned long long>(r->y),
                  static_cast<unsigned long long>(r->z), static_cast<unsigned long long>(r->width),
                  static_cast<unsigned long long>(r->height), static_cast<unsigned long long>(r->length));
    return t;
}

NsError ns_pixel_lut_construct(NsPixelLut* lut, const NsPixelChannel* channel)
{
    lut->count = uint64_t(1) << channel->num_significant_bits;
    lut->entries = static_cast<uint32_t*>(std::malloc(size_t(lut->count) * sizeof(uint32_t)));
    if (!lut->entries) {
        lut->count = 0;
        return ns_error_nomem();
    }
    return 0;
}

void ns_pixel_lut_destruct(NsPixelLut* lut)
{
    std::free(lut->entries);
    lut->entries = nullptr;
    lut->count = 0;
}

namespace {

void pixelReadType(NsValue* value, va_list* args)
{
    const uint32_t t = va_arg(*args, uint32_t);
    ns_value_set_unsync(value, value->type, &t);
}

} // namespace

NsError ns_pixel_register_value_types()
{
    NsError e = ns_value_register("NsPixelType", 4, nullptr, nullptr, pixelReadType);
    if (!ns_error_is_failure(e))
        e = ns_value_register_pointer_type("NsPixel*");
    if (!ns_error_is_failure(e))
        e = ns_value_register_pointer_type("NsPixelRegion*");
    if (!ns_error_is_failure(e))
        e = ns_progress_register_value();
    if (!ns_error_is_failure(e))
        e = ns_file_register_value();
    return e;
}

uint32_t ns_value_get_pixel_type(const NsValue* value) { return ns_value_get_enum(value); }
NsPixel* ns_value_get_pixel(const NsValue* value) { return ns_value_get_pointer_as<NsPixel>(value); }
NsPixelRegion* ns_value_get_pixel_region(const NsValue* value) { return ns_value_get_pointer_as<NsPixelRegion>(value); }
