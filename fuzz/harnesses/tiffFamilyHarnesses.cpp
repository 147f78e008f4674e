// The TIFF family as the opener meets it (single files, numbered series, FluoView files), Prairie
// scan files and the Olympus FV1000 header and colour-table files.

#include "fuzz/harnesses/qvFuzz.h"

#include "app/model/tiffFamily.h"
#include "core/fileT.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/BioImageTiff.h"
#include "lib/QvNeuron/ns/src/image/tiff.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace qvfuzz {

std::vector<uint8_t> smallTiff(uint32_t code, uint64_t w, uint64_t h, uint64_t pages)
{
    startNeuronLibrary();
    const uint64_t bytes = code == TIFF_PIXEL_LUM_U8 ? 1 : 2;
    std::vector<uint8_t> pixels(size_t(w * h * pages * bytes));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 3);
    TiffFile file;
    tiff_file_construct(&file, nullptr);
    file.width = w;
    file.height = h;
    file.length = pages;
    file.pixels = pixels.data();
    tiff_pixel_info(&file.pixel_info, code);
    const TiffRegion region{0, 0, 0, w, h, pages};
    const std::string path = temporaryPath("small-tiff.tif");
    std::vector<uint8_t> out;
    if (tiff_file_write_ex(&file, &region, path.c_str(), nullptr, nullptr, nullptr) == TIFF_NO_ERROR)
        out = readFileBytes(path);
    removeTemporary("small-tiff.tif");
    file.pixels = nullptr;
    tiff_file_destruct(&file, nullptr);
    return out;
}

} // namespace qvfuzz

// The first byte picks the name the file is opened by: bit 0 a numbered series ("cell0001.tif",
// its next member the same bytes), else a single "fuzz.tif"; the rest is the file.
int qvFuzzTiffFamily(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    qvfuzz::removeTemporary("cell0002.tif");
    const bool numbered = data[0] & 1;
    if (numbered)
        qvfuzz::writeTemporary("cell0002.tif", data + 1, size - 1);
    PacketLocation request(qvfuzz::temporaryUrl(numbered ? "cell0001.tif" : "fuzz.tif", data + 1, size - 1), 0);
    SeqImageOnDisk* made = nullptr;
    const statusT st = openTiffFamily(&request, nullptr, &made, true);
    std::unique_ptr<SeqImageOnDisk> image(made);
    if (image && st == 0)
        for (int64_t f = 1; f < std::min<int64_t>(image->frameCount, 4); ++f)
            image->rawDataPtr(f, 0, 0);
    return st;
}

// A Prairie scan file; its frames may name "a.tif" beside it, a 4 x 3 8-bit page.
int qvFuzzPrairie(const uint8_t* data, size_t size)
{
    static const bool frame = [] {
        const std::vector<uint8_t> page = qvfuzz::smallTiff(TIFF_PIXEL_LUM_U8, 4, 3, 1);
        qvfuzz::writeTemporary("a.tif", page.data(), page.size());
        return true;
    }();
    (void)frame;
    BioImagePrairieView image;
    fileT f;
    f.setURL(qvfuzz::temporaryUrl("fuzz.xml", data, size));
    return image.openPrairie(f, false);
}

// The first byte picks the reader: bit 0 clear the ".oif" header (UTF-16 text, opened without its
// folder), set a ".lut" colour table for channel (bits 1-2); the rest is the file.
int qvFuzzOif(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    OlympusFV1000file image;
    if (data[0] & 1)
        return image.readLutFile(data[0] >> 1 & 3, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.oif", data + 1, size - 1), 0);
    return image.openOlympus(&request, nullptr, false, false);
}

// A whole FV1000 set: two length bytes (little-endian), the ".oif" header of that length, then the
// packed entries of its "fuzz.oif.files" folder (frame TIFFs, ".pty", ".lut" and ".roi" files).
int qvFuzzFv1000Folder(const uint8_t* data, size_t size)
{
    if (!data || size < 2)
        return 256;
    const size_t header = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    qvfuzz::writeFolder("fuzz.oif.files", data + 2 + header, size - 2 - header);
    OlympusFV1000file image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.oif", data + 2, header), 0);
    return image.openOlympus(&request, nullptr, false, false);
}

// A numbered series with its condition file: the packed entries of a folder "series" (the
// numbered TIFFs, "<name>-condition.txt" and whatever else lies there), opened by
// "series/cell0001.tif" as the opener does, then its first frames and slices read.
int qvFuzzTiffSeries(const uint8_t* data, size_t size)
{
    const std::string folder = qvfuzz::writeFolder("series", data, size);
    PacketLocation request(QUrl::fromLocalFile(QString::fromStdString(folder + "/cell0001.tif")), 0);
    SeqImageOnDisk* made = nullptr;
    const statusT st = openTiffFamily(&request, nullptr, &made, true);
    std::unique_ptr<SeqImageOnDisk> image(made);
    if (image && st == 0)
        for (int64_t f = 0; f < std::min<int64_t>(image->frameCount, 3); ++f)
            for (int64_t z = 0; z < std::min<int64_t>(image->zCount, 3); ++z)
                image->rawDataPtr(f, 0, z);
    return st;
}
