#pragma once
// The raw module: a region of an 8-, 12- or 16-bit volume written as a bare binary file (an
// optional header, then the pixels slice by slice, row by row), optionally at another depth. All
// file and memory operations go through the table raw_io (plain C files until the program
// installs its own); results are the module's small codes.

#include <cstdint>

enum : int { RAW_NO_ERROR = 0, RAW_ERROR_OPEN = 1, RAW_ERROR_WRITE = 3, RAW_ERROR_MEMORY = 5, RAW_ERROR_INVALID = 7 };

enum : uint32_t { RAW_PIXEL_LUM_U8 = 5, RAW_PIXEL_LUM_U12 = 6, RAW_PIXEL_LUM_U16 = 7 };

struct RawRegion {
    uint64_t x, y, z, width, height, length;
};

struct RawIo {
    void* (*open)(const char* name, const char* mode, void* user);
    int (*close)(void* handle, void* user);
    uint64_t (*read)(void* buffer, uint64_t size, uint64_t count, void* handle, void* user);
    uint64_t (*write)(const void* buffer, uint64_t size, uint64_t count, void* handle, void* user);
    int (*remove)(const char* name, void* user);
    void* (*alloc)(uint64_t size, void* user);
    void (*free)(void* block, void* user);
};

extern RawIo raw_io;

uint64_t _raw_bytes_per_pixel(uint32_t code);
int raw_file_write_ex(const RawRegion* region, const char* file_name, const void* header, uint64_t header_size,
                      uint32_t pixel_type, uint64_t width, uint64_t height, uint64_t length, const void* pixels,
                      uint32_t conv_pixel_type, bool (*cancelled)(void*), void (*progress)(void*, float), void* user_data);
