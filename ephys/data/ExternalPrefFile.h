#pragma once
// An external parameter file (".qvprm" and the parameter records of data files): a sequence
// of blocks, each a 32-bit payload length L, a 32-bit tag T and the payload, without a file
// header. Files are written little-endian; a block whose tag has its low 16 bits all zero was
// written big-endian, and its length and tag are read byte-swapped. Each top-level entry keeps
// its tag (also as a 16-bit id), its byte order, its payload (bytes and where they lie in the
// file) and the child entries that the record classes that understand the block add for its
// parts. Entries are named for display and carry an `enabled` flag (the import panel's choice),
// stored per key path in the preferences.

#include "core/qvStatus.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <vector>

class fileT;

class ExternalPrefFile {
public:
    struct Block {
        std::vector<uint8_t> bytes;
        size_t readPosition = 0;
    };
    struct Param {
        int16_t id = 0;             // the tag's low 16 bits
        uint32_t tag = 0;           // the block's tag in host order
        bool littleEndian = true;   // the block was stored little-endian
        QString name;               // display name (a child's key); empty until named
        QString value;              // a child's title, shown in its stead; set by its maker
        bool enabled = false;       // chosen to be taken over (import panel)
        int64_t identifier = 0;     // identity for outline views, unique within the file
        size_t payloadOffset = 0;   // where the payload starts in the file
        std::vector<Block> blocks;  // the payload (one block)
        Param* parent = nullptr;    // none for a top-level entry
        std::vector<Param> children;

        Param() = default;
        Param(const Param& other);
        Param& operator=(const Param& other);
        Param(Param&& other) noexcept;
        Param& operator=(Param&& other) noexcept;

        // The entry's name after its parent's key path and "_"; an unnamed level adds nothing
        // but its separator.
        QString keyPath() const;
        // Appends a child entry (given a fresh identifier by the file when it has one) and
        // answers it.
        Param& addChild(Param child);
        // The payload bytes (empty when none).
        const std::vector<uint8_t>& payload() const;

    private:
        void relinkChildren();
    };

    ExternalPrefFile() = default;
    ExternalPrefFile(const ExternalPrefFile& other);
    ExternalPrefFile& operator=(const ExternalPrefFile& other);

    // The preference key of an entry's enabled flag.
    static QString enabledKey(const Param& p);

    // Reads the file into `params`, in stored order. A file that cannot be read leaves the list
    // empty and answers 256.
    statusT read(const QUrl& url);
    // read, then `namer` (may be empty) names the entries; with `readEnabled` each entry's
    // `enabled`, its children's included, is its stored preference (readEnabledFlags).
    statusT read(const QUrl& url, const std::function<void(ExternalPrefFile*, bool)>& namer, bool readEnabled);
    // Sets every entry's `enabled`, down through the children, from its preference (enabledKey;
    // false when missing, and written back).
    static void readEnabledFlags(std::vector<Param>& entries);
    // Parses blocks from memory: while 8 bytes remain, one entry per block, its payload limited to
    // the bytes left (a file ending inside a block header ends the list there). 0.
    statusT parse(const uint8_t* bytes, size_t size);
    // Appends one block (payload length, tag, payload; little-endian) to an open file: 0 or the
    // first failing write's status.
    static statusT writeBlock(fileT* f, uint32_t tag, const void* payload, size_t length);
    // Deletes all entries.
    void clear() { params.clear(); }

    std::vector<Param> params;
};
