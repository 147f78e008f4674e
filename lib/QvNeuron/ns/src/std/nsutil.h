#pragma once
// Platform wrappers, the two pseudo-random generators, the colour palette and small records.
//
// Random generators keep their state per thread: each thread starts from the last seed given
// (any thread's), so seeded runs repeat exactly and threads never share a state word.

#include "lib/QvNeuron/ns/src/std/nsstring.h"

#include <cstdint>
#include <ctime>
#include <sys/types.h>

struct NsStat {
    uint64_t dev;
    uint64_t mode;
    uint64_t nlink;
    uint64_t ino;
    uint64_t uid;
    uint64_t gid;
    uint64_t rdev;
    int64_t atime;
    int64_t mtime;
    int64_t ctime;
    uint64_t size;
};

void ns_platform_init();
void ns_platform_exit();

NsError ns_stat(const char* path, NsStat* status);
// Makes the folder the process's working folder (for every thread of the process).
NsError ns_chdir(const char* path);
NsError ns_getcwd(char* buffer, uint64_t size);
int32_t ns_atoi(const char* text);
double ns_atof(const char* text);
// Whole text as a decimal integer in [low, high]; false for anything else.
bool ns_parse_int(const char* text, int64_t low, int64_t high, int64_t* out);
bool ns_parse_double(const char* text, double* out);
void ns_qsort(void* base, uint64_t count, uint64_t size, int (*compare)(const void*, const void*));

double ns_pow(double x, double y);
double ns_ceil(double x);
double ns_floor(double x);
double ns_sin(double x);
double ns_cos(double x);
double ns_tan(double x);
double ns_acos(double x);
double ns_atan2(double y, double x);
double ns_fabs(double x);
double ns_log10(double x);
float ns_powf(float x, float y);
float ns_floorf(float x);
float ns_sinf(float x);
float ns_cosf(float x);
float ns_tanf(float x);
float ns_acosf(float x);
float ns_atan2f(float y, float x);
float ns_sqrtf(float x);

int64_t ns_time();
const char* ns_ctime(int64_t time);
const char* ns_ctime_now();

void ns_rand_seed(uint32_t seed);
int32_t ns_rand();
void ns_random_seed(uint32_t steps);
float ns_random();

uint32_t ns_palette_color(uint32_t index);
uint32_t ns_color_pack(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
void ns_color_brightness(uint32_t color, uint32_t* out, float percent);
inline uint32_t ns_color_red(uint32_t c) { return c & 0xFF; }
inline uint32_t ns_color_green(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t ns_color_blue(uint32_t c) { return (c >> 16) & 0xFF; }
inline uint32_t ns_color_alpha(uint32_t c) { return (c >> 24) & 0xFF; }

struct NsRect {
    int64_t x;
    int64_t y;
    int64_t width;
    int64_t height;
};

NsRect* ns_rect_set(NsRect* rect, int64_t x, int64_t y, int64_t width, int64_t height);
float* ns_kernel_box3x3(float* kernel);
