#pragma once
// An external parameter file (".qvprm" and the parameter records of data files): a sequence
// of blocks, each a 32-bit payload length L, a 32-bit tag T and the payload, without a file
// header. Files are written little-endian; a block whose tag has its low 16 bits all zero was
// written big-endian, and its length and tag are read byte-swapped. Each parameter keeps its
// tag (also as a 16-bit id), its byte order and its value blocks, each with its bytes and a
// read position.

#include "qvStatus.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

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
        QString name;               // display name; empty until named
        QString value;              // value text of the classes that make child entries
        bool enabled = false;       // chosen to be taken over (import panel)
        std::vector<Block> blocks;
    };

    // Reads the file into `params`, in stored order. A file that cannot be read leaves the list
    // empty and answers 256.
    statusT read(const QUrl& url);
    // Parses blocks from memory: while 8 bytes remain, one entry per block, its payload limited to
    // the bytes left (a file ending inside a block header ends the list there). 0.
    statusT parse(const uint8_t* bytes, size_t size);

    std::vector<Param> params;
};
