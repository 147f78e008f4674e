#pragma once
// Byte-built A/D packet files for the window tests: each packet is the 692-byte A/D header
// (little-endian), the samples as a plain data block (channel after channel) and the 4-byte
// trailer holding the packet size. Built here byte by byte, independently of the writer.

#include "core/fileT.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace adfix {

inline void useUtc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

struct Packet {
    std::string id;
    std::string comment;
    int64_t unixTime = 1700000000;
    int board = 0;
    int intervalUnits = 5;                  // board 0: 0.02 ms each
    std::vector<std::vector<int16_t>> channels;   // samples per channel
    double scale = 0.5;
};

// Little-endian field writers, for tests that patch a built packet.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v);

std::vector<uint8_t> packetBytes(const Packet& p);

void writeFile(const QString& path, const std::vector<Packet>& packets);

// Two channels of 200 samples: channel 0 counts up from `base`, channel 1 down.
Packet rampPacket(const std::string& id, int base, int64_t time = 1700000000);

inline size_t packetSize(const Packet& p) { return packetBytes(p).size(); }

inline fileT fileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

} // namespace adfix
