#pragma once
// An external parameter file (".qvprm" and the parameter records of data files): a sequence
// of records, each a 32-bit payload size, a 32-bit id and the payload, in the machine's byte
// order, without a file header. Each parameter keeps its id (read as 16 bits) and its value
// blocks, each with its bytes and a read position.

#include "qvStatus.h"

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
        int16_t id = 0;
        std::vector<Block> blocks;
    };

    // Reads the file into `params`, in stored order. A file that cannot be read, or whose last
    // record runs past its end, leaves the list empty and answers 256 (or the file's status).
    statusT read(const QUrl& url);
    // Parses records from memory (same rules).
    statusT parse(const uint8_t* bytes, size_t size);

    std::vector<Param> params;
};
