#pragma once
// The image writer procedures run by name from an image's I/O procedure database: RAW and TIFF
// volumes through the raw and TIFF modules, whose file operations the library routes through an
// NsFile carried in the call's user data; and the file hooks that do so.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/tiff.h"

#include <csetjmp>
#include <cstdint>

const NsProc* ns_io_proc_write_raw();
const NsProc* ns_io_proc_write_tiff();
const NsProc* ns_io_proc_write_jpeg();
NsError ns_io_proc_db_register_std(NsProcDb* db);

uint32_t ns_raw_pixel_type(uint32_t pixel_type);
TiffPixelInfo* ns_tiff_pixel_info(uint32_t pixel_type, TiffPixelInfo* info);
// The module result as an error word: open 45, I/O 29, memory 49, the rest 28, all at level 2.
NsError ns_raw_error(int result);
NsError ns_tiff_error(int result);

// The third file table: open, close and remove through the NsFile of the user data, and the
// jump point of the user's record (save it with setjmp on the slot's buffer, in the caller's frame).
struct NsJumpIo {
    void* (*open)(const char* name, const char* mode, void* user);
    int (*close)(void* handle, void* user);
    int (*remove)(const char* name);
    jmp_buf* (*jump_point)(void* record);
    void (*jump)(int value, void* record);
};
extern NsJumpIo ns_jump_io;

// Routes the raw and TIFF modules' file operations through the NsFile of their user data, and
// fills the third table.
void ns_io_install_file_hooks();

NsError ns_image_write_raw(const NsImage* image, const NsPixelRegion* region, const char* file_name, uint32_t conv_pixel_type,
                           NsProgress* progress);
NsError ns_image_write_tiff(const NsImage* image, const NsPixelRegion* region, const char* file_name, uint32_t conv_pixel_type,
                            NsProgress* progress);
