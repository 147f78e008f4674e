#include "lib/QvNeuron/ns/src/image/nspixels-levels.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nspixels-levels"

namespace {

struct LevelsGeometry {
    uint32_t type;
    uint8_t* pixels;
    uint64_t width, height, length, align;
    NsPixelRegion region;
    uint64_t rowBytes, sliceBytes;
};

const char* levelsTypeName(uint32_t type)
{
    const char* text = ns_pixel_type_to_string(type);
    return text ? text : "<unknown>";
}

NsError levelsRefuse(const char* location, uint32_t type, const char* proc)
{
    const char* text = ns_pixel_type_to_string(type);
    ns_warning("<2>ns::%s Pixel format '%s' not supported for procedure '%s'.", location, text ? text : "<unknown>", proc);
    return ns_error_noimp();
}

// Reads the geometry arguments (the first six and the region at regionAt); false refuses.
bool levelsGeometry(NsValue* v, uint64_t regionAt, LevelsGeometry* g)
{
    g->type = ns_value_get_pixel_type(&v[0]);
    g->pixels = static_cast<uint8_t*>(ns_value_get_pointer(&v[1]));
    g->width = ns_value_get_size(&v[2]);
    g->height = ns_value_get_size(&v[3]);
    g->length = ns_value_get_size(&v[4]);
    g->align = ns_value_get_size(&v[5]);
    uint64_t size = 0;
    if (!ns_pixel_buffer_size_checked(g->type, g->width, g->height, g->length, g->align, &size))
        return false;
    NsPixelRegion whole;
    g->region = *ns_pixel_region_or_whole(ns_value_get_pixel_region(&v[regionAt]), &whole, g->width, g->height, g->length);
    g->rowBytes = ns_pixel_buffer_row_size(g->type, g->width, g->align);
    g->sliceBytes = g->rowBytes * g->height;
    return true;
}

inline uint8_t* levelsRow(const LevelsGeometry& g, uint64_t k, uint64_t j)
{
    return g.pixels + (g.region.z + k) * g.sliceBytes + (g.region.y + j) * g.rowBytes;
}

// Calls fn(row, index) for every pixel of the region, slice by slice with the progress; false
// when cancelled.
template <typename Fn>
bool levelsWalk(const LevelsGeometry& g, NsProgress* progress, Fn fn)
{
    for (uint64_t k = 0; k < g.region.length; ++k) {
        if (progress) {
            if (ns_progress_cancelled(progress))
                return false;
            ns_progress_update(progress, float(k) / float(g.region.length) * 100.0f);
        }
        for (uint64_t j = 0; j < g.region.height; ++j) {
            uint8_t* row = levelsRow(g, k, j);
            for (uint64_t i = 0; i < g.region.width; ++i)
                fn(row, g.region.x + i);
        }
    }
    return true;
}

// ---- tables: brightness/contrast and gamma -------------------------------------------------

template <typename Curve>
NsError levelsTables(const LevelsGeometry& g, NsProgress* progress, const char* title, Curve curve)
{
    struct Channel {
        NsPixelChannelGetter get;
        NsPixelChannelSetter set;
        std::vector<uint32_t> table;
    };
    std::vector<Channel> channels;
    try {
        for (const NsPixelChannel* c = ns_pixel_info_of(g.type)->first; c; c = c->next) {
            if (ns_ascii_streq(c->name, "alpha"))
                continue;
            Channel ch{ns_pixel_channel_getter(g.type, uint32_t(c->id)), ns_pixel_channel_setter(g.type, uint32_t(c->id)), {}};
            const uint64_t n = uint64_t(1) << c->num_significant_bits;
            ch.table.resize(size_t(n));
            const double M = double(n - 1);
            for (uint64_t i = 0; i < n; ++i) {
                // Curves that are not finite, or leave the channel's range, are held inside it.
                const double v = curve(double(i), M);
                ch.table[size_t(i)] = uint32_t(std::isfinite(v) ? std::clamp(std::trunc(v), 0.0, M) : 0.0);
            }
            channels.push_back(std::move(ch));
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    if (title)
        ns_progress_set_title(progress, title);
    ns_progress_update(progress, 0.0f);
    levelsWalk(g, progress, [&](uint8_t* row, uint64_t x) {
        for (Channel& c : channels) {
            // Stored values beyond the significant bits (12-bit words of 4096 and more) are taken
            // as full scale rather than read past the table.
            const uint64_t v = std::min<uint64_t>(c.get(row, x), c.table.size() - 1);
            c.set(row, x, c.table[size_t(v)]);
        }
    });
    ns_progress_update(progress, 100.0f);
    return 0;
}

NsError marshalBrightnessContrast(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    LevelsGeometry g;
    if (count != 10)
        return ns_error_inval();
    const bool ok = levelsGeometry(v, 8, &g);
    if (!ok || g.type == NS_PIXEL_LUM_F32)
        return levelsRefuse("lib/QvNeuron/ns/src/image/nspixels-brightnesscontrast::__FUNCTION__()::253", g.type,
                            "_ns_pixel_proc_brightness_contrast");
    const double b = ns_value_get_double(&v[6]), c = ns_value_get_double(&v[7]);
    NsProgress* progress = ns_value_get_progress(&v[9]);
    if (!ns_pixel_region_verify(&g.region, g.width, g.height, g.length))
        return ns_error_inval();
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 "lib/QvNeuron/ns/src/image/nspixels-brightnesscontrast::__FUNCTION__( pixel_type=\"%s\", pixels=%p, "
                 "width=%llu, height=%llu, length=%llu, row_align=%llu, brightness=%f, contrast=%f, region=%s, progress=%p )",
                 levelsTypeName(g.type), static_cast<void*>(g.pixels), static_cast<unsigned long long>(g.width),
                 static_cast<unsigned long long>(g.height), static_cast<unsigned long long>(g.length),
                 static_cast<unsigned long long>(g.align), b, c, ns_pixel_region_text(&g.region).text, static_cast<void*>(progress));
    const double e = c >= 0.0 ? (c == 1.0 ? 127.0 : 1.0 / (1.0 - c)) : 1.0 + c;
    return levelsTables(g, progress, "Brightness/Contrast", [b, e](double i, double M) {
        const double t = i / M;
        const double x = b >= 0.0 ? (1.0 - t) * b + t : t * (1.0 + b);
        double y = x > 0.5 ? 1.0 - x : x;
        if (y < 0.0)
            y = 0.0;
        double p = 0.5 * std::pow(2.0 * y, e);
        if (x > 0.5)
            p = 1.0 - p;
        return std::clamp(p * M + 0.5, 0.0, M);
    });
}

NsError marshalGammaCorrect(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    LevelsGeometry g;
    if (count != 9)
        return ns_error_inval();
    const bool ok = levelsGeometry(v, 7, &g);
    if (!ok || g.type == NS_PIXEL_LUM_F32)
        return levelsRefuse("lib/QvNeuron/ns/src/image/nspixels-gammacorrect::__FUNCTION__()::193", g.type,
                            "_ns_pixel_proc_gamma_correct");
    const double gamma = ns_value_get_double(&v[6]);
    NsProgress* progress = ns_value_get_progress(&v[8]);
    // A power of 1 / gamma needs a positive, finite gamma.
    if (!ns_pixel_region_verify(&g.region, g.width, g.height, g.length) || !(gamma > 0.0) || !std::isfinite(gamma))
        return ns_error_inval();
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 "lib/QvNeuron/ns/src/image/nspixels-gammacorrect::__FUNCTION__( pixel_type=\"%s\", pixels=%p, width=%llu, "
                 "height=%llu, length=%llu, row_align=%llu, gamma=%f, region=%s, progress=%p )",
                 levelsTypeName(g.type), static_cast<void*>(g.pixels), static_cast<unsigned long long>(g.width),
                 static_cast<unsigned long long>(g.height), static_cast<unsigned long long>(g.length),
                 static_cast<unsigned long long>(g.align), gamma, ns_pixel_region_text(&g.region).text, static_cast<void*>(progress));
    return levelsTables(g, progress, nullptr,
                        [gamma](double i, double M) { return std::pow(i / M, 1.0 / gamma) * M + 0.5; });
}

// ---- noise ------------------------------------------------------------------------------------

NsError marshalNoise(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    LevelsGeometry g;
    if (count != 12)
        return ns_error_inval();
    const bool ok = levelsGeometry(v, 10, &g);
    if (!ok || (g.type > 4 && g.type != NS_PIXEL_LUM_ALPHA_U8_U8))
        return levelsRefuse("lib/QvNeuron/ns/src/image/nspixels-noise::__FUNCTION__()::320", g.type, "_ns_pixel_proc_noise");
    const double level = ns_value_get_double(&v[6]);
    const int32_t iterations = int32_t(ns_value_get_size(&v[7]));
    const double average = ns_value_get_double(&v[8]);
    auto* snr = static_cast<double*>(ns_value_get_pointer(&v[9]));
    NsProgress* progress = ns_value_get_progress(&v[11]);
    // No draws give no noise: sqrt(12 / 0) is not a scale.
    if (!ns_pixel_region_verify(&g.region, g.width, g.height, g.length) || iterations < 1 || !snr)
        return ns_error_inval();
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 "lib/QvNeuron/ns/src/image/nspixels-noise::__FUNCTION__( pixel_type=\"%s\", pixels=%p, width=%llu, "
                 "height=%llu, length=%llu, row_align=%llu, level=%f, iterations=%llu, average_intensity=%f, "
                 "signal_to_noise_ratio=%p, region=%s, progress=%p )",
                 levelsTypeName(g.type), static_cast<void*>(g.pixels), static_cast<unsigned long long>(g.width),
                 static_cast<unsigned long long>(g.height), static_cast<unsigned long long>(g.length),
                 static_cast<unsigned long long>(g.align), level, static_cast<unsigned long long>(iterations), average,
                 static_cast<void*>(snr), ns_pixel_region_text(&g.region).text, static_cast<void*>(progress));
    ns_progress_set_title(progress, progress ? "Noise" : nullptr);
    ns_progress_update(progress, 0.0f);
    const double V = double((uint64_t(1) << ns_pixel_info_of(g.type)->channels[0].num_bits) - 1);
    const double h = double(iterations) / 2.0, r = std::sqrt(12.0 / double(iterations));
    NsPixelChannelGetter get = ns_pixel_channel_getter(g.type, 0);
    NsPixelChannelSetter set = ns_pixel_channel_setter(g.type, 0);
    double signal = 0.0, noise = 0.0;
    levelsWalk(g, progress, [&](uint8_t* row, uint64_t x) {
        const double value = get(row, x);
        double sum = 0.0;
        for (int32_t k = 0; k < iterations; ++k)
            sum += double(ns_random());
        double n = (sum - h) * r * level / 3.0;
        if (value + n < 0.0)
            n = -value;
        else if (value + n > V)
            n = V - value;
        noise += n * n;
        signal += (value - average) * (value - average);
        set(row, x, uint32_t(std::trunc(value + n + 0.5)));
    });
    *snr = 10.0 * std::log10(signal / noise);
    ns_progress_update(progress, 100.0f);
    return 0;
}

// ---- dynamic range ------------------------------------------------------------------------------

template <typename T>
NsError dynamicRun(const LevelsGeometry& g, float low, float high, NsProgress* progress)
{
    ns_progress_set_title(progress, progress ? "Dynamic Range" : nullptr);
    ns_progress_update(progress, 0.0f);
    if (g.region.length == 0) {
        ns_progress_update(progress, 100.0f);
        return 0;
    }
    constexpr bool isFloat = std::is_same_v<T, float>;
    T lo = isFloat ? T(FLT_MAX) : T(sizeof(T) == 1 ? 255 : 65535), hi = T(0);
    if (!levelsWalk(g, progress, [&](uint8_t* row, uint64_t x) {
            const T v = reinterpret_cast<T*>(row)[x];
            if (v < lo)
                lo = v;
            if (v > hi)
                hi = v;
        }))
        return 0;
    // All values equal: the range has no width, so every value maps to the low end.
    const float width = float(hi) - float(lo);
    const float scale = width > 0.0f ? (high - low) / width : 0.0f;
    const float offset = low - float(lo) * scale;
    const double top = isFloat ? 0.0 : double(sizeof(T) == 1 ? 255 : 65535);
    if (!levelsWalk(g, progress, [&](uint8_t* row, uint64_t x) {
            T& v = reinterpret_cast<T*>(row)[x];
            const float m = float(v) * scale + offset + 0.5f;
            if constexpr (isFloat)
                v = m;
            else
                v = T(std::isfinite(m) ? std::clamp(std::trunc(double(m)), 0.0, top) : 0.0); // held inside the channel
        }))
        return 0;
    ns_progress_update(progress, 100.0f);
    return 0;
}

NsError marshalDynamicRange(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    LevelsGeometry g;
    if (count != 10)
        return ns_error_inval();
    const bool ok = levelsGeometry(v, 8, &g);
    if (!ok || g.type < 2 || g.type > 5)
        return levelsRefuse("lib/QvNeuron/ns/src/image/nspixels-dynamicrange::__FUNCTION__()::308", g.type,
                            "_ns_pixel_proc_dynamic_range");
    const float low = ns_value_get_float(&v[6]), high = ns_value_get_float(&v[7]);
    NsProgress* progress = ns_value_get_progress(&v[9]);
    if (!ns_pixel_region_verify(&g.region, g.width, g.height, g.length))
        return ns_error_inval();
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 "lib/QvNeuron/ns/src/image/nspixels-dynamicrange::__FUNCTION__( pixel_type=\"%s\", pixels=%p, width=%llu, "
                 "height=%llu, length=%llu, row_align=%llu, channel_min=%f, channel_max=%f, region=%s, progress=%p )",
                 levelsTypeName(g.type), static_cast<void*>(g.pixels), static_cast<unsigned long long>(g.width),
                 static_cast<unsigned long long>(g.height), static_cast<unsigned long long>(g.length),
                 static_cast<unsigned long long>(g.align), double(low), double(high),
                 ns_pixel_region_text(&g.region).text,
                 static_cast<void*>(progress));
    if (g.type == NS_PIXEL_LUM_U8)
        return dynamicRun<uint8_t>(g, low, high, progress);
    if (g.type == NS_PIXEL_LUM_F32)
        return dynamicRun<float>(g, low, high, progress);
    return dynamicRun<uint16_t>(g, low, high, progress);
}

const NsClosureParam kBcParams[10] = {{"pixel_type", "NsPixelType"}, {"pixels", "nspointer"},   {"width", "nssize"},
                                      {"height", "nssize"},          {"length", "nssize"},      {"row_align", "nssize"},
                                      {"brightness", "nsdouble"},    {"contrast", "nsdouble"},  {"region", "NsPixelRegion*"},
                                      {"progress", "NsProgress*"}};
const NsClosureParam kGammaParams[9] = {{"pixel_type", "NsPixelType"}, {"pixels", "nspointer"}, {"width", "nssize"},
                                        {"height", "nssize"},          {"length", "nssize"},    {"row_align", "nssize"},
                                        {"gamma", "nsdouble"},         {"region", "NsPixelRegion*"}, {"progress", "NsProgress*"}};
const NsClosureParam kNoiseParams[12] = {
    {"pixel_type", "NsPixelType"}, {"pixels", "nspointer"},           {"width", "nssize"},
    {"height", "nssize"},          {"length", "nssize"},              {"row_align", "nssize"},
    {"level", "nsdouble"},         {"iterations", "nssize"},          {"average_intensity", "nsdouble"},
    {"signal_to_noise_ratio", "nsdouble*"}, {"region", "NsPixelRegion*"}, {"progress", "NsProgress*"}};
const NsClosureParam kDynamicParams[10] = {{"pixel_type", "NsPixelType"}, {"pixels", "nspointer"},  {"width", "nssize"},
                                           {"height", "nssize"},          {"length", "nssize"},     {"row_align", "nssize"},
                                           {"channel_min", "nsfloat"},    {"channel_max", "nsfloat"}, {"region", "NsPixelRegion*"},
                                           {"progress", "NsProgress*"}};

const NsProc kBcProc = {"_ns_pixel_proc_brightness_contrast", "Brightness/Contrast", "1.0", nullptr, nullptr, nullptr, 0,
                        kBcParams, 10, {nullptr, "void"}, marshalBrightnessContrast};
const NsProc kGammaProc = {"_ns_pixel_proc_gamma_correct", "Gamma Correction", "1.0", nullptr, nullptr, nullptr, 0,
                           kGammaParams, 9, {nullptr, "void"}, marshalGammaCorrect};
const NsProc kNoiseProc = {"_ns_pixel_proc_noise", "Noise", "1.0", nullptr, nullptr, nullptr, 0, kNoiseParams, 12,
                           {nullptr, "void"}, marshalNoise};
const NsProc kDynamicProc = {"_ns_pixel_proc_dynamic_range", "Dynamic Range", "1.0",
                             "Increase or decrease the dynamic range of an image.", nullptr, nullptr, 0, kDynamicParams, 10,
                             {nullptr, "void"}, marshalDynamicRange};

} // namespace

const NsProc* ns_pixel_proc_brightness_contrast() { return &kBcProc; }
const NsProc* ns_pixel_proc_gamma_correct() { return &kGammaProc; }
const NsProc* ns_pixel_proc_noise() { return &kNoiseProc; }
const NsProc* ns_pixel_proc_dynamic_range() { return &kDynamicProc; }

NsError ns_image_brightness_contrast(NsImage* image, const NsPixelRegion* region, double brightness, double contrast,
                                     NsProgress* progress, NsClosureRecord* record)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( image=\"%s\", region=%p, brightness=%f, "
                 "contrast=%f, progress=%p, record=%p )",
                 ns_image_get_name(image), static_cast<const void*>(region), brightness, contrast, static_cast<void*>(progress),
                 static_cast<void*>(record));
    return ns_proc_db_run(image->pixel_proc_db, "_ns_pixel_proc_brightness_contrast", nullptr, record, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, brightness,
                          contrast, region, progress);
}

NsError ns_image_gamma_correct(NsImage* image, const NsPixelRegion* region, double gamma, NsProgress* progress,
                               NsClosureRecord* record)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( image=\"%s\", region=%p, gamma=%f, progress=%p, "
                 "record=%p )",
                 ns_image_get_name(image), static_cast<const void*>(region), gamma, static_cast<void*>(progress),
                 static_cast<void*>(record));
    return ns_proc_db_run(image->pixel_proc_db, "_ns_pixel_proc_gamma_correct", nullptr, record, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, gamma, region,
                          progress);
}

NsError ns_image_noise(NsImage* image, const NsPixelRegion* region, double level, uint64_t iterations, double average_intensity,
                       double* signal_to_noise_ratio, NsProgress* progress, NsClosureRecord* record)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( image=\"%s\", region=%p, level=%f, iterations=%llu, "
                 "average_intensity=%f, signal_to_noise_ratio=%p, progress=%p, record=%p )",
                 ns_image_get_name(image), static_cast<const void*>(region), level, static_cast<unsigned long long>(iterations),
                 average_intensity, static_cast<void*>(signal_to_noise_ratio), static_cast<void*>(progress),
                 static_cast<void*>(record));
    return ns_proc_db_run(image->pixel_proc_db, "_ns_pixel_proc_noise", nullptr, record, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align, level, iterations,
                          average_intensity, signal_to_noise_ratio, region, progress);
}

NsError ns_image_dynamic_range(NsImage* image, const NsPixelRegion* region, float channel_min, float channel_max,
                               NsProgress* progress, NsClosureRecord* record)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( image=\"%s\", region=%p, channel_min=%f, "
                 "channel_max=%f, progress=%p, record=%p )",
                 ns_image_get_name(image), static_cast<const void*>(region), double(channel_min), double(channel_max),
                 static_cast<void*>(progress), static_cast<void*>(record));
    return ns_proc_db_run(image->pixel_proc_db, "_ns_pixel_proc_dynamic_range", nullptr, record, ns_image_pixel_type(image),
                          image->pixels.data, image->width, image->height, image->length, image->row_align,
                          double(channel_min), double(channel_max), region, progress);
}
