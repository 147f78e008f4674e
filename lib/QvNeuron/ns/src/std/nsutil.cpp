#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nsutil"

namespace {

NsString platformScratch;
bool platformScratchBuilt = false;

// Index 1..98 of the lagged XOR generator; slot 0 is unused.
const uint32_t kRandomInitialWords[98] = {
    1387256442u, 539505633u, 7126687u, 2115653676u, 480642437u, 1622568844u,
    293814297u, 568177435u, 1536240677u, 498863812u, 1336870148u, 528412163u,
    697563266u, 1406075402u, 1528056382u, 1207750598u, 1099072478u, 430942977u,
    868524355u, 118746402u, 799579019u, 55869083u, 575222265u, 144905443u,
    1537869018u, 1525987020u, 1659348203u, 1027416463u, 1208406914u, 499720332u,
    1402673032u, 1859636703u, 2051695410u, 776044262u, 1572618676u, 371279965u,
    893473644u, 2084549406u, 555454489u, 877881474u, 1059116486u, 1847117259u,
    134433736u, 900608451u, 810819549u, 1162268957u, 1228427108u, 1055842514u,
    383227548u, 239693784u, 2004416415u, 1962411903u, 1281223789u, 1084268174u,
    1884528217u, 212738445u, 381949493u, 1381111729u, 1480019042u, 1964148671u,
    393542687u, 593734507u, 561440676u, 1414913751u, 1865956865u, 651097987u,
    1827821018u, 1530696256u, 673172450u, 1252123268u, 661236849u, 1413906926u,
    1948582152u, 1233897922u, 1696498874u, 1032210540u, 391224032u, 566542268u,
    1376293232u, 947229096u, 482332722u, 1068686901u, 594912124u, 1889855610u,
    578708740u, 1514865927u, 1499751882u, 107093212u, 310301291u, 1396645421u,
    768791009u, 180483725u, 1371773095u, 1592018323u, 81169204u, 1650690238u,
    840138613u, 1614847220u,
};

std::atomic<uint32_t> randSeed{1};
std::atomic<uint32_t> randomSteps{0};
std::atomic<uint32_t> seedGeneration{0};

struct RandState {
    uint32_t generation = ~0u;
    uint32_t lcg = 1;
    uint32_t index = 40;
    uint32_t words[99] = {};
};

thread_local RandState randState;

void randomAdvance(RandState& s)
{
    s.index = s.index + 1;
    if (s.index == 99)
        s.index = 1;
    const uint32_t i = s.index;
    s.words[i] ^= (i < 72) ? s.words[i + 27] : s.words[i - 71];
}

void randomRestore(RandState& s, uint32_t steps)
{
    s.index = 40;
    for (int i = 0; i < 98; ++i)
        s.words[i + 1] = kRandomInitialWords[i];
    for (uint32_t k = 0; k < steps; ++k)
        randomAdvance(s);
}

RandState& randThreadState()
{
    RandState& s = randState;
    const uint32_t g = seedGeneration.load();
    if (s.generation != g) {
        s.generation = g;
        s.lcg = randSeed.load();
        randomRestore(s, randomSteps.load());
    }
    return s;
}

const uint32_t kPalette[14] = {0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF202020u, 0xFF00A5FFu,
                               0xFF00FFFFu, 0xFF82004Bu, 0xFFEE82EEu, 0xFF200000u, 0xFF002000u, 0xFF787878u, 0xFFFFFF00u};

} // namespace

void ns_platform_init()
{
    if (!platformScratchBuilt) {
        ns_string_construct(&platformScratch);
        platformScratchBuilt = true;
    }
}

void ns_platform_exit()
{
    if (platformScratchBuilt) {
        ns_string_destruct(&platformScratch);
        platformScratchBuilt = false;
    }
}

NsError ns_stat(const char* path, NsStat* status)
{
    struct stat st{};
    if (::stat(path, &st) != 0)
        return ns_error_from_errno();
    status->dev = st.st_dev;
    status->mode = st.st_mode;
    status->nlink = st.st_nlink;
    status->ino = st.st_ino;
    status->uid = st.st_uid;
    status->gid = st.st_gid;
    status->rdev = st.st_rdev;
    status->atime = st.st_atime;
    status->mtime = st.st_mtime;
    status->ctime = st.st_ctime;
    status->size = uint64_t(st.st_size);
    return 0;
}

NsError ns_chdir(const char* path) { return ::chdir(path) == 0 ? 0 : ns_error_from_errno(); }

NsError ns_getcwd(char* buffer, uint64_t size) { return ::getcwd(buffer, size_t(size)) ? 0 : ns_error_from_errno(); }

int32_t ns_atoi(const char* text)
{
    // The platform's atoi leaves out-of-range text undefined; this one saturates.
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

double ns_atof(const char* text) { return std::strtod(text, nullptr); }

bool ns_parse_int(const char* text, int64_t low, int64_t high, int64_t* out)
{
    while (ns_ascii_isspace(*text))
        ++text;
    if (!*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || end == text)
        return false;
    while (ns_ascii_isspace(*end))
        ++end;
    if (*end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

bool ns_parse_double(const char* text, double* out)
{
    while (ns_ascii_isspace(*text))
        ++text;
    if (!*text)
        return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text)
        return false;
    while (ns_ascii_isspace(*end))
        ++end;
    if (*end)
        return false;
    *out = v;
    return true;
}

void ns_qsort(void* base, uint64_t count, uint64_t size, int (*compare)(const void*, const void*))
{
    std::qsort(base, size_t(count), size_t(size), compare);
}

double ns_pow(double x, double y) { return std::pow(x, y); }
double ns_ceil(double x) { return std::ceil(x); }
double ns_floor(double x) { return std::floor(x); }
double ns_sin(double x) { return std::sin(x); }
double ns_cos(double x) { return std::cos(x); }
double ns_tan(double x) { return std::tan(x); }
double ns_acos(double x) { return std::acos(x); }
double ns_atan2(double y, double x) { return std::atan2(y, x); }
double ns_fabs(double x) { return std::fabs(x); }
double ns_log10(double x) { return std::log10(x); }
float ns_powf(float x, float y) { return float(std::pow(double(x), double(y))); }
float ns_floorf(float x) { return float(std::floor(double(x))); }
float ns_sinf(float x) { return float(std::sin(double(x))); }
float ns_cosf(float x) { return float(std::cos(double(x))); }
float ns_tanf(float x) { return float(std::tan(double(x))); }
float ns_acosf(float x) { return float(std::acos(double(x))); }
float ns_atan2f(float y, float x) { return float(std::atan2(double(y), double(x))); }
float ns_sqrtf(float x) { return std::sqrt(x); }

int64_t ns_time() { return int64_t(std::time(nullptr)); }

const char* ns_ctime(int64_t t)
{
    thread_local char buffer[64];
    const time_t when = time_t(t);
    tm local{};
    if (!localtime_r(&when, &local) || !asctime_r(&local, buffer))
        buffer[0] = 0;
    return buffer;
}

const char* ns_ctime_now() { return ns_ctime(ns_time()); }

void ns_rand_seed(uint32_t seed)
{
    randSeed = seed;
    seedGeneration.fetch_add(1);
    RandState& s = randThreadState();
    s.lcg = seed;
}

int32_t ns_rand()
{
    RandState& s = randThreadState();
    s.lcg = s.lcg * 1103515245u + 12345u;
    return int32_t((s.lcg >> 16) & 0x7FFF);
}

void ns_random_seed(uint32_t steps)
{
    randomSteps = steps;
    seedGeneration.fetch_add(1);
    randThreadState();
}

float ns_random()
{
    RandState& s = randThreadState();
    randomAdvance(s);
    return float(double(s.words[s.index]) / 2147483647.0);
}

uint32_t ns_palette_color(uint32_t index) { return kPalette[index < 14 ? index : 0]; }

uint32_t ns_color_pack(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16) | ((alpha & 0xFF) << 24);
}

void ns_color_brightness(uint32_t color, uint32_t* out, float percent)
{
    const float r = float(ns_color_red(color)) / 255.0f;
    const float g = float(ns_color_green(color)) / 255.0f;
    const float b = float(ns_color_blue(color)) / 255.0f;
    const float v = std::max(r, std::max(g, b));
    const float d = v - std::min(r, std::min(g, b));
    float s = v != 0.0f ? d / v : 0.0f;
    float h = 0.0f;
    if (s != 0.0f) {
        if (r == v)
            h = (g - b) / d;
        else if (g == v)
            h = 2.0f + (b - r) / d;
        else
            h = 4.0f + (r - g) / d;
        h /= 6.0f;
        if (h < 0.0f)
            h += 1.0f;
        if (h > 1.0f)
            h -= 1.0f;
    }
    s = float(int(s * 255.0f + 0.5f)) / 255.0f;
    const uint8_t V = uint8_t(int(v * 255.0f + 0.5f));
    if (s != 0.0f)
        h = float(int(h * 359.0f + 0.5f)) / 359.0f;
    const float t = (percent / 100.0f) * float(V) + float(V);
    const float nv = t < 0.0f ? 0.0f : float(int(std::min(t, 255.0f))) / 255.0f;
    float rr = nv, gg = nv, bb = nv;
    if (s != 0.0f) {
        float H = h * 6.0f;
        if (H >= 6.0f)
            H = 0.0f;
        const int i = int(H);
        const float f = H - float(i);
        const float p = (1.0f - s) * nv;
        const float q = (1.0f - s * f) * nv;
        const float u = (1.0f - (1.0f - f) * s) * nv;
        switch (i) {
        case 0: rr = nv, gg = u, bb = p; break;
        case 1: rr = q, gg = nv, bb = p; break;
        case 2: rr = p, gg = nv, bb = u; break;
        case 3: rr = p, gg = q, bb = nv; break;
        case 4: rr = u, gg = p, bb = nv; break;
        default: rr = nv, gg = p, bb = q; break;
        }
    }
    auto byte = [](float c) { return uint32_t(int(c * 255.0f + 0.5f)) & 0xFF; };
    *out = ns_color_pack(byte(rr), byte(gg), byte(bb), ns_color_alpha(color));
}

NsRect* ns_rect_set(NsRect* rect, int64_t x, int64_t y, int64_t width, int64_t height)
{
    rect->x = x;
    rect->y = y;
    rect->width = width;
    rect->height = height;
    return rect;
}

float* ns_kernel_box3x3(float* kernel)
{
    for (int i = 0; i < 9; ++i)
        kernel[i] = 1.0f / 9.0f;
    return kernel;
}
