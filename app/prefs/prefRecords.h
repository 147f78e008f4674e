#pragma once
// The binary records of the preference file: which records exist, their sizes, who reads
// and writes them, and the owners that fill and take them.
//
// Every record belongs to an owner elsewhere in the program (a window, a panel, a device).
// An owner registers for its ids and then fills a block when the file is written and takes
// a block when it is read. A record whose owner is not there (yet) is kept by a stand-in
// keeper: it takes the stored bytes and writes them back unchanged, so that settings of
// parts the program does not run survive every save. A keeper that holds nothing writes
// nothing (a zero-filled record would overwrite an owner's built-in defaults later).

#include "core/rtfCodec.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace prefrec {

constexpr uint32_t fourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
        | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kTypeRecord = fourCC("qvPr");   // every record but the stimulus parameters
constexpr uint32_t kTypeStimulus = fourCC("qvsP"); // the stimulus parameters, id 1000
constexpr uint32_t kCreator = fourCC("qvRn");
constexpr uint32_t kFileType = fourCC("qvPf");
constexpr int16_t kStimulusId = 1000;

enum class ReadWhen { Never, FullOnly, Both, ImportOnly };

struct RecordEntry {
    int16_t id;
    uint32_t type;
    int size;          // bytes; -1 for records of variable length
    ReadWhen read;
    bool written;      // false: read (or read and dropped) but never written
    const char* what;
};

// The record table, in ascending id order.
const std::vector<RecordEntry>& recordTable();
const RecordEntry* recordEntry(uint32_t type, int16_t id);

// A stored record made ready for its owner: fixed records padded with zeros or cut to their
// size. Record 2205 is refused (none) when shorter than its size. Variable records as stored.
std::optional<std::vector<uint8_t>> fitStoredRecord(uint32_t type, int16_t id, const std::vector<uint8_t>& stored);

// The data-fork key of a record: "qvrnPref_" + type as lower-case hexadecimal + "_" + id.
QString mirrorKey(uint32_t type, int16_t id);

// ---- record 2116, the multi-sweep window: frame and option flag, 50 bytes -----------------

struct Record2116 {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;   // frame in screen coordinates
    bool option = false;
};
// Writes the frame (each coordinate truncated toward zero into 16 bits) and the flag.
std::vector<uint8_t> encodeRecord2116(const Record2116& r);
// The frame becomes origin (smaller x, smaller y) and size (absolute differences); the flag
// is true for any non-zero value. The block must hold 50 bytes.
void decodeRecord2116(const std::vector<uint8_t>& block, double* x, double* y, double* w, double* h, bool* option);

} // namespace prefrec

// ---- owners -----------------------------------------------------------------------------

class PrefRecordOwner {
public:
    virtual ~PrefRecordOwner();
    // Fills a record for writing. For a fixed record `block` arrives zero-filled at the record's
    // size; for a variable one it holds the stored record (or 4 zero bytes), which the owner may
    // resize. False: nothing to store this time, and the record is left as it is in the file.
    // For the stimulus parameters, true with an empty block means "remove them".
    virtual bool fillPrefRecord(uint32_t type, int16_t id, std::vector<uint8_t>& block) = 0;
    // Takes a stored record (a fixed record already fitted to its size). The on-line recording
    // owner gets 2112, then 2113, then 2099 (empty when absent), and only when 2112 and 2113
    // are both stored.
    virtual void takePrefRecord(uint32_t type, int16_t id, const std::vector<uint8_t>& block) = 0;
};

// An owner made of two operations, for records whose owner is a plain function pair.
class PrefRecordFunctions : public PrefRecordOwner {
public:
    using Fill = std::function<bool(std::vector<uint8_t>& block)>;
    using Take = std::function<void(const std::vector<uint8_t>& block)>;
    PrefRecordFunctions(Fill fill, Take take) : fill_(std::move(fill)), take_(std::move(take)) {}
    bool fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block) override { return fill_(block); }
    void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block) override { take_(block); }

private:
    Fill fill_;
    Take take_;
};

// Owner of one of the file references whose URL the preference dictionary keeps
// ("AdOnlinePath", "BioImageDialogFullImagePath", "BioImageDialogSeqImagePath").
class PrefPathOwner {
public:
    virtual ~PrefPathOwner();
    virtual QUrl prefPathURL() const = 0;
    // The URL as loaded, with its file name already replaced by "tmp".
    virtual void takePrefPathURL(const QUrl& url) = 0;
};

// The Log's text, kept in records 2006 (keyed archive of the attributed text), 2005 (rich
// text) and 2003 (older files: plain UTF-8).
class PrefLogOwner {
public:
    virtual ~PrefLogOwner();
    virtual bool logExists() const = 0;
    // The Log's text with its fonts, colours and alignment.
    virtual RtfDocument logRichText() const = 0;
    virtual void replaceLogText(const QString& text) = 0;
    virtual void replaceLogRichText(const RtfDocument& doc) = 0;
    virtual void markLogChangedCaretAtEnd() = 0;
};

class PrefRecordRegistry {
public:
    static PrefRecordRegistry& shared();

    void setOwner(uint32_t type, int16_t id, PrefRecordOwner* owner);
    void removeOwner(PrefRecordOwner* owner);
    // The owner of a record: the registered one, else the record's keeper.
    PrefRecordOwner* owner(uint32_t type, int16_t id);
    bool hasRegisteredOwner(uint32_t type, int16_t id) const;

    void setPathOwner(const QString& key, PrefPathOwner* owner);
    PrefPathOwner* pathOwner(const QString& key) const;
    void setLogOwner(PrefLogOwner* owner) { log_ = owner; }
    PrefLogOwner* logOwner() const { return log_; }

    // Forgets every owner and every kept record (tests; a fresh start).
    void reset();

private:
    PrefRecordRegistry() = default;
    class Keeper;
    std::map<std::pair<uint32_t, int16_t>, PrefRecordOwner*> owners_;
    std::map<std::pair<uint32_t, int16_t>, Keeper*> keepers_;
    std::map<QString, PrefPathOwner*> paths_;
    PrefLogOwner* log_ = nullptr;
};
