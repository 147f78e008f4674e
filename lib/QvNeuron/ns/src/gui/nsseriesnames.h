#pragma once
// The names of the tracer's saved images: numbered series files (one per z slice), the three
// projection files, and the state of the image saving dialog with its preview, replace and
// bit-depth questions, kept apart from the dialog's widgets.

#include <cstdint>
#include <string>

// Trims spaces around prefix (the trailing ones in the caller's text itself; a prefix of only
// spaces keeps its first character) and writes prefix, index and extension into out (at least
// 1024 bytes), the index padded to one digit more than lastIndex has when zeroPad is set. 1 when
// written, 0 when the name would pass 1023 characters.
int seriesFileName(char* prefix, const char* extension, int zeroPad, uint32_t index, uint32_t lastIndex, char* out);

constexpr int SAVE_TEXT_SIZE = 1024;
constexpr int SAVE_PREVIEW_SIZE = 3104;

const char* saveFileTypeLabel(int fileType);   // "TIFF (*.tif;*.tiff)", "RAW (*.raw)"
const char* saveFileTypeExtension(int fileType);   // ".tif", ".raw"
const char* saveBitsLabel(int bitsIndex);   // "8-bit", "12-bit", "16-bit"
uint32_t saveBits(int bitsIndex);   // 8, 12, 16

struct ImageSavingNames {
    char projection[3][SAVE_TEXT_SIZE];   // xy, zy, xz
    char firstSeries[SAVE_TEXT_SIZE];
    char lastSeries[SAVE_TEXT_SIZE];
    char single[SAVE_TEXT_SIZE];
    uint32_t firstIndex, lastIndex;
};

struct ImageSavingState {
    int projectionsMode = 0;
    char folder[SAVE_TEXT_SIZE] = {};
    char prefix[SAVE_TEXT_SIZE] = {};
    int fileType = 0;
    int zeroPad = 1;
    int asSeries = 1;
    int bitsIndex = 0;
    int initialBitsIndex = 0;
    uint32_t sliceCount = 0;
    ImageSavingNames names{};
    char preview[SAVE_PREVIEW_SIZE] = {};
};

// The dialog state of the current run, and what is remembered between runs.
ImageSavingState& imageSavingState();
struct ImageSavingMemory {
    std::string lastFolder, lastName;
    int lastFileType = 0, lastZeroPad = 1, lastAsSeries = 1;
};
ImageSavingMemory& imageSavingMemory();
// Opening another image forgets the folder and name.
void imageSavingForgetImage();

// What the writers are given for the chosen files: the folder, then the prefix, with the leading
// blanks that the series names drop (seriesFileName) dropped here too when a series is written, so
// the files written are the ones the preview and the replace question name.
std::string imageSavingWritePrefix(const ImageSavingState& s);

// Fills the names and the preview; false when a series name was too long (the preview then keeps
// its old text).
bool imageSavingUpdateNames(ImageSavingState& s);
// The replace question, or empty when nothing would be replaced. `exists` tests a path.
std::string imageSavingReplaceQuestion(const ImageSavingState& s, bool (*exists)(const char* path));
// The bit-depth question, or empty when the depth stays.
std::string imageSavingBitDepthQuestion(const ImageSavingState& s);
// Starts a run: the remembered values into the state, the folder and name of the tracer's image
// (or the working directory) when nothing is remembered.
void imageSavingBegin(ImageSavingState& s, int projectionsMode, const char* imageFolder, const char* imageName,
                      uint32_t sliceCount, int volumePixelType);
// OK: remembers the chosen values (before any question is asked).
void imageSavingRemember(const ImageSavingState& s);
bool savePathExists(const char* path);
