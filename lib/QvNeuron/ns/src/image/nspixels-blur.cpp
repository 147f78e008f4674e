#include "lib/QvNeuron/ns/src/image/nspixels-blur.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <cmath>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nspixels-blur"

namespace {

struct BlurArgs {
    uint32_t type;
    const uint8_t* src;
    uint8_t* dest;
    uint64_t width, height, length, align;
    NsPixelRegion region;
    NsProgress* progress;
    uint64_t rowBytes, sliceBytes;
};

void blurPlane(const BlurArgs& a, uint32_t channel, float start, float end, const float* kernel)
{
    const NsPixelRegion& r = a.region;
    if (r.width < 3 || r.height < 3)
        return;
    NsPixelChannelGetterF get = ns_pixel_channel_getter_f(a.type, channel);
    NsPixelChannelSetterF set = ns_pixel_channel_setter_f(a.type, channel);
    for (uint64_t row = 0; row + 2 < r.height; ++row) {
        if (a.progress) {
            if (ns_progress_cancelled(a.progress))
                return;
            ns_progress_update(a.progress, start + float(row) / float(r.height - 2) * (end - start));
        }
        for (uint64_t c = 0; c + 2 < r.width; ++c) {
            float s = 0.0f;
            for (uint64_t dy = 0; dy < 3; ++dy) {
                const uint8_t* line = a.src + (r.y + row + dy) * a.rowBytes;
                for (uint64_t dx = 0; dx < 3; ++dx)
                    s = s + kernel[dy * 3 + dx] * get(line, r.x + c + dx);
            }
            set(a.dest + (r.y + row + 1) * a.rowBytes, r.x + c + 1, s);
        }
    }
}

void blurSlice(const BlurArgs& a)
{
    ns_verify(1 == a.length);
    ns_progress_update(a.progress, 0.0f);
    float kernel[9];
    ns_kernel_box3x3(kernel);
    const NsPixelInfo* info = ns_pixel_info_of(a.type);
    const float C = float(info->num_channels);
    float i = 0.0f;
    for (const NsPixelChannel* c = info->first; c; c = c->next, i += 1.0f)
        if (!ns_ascii_streq(c->name, "alpha"))
            blurPlane(a, uint32_t(c->id), i * 100.0f / C, (i + 1.0f) * 100.0f / C, kernel);
    ns_progress_update(a.progress, 100.0f);
}

template <typename T>
void blurVolume(const BlurArgs& a)
{
    const NsPixelRegion& r = a.region;
    ns_progress_set_title(a.progress, a.progress ? "Blur" : nullptr);
    ns_progress_update(a.progress, 0.0f);
    if (r.length < 3) {
        ns_progress_update(a.progress, 100.0f);
        return;
    }
    const int64_t row = int64_t(a.rowBytes / sizeof(T)), slice = int64_t(a.sliceBytes / sizeof(T));
    const T* s = reinterpret_cast<const T*>(a.src);
    T* d = reinterpret_cast<T*>(a.dest);
    for (uint64_t k = 1; k + 1 < r.length; ++k) {
        if (a.progress) {
            if (ns_progress_cancelled(a.progress))
                return;
            ns_progress_update(a.progress, float(k) / float(r.length) * 100.0f);
        }
        if (r.width < 3 || r.height < 3)
            continue;
        for (uint64_t j = 1; j + 1 < r.height; ++j)
            for (uint64_t i = 1; i + 1 < r.width; ++i) {
                const int64_t at = int64_t(r.z + k) * slice + int64_t(r.y + j) * row + int64_t(r.x + i);
                const uint32_t sum = uint32_t(s[at]) + s[at - 1] + s[at + 1] + s[at - row] + s[at + row] + s[at - slice] +
                                     s[at + slice];
                d[at] = T(std::lround(float(sum) / 7.0f));
            }
    }
    ns_progress_update(a.progress, 100.0f);
}

NsError marshalBlur(NsClosure*, NsValue* v, uint64_t count, NsValue*)
{
    if (count != 9)
        return ns_error_inval();
    BlurArgs a;
    a.type = ns_value_get_pixel_type(&v[0]);
    a.src = static_cast<const uint8_t*>(ns_value_get_pointer(&v[1]));
    a.width = ns_value_get_size(&v[2]);
    a.height = ns_value_get_size(&v[3]);
    a.length = ns_value_get_size(&v[4]);
    a.align = ns_value_get_size(&v[5]);
    a.dest = static_cast<uint8_t*>(ns_value_get_pointer(&v[6]));
    const NsPixelRegion* region = ns_value_get_pixel_region(&v[7]);
    a.progress = ns_value_get_progress(&v[8]);
    uint64_t size = 0;
    const bool volumeType = a.type == NS_PIXEL_LUM_U8 || a.type == NS_PIXEL_LUM_U12 || a.type == NS_PIXEL_LUM_U16;
    if (!ns_pixel_buffer_size_checked(a.type, a.width, a.height, a.length, a.align, &size) || (a.length != 1 && !volumeType)) {
        const char* text = ns_pixel_type_to_string(a.type);
        ns_warning("<2>ns::" NS_MODULE "::__FUNCTION__()::344 Pixel format '%s' not supported for procedure '%s'.",
                   text ? text : "<unknown>", "_ns_pixel_proc_blur");
        return ns_error_noimp();
    }
    NsPixelRegion whole;
    a.region = *ns_pixel_region_or_whole(region, &whole, a.width, a.height, a.length);
    if (!ns_pixel_region_verify(&a.region, a.width, a.height, a.length))
        return ns_error_inval();
    a.rowBytes = ns_pixel_buffer_row_size(a.type, a.width, a.align);
    a.sliceBytes = a.rowBytes * a.height;
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_MODULE "::__FUNCTION__( pixel_type=\"%s\", src_pixels=%p, width=%llu, height=%llu, length=%llu, "
                           "row_align=%llu, dest_pixels=%p, region=%s, "
                           "progress=%p )",
                 ns_pixel_type_to_string(a.type), static_cast<const void*>(a.src), static_cast<unsigned long long>(a.width),
                 static_cast<unsigned long long>(a.height), static_cast<unsigned long long>(a.length),
                 static_cast<unsigned long long>(a.align), static_cast<void*>(a.dest),
                 ns_pixel_region_text(&a.region).text,
                 static_cast<void*>(a.progress));
    if (a.length == 1)
        blurSlice(a);
    else if (a.type == NS_PIXEL_LUM_U8)
        blurVolume<uint8_t>(a);
    else
        blurVolume<uint16_t>(a);
    return 0;
}

const NsClosureParam kBlurParams[9] = {{"pixel_type", "NsPixelType"}, {"src_pixels", "nsconstpointer"}, {"width", "nssize"},
                                       {"height", "nssize"},          {"length", "nssize"},              {"row_align", "nssize"},
                                       {"dest_pixels", "nspointer"},  {"region", "NsPixelRegion*"},      {"progress", "NsProgress*"}};

const NsProc kBlurProc = {"_ns_pixel_proc_blur", "Blur", nullptr, nullptr, nullptr, nullptr, 0, kBlurParams, 9,
                          {nullptr, "void"}, marshalBlur};

} // namespace

const NsProc* ns_pixel_proc_blur() { return &kBlurProc; }

NsError ns_image_blur(const NsImage* src, const NsPixelRegion* region, NsImage* dest, NsProgress* progress,
                      NsClosureRecord* record)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_IMAGE_LOG_LOCATION "( src=\"%s\", region=%p, dest=\"%s\", progress=%p, record=%p )",
                 ns_image_get_name(src), static_cast<const void*>(region), ns_image_get_name(dest), static_cast<void*>(progress),
                 static_cast<void*>(record));
    if (dest != src) {
        NsError e = ns_image_allocate(dest, ns_image_pixel_type(src), src->width, src->height, src->length, src->row_align);
        if (ns_error_is_failure(e))
            return e;
        // Everything outside the region stays as in the source.
        e = ns_proc_db_run(src->pixel_proc_db, "_ns_pixel_proc_copy", nullptr, nullptr, ns_image_pixel_type(src),
                           src->pixels.data, src->width, src->height, src->length, src->row_align, dest->pixels.data,
                           static_cast<NsPixelRegion*>(nullptr), static_cast<NsProgress*>(nullptr));
        if (ns_error_is_failure(e))
            return e;
    }
    return ns_proc_db_run(src->pixel_proc_db, "_ns_pixel_proc_blur", nullptr, record, ns_image_pixel_type(src), src->pixels.data,
                          src->width, src->height, src->length, src->row_align, dest->pixels.data, region, progress);
}
