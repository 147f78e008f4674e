#include "app/ephysDataGlue.h"

#include "ephys/data/AdPeakGlobals.h"
#include "ephys/data/ElOp.h"
#include "app/fileOpenPanel.h"
#include "app/prefs/prefRecords.h"

#include <QUrl>

namespace {

// Reads the packets of one file in file order: the first packet, then one after another until
// a move fails (the end of the file or a damaged packet) or the list asks to stop. The header
// handed to the packet filter is the 1024 bytes readPacket read at the packet start.
bool readPackets(const QString& path, const std::function<bool(const PacketListEntry&)>& row,
                 const std::atomic<bool>& abort)
{
    ElOp record;
    record.setFile(fileT(QUrl::fromLocalFile(path)));
    record.loadFile = record.datafile;
    if (record.loadFile.open() != 0) {
        record.loadFile.refnum = 0;
        return false;
    }
    uint8_t header[ElOp::kHeaderReadSize];
    statusT st = record.readPacket(0, 0, true, header);
    const bool any = st == 0;
    while (st == 0 && !abort.load()) {
        const ElOp::ElopPacketInfo info = record.packetInfo();
        PacketListEntry e;
        e.position = info.position;
        e.header = header;
        e.dataID = record.dataIDString();
        e.recordUnixSec = record.exp_time;
        e.comment = record.commentString();
        e.text = QString::fromUtf8(info.text);
        if (!row(e))
            break;
        st = record.readPacket(1, 1, true, header);
    }
    record.loadFile.close();
    return any;
}

// Record 2114: the peak colours, the Igor peak-plot settings and the peak plot frame.
class PeakSettingsOwner : public PrefRecordOwner {
public:
    bool fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block) override
    {
        block.assign(size_t(AdPeakGlobals::kRecordSize), 0);
        saveGlobalSettings(block.data());
        return true;
    }
    void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block) override
    {
        if (block.size() >= size_t(AdPeakGlobals::kRecordSize))
            loadGlobalSettings(block.data());
    }
};

} // namespace

void installEphysDataGlue()
{
    setPacketListReader(readPackets);
    static PeakSettingsOwner peakSettings;
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2114, &peakSettings);
}
