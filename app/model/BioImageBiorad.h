#pragma once
// Bio-Rad PIC image files: a 76-byte little-endian header (width, height, image count, pixel
// size word, file identifier 12345 at offset 54, ...), then the images one after another,
// 8-bit or 16-bit little-endian pixels, rows from the top. A side file "<name>.lse.xml" may
// give the channel count (MicroscopyExperiment/Image/Pixels@SizeC); a time point is one image
// of every channel.
//
// BioRad reads single images out of the file; BioImageBiorad is the image document, which
// keeps one time point in memory and reads another when the user moves to it.

#include "image/formats/BioImageExternalFormat.h"

#include <cstdint>

class BioRad {
public:
    static constexpr int kHeaderSize = 76;
    static constexpr int kFileId = 12345;

    BioRad() = default;
    BioRad(const BioRad&) = delete;
    BioRad& operator=(const BioRad&) = delete;
    virtual ~BioRad();

    // Opens the file's data fork read-only, checks the header and reads the side file.
    // 0; 256 without a usable reference or with a wrong file identifier; 257 Command-period;
    // 260 short header; the file system's status otherwise.
    statusT open(const fileT& f);
    void close();
    // Reads rows [firstRow, endRow) of image n into `dest`, laid out as a whole image
    // (endRow 0, or one past the image, means through the last row). 0; 256 when not open;
    // 257; 260; the file system's status.
    virtual statusT readImage(int64_t n, void* dest, uint32_t firstRow, uint32_t endRow);

    int width() const { return imageRect.s.x < 0 ? -imageRect.s.x : imageRect.s.x; }
    int height() const { return imageRect.s.y < 0 ? -imageRect.s.y : imageRect.s.y; }

    int64_t currentImage = 0;
    fileT file;
    int state = 0;
    int imageCount = 0;
    bool is8bit = true;
    rectT<int> imageRect;
    int channels = 1;

    // The channel count of a side file ("" or unreadable, another root, a missing element or
    // attribute, or a value below 1: 1).
    static int channelsFromSideFile(const QString& path);
    // "cell.pic" -> "cell.lse.xml".
    static QString sideFilePath(const QString& dataPath);
};

class BioImageBiorad : public BioImageExternalFormat {
public:
    BioImageBiorad();
    ~BioImageBiorad() override;

    BioRad reader;
    bool opened = false;

    // Opens the request's file (without a request, asks for one). A status.
    statusT openDataFile(PacketLocation* request, bool show) override;
    QString formatName() override { return QStringLiteral("BioRad format"); }
    int64_t packetIndex() override { return currentTimePoint(); }
    int64_t packetCount() override { return timePointCount(); }
    statusT goToPacket(int64_t t, bool show) override { return showTimePoint(t, show); }
    statusT stepPacket(bool forward, bool show) override { return stepTimePoint(forward, show); }

    statusT showTimePoint(int64_t t, bool show);
    statusT stepTimePoint(bool forward, bool show);
    int64_t currentTimePoint() const;
    int64_t timePointCount() const;
};
