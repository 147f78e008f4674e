#include "lib/QvNeuron/ns/src/gui/nsseriesnames.h"

#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

uint32_t decimalDigits(uint32_t n)
{
    uint32_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

void copyText(char* out, const char* text, size_t size)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

// out (SAVE_TEXT_SIZE bytes) := text, cut at 1023 characters.
void setName(char* out, const std::string& text)
{
    const size_t n = std::min<size_t>(text.size(), SAVE_TEXT_SIZE - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

const char* separatorFor(const char* folder)
{
    const size_t n = std::strlen(folder);
    return (n == 0 || folder[n - 1] == '/') ? "" : "/";
}

// Where a series name's prefix starts: after its leading blanks, though a prefix of only blanks
// keeps its last one.
const char* seriesPrefixStart(const char* prefix)
{
    while (*prefix == ' ' && prefix[1] != '\0')
        ++prefix;
    return prefix;
}

}   // namespace

int seriesFileName(char* prefix, const char* extension, int zeroPad, uint32_t index, uint32_t lastIndex, char* out)
{
    // Trailing spaces go from the caller's text; a prefix of only spaces keeps its first one.
    size_t n = std::strlen(prefix);
    while (n > 1 && prefix[n - 1] == ' ')
        prefix[--n] = '\0';
    const char* p = seriesPrefixStart(prefix);
    const size_t length = std::strlen(p) + std::strlen(extension);
    if (zeroPad) {
        const uint32_t d = decimalDigits(lastIndex);
        if (length + d + 1 > 1023)
            return 0;
        std::snprintf(out, SAVE_TEXT_SIZE, "%s%0*u%s", p, int(d + 1), index, extension);
    } else {
        if (length + decimalDigits(index) > 1023)
            return 0;
        std::snprintf(out, SAVE_TEXT_SIZE, "%s%u%s", p, index, extension);
    }
    return 1;
}

const char* saveFileTypeLabel(int fileType) { return fileType == 1 ? "RAW (*.raw)" : "TIFF (*.tif;*.tiff)"; }
const char* saveFileTypeExtension(int fileType) { return fileType == 1 ? ".raw" : ".tif"; }
const char* saveBitsLabel(int bitsIndex) { return bitsIndex == 1 ? "12-bit" : bitsIndex == 2 ? "16-bit" : "8-bit"; }
uint32_t saveBits(int bitsIndex) { return bitsIndex == 1 ? 12 : bitsIndex == 2 ? 16 : 8; }

ImageSavingState& imageSavingState()
{
    static ImageSavingState state;
    return state;
}

ImageSavingMemory& imageSavingMemory()
{
    static ImageSavingMemory memory;
    return memory;
}

void imageSavingForgetImage()
{
    imageSavingMemory().lastFolder.clear();
    imageSavingMemory().lastName.clear();
}

std::string imageSavingWritePrefix(const ImageSavingState& s)
{
    const char* p = !s.projectionsMode && s.asSeries ? seriesPrefixStart(s.prefix) : s.prefix;
    return std::string(s.folder) + separatorFor(s.folder) + p;
}

bool imageSavingUpdateNames(ImageSavingState& s)
{
    s.names = ImageSavingNames{};
    const char* sep = separatorFor(s.folder);
    const char* ext = saveFileTypeExtension(s.fileType);
    if (s.projectionsMode) {
        std::snprintf(s.preview, sizeof s.preview, "%s_xy%s  %s_zy%s  %s_xz%s", s.prefix, ext, s.prefix, ext, s.prefix, ext);
        const char* planes[3] = {"_xy", "_zy", "_xz"};
        for (int i = 0; i < 3; ++i)
            setName(s.names.projection[i], std::string(s.folder) + sep + s.prefix + planes[i] + ext);
        return true;
    }
    if (s.asSeries) {
        char first[SAVE_TEXT_SIZE], last[SAVE_TEXT_SIZE];
        if (!seriesFileName(s.prefix, ext, s.zeroPad, 1, s.sliceCount, first))
            return false;
        s.names.firstIndex = 1;
        setName(s.names.firstSeries, std::string(s.folder) + sep + first);
        if (!seriesFileName(s.prefix, ext, s.zeroPad, s.sliceCount, s.sliceCount, last))
            return false;
        s.names.lastIndex = s.sliceCount;
        setName(s.names.lastSeries, std::string(s.folder) + sep + last);
        std::snprintf(s.preview, sizeof s.preview, "%s ... %s", first, last);
        return true;
    }
    std::snprintf(s.preview, sizeof s.preview, "%s%s", s.prefix, ext);
    setName(s.names.single, std::string(s.folder) + sep + s.preview);
    return true;
}

bool savePathExists(const char* path)
{
    struct stat st;
    return path && *path && ::stat(path, &st) == 0;
}

std::string imageSavingReplaceQuestion(const ImageSavingState& s, bool (*exists)(const char* path))
{
    if (s.projectionsMode) {
        std::string text;
        int found = 0;
        for (const char* name : s.names.projection)
            if (exists(name)) {
                if (found++)
                    text += " and\n";
                text += name;
            }
        if (found == 0)
            return {};
        return text + (found == 1 ? " already exists.\nDo you want to replace it?" : " already exist.\nDo you want to replace them?");
    }
    if (s.asSeries) {
        const char* sep = separatorFor(s.folder);
        const char* ext = saveFileTypeExtension(s.fileType);
        char prefix[SAVE_TEXT_SIZE];
        copyText(prefix, s.prefix, sizeof prefix);
        bool any = false;
        for (uint32_t i = s.names.firstIndex; i <= s.names.lastIndex && i != 0 && !any; ++i) {
            char name[SAVE_TEXT_SIZE], full[2 * SAVE_TEXT_SIZE + 2];
            if (!seriesFileName(prefix, ext, s.zeroPad, i, s.sliceCount, name))
                continue;
            std::snprintf(full, sizeof full, "%s%s%s", s.folder, sep, name);
            any = exists(full);
        }
        if (!any)
            return {};
        return std::string("One or more files in the series from\n") + s.names.firstSeries + " to\n" + s.names.lastSeries +
               " already exists.\nDo you want to replace them?";
    }
    if (!exists(s.names.single))
        return {};
    return std::string(s.names.single) + " already exists.\nDo you want to replace it?";
}

std::string imageSavingBitDepthQuestion(const ImageSavingState& s)
{
    if (s.projectionsMode || s.bitsIndex == s.initialBitsIndex)
        return {};
    const uint32_t o = saveBits(s.initialBitsIndex), n = saveBits(s.bitsIndex);
    char text[256];
    if (n < o)
        std::snprintf(text, sizeof text,
                      "Decreasing bit depth from %u bits to %u bits.\n\nThis will result in%s a loss of information.\nAre you "
                      "sure you want to proceed?\n",
                      o, n, (n == 8 && o > 8) ? " a smaller file size, but with" : "");
    else
        std::snprintf(text, sizeof text,
                      "Increasing bit depth from %u bits to %u bits.\n\nThis will result in%s no gain in information.\nAre you "
                      "sure you want to proceed?\n",
                      o, n, (o == 8 && n > 8) ? " a larger file size with" : "");
    return text;
}

void imageSavingBegin(ImageSavingState& s, int projectionsMode, const char* imageFolder, const char* imageName,
                      uint32_t sliceCount, int volumePixelType)
{
    ImageSavingMemory& m = imageSavingMemory();
    s.projectionsMode = projectionsMode;
    s.names = ImageSavingNames{};
    if (!projectionsMode) {
        s.sliceCount = sliceCount;
        const int t = volumePixelType - 2;
        if (t >= 0 && t <= 2)
            s.initialBitsIndex = s.bitsIndex = t;
    }
    s.fileType = m.lastFileType;
    if (m.lastFolder.empty()) {
        if (imageFolder && *imageFolder) {
            m.lastFolder = imageFolder;
        } else {
            char cwd[SAVE_TEXT_SIZE] = {};
            if (!ns_error_is_failure(ns_getcwd(cwd, sizeof cwd)))
                m.lastFolder = cwd;
        }
        if (m.lastFolder.size() > 1023)
            m.lastFolder.resize(1023);
    }
    if (m.lastName.empty() && imageName && *imageName) {
        m.lastName = imageName;
        if (m.lastName.size() > 1023)
            m.lastName.resize(1023);
    }
    copyText(s.folder, m.lastFolder.c_str(), sizeof s.folder);
    copyText(s.prefix, m.lastName.c_str(), sizeof s.prefix);
    s.zeroPad = m.lastZeroPad;
    s.asSeries = m.lastAsSeries;
    imageSavingUpdateNames(s);
}

void imageSavingRemember(const ImageSavingState& s)
{
    ImageSavingMemory& m = imageSavingMemory();
    m.lastFolder = s.folder;
    m.lastName = s.prefix;
    m.lastFileType = s.fileType;
    m.lastZeroPad = s.zeroPad;
    m.lastAsSeries = s.asSeries;
}
