#pragma once
// The workspace's image files: a volume read from the frame of a sequence image, from a list of
// 2-D files (one per z slice) or from one 3-D TIFF or LSM file; and the volume written back as TIFF
// or raw files, whole or slice by slice, or as its three projections.
//
// Jobs never change the working directory: every path here is complete (folder and name).
// Failures set the application's error word (guiSetGlobalError) and are returned; writes that fail
// are reported like reads.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimagedir.h"

#include <cstdint>
#include <string>

struct GuiImageRead {
    uint64_t width = 0, height = 0, length = 0;
    void* pixels = nullptr;   // when the reader allocated them
    uint64_t bits = 0;        // 8, 12 or 16
    uint64_t count = 0;
};
void guiImageReadInit(GuiImageRead* info);
void guiImageReadFree(GuiImageRead* info);

enum : int { GUI_FILE_OTHER = 0, GUI_FILE_TIFF = 1, GUI_FILE_RAW = 2, GUI_FILE_LSM = 3 };
// ".tif"/".tiff" 1, ".raw" 2, ".lsm" 3 (any case), anything else 0.
int guiFileTypeFromExtension(const char* path);
// TIFF reader errors 1..11 as application errors.
uint32_t guiTiffErrorToAppError(int tiffError);

// Reads one image file by its type into buffer (when given) or into pixels the reader allocates;
// the file's text tags and LSM information go to the workspace's information lines when ws is
// given. 0, or the application error (also stored as the global error). A cancel returns 0 with
// an empty result.
uint32_t guiReadImageFile(_WorkspaceResource* ws, GuiImageRead* info, void* buffer, uint64_t bufferSize, const char* path,
                          NsProgress* progress, uint64_t* maxIntensity);
uint32_t guiRead3DFile(_WorkspaceResource* ws, GuiImageRead* info, const char* path, NsProgress* progress, uint64_t* maxIntensity);
uint32_t guiRead2DFile(_WorkspaceResource* ws, GuiImageRead* info, const char* path, void* buffer, uint64_t bufferSize,
                       uint64_t* maxIntensity);

// The z slices of one frame of a sequence image, as the image holds them (the sequence layer
// implements it over its image).
struct WorkspaceSliceData {
    const void* pixels = nullptr;
    uint64_t width = 0, height = 0;
    uint64_t bytesPerPixel = 0;   // 1, 2 or 4
    uint32_t bits = 0;            // the image's bits per pixel (14 counts as 16)
};
class WorkspaceFrameSource {
public:
    virtual ~WorkspaceFrameSource() = default;
    virtual uint64_t sliceCount() const = 0;
    virtual uint64_t currentSlice() const = 0;
    virtual void selectSlice(uint64_t z) = 0;
    // The raw frame data of the selected slice; false when there is none.
    virtual bool sliceData(uint64_t frame, uint32_t channel, WorkspaceSliceData* out) = 0;
    // The largest value of the selected slice of the frame (the read keeps the largest of all).
    virtual uint64_t frameMaximum(uint64_t frame, uint32_t channel) = 0;
};

// Fills the volume from the image's frame or, without an image, from the files of the series in
// folder. 0 or the application error; every error empties the volume.
uint32_t workspaceReadSequence(_WorkspaceResource* ws, NsImage* volume, const char* folder, const NsImageDir* files,
                               WorkspaceFrameSource* image, uint64_t frame, uint32_t channel, NsProgress* progress);
uint32_t workspaceRead3DFile(_WorkspaceResource* ws, NsImage* volume, const char* path, NsProgress* progress);

struct GuiReadJobArgs {
    std::string path;                      // one 3-D file chosen by the user
    GuiWindow window = nullptr;            // none when reading without a tracer window
    const NsImageDir* files = nullptr;     // the 2-D files of a series
    std::string folder;                    // where the series' files are
    int oneFile = 0;                       // read path as one 3-D image
    WorkspaceFrameSource* image = nullptr; // the sequence image, or none
    _WorkspaceResource* workspace = nullptr;
    void* sourceImage = nullptr;           // the sequence image's own object, kept in the workspace
    uint64_t frame = 0;
    uint32_t channel = 0;
};
// The read job: argument1 a GuiReadJobArgs, argument2 an optional _WorkspaceResource** out.
void workspaceReadJob(GuiProgressJob* record);
// Runs the read job behind the window's progress sheet: 0 when done or cancelled, else the error;
// `cancelled` (may be null) tells which of the two a 0 is.
uint32_t workspaceRunRead(GuiReadJobArgs* args, bool* cancelled = nullptr);

// Writes the volume's projected region as prefix + extension (".tif" or ".raw"), or as one file per
// z slice named by seriesFileName; bits 8, 12 or 16 converts while writing. Other extensions do
// nothing. 0 when written or cancelled, else the application error (4 for a failed write).
uint32_t workspaceSaveVolume(_WorkspaceResource* ws, GuiWindow window, const char* prefix, const char* extension, int zeroPad,
                             int asSequence, uint32_t bits);
// Writes the three projections ("%s_xy.tif" ... or "%s.tif" for the xy plane alone). 0, or 4 with
// the global error set when a file could not be written.
uint32_t workspaceSaveProjections(_WorkspaceResource* ws, const char* prefix, const char* extension, int xyOnly);
