#include "packetSummary.h"

#include <utility>

namespace {

PacketSummaryReader& installedSummaryReader()
{
    static PacketSummaryReader reader;
    return reader;
}

} // namespace

void setPacketSummaryReader(PacketSummaryReader reader) { installedSummaryReader() = std::move(reader); }

uint8_t* packetSummaryOf(BioImage& image, int64_t* frames)
{
    if (frames)
        *frames = 0;
    int64_t n = 0;
    uint8_t* summary = installedSummaryReader() ? installedSummaryReader()(image, &n) : nullptr;
    if (!summary || n < 1)
        return nullptr;
    if (frames)
        *frames = n;
    return summary;
}
