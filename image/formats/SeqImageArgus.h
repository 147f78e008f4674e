#pragma once
// Readers of the Argus imaging system's sequences (".img"), Olympus FV3000 files (".oir"),
// and (SeqImageOfficeFormat.h) the pictures of Office documents.
//
// An Argus file holds a fixed header, a directory of optional blocks (a comment, an
// acquisition block with the channel layout and up to ten event marks, a settings block), one
// 64-byte record per stored frame with the positions of that frame's pixels and time, a
// data-kind block and a colour table. Every frame is loaded into memory while the file opens:
// one-wavelength recordings become a one-channel sequence, two-wavelength recordings a
// two-channel (ratio) sequence whose frames take two stored records each.

#include "image/formats/BioImageExternalFormat.h"
#include "image/formats/Fura2Exp.h"
#include "image/formats/ImageOwnColorTable.h"
#include "image/formats/SeqImageOfficeFormat.h"
#include "platform/files/fileManager.h"

#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <vector>

class PacketLocation;

// One event mark of the acquisition block.
struct ArgusMark {
    int64_t time = 0;          // calendar seconds (local time), 0 or less: no mark
    int32_t milliseconds = 0;
    char label[14] = {};       // at most 13 characters, NUL-terminated
};

// The acquisition block (directory type 2, 644 bytes).
struct ArgusAcquisition {
    static constexpr int kSize = 644;
    bool valid = false;
    bool oneWavelength = false;   // channel-mode word 0
    bool leadingExtra = false;    // the first stored record is a leading extra frame
    bool closingExtra = false;    // the last stored record is an extra frame
    ArgusMark marks[10];
    std::array<uint8_t, 358> further{};   // bytes 286-643 as stored, kept and not used
};

// The settings block (directory type 3, 256 bytes), kept and not used.
struct ArgusSettings {
    static constexpr int kSize = 256;
    bool valid = false;
    std::array<uint8_t, 256> bytes{};
};

class SeqImageArgus : public BioImageExternalFormat {
public:
    SeqImageArgus();
    ~SeqImageArgus() override;
    QString externalFormatName() override { return QStringLiteral("Argus format"); }

    // Fields of the file are stored in the byte order opposite to this machine's: an "II" mark
    // stands for little-endian fields, any other mark for big-endian ones.
    bool swapBytes = false;
    uint16_t headerWord = 0;            // bytes 6-7 of the file header, kept
    uint32_t firstFrameRecordPos = 0;
    int32_t recordCount = 0;            // stored frame records R
    int16_t headerWord26 = 0;           // image-header fields kept and not used
    uint16_t headerWords28[7] = {};
    ArgusAcquisition acquisition;
    ArgusSettings settings;
    Fura2Exp frameLayout;
    std::vector<ImageOwnColorTable> ownColorTables;   // the "argus" table after opening

    // Reads the file: header, directory blocks, colour table, channel layout and every frame
    // with its time stamp (milliseconds since the first stored record), event marks and their
    // labels into the comment; with `show` the window opens. `paramFile` (may be null) is the
    // external parameter file to apply. 0, or the status of the first failure:
    // 256 no file reference, wrong signature or bits per pixel neither 8 nor 16; 260 fewer
    // bytes than asked for (a truncated file); 257 Command-period; the file system's error;
    // 266 with a stored message for a data kind other than "Intensity" or compressed data;
    // -108 when the frames do not fit in memory.
    statusT open(const fileT& file, const fileT* paramFile, bool show);
    // The opener's form: reads the request's file.
    statusT openArgus(PacketLocation* request, const fileT* paramFile, bool show);

    // Reads the 644-byte acquisition block at the fork's position. 0; 260 short; 257; or the
    // file system's error.
    static statusT readAcquisitionBlock(ArgusAcquisition* acquisition, FSIORefNum fork, bool swap);
    // Reads the 256-byte settings block at the fork's position, likewise.
    static statusT readSettingsBlock(ArgusSettings* settings, FSIORefNum fork, bool swap);
    // Calendar seconds of the 14-byte date fields (int16 year, month 1-12, day, hour, minute,
    // second, millisecond) in the local time zone, daylight-saving time off; the millisecond
    // field is not used.
    static int64_t recordTime(bool swap, const uint8_t* fields);

private:
    statusT readFrames(FSIORefNum fork, int64_t frames);
};
