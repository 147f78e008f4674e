#pragma once
// ElOp: the base of every stored experiment data record (A/D sweeps, the program's own image
// files). One object stands for one record ("packet") of a packet file: the file, where the
// packet starts, the common header fields every packet begins with, an owned data buffer, the
// record's event marks and the list of all packets ("segments") of its file.
//
// Packet file layout: packets back to back, nothing before the first or between them. A packet
// is its header (`headersize` bytes, 1-1024, starting with the 156-byte ElOpHeader), its data
// block (`dataSize()` bytes) and a 4-byte little-endian trailer holding the packet size (header
// + data + 4; 0 when the size needs more than 32 bits). The header's size fields let a reader
// move forward, the trailers let it move backward.
//
// Status codes: 0 success; 256 no file, no packet, wrong state or mismatching header; 257
// Command-period; 260 short read or malformed header; 261 a move before the first or after the
// last packet; 263 short write; 266 message stored (errorMessage); -108 out of memory; file
// system statuses pass through.

#include "ephys/data/ExternalPrefFile.h"
#include "ephys/data/PacketLocation.h"
#include "core/arrayT.h"
#include "core/cstring.h"
#include "core/fileT.h"
#include "core/listT.h"
#include "core/qvStatus.h"
#include "core/refsT.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The 156-byte common header at the start of every packet. Bytes 0-3, 4-5 and 8-9 are always
// little-endian; `mode`, `exp_time` and `comment_len` are in the header's byte order, which is
// big-endian when bit 7 of dataversion[0] is set. Use the readers and writers of ElOp on it;
// the struct fixes the layout.
struct ElOpHeader {
  uint32_t recsizeLo;    // bits 0-31 of the packet size
  int16_t headersize;    // header size of this packet, 1-1024
  char dataversion[2];   // [0]: bit 7 big-endian flag, bits 0-6 version; [1] as stored
  uint16_t recsizeHi;    // bits 32-47 of the packet size
  uint16_t mode;         // class-specific mode word
  uint32_t exp_time;     // seconds since 1904-01-01 00:00 local time; 0 = no valid header
  uint16_t comment_len;  // always 128
  char data_id[10];      // NUL-padded, no terminator when 10 long
  char comment[128];     // the comment field as held in memory
};
static_assert(sizeof(ElOpHeader) == 156, "the stored common header is 156 bytes");
static_assert(offsetof(ElOpHeader, exp_time) == 12 && offsetof(ElOpHeader, data_id) == 18 &&
                  offsetof(ElOpHeader, comment) == 28,
              "stored offsets");

class ElOp {
 public:
  // Bytes read at a packet start: enough for any header (new format up to 1024, old 1024).
  static constexpr int kHeaderReadSize = 1024;
  static constexpr int kCommonHeaderSize = 156;
  static constexpr size_t kDataIDLength = 10;
  static constexpr size_t kCommentSize = 128;

  // One row of a packet list: the packet position and the text "<data ID> <HH:MM:SS> <comment>"
  // (local time; cut to 127 characters, NUL-terminated).
  struct ElopPacketInfo {
    int64_t position = 0;
    char text[128] = {};
  };

  // One packet of a record's segment list.
  struct SeglistRec {
    PacketLocation location;   // position, file and data ID of the packet
    uint32_t packetSize = 0;   // low 32 bits of the packet size; 0 when the header was refused
    int32_t expTime = 0;       // seconds since 1970; 0 when the header was refused
    cstring dataID;            // at most 10 characters
    cstring comment;
    cstring info;              // one-line summary by the record class (empty in the base)
    heapT<unsigned char> extra;  // class-specific bytes (empty in the base)
    SeglistRec();
    SeglistRec(const SeglistRec& other);
    SeglistRec& operator=(const SeglistRec& other);
  };

  // One event mark of a record.
  struct EventMark {
    double time = 0;         // seconds in the record's own time base
    double value = 0;        // second value: stored and restored, not drawn
    uint64_t kind = 0;       // colour index (shown 1-based)
    bool skip = false;       // flagged to be skipped
    double depth = 2.2250738585072014e-308;  // shown when >= 0
  };
  // The event marks of a record.
  class EventMarks {
   public:
    refsT<EventMark> marks{0, 100};
    ElOp* eo = nullptr;
    bool mouseMovedInComment = false;
    int mouseMovedIndex = -1;
    int64_t count() const { return marks.count(); }
    EventMark* at(int64_t i) const { return marks.elementAt(i); }
    // Appends a copy; null when the list cannot grow.
    EventMark* append(const EventMark& m) { return marks.add(m); }
    void clear() { marks.setCount(0); }
  };

  using ExternalPrefFile = ::ExternalPrefFile;

  // ---- fields (the stored record state) ----
  int64_t fpos = -1;                // position of the current packet; -1 = no packet read
  int32_t headersize = 0;           // header size of the current packet
  uint64_t packetSizeInFile_ = 0;   // header + data + 4 of the current packet
  fileT datafile;                   // the data file
  char data_id[11] = {};            // at most 10 characters and a NUL
  char comment[128] = {};           // NUL-terminated, at most 127 characters (use commentField)
  int32_t exp_time = 0;             // recording time, seconds since 1970-01-01 UTC
  uint16_t exp_time_subsec = 0;     // fraction of the second in 1/65535 s (not in the common header)
  bool databuf_valid = false;       // the data buffer holds the packet's data
  bool header_overwritable = false; // the header was read from the file and may be rewritten in place
  bool is_old_version = false;      // the packet has the old 1024-byte A/D header
  char dataversion[2] = {0, 0};     // format version of the record class; [0] 0-127
  int32_t mode = 0;                 // class-specific mode word (stored as 16 bits)
  heapT<unsigned char> elopDatabuf; // owned data buffer
  bool criticalPeriodFlag = false;
  bool saveBackHeaderNeeded_ = false;
  bool wasSavedBackInDestructor = false;
  bool fileWriteProtectAlermed = false;
  bool isElopFormatFile_ = true;    // the data file is a packet file of this program
  bool isIntel = true;              // the stored header is little-endian
  fileT loadFile;                   // the file whose fork is open while a packet is read
  bool saveNeededFlag = false;      // changes not yet saved; saveToFile clears it
  EventMarks eventMarks;
  refsT<SeglistRec> seglist_{0, 100};
  SeglistRec* thisSeglistRecCache = nullptr;
  bool isSeglistComplete = false;   // seglist_ lists every packet of datafile
  bool fromFile_ = false;           // a packet was read from the file
  // Set by a reader of many packets that found no parameter file of the data file: readPacket
  // then looks for none per packet.
  bool noExternalPrefFiles = false;

  ElOp();
  // `version`: the two dataversion bytes (null: zero).
  ElOp(const char version[2], int mode);
  ElOp(const ElOp&) = delete;
  ElOp& operator=(const ElOp&) = delete;

  // ---- virtual operations, in their stored order ----
  // Saves a changed header back, releases the data.
  virtual ~ElOp();
  // Resets the record (no packet, no file, fields zero, little-endian); returns headerSize().
  virtual int32_t clear();
  // Header size the class writes: 1024 in the base.
  virtual int32_t headerSize() const;
  virtual int64_t dataBufferSize() const;
  // Size of the data block in bytes (0 in the base). `file` is the reference being read or written.
  virtual int64_t dataSize(fileT* file = nullptr) const;
  // dataSize + headersize + 4.
  virtual int64_t packetSize(fileT* file = nullptr) const;
  // Non-zero: the data may not be touched now (clearData/releaseData return it).
  virtual statusT checkBusy();
  // Sizes the data buffer to dataBufferSize(); 0, -108 or checkBusy's status.
  virtual statusT clearData();
  // Saves a changed header back, frees the data buffer.
  virtual statusT releaseData();
  virtual bool canSaveBack() const;
  // Whether the record's header may be written back into its file (its header-overwritable
  // flag); saveBackHeader writes only when it holds.
  virtual bool isHeaderWritable() const;
  virtual bool isSaveBackHeaderNeeded() const;
  // Writes changed header fields of the current packet back in place. 0, 266 or an OS status.
  virtual statusT saveBackHeader(bool inDestructor);
  virtual void setDataLoaded(bool loaded);
  virtual bool isEmpty() const;
  // Extension of new files, without the dot ("dat"; A/D records "dta").
  virtual const char* defaultExtension() const;
  // Makes `f` the data file; the segment list is incomplete when the file differs.
  virtual void setFile(const fileT& f);
  // A record whose file names no folder gets one in the user's desktop folder, named after the
  // record (its file's name, "untitled" without one) with the record's extension; no packet is
  // current.
  void setDefaultFile();
  // One-line summary for browsers (empty in the base).
  virtual QString infoText() const;
  // Record -> bytes 0-3 and 6-155 of `h` (bytes 4-5 are left as the caller set them).
  virtual void putHeader(ElOpHeader* h);
  // Bytes 0-155 of `h` -> record. 0, or 256 when the stored time is 0.
  virtual statusT getHeader(const ElOpHeader* h);
  // Writes / reads dataSize() bytes of the data buffer at the open fork's position.
  virtual statusT save_databuf(fileT* f);
  virtual statusT load_databuf(fileT* f);
  // Positions the record on one packet and reads its header. `whence`: 0 first packet, 1 the
  // current packet, 2 the last packet, other: the packet at the open fork's position; `count`
  // packets forward (> 0) or backward (< 0) from there. `forkIsOpen`: the fork of `loadFile`
  // is open and used; otherwise `datafile` is opened read-only and closed again. `header`
  // (may be null, else 1024 bytes) receives the bytes read at the packet start; with whence 1
  // and count >= 1 it must hold the current packet's header. 0, 256, 260, 261 or an OS status.
  virtual statusT readPacket(int whence, int64_t count, bool forkIsOpen, uint8_t* header);
  // For a reader that walks many packets of one open fork in order (the record browser's
  // scan): while one lives, the packet reads of its thread on that fork are served from a
  // window of the file read in one call, refilled where a read leaves it. The reads give the
  // bytes, sizes and statuses they would give one by one, a file growing meanwhile included
  // (where a read reaches the end of the window the file's size is asked again); on going it
  // leaves the fork's position where the single reads would have left it.
  class ReadAhead {
   public:
    explicit ReadAhead(int32_t fork, int64_t windowBytes = 256 * 1024);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

   private:
    friend class ElOp;
    // This thread's read-ahead for `fork`, or null.
    static ReadAhead* forFork(int32_t fork);
    // The fork's size as of the last fill; -1 before the first.
    int64_t knownSize() const { return size_; }
    // n bytes at pos, as packetRead gives them (0 or 260).
    statusT read(int64_t pos, void* out, int64_t n);
    // Asks the file system for the size again (and drops the window when it shrank).
    int32_t refreshSize(int64_t* size);
    int32_t fork_;
    int64_t windowBytes_;
    std::vector<uint8_t> bytes_;
    int64_t start_ = 0, end_ = 0;   // the file's bytes [start_, end_) are in bytes_
    int64_t size_ = -1;
    int64_t position_ = -1;         // where the last read served here left the fork's position
    ReadAhead* outer_;
  };
  // readPacket and the data block.
  virtual statusT readFromFile(int whence, int64_t count, bool forkIsOpen);
  // 2: appends the record as a new packet to the end of `datafile` (which must exist);
  // 1: rewrites the current packet's header in place. Then the parameter file is written.
  virtual statusT saveToFile(int whence);
  virtual int fileDataNumber();
  // The number encoded at the end of data_id.
  virtual int dataNumber() const;
  virtual refsT<SeglistRec>* seglist();
  // Fills `rec` for the packet at `loc` from its header bytes (the base: location, size,
  // time, ID and comment). 0.
  virtual statusT makeSeglistRec(SeglistRec* rec, const PacketLocation& loc, const ElOpHeader* header);
  virtual bool hasEventMarks() const;
  // Whether the record has anything for its parameter file (the base: event marks). A save writes
  // the file when it has, and removes a stale one when not.
  virtual bool hasExternalParams() const;
  // Forgets what the previous packet's parameter file gave, before the file of a packet just
  // read is applied (the base: its event marks).
  virtual void clearExternalParams();
  virtual bool usesParamFolder() const;
  // Names the parameter file of the current packet. 0 or 256.
  virtual statusT externalPrefFileName(fileT* out, bool createFolder);
  // The parameter file's name beside a data file: "<name>_<data ID>.qvprm" (characters of the
  // ID other than letters and digits as '_'), or "<name>.qvprm" for a foreign file without ID.
  static QString paramFileNameFor(const QString& dataFileName, const char* dataId, bool elopFormat);
  virtual statusT writeExternalPrefFile(fileT* f, uint32_t creator, uint32_t type);
  virtual statusT saveExternalPrefFile(fileT* f);
  // Reads the parameter file (`f`, or the record's own when null) and applies its entries
  // (all when `tag` < 0). 0, or 256 when there is none.
  virtual statusT loadExternalPrefFile(fileT* f, int tag);
  virtual void nameExternalParams(ExternalPrefFile* pf, bool readEnabled);
  virtual statusT applyExternalParam(ExternalPrefFile::Param* p, bool all);
  // Display name of a parameter block's tag; null when unnamed (10000: "event marks").
  virtual const char* externalParamName(int tag) const;
  // Whether the record came from its file (a packet was read from it).
  virtual bool isFromFile() const;
  // The record's comment (128 bytes, NUL-terminated, at most 127 characters): what its header
  // writes, what commentString and setComment read and set, and where its comment marks are.
  // The record's own `comment` field; a record that reads the packets of a document keeping the
  // comment itself (an image) answers the document's, so that there is one comment to edit.
  virtual char* commentField();
  const char* commentField() const { return const_cast<ElOp*>(this)->commentField(); }

  // ---- non-virtual operations ----
  // Sets data_id from the first 10 characters of `id`; with `makeFromTime` and an empty id it
  // is built from the recording time (10 characters, see the .cpp).
  void setDataID(const char* id, bool makeFromTime);
  QString dataIDString() const;
  // Gives the record the ID that follows its current one: the first six characters and a
  // counter ("0001"-"9999", then "a000"-"z999", then "A000"-"Z999"; after that "0001" again).
  // An empty ID becomes the data file's name stem (letters and digits, others '_', padded with
  // '_' to 6) and "0001".
  void nextDataID();
  // The data ID of the last packet of the record's file; empty when there is none.
  QString fileDataID();
  // Moves to the packet whose data ID equals `id` (letter case ignored) in a file ordered by ID,
  // stepping one packet at a time from the current one. 0 on it; 256 when it is not found (with
  // `restoreOnFail` the record goes back to its packet, else it stays where the search ended).
  // Without `id` the walk goes back to the first packet.
  statusT seekDataID(const char* id, bool restoreOnFail);
  QString commentString() const;
  // Sets the comment (UTF-8, at most 127 bytes kept).
  void setComment(const char* text);
  // The stored header time of exp_time: seconds since 1904-01-01 00:00 on the local wall clock.
  uint32_t macTime() const;
  // The header stores what the local clock showed at the recording, summer time included, as
  // other programs write it: counted from 1904 as if the wall clock were UTC.
  static uint32_t macTimeOf(int64_t unixTime);
  // The moment (seconds since 1970) at which the local clock showed a stored header time.
  static int64_t unixTimeOfMacTime(uint32_t stored);

  // After a header is read from loadFile, before its data is allocated: 260 when the packet at
  // fpos cannot hold the data the header claims. A plain record claims nothing: 0.
  virtual statusT checkDataFitsPacket();
  // The bytes of the packet at fpos that loadFile holds: its stored size, cut at the file's end
  // (the whole rest of the file when no size is stored).
  int64_t packetBytesHeld();
  // Whether the data block after the header is a compressed one ("newformat").
  bool dataBlockIsCompressed();
  // Reads the common header at fpos of the open fork of `f` and takes its headersize. 256 when fpos < 0.
  statusT readStoredHeaderSize(fileT* f);
  // The packet size fields of the header at the fork's position: write recsizeLo at offset 0
  // and recsizeHi at offset 8 / read them (-1 after a failed read).
  statusT writeRecordSize(fileT* f);
  int64_t readRecordSize(fileT* f);

  // Whether `count` packets on from the one at fpos (back when negative) lie in the data file:
  // 0 when they do, kErrBeep past either end, else the read's status (256 with no packet of this
  // program's files at fpos). Walked with a record of
  // its own, so that nothing of this one (its header, its data, its position) changes.
  statusT probeStep(int64_t count) const;

  // The segment list: rebuilt from the file.
  statusT makeSeglist();
  SeglistRec* selectCurrentSegment(bool keepCached);
  SeglistRec* appendSeglistRec(const SeglistRec& rec);
  SeglistRec* findSeglistRecByPosition(int64_t pos) const;

  // Lists the packets of the data file (position and text), skipping those the filter (given
  // the 1024 bytes read at the packet start) refuses. 0, 256, -108 or an OS status.
  statusT listPackets(listT<ElopPacketInfo>* out, bool (*filter)(const uint8_t* header));
  // The packet-selection dialog of the window layer: shows `packets` with row `selectedRow`
  // chosen (-1: none), one row only when `single`; fills `rows` with the chosen rows in row
  // order and answers 0, or 257 on Cancel. Without an installed dialog selection answers 257.
  using PacketSelectionDialog = std::function<statusT(const listT<ElopPacketInfo>& packets, int64_t selectedRow,
                                                      bool single, std::vector<int64_t>* rows)>;
  static void setPacketSelectionDialog(PacketSelectionDialog dialog);
  // Lets the user choose packets of the data file; `positions` gets theirs in row order. 0, 257
  // (Cancel: `positions` empty) or the packet list's failure.
  statusT selectPackets(listT<int64_t>* positions, bool single);
  // Copies the chosen packets of this record's file to the end of `dest` (created with the codes
  // when missing; the user confirms when its codes differ). The first failure ends the copy and
  // is returned, and `dest` is cut back to what it held before (a new file is removed): a
  // half-copied packet would make every later packet of the file unreachable. 0, 256, 257,
  // 260, -108 or an OS status.
  statusT appendSegmentsToFile(fileT* dest, uint32_t creator, uint32_t type);
  // The same copy of the packets at `positions`, without asking which.
  statusT appendPacketsToFile(fileT* dest, uint32_t creator, uint32_t type, const listT<int64_t>& positions);
  // The same copy of the record's own packet, byte for byte as the file holds it.
  statusT appendSegmentsFromFiles(fileT* dest, uint32_t creator, uint32_t type);
  // The packet-list row of the record's current packet.
  ElopPacketInfo packetInfo() const;
  // "%s %s %s" of the data ID (10 characters), the record time as local "HH:MM:SS" and the
  // comment, cut to 127 characters.
  static void formatPacketText(char out[128], const char* dataID, int64_t unixTime, const char* comment);

  // The packet's size (header + data + 4) its common header `b` claims: 48 bits, little-endian.
  static uint64_t claimedPacketSize(const uint8_t* b) {
    return uint64_t(loadU32(b, true)) | (uint64_t(loadU16(b + 8, true)) << 32);
  }

  // ---- byte order helpers for stored headers ----
  static uint16_t loadU16(const void* p, bool littleEndian);
  static uint32_t loadU32(const void* p, bool littleEndian);
  static uint64_t loadU64(const void* p, bool littleEndian);
  static void storeU16(void* p, uint16_t v, bool littleEndian);
  static void storeU32(void* p, uint32_t v, bool littleEndian);
  static void storeU64(void* p, uint64_t v, bool littleEndian);
  static bool isOldFormatHeader(const uint8_t* header);

  // Reopens the record's data file for reading in `loadFile`, whose fork then stays open for
  // reads that pass forkIsOpen. 256 when the record names no file; else the open's status (the
  // fork number 0 on failure).
  statusT openLoadFileFork();

 protected:
  // Opens `loadFile`'s fork when the caller has not. 0, 256 (no file) or an OS status.
  statusT openLoadFile(bool forkIsOpen);
  // The packet reading after the fork is open (see readPacket).
  statusT readPacketOpen(int whence, int64_t count, uint8_t* header);
  statusT saveToFileBody(int whence);
  statusT writePacketAppend(fileT& f, uint8_t* buf);

 private:
  void initFields(const char version[2], int modeValue);
};
