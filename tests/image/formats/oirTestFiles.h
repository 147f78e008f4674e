#pragma once
// Builds Olympus ".oir" files for the tests, piece by piece in the order the reader walks them:
// a 16-byte header and a word run up to 0xFFFFFFFF, chunks (skipped type 2 and pixel blocks of
// type 3), metadata lists of XML texts, and XML documents framed by their 32-bit byte length
// (a colour-table document carries its channel identifier 44 bytes before its text). All
// integers little-endian. The XML builders write the elements the reader uses.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace oirtest {

struct Builder {
    QByteArray bytes;

    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    }
    void zeros(int n) { bytes.append(QByteArray(n, '\0')); }

    // The file header and the first word run.
    void header()
    {
        bytes.append("OLYMPUSRAWFORMAT", 16);
        u32(1);
        u32(2);
        u32(0xFFFFFFFFu);
        zeros(4);
    }
    // The second word run of a continuation file whose first chunk run is empty.
    void wordRun()
    {
        u32(7);
        u32(0xFFFFFFFFu);
        zeros(4);
    }
    void skippedChunk(const QByteArray& content)
    {
        u32(uint32_t(content.size()));
        u32(2);
        bytes.append(content);
    }
    // A pixel block; `headerLength` other than -1 writes a wrong header length.
    void pixelBlock(const QByteArray& name, const QByteArray& data, int64_t headerLength = -1,
                    int64_t dataLength = -1)
    {
        u32(uint32_t(headerLength >= 0 ? headerLength : name.size() + 12));
        u32(3);
        zeros(8);
        u32(uint32_t(name.size()));
        bytes.append(name);
        u32(uint32_t(dataLength >= 0 ? dataLength : data.size()));
        zeros(4);
        bytes.append(data);
    }
    // A metadata list whose entries have the 36-byte header and the text length as their word.
    void metadataList(const std::vector<QByteArray>& texts)
    {
        QByteArray entries;
        Builder e;
        for (const QByteArray& t : texts) {
            e.zeros(36);
            e.u32(uint32_t(t.size()));
            e.bytes.append(t);
        }
        u32(uint32_t(8 + e.bytes.size()));
        zeros(4);
        bytes.append(e.bytes);
    }
    // A metadata list of named entries (word 1: name length, name, text length, text).
    void namedMetadataList(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
    {
        Builder e;
        for (const auto& [name, text] : entries) {
            e.zeros(36);
            e.u32(1);
            e.u32(uint32_t(name.size()));
            e.bytes.append(name);
            e.u32(uint32_t(text.size()));
            e.bytes.append(text);
        }
        u32(uint32_t(8 + e.bytes.size()));
        zeros(4);
        bytes.append(e.bytes);
    }
    void emptyList() { metadataList({}); }
    void xml(const QByteArray& text)
    {
        u32(uint32_t(text.size()));
        bytes.append(text);
    }
    // A colour-table document with its channel identifier (at most 36 bytes) before it.
    void lut(const QByteArray& channelId, const QByteArray& text)
    {
        u32(uint32_t(channelId.size()));
        bytes.append(channelId);
        zeros(36 - int(channelId.size()));
        xml(text);
    }
    bool write(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
};

// The block name of block `k` of plane (z, t) of a channel: "z%03dt%03d_0_<id>_<k>" (1-based
// indices as the files write them).
inline QByteArray blockName(int z, int t, const QByteArray& channelId, int k)
{
    return QByteArray("z") + QByteArray::number(z + 1).rightJustified(3, '0') + "t"
           + QByteArray::number(t + 1).rightJustified(3, '0') + "_0_" + channelId + "_" + QByteArray::number(k);
}

struct ChannelInfo {
    QByteArray id;
    QByteArray name;
    double pinhole = 0, exWavelength = 0, emWavelength = 0;
};

// The image-properties document.
struct ImageProps {
    int width = 8, height = 4, bitCounts = 16;
    int zSize = 0, tSize = 0;
    double zStep = 0;
    std::vector<ChannelInfo> channels;
    QByteArray date = "2023-04-05T06:07:08.250+09:00";
    QByteArray pixelLength;        // inner XML of commonphase:length (first channel)
    QByteArray pixelUnit;          // inner XML of commonphase:pixelUnit (first channel)
    QByteArray lasers;             // inner XML of commonimage:lsm
    QByteArray imagingParam;       // inner XML of commonimage:imagingParam
    QByteArray acquisitionExtra;   // further XML inside commonimage:acquisition
    QByteArray acquisitionChannels;// channel elements of the acquisition
};

inline QByteArray imageProperties(const ImageProps& s)
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<lsmimage:imageProperties xmlns:lsmimage=\"http://www.olympus.co.jp/hpf/model/lsmimage\" "
                   "xmlns:commonimage=\"c\" xmlns:commonphase=\"p\" xmlns:commonparam=\"q\" xmlns:base=\"b\" "
                   "xmlns:lsmparam=\"l\" xmlns:opticalelement=\"o\" xmlns:fvCommonphase=\"f\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    x += "<commonimage:general><base:creationDateTime>" + s.date + "</base:creationDateTime></commonimage:general>\n";
    x += "<commonimage:lsm>" + s.lasers + "</commonimage:lsm>\n";
    x += "<commonimage:imageInfo><commonimage:width>" + QByteArray::number(s.width) + "</commonimage:width>"
         "<commonimage:height>" + QByteArray::number(s.height) + "</commonimage:height>";
    if (s.zSize > 0)
        x += "<commonimage:axis><commonparam:axis>ZSTACK</commonparam:axis><commonparam:maxSize>"
             + QByteArray::number(s.zSize) + "</commonparam:maxSize><commonparam:step>" + QByteArray::number(s.zStep)
             + "</commonparam:step></commonimage:axis>";
    if (s.tSize > 0)
        x += "<commonimage:axis><commonparam:axis>TIMELAPSE</commonparam:axis><commonparam:maxSize>"
             + QByteArray::number(s.tSize) + "</commonparam:maxSize></commonimage:axis>";
    for (size_t i = 0; i < s.channels.size(); ++i) {
        const ChannelInfo& c = s.channels[i];
        x += "<commonphase:channel id=\"" + c.id + "\" order=\"" + QByteArray::number(int(i) + 1) + "\">";
        x += "<commonphase:name>" + c.name + "</commonphase:name>";
        if (c.pinhole > 0)
            x += "<fvCommonphase:pinholeDiameter>" + QByteArray::number(c.pinhole) + "</fvCommonphase:pinholeDiameter>";
        if (c.exWavelength > 0)
            x += "<opticalelement:startWavelength>" + QByteArray::number(c.exWavelength)
                 + "</opticalelement:startWavelength>";
        if (c.emWavelength > 0)
            x += "<opticalelement:endWavelength>" + QByteArray::number(c.emWavelength) + "</opticalelement:endWavelength>";
        x += "<commonphase:imageDefinition><commonphase:bitCounts>" + QByteArray::number(s.bitCounts)
             + "</commonphase:bitCounts></commonphase:imageDefinition>";
        if (i == 0 && !s.pixelLength.isEmpty())
            x += "<commonphase:length>" + s.pixelLength + "</commonphase:length><commonphase:pixelUnit>" + s.pixelUnit
                 + "</commonphase:pixelUnit>";
        x += "</commonphase:channel>";
    }
    x += "</commonimage:imageInfo>\n";
    x += "<commonimage:acquisition><commonimage:imagingParam>" + s.imagingParam + "</commonimage:imagingParam>"
         + s.acquisitionExtra + s.acquisitionChannels + "</commonimage:acquisition>\n";
    x += "</lsmimage:imageProperties>";
    return x;
}

// Acquisition channel elements for the channels (switched on, normal channels).
inline QByteArray acquisitionChannels(const std::vector<ChannelInfo>& channels)
{
    QByteArray x;
    for (const ChannelInfo& c : channels)
        x += "<commonphase:channel enable=\"true\" xsi:type=\"lsmimage:NormalChannel\" id=\"" + c.id
             + "\"><commonimage:name>" + c.name + "</commonimage:name></commonphase:channel>";
    return x;
}

inline QByteArray frameProperties(int width, int height)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lsmframe:frameProperties><commonframe:imageDefinition>"
           "<base:width>" + QByteArray::number(width) + "</base:width><base:height>" + QByteArray::number(height)
           + "</base:height></commonframe:imageDefinition></lsmframe:frameProperties>";
}

// A colour table whose `n` groups are `group` (8 hex characters) each.
inline QByteArray lutDocument(const QByteArray& group, int n)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lut:LUT><lut:data>" + group.repeated(n)
           + "</lut:data></lut:LUT>";
}

// A recording of `C` channels, `Z` z slices and `T` frames of width x height 16-bit pixels,
// each plane stored as `blocksPerPlane` blocks of whole rows; pixel (x, y) of plane (c, z, t)
// holds value(c, z, t, x, y). Planes for frames below `firstFrame` and from `endFrame` on are
// left out (for continuation files).
struct OirRecording {
    int width = 8, height = 4, C = 2, Z = 3, T = 2, blocksPerPlane = 2, bitCounts = 16;
    std::vector<ChannelInfo> channels{{"ch-a1", "Alexa", 0, 0, 0}, {"ch-b2", "Cy5", 0, 0, 0}};

    // One channel of `frames` frames and `slices` z slices, one block per plane.
    static OirRecording single(int frames, int slices = 1)
    {
        OirRecording r;
        r.C = 1;
        r.Z = slices;
        r.T = frames;
        r.blocksPerPlane = 1;
        return r;
    }
    static uint16_t value(int c, int z, int t, int x, int y)
    {
        return uint16_t(1000 * c + 100 * z + 10 * t + x + 17 * y + 1);
    }
    QByteArray planeRows(int c, int z, int t, int row0, int rows) const
    {
        QByteArray b;
        for (int y = row0; y < row0 + rows; ++y)
            for (int x = 0; x < width; ++x) {
                const uint16_t v = value(c, z, t, x, y);
                if (bitCounts <= 8) {
                    b.append(char(v & 0xff));
                } else {
                    b.append(char(v & 0xff));
                    b.append(char(v >> 8));
                }
            }
        return b;
    }
    void blocks(Builder& b, int firstFrame, int endFrame) const
    {
        for (int t = firstFrame; t < endFrame; ++t)
            for (int z = 0; z < Z; ++z)
                for (int c = 0; c < C; ++c) {
                    const int per = (height + blocksPerPlane - 1) / blocksPerPlane;
                    for (int k = 0; k < blocksPerPlane; ++k) {
                        const int row0 = k * per, rows = std::min(per, height - row0);
                        b.pixelBlock(blockName(z, t, channels[size_t(c)].id, k), planeRows(c, z, t, row0, rows));
                    }
                }
    }
    // With `acquisition`, the channels are also listed in the acquisition section, so they
    // survive a document read before any pixel block.
    ImageProps props(bool acquisition = false) const
    {
        ImageProps s;
        s.width = width;
        s.height = height;
        s.bitCounts = bitCounts;
        s.zSize = Z;
        s.zStep = 0.5;
        s.tSize = T;
        s.channels.assign(channels.begin(), channels.begin() + C);
        if (acquisition)
            s.acquisitionChannels = acquisitionChannels(s.channels);
        return s;
    }
    // The header, an empty first metadata list and the blocks of frames [0, frames): the rest of
    // the file is the caller's.
    Builder blocksFirst(int frames) const
    {
        Builder b;
        b.header();
        b.emptyList();
        blocks(b, 0, frames);
        return b;
    }
    // The image properties first (the channels also in the acquisition), then every block, the
    // file cut by `chop` bytes: the last block loses the end of its data.
    QByteArray metadataFirstFile(int chop = 0) const
    {
        Builder b;
        b.header();
        b.metadataList({imageProperties(props(true))});
        blocks(b, 0, T);
        b.bytes.chop(chop);
        return b.bytes;
    }
    // A file of channel 0's z slices [zFrom, zTo) of frame 0 (the image properties after them).
    QByteArray slicesFile(int zFrom, int zTo) const
    {
        Builder b;
        b.header();
        b.emptyList();
        for (int z = zFrom; z < zTo; ++z)
            b.pixelBlock(blockName(z, 0, channels[0].id, 0), planeRows(0, z, 0, 0, height));
        b.metadataList({imageProperties(props())});
        return b.bytes;
    }
    // The main file: the pixel blocks of frames [0, endFrame) after the first metadata list, the
    // image properties in the second list, then a frame-properties document.
    QByteArray mainFile(int endFrame = -1, const ImageProps* custom = nullptr) const
    {
        Builder b;
        b.header();
        b.skippedChunk("skip me");
        b.emptyList();
        blocks(b, 0, endFrame < 0 ? T : endFrame);
        b.metadataList({imageProperties(custom ? *custom : props())});
        b.xml(frameProperties(width, height));
        return b.bytes;
    }
    // A continuation file with the frames [firstFrame, endFrame).
    QByteArray continuationFile(int firstFrame, int endFrame) const
    {
        Builder b;
        b.header();
        b.wordRun();
        b.emptyList();
        blocks(b, firstFrame, endFrame);
        b.emptyList();
        return b.bytes;
    }
};

// The recording date of the image properties (2023-04-05 06:07:08) in seconds, local time.
inline int64_t recordingDateSeconds()
{
    std::tm tm{};
    tm.tm_year = 2023 - 1900;
    tm.tm_mon = 3;
    tm.tm_mday = 5;
    tm.tm_hour = 6;
    tm.tm_min = 7;
    tm.tm_sec = 8;
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

} // namespace oirtest
