#pragma once
// The ten pixel types, their description records, the size rules of pixel buffers, one-pixel
// values and regions, and the per-type tables through which image code reads, writes and
// converts pixels and channels.
//
// Types outside 1..10 are refused by ns_pixel_type_is_valid callers; float luminance converted to
// an integer type saturates (NaN gives 0).

#include "lib/QvNeuron/ns/src/std/nsvalue.h"

#include <cstdint>

enum NsPixelType : uint32_t {
    NS_PIXEL_UNSUPPORTED = 0,
    NS_PIXEL_LUM_U1 = 1,
    NS_PIXEL_LUM_U8 = 2,
    NS_PIXEL_LUM_U12 = 3,
    NS_PIXEL_LUM_U16 = 4,
    NS_PIXEL_LUM_F32 = 5,
    NS_PIXEL_LUM_ALPHA_U8_U8 = 6,
    NS_PIXEL_RGB_U8_U8_U8 = 7,
    NS_PIXEL_RGBA_U8_U8_U8_U8 = 8,
    NS_PIXEL_BGR_U8_U8_U8 = 9,
    NS_PIXEL_BGRA_U8_U8_U8_U8 = 10,
};
constexpr uint32_t NS_PIXEL_NUM_TYPES = 11;

enum NsPixelFormatType : uint32_t {
    NS_PIXEL_FORMAT_LUM = 1,
    NS_PIXEL_FORMAT_LUM_ALPHA = 2,
    NS_PIXEL_FORMAT_RGB = 3,
    NS_PIXEL_FORMAT_RGBA = 4,
    NS_PIXEL_FORMAT_BGR = 5,
    NS_PIXEL_FORMAT_BGRA = 6,
    NS_PIXEL_FORMAT_HSV = 7,
    NS_PIXEL_FORMAT_CMYK = 8,
    NS_PIXEL_FORMAT_CIE_XYZ = 9,
};

enum NsPixelChannelType : uint32_t { NS_PIXEL_CHANNEL_UINT = 1, NS_PIXEL_CHANNEL_FLOAT = 2 };

enum : uint32_t {
    NS_PIXEL_CHANNEL_LUM = 0,
    NS_PIXEL_CHANNEL_RED = 0,
    NS_PIXEL_CHANNEL_GREEN = 1,
    NS_PIXEL_CHANNEL_BLUE = 2,
    NS_PIXEL_CHANNEL_ALPHA = 3,
};

struct NsPixelChannel {
    uint64_t type;
    uint64_t num_bits;
    uint64_t num_significant_bits;
    const char* name;
    uint64_t id;
    const NsPixelChannel* next;
};

struct NsPixelInfo {
    uint32_t pixel_type;
    uint32_t format_type;
    uint64_t num_channels;
    NsPixelChannel channels[4];
    const NsPixelChannel* first;
};

struct NsPixel {
    uint8_t value[4];
    uint32_t type;
};

struct NsPixelRegion {
    uint64_t x, y, z, width, height, length;
};

struct NsPixelLut {
    uint32_t* entries;
    uint64_t count;
};

inline bool ns_pixel_type_is_valid(uint32_t type) { return type >= 1 && type <= 10; }

const char* ns_pixel_type_to_string(uint32_t type);
const char* ns_pixel_format_type_to_string(uint32_t format);
const char* ns_pixel_channel_type_to_string(uint32_t type);
NsPixelInfo* ns_pixel_info(NsPixelInfo* info, uint32_t type);
const NsPixelInfo* ns_pixel_info_of(uint32_t type);
uint64_t ns_pixel_bits(uint32_t type);
uint64_t ns_pixel_significant_bits(uint32_t type);
uint64_t ns_pixel_buffer_row_size(uint32_t type, uint64_t width, uint64_t row_align);
uint64_t ns_pixel_buffer_slice_size(uint32_t type, uint64_t width, uint64_t height, uint64_t row_align);
uint64_t ns_pixel_buffer_size(uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t row_align);
// The buffer size, or false when the type is not 1..10, row_align is not a power of two or the
// products do not fit 64 bits.
bool ns_pixel_buffer_size_checked(uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t row_align,
                                  uint64_t* size);

NsPixel* ns_pixel_init(NsPixel* pixel, uint32_t type);
uint8_t* ns_pixel_lum_u8_value(uint8_t* slot, uint8_t value);
uint8_t* ns_pixel_get_lum_u8(const NsPixel* pixel, uint8_t* out);
NsPixel* ns_pixel_set_lum_u8(NsPixel* pixel, const uint8_t* slot);
uint32_t ns_pixel_get_channel(const NsPixel* pixel, uint32_t channel);
void ns_pixel_set_channel(NsPixel* pixel, uint32_t channel, uint32_t value);
float ns_pixel_get_channel_f(const NsPixel* pixel, uint32_t channel);
void ns_pixel_set_channel_f(NsPixel* pixel, uint32_t channel, float value);

NsPixel* ns_pixel_read(NsPixel* pixel, uint32_t row_type, const void* row, uint64_t index);
void ns_pixel_write(const NsPixel* pixel, uint32_t row_type, void* row, uint64_t index);

using NsPixelValueReader = void (*)(uint8_t* value, const void* row, uint64_t index);
using NsPixelValueWriter = void (*)(const uint8_t* value, void* row, uint64_t index);
using NsPixelChannelGetter = uint32_t (*)(const void* row, uint64_t index);
using NsPixelChannelGetterF = float (*)(const void* row, uint64_t index);
using NsPixelChannelSetter = void (*)(void* row, uint64_t index, uint32_t value);
using NsPixelChannelSetterF = void (*)(void* row, uint64_t index, float value);
using NsPixelConverter = void (*)(const NsPixel* src, NsPixel* dest);

NsPixelValueReader ns_pixel_value_reader(uint32_t type);
NsPixelValueWriter ns_pixel_value_writer(uint32_t type);
NsPixelChannelGetter ns_pixel_channel_getter(uint32_t type, uint32_t channel);
NsPixelChannelGetterF ns_pixel_channel_getter_f(uint32_t type, uint32_t channel);
NsPixelChannelSetter ns_pixel_channel_setter(uint32_t type, uint32_t channel);
NsPixelChannelSetterF ns_pixel_channel_setter_f(uint32_t type, uint32_t channel);
NsPixelConverter ns_pixel_converter(uint32_t from, uint32_t to);
NsPixelConverter ns_pixel_mask_palette_converter(uint32_t from, uint32_t to);

// Reports a region outside the volume and answers whether it lies inside.
bool ns_pixel_region_verify(const NsPixelRegion* region, uint64_t width, uint64_t height, uint64_t length);
const NsPixelRegion* ns_pixel_region_or_whole(const NsPixelRegion* region, NsPixelRegion* storage, uint64_t width,
                                              uint64_t height, uint64_t length);

// "{x:..,y:..,z:..,width:..,height:..,length:..}", for log entries.
struct NsPixelRegionText {
    char text[192];
};
NsPixelRegionText ns_pixel_region_text(const NsPixelRegion* region);

NsError ns_pixel_lut_construct(NsPixelLut* lut, const NsPixelChannel* channel);
void ns_pixel_lut_destruct(NsPixelLut* lut);

NsError ns_pixel_register_value_types();
uint32_t ns_value_get_pixel_type(const NsValue* value);
NsPixel* ns_value_get_pixel(const NsValue* value);
NsPixelRegion* ns_value_get_pixel_region(const NsValue* value);
void ns_pixel_tables_init();
