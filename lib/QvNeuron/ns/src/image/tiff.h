#pragma once
// The TIFF module: uncompressed grey-scale stacks of 8, 12 or 16 bits, any number of pages, read
// with any strip layout, and confocal LSM files. All file and memory operations go through the
// process-wide table tiff_io (plain C files and the C allocator until the program installs its
// own); results are the module's small codes.

#include <cstdint>

enum : int {
    TIFF_NO_ERROR = 0,
    TIFF_ERROR_OPEN = 1,
    TIFF_ERROR_READ = 2,
    TIFF_ERROR_WRITE = 3,
    TIFF_ERROR_SEEK = 4,
    TIFF_ERROR_FORMAT = 5,
    TIFF_ERROR_LSM = 6,
    TIFF_ERROR_COMPRESSED = 7,
    TIFF_ERROR_MEMORY = 8,
    TIFF_ERROR_UNSUPPORTED = 9,
    TIFF_ERROR_INVALID = 10,
    TIFF_ERROR_BUFFER = 11,
};

enum : uint32_t { TIFF_PIXEL_LUM_U8 = 1, TIFF_PIXEL_LUM_U12 = 2, TIFF_PIXEL_LUM_U16 = 3 };

struct TiffPixelInfo {
    uint32_t pixel_type;
    uint32_t num_channels;
    uint32_t bits_per_pixel;
    uint32_t significant_bits;
    uint32_t reserved[4];
};

struct TiffLsmInfo {
    uint32_t magic, size, dim_x, dim_y, dim_z, num_channels, num_time_points, data_type, thumbnail_x, thumbnail_y;
    double voxel_size_x, voxel_size_y, voxel_size_z;
};

struct TiffFile {
    uint64_t width, height, length;
    void* pixels;
    TiffPixelInfo pixel_info;
    TiffPixelInfo conv_pixel_info;
    uint64_t max_value;
    char* document_name;
    char* image_description;
    char* make;
    char* model;
    char* page_name;
    char* software;
    char* date_time;
    char* artist;
    char* host_computer;
    bool is_lsm;
    TiffLsmInfo* lsm_info;
};

struct TiffIo {
    void* (*open)(const char* name, const char* mode, void* user);
    int (*close)(void* handle, void* user);
    uint64_t (*read)(void* buffer, uint64_t size, uint64_t count, void* handle, void* user);
    uint64_t (*write)(const void* buffer, uint64_t size, uint64_t count, void* handle, void* user);
    int (*remove)(const char* name, void* user);
    void* (*alloc)(uint64_t size, void* user);
    void* (*calloc)(uint64_t count, uint64_t size, void* user);
    void (*free)(void* block, void* user);
    int (*seek)(void* handle, uint64_t offset, int forward, int origin, void* user);
    int (*tell)(void* handle, uint64_t* position, void* user);
    void (*print)(void* user, const char* format, ...);
    int seek_begin, seek_current, seek_end;
};

extern TiffIo tiff_io;

TiffPixelInfo* tiff_pixel_info(TiffPixelInfo* info, uint32_t code);
void tiff_file_construct(TiffFile* file, void* user);
void tiff_file_construct_lsm(TiffFile* file);
void tiff_file_destruct(TiffFile* file, void* user);
int tiff_file_read(TiffFile* file, const char* file_name, bool (*cancelled)(void*), void (*progress)(void*, float), void* user);
int tiff_file_read_into(TiffFile* file, const char* file_name, void* buffer, uint64_t buffer_size, bool (*cancelled)(void*),
                        void (*progress)(void*, float), void* user);

struct TiffRegion {
    uint64_t x, y, z, width, height, length;
};

// Writes the region of the file's volume as little-endian pages, one strip each, converted to
// conv_pixel_info when its code is not 0. A file that would reach 4 GiB is refused.
int tiff_file_write_ex(const TiffFile* file, const TiffRegion* region, const char* file_name, bool (*cancelled)(void*),
                       void (*progress)(void*, float), void* user);
