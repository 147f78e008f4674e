#pragma once
// Olympus FV3000 recordings (".oir"): a main file and, for long recordings, continuation files
// beside it named "<base>_nnnnn". Each file holds pixel data in named pixel blocks (chunks of
// type 3) and the metadata as XML documents framed by 32-bit length fields; every integer of
// the file is little-endian. OIRformatFile is the record of one opened file set: where each
// pixel block lies (its data are read only when a plane is asked for) and what the reader uses
// of the metadata (size, bit depth, axes, pixel size, recording date, channels with their
// lasers, detectors and colour tables).
//
// Layout of one file, in reading order: a 16-byte header; 32-bit words up to 0xFFFFFFFF and 4
// further bytes; a run of chunks; (in a continuation file whose first run was empty, a second
// word run); a metadata list; a run of chunks; a metadata list; then XML documents, each after
// its 32-bit byte length, with runs of chunks after the frame-properties documents.
//
// Status codes: 0; 256 no usable file reference or a block that is no pixel block; 257
// Command-period; 260 short read; the file system's error when a file cannot be opened.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <memory>
#include <unordered_map>
#include <vector>

struct OirFileReader;

// Where one pixel block lies: the file that holds it, the position of its chunk (first byte)
// and the number of pixel-data bytes.
class PixelBlock {
public:
    PixelBlock() = default;
    PixelBlock(const QString& filePath, int64_t chunkOffset, int32_t dataLength)
        : url(filePath), offset(chunkOffset), length(dataLength)
    {
    }
    QString url;        // local path of the file that holds the block
    int64_t offset = 0;
    int32_t length = 0;
};

class OIRformatFile {
public:
    // One image axis. X: width, Y: height, Z: z slices (step: z step in micrometres), T: frames
    // (step: frame interval in milliseconds), C: channels. `first` of Z and T: the smallest
    // stored index (zFirst, tFirst).
    struct Axis {
        int32_t first = std::numeric_limits<int32_t>::max();
        int32_t count = 0;
        double start = 0;
        double step = 0;
    };
    // Base of the lasers, detectors and channels: identifier and name (null: none).
    struct Element {
        virtual ~Element();
        QString id;
        QString name;
    };
    struct Laser : Element {
        QString laserDataId;
        double power = 0;
        double transmissivity = 0;
        double wavelength = 0;   // nanometres
    };
    struct Detector : Element {
        QString channelId;
        double voltage = std::numeric_limits<double>::quiet_NaN();
        double offset = std::numeric_limits<double>::quiet_NaN();
        double gain = std::numeric_limits<double>::quiet_NaN();
        // "detector", then " voltage:%.0f", " offset:%.1f" and " gain:%.1f" for the values
        // that are numbers.
        QString description() const;
    };
    struct Channel : Element {
        double pinholeDiameter = 0;   // micrometres
        double startWavelength = 0;   // nanometres, the excitation side
        double endWavelength = 0;     // nanometres, the emission side
        Laser* laser = nullptr;       // one of `lasers`, not owned
        Detector* detector = nullptr; // one of `detectors`, not owned
        std::vector<vec3<uint16_t>> colours;   // the channel's colour table (red, green, blue)
        // The pieces of the channel's text joined with `separator`: "chan[name]", pinhole,
        // excitation, emission, laser and detector, each when it is known.
        QString description(const QString& separator) const;
    };

    OIRformatFile();
    ~OIRformatFile();
    OIRformatFile(const OIRformatFile&) = delete;
    OIRformatFile& operator=(const OIRformatFile&) = delete;

    QString url;                                 // local path of the main file
    std::map<QString, PixelBlock> pixelBlocks;   // block name to location, all files
    QStringList blockKeys;                       // the keys of pixelBlocks after opening
    uint32_t blocksPerPlane = 0;
    uint32_t entryHeaderSize = 36;
    std::vector<std::unique_ptr<Laser>> lasers;
    std::vector<std::unique_ptr<Detector>> detectors;
    std::vector<std::unique_ptr<Channel>> channels;
    int32_t bitCounts = 0;
    int64_t creationTime = 0;        // seconds since 1970 (local time of the recording date)
    int32_t creationFraction = 0;    // the digits after the decimal point of the date, as an integer
    int32_t creationFractionDigits = 0;   // how many digits creationFraction was written with
    double pixelSizeX = 0, pixelSizeY = 0, pixelSizeZ = 0;   // micrometres
    Axis X, Y, Z, T, C;

    // Reads the main file at `path` and its continuation files (in name order, ignoring case)
    // while no read fails, then derives the plane counts and the first stored z and time
    // indices, links the detectors to their channels and builds the plane index. 0, or the
    // status of the first file that failed (the blocks and metadata found so far stay).
    statusT open(const QString& path);

    // Fills `dest` (`destBytes` bytes, one plane) with plane `i` = (z count x t + z) x channel
    // count + c by gathering its blocks in block-number order. Bytes beyond `destBytes` are never
    // written; a block that cannot be read leaves its rows as they were. The status of the last
    // block read (0 when the plane has none). Safe from several threads at once: it keeps its
    // files private to the call.
    statusT readPlane(int64_t i, void* dest, int64_t destBytes) const;

    // Bytes of one plane row and of one plane as the blocks store them (bitCounts rounded up
    // to whole bytes).
    int64_t rowBytes() const;
    int64_t planeBytes() const;
    // The main file and its continuation files, in reading order.
    QStringList fileSet() const { return files_; }

    // Parses one XML document of the file set and fills the record (OIRmetadata.cpp): image
    // properties, frame properties (width and height) and colour tables; any other document,
    // or one that does not parse, changes nothing. `file` (may be null) is the open file the
    // text came from and `textStart` the position where the text begins: a colour table's
    // channel identifier is stored 44 bytes before it.
    void parseOirXml(OirFileReader* file, const QByteArray& text, int64_t textStart);

private:
    // The block names of every stored plane, sorted by block number (the index is built once
    // when the file set has been read).
    std::unordered_map<int64_t, std::vector<const PixelBlock*>> planeIndex_;
    QStringList files_;
    // Forks of the set's files kept open between plane reads (opening a file for every plane
    // cost as much as reading it): a reader takes one of the file it needs, or opens one, and
    // gives it back, so that readers at the same time never share a fork's mark.
    struct IdleFork {
        QString path;
        int32_t refnum;   // the open fork
    };
    mutable std::mutex forkLock_;
    mutable std::vector<IdleFork> idleForks_;
    void closeIdleForks() const;
    int64_t planeKey(int64_t c, int64_t z, int64_t t) const;
    void buildPlaneIndex();
};

// The integer after the last "_" of a block name (0 when no digit follows; -1 without "_").
int64_t oirBlockNumber(const QString& name);
// 1 when the block number of `a` is greater than that of `b`, else -1.
int compareBlockNumber(const QString& a, const QString& b);
// The last path components of two paths compared ignoring case (<0, 0, >0).
int compareFileNames(const QString& a, const QString& b);
// The z and time index (0-based) a block name carries: the three digits after its first "z"
// minus 1 and the integer between its first "t" and the next "_" minus 1 (0 without the letter).
void oirBlockIndices(const QString& name, int64_t* z, int64_t* t);

// Reads one file of the set into `oir` (see the layout above). `isMain` tells the main file
// from a continuation file. The status of the last XML length read (260 short), or of opening.
statusT readOirChunks(OIRformatFile* oir, const QString& path, bool isMain);
// Reads the data of the pixel block whose chunk starts at `offset` in the open fork into
// `buffer` (resized to the data length). 256 when the chunk is no pixel block or its header
// length does not match (the position restored); 260 when its data run past the file's end.
statusT readOirPixelBlock(int32_t fork, int64_t offset, std::vector<uint8_t>* buffer);
