#pragma once
// The program's own image files (".dtf" single images, ".dts" sequences; type 'qvBI', creator
// 'qvRn'): packets back to back, each a 1024-byte header (the 156-byte record header and the
// 868-byte image parameter record), a data block and the 4-byte packet length. The data block
// holds the frame time stamps and the pixel data, plain or coded with the "newformat" codec in
// one of three layouts (layout word, low 8 bits):
//   0 plain: F time stamps, then the pixels of every frame; no marker, no layout word.
//   1 frame blocks: "newformat\0", layout word, F time stamps, F + 1 uint32 offsets (from the
//     packet start), one coded block per frame.
//   2 single block: "newformat\0", layout word, the time stamp of frame 0, the coded length,
//     one coded block of all frames (frame i's time is t0 + i x duration unit).
//   4 plane blocks: "newformat\0", layout word, F time stamps, F x Z x C + 1 uint64 offsets,
//     one coded block per (frame, z slice, channel).
// Sparse-pixel images store their pixel list (x, y, z: three uint16 each) after the time stamps.
// Bit 16 of the layout word tells of a lifetime section after the data block.
// Packets are written little-endian; big-endian packets of older files are read and swapped.
//
// Status codes: 0; 256 no packet or wrong state; 260 short read, damaged header or a table
// pointing outside the packet; 263 disk full; 266 message stored ("File is corrupted!"); 270 a
// data-block layout or a file kind the reader does not know; -108 out of memory.

#include "ephys/data/ElOp.h"
#include "core/arrayT.h"
#include "core/qvStatus.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BioImage;
class FlimImage;
class NewFormatCodec;
class PacketLocation;
class SeqImageOffline;
class SeqImageOnDisk;
class cstring;
class fileT;

// One packet of a native image file, read into or written from an image.
class NativeImagePacket : public ElOp {
public:
    static constexpr uint16_t kImageMode = 200;
    static constexpr char kRecordVersion = 6;
    static constexpr uint32_t kLifetimeBit = 0x10000;

    explicit NativeImagePacket(SeqImageOnDisk* image);
    ~NativeImagePacket() override;

    SeqImageOnDisk* image;
    uint32_t storedLayout = 0;             // layout word of the packet last read or written
    std::vector<uint32_t> frameOffsets;    // frame-block layout
    std::vector<uint64_t> planeOffsets;    // plane-block layout
    // Leading frames whose data arrived; read by other threads while frames are shown.
    std::atomic<int64_t> loadedFrameCount{0};
    // Told of every frame whose blocks have all decoded, with the loaded-frames count after it
    // (frames below the count are whole), on the thread that completed the frame and in the
    // order of the count. Runs under the load's bookkeeping lock: it must not wait for the load.
    std::function<void(int64_t frame, int64_t loaded)> onFrameArrived;
    uint8_t currentHeader[kHeaderReadSize] = {};  // the header of the current packet
    // Pixels written in place of the image's (all frames, laid out as the image's data); null:
    // the image's own, taken through its plane access.
    const heapT<unsigned char>* pixelsToWrite = nullptr;

    int32_t headerSize() const override { return kHeaderReadSize; }
    int64_t dataSize(fileT* file = nullptr) const override;
    const char* defaultExtension() const override { return "dts"; }
    // The image's data are allocated for the geometry the header set up (bounded by the
    // packet's size: a header that claims more pixels than its packet can hold gives 260). A
    // long sequence leaves its frames on disk (on-disk mode of the image) under the program-wide
    // option, or when its frames do not fit in memory.
    statusT clearData() override;
    // The same bound against the bytes of the packet the file really holds.
    statusT checkDataFitsPacket() override;
    // Stops a block load running on another thread and waits until it has ended; the image
    // keeps its pixel data. 0.
    statusT releaseData() override;
    // Loads of the block layouts run on a thread of their own: load_databuf returns once the
    // tables are read and the frames arrive while the window shows the first ones (a frame not
    // in yet is waited for by whoever asks for its pixels). Off: the load ends before the return.
    bool loadInBackground = false;
    // Waits until a block load has ended; its status: 0, 257 when stopped early, 260 or -108
    // (a block that could not be read or decoded ends the frames counted, answering 0).
    statusT waitForLoad();
    // The last read started a background load (its frames arrive after it returned).
    bool framesArriving() const { return framesArriving_; }
    // Makes a running block load stop before its next block, without waiting for it: the load
    // then answers 257 with the frames decoded so far counted.
    void requestStop() { stopLoad_ = true; }
    void setDataLoaded(bool loaded) override;
    // The image's own marks of changed settings count as a changed header too. The header goes
    // back only while the program-wide "Save back parameters" switch is on; once written the
    // image's marks are cleared.
    statusT saveBackHeader(bool inDestructor) override;
    // Record header, then the image's parameter record.
    void putHeader(ElOpHeader* h) override;
    // The comment is the image's: what the side panel edits, the plots' comment marks, every
    // header written. The record's own `comment` holds what the header of the packet on disk
    // says (as read, or as last written back), so that a changed comment is a changed header.
    char* commentField() override;
    // Notes the image's comment as the packet's read left it (the header's, or the one its
    // parameter file gave): a comment that differs from it was edited, and a write-back takes it
    // into the header.
    void noteCommentOpened();
    statusT getHeader(const ElOpHeader* h) override;
    // The data block (see above). Writing: 0, 263 or 260. Reading: 0, 257, 260, 266, 270, -108.
    statusT save_databuf(fileT* f) override;
    statusT load_databuf(fileT* f) override;
    // The segment record with the image summary: frame count, channel count, pixels per frame,
    // z slices (int64 each), duration in s (float64), three flag bytes, the data ID (11 bytes),
    // then per frame a not-shown byte, three zero bytes and the time in ms (float32, -1 unknown).
    statusT makeSeglistRec(SeglistRec* rec, const PacketLocation& loc, const ElOpHeader* header) override;

    // The layout word the writer chooses now: 0 plain, 1 frame blocks, 2 single block (a
    // sparse-pixel image of at most 100 pixels whose time stamps follow the duration unit), 4
    // plane blocks; plus the lifetime bit when the image keeps a lifetime section (never plain).
    // An 8-bit image whose blocks would hold an odd number of bytes is written plain.
    uint32_t chooseLayout() const;
    // Every frame's time stamp is frame 0's plus the frame index times the duration unit.
    bool stampsFollowDuration() const;
    // Some block of the coded layout (1, 2 or 4) would code an odd number of bytes.
    bool codesOddBlock(uint32_t layout) const;
    // The most blocks the writer codes at once (each with a codec state of its own): the
    // CPUs the process may run on, 1 to 16.
    static int64_t codingJobLimit();
    // Entries of the sparse-pixel list stored in the packet (0 for other images).
    int64_t sparseCount() const;
    // The packet on disk already has the layout the writer would choose now.
    bool isStoredLayoutCurrent() const;
    // Reads the head of the data block at the fork's position: marker, layout word, time stamps
    // and offset tables.
    statusT readDataTables(fileT* f);
    // Reads frame `frame` of the current packet again into `destination` (frameByteSize bytes);
    // the tables must be loaded. 0, 260, 270 or a file status.
    statusT readFrameFromFile(fileT* f, int64_t frame, void* destination);
    // The data file the parameter file is named after when the packet is written to a scratch
    // copy first (empty: the record's own file).
    fileT namingDataFile;
    statusT externalPrefFileName(fileT* out, bool createFolder) override;
    // The image's choice (an Office document's pictures keep theirs in a folder).
    bool usesParamFolder() const override;
    // The parameter file of the packet: the base blocks, then the image's blocks and entries.
    bool hasExternalParams() const override;
    // The event marks are the packet's own: those of the packet read before go first, so a step
    // to the next packet shows only the marks its parameter file holds.
    void clearExternalParams() override;
    statusT saveExternalPrefFile(fileT* f) override;
    statusT applyExternalParam(ExternalPrefFile::Param* p, bool all) override;
    const char* externalParamName(int tag) const override;
    // Whether the packet is little-endian and the machine's order.
    bool bigEndian() const { return !isIntel; }

private:
    // After the image's comment went into the header of the packet on disk.
    void noteCommentWritten();
    char commentAsOpened_[kCommentSize] = {};
    // planeBytes x channels x frames x z slices of the image's present geometry (a frame at
    // least one byte).
    long double claimedPixelBytes() const;
    // Reads `length` coded bytes at the fork's position into words (the pad byte of an odd
    // length 0). 0, 260 for a block that ends past the file, -108, or the read's status.
    statusT readCodedBlock(FSIORefNum fork, int64_t length, std::vector<uint16_t>* coded);
    statusT decodeBlock(FSIORefNum fork, int64_t length, void* out, int64_t outBytes);
    // Decodes one block read from the packet (its words still in packet order) with `codec`;
    // `clampAboveRange`: 12- and 14-bit values of 64513 or more become 0 (the blocks of frames
    // and planes; not the one block of all frames).
    statusT decodeWords(NewFormatCodec& codec, uint16_t* coded, int64_t length, void* out, int64_t outBytes,
                        bool clampAboveRange = true);
    // The blocks of the frame-block (1) or plane-block (4) layout, read one after the other
    // from the fork and decoded on every processor at once.
    struct PlannedBlock {
        int64_t frame, length;
        uint8_t* out;
        int64_t bytes;
        int64_t planes;   // planes of each z slice in the block (their spread is the image's)
    };
    // The blocks to read in table order with their frames and destinations, found on the
    // caller's thread (the loader touches nothing of the image but these bytes). 0 or 260.
    statusT planBlocks(uint32_t layout, std::vector<PlannedBlock>* plan);
    statusT loadBlocks(FSIORefNum fork, const std::vector<PlannedBlock>& plan);
    statusT writeLifetimeSection(fileT* f);
    // Reads the lifetime section at the fork's position into the image. 256 for another
    // version, 260 for a section that leaves the packet.
    statusT readLifetimeSection(fileT* f);
    void afterDecode(void* out, int64_t bytes, bool coded, bool clampAboveRange = true);
    // Planes stored for frame f in the packet: all channels for the dark frame and the regular
    // frames, one for the other leading extra frames and for frames past the last.
    int64_t storedPlanes(int64_t f) const;
    // Bytes of frame f in the packet, and the bytes of the frames before it.
    int64_t storedFrameBytes(int64_t f) const;
    int64_t storedFrameOffset(int64_t f) const;
    // A plain packet written before single-plane frames were stored as one plane: every frame
    // holds all channels (told by the packet's length).
    bool uniformFrames_ = false;
    // The pixel bytes of the current packet's frames coded as blocks of one value, measured by
    // checkDataFitsPacket when the packet claims more than its other blocks can hold.
    long double singleValueBytes_ = 0;

    std::atomic<bool> stopLoad_{false};
    std::mutex loadLock_;
    std::condition_variable loadEnded_;
    bool loading_ = false;
    // The background load's thread, joined (under loadLock_) once it has ended.
    std::thread loader_;
    void joinEndedLoaderLocked();
    statusT loadStatus_ = 0;
    bool framesArriving_ = false;
    // On-disk mode: the frames held in memory read, and the fork that further frames are read
    // from on demand left open (0; else the read's status, the fork closed).
    statusT loadOnDiskFrames(fileT* f);
    // The second reference to the data file that frames are read from on demand; its fork is
    // open while they can be.
    fileT onDiskFile_;
    void closeOnDiskFile();
};

// The image's lifetime section (as read) made into its lifetime data: the photon records, the
// start table (made from the pixels when the section stores none, or when the records could not
// be read) and the per-pixel record numbers, in a `FlimImage` owned by the image (its earlier
// photons go). 0; 256 for a section of another version; 260 when the section ends early, a
// coded part does not decode, or a size could not be held by its coded bytes; -108.
statusT applyLifetimeSection(SeqImageOnDisk* image);
// The lifetime section of the lifetime data: the photon records, the start table (none when it
// derives from the pixels of a one-record image) and, for two records or more, each table
// entry's record number, each coded with the byte-block code. 0, or the code's status.
statusT lifetimeSectionOf(const FlimImage& flim, std::vector<uint8_t>* out);

// Appends the image as a new packet to the end of `file` (made with type 'qvBI' and creator
// 'qvRn' when it does not exist): the image's record time, data ID and comment go into the
// record header; lifetime data the image holds are written from its `FlimImage`. 0, 256, 260,
// 263 or a file status. The event marks of the image's data record (the packet it shows) go
// into the new packet's parameter file.
statusT appendNativeImagePacket(SeqImageOnDisk* image, const fileT& file,
                                const heapT<unsigned char>* pixels = nullptr);

// Saves the image as a new packet at the end of the native data file `target` (made when
// missing). Refused with "Append a data packet to the same file is not possible." (266) when
// `target` is the file the image was read from. With `swapChannels` and 4 or more channels the
// packet holds channels 0 and 2 and channels 1 and 3 exchanged; the image's own data, which the
// window shows, are left as they are (the exchange is made on a copy). 0, the writer's status,
// or -108 when the copy cannot be had (then nothing is written).
statusT saveImageIntoDataFile(SeqImageOffline* image, const fileT& target, bool swapChannels);

// The native export's copy: when the image shows a packet of a native file whose stored layout
// is the one a save would write now (NativeImagePacket::isStoredLayoutCurrent), its header goes
// back to its file (as the "Save back parameters" switch allows) and the packet is appended to
// `target` byte for byte (made with type 'qvBI' and creator 'qvRn' when missing; cut back to what
// it held when the copy fails); the image's parameter file goes with it as with a saved packet.
// *copied false (and 0) when the packet has to be written anew instead (another layout, no
// packet of a native file, or `target` is the packet's own file). 0 or the copy's status.
statusT copyNativePacketInto(SeqImageOnDisk* image, const fileT& target, bool* copied);

// The opening of an image data file: the native file by type 'qvBI' or the name endings ".dtf"
// and ".dts" (any case), else ".tim" and ".pcx" by their readers; anything else 270.
statusT openImageDataFile(BioImage* image, PacketLocation* request, bool show);

// Installs openImageDataFile as the image documents' data-file reader.
void installImageFileReaders();

// Opens the window of the A/D record a packet just read names by its linked data ID, or brings
// it forward (installed by the program's A/D window layer; none: nothing is opened).
std::function<void(SeqImageOnDisk* image)>& nativeImageLinkedAdOpener();

// Whether a file name ends with one of the suffixes, letters compared without case: 1 + the
// index of the first that matches, else 0.
int stringEndsWithEither(const QString& text, const char* suffix1, const char* suffix2);

// Reads the packets of a native image file one after another into a scratch image without a
// window, for the per-packet information texts of "List Segments info".
class NativeImageSegmentReader {
public:
    NativeImageSegmentReader();
    ~NativeImageSegmentReader();
    NativeImageSegmentReader(const NativeImageSegmentReader&) = delete;
    NativeImageSegmentReader& operator=(const NativeImageSegmentReader&) = delete;

    void setFile(const fileT& file);
    // The header of the first packet (`next` false) or of the packet after the current one. 0, or
    // non-zero at the end of the file or on a damaged packet.
    statusT readPacket(bool next);
    // The image's answer to command record 30060: the memo text of the packet shown (its
    // information text and comment) into `text`. 0.
    statusT informationText(cstring* text);
    SeqImageOnDisk* image() { return image_.get(); }

private:
    std::unique_ptr<SeqImageOnDisk> image_;
    std::unique_ptr<NativeImagePacket> packet_;
};
