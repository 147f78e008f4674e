#pragma once
// The record browser of the image side panel: the packets of the current image's data file and,
// below each packet, its frames, channels, sub-regions and z slices. The packet rows and their
// data ID, time, comment and info columns are the A/D record browser's (ElOpDataBrowser); this
// browser adds the rows below a packet, the "linked AD" column and the check box that excludes
// frames (from the image's frame stepping and averaging).
//
// Item IDs: a packet row is (packet index + 1) x 65,536; a row below it carries its packet row's
// ID with (its index in `children` + 1) in the low 16 bits.
//
// The image dimension block of a packet is the byte block of its segment record (the image
// summary the native reader makes): frame, channel, sub-region and z counts (int64 at 0, 8, 16,
// 24), the expanded byte at 40, the frame-times byte at 42, then per frame from byte 56 an
// excluded byte and the frame time in ms (float32 at 60 + 8 i). Used only when it holds at
// least 57 bytes. Main thread only.

#include "image/tools/BioImageUtilDlg.h"
#include "ephys/data/ElOpDataBrowser.h"
#include "ui/MyDataBrowser.h"

#include <cstdint>
#include <vector>

class ElOp;
class QTreeView;

class BioImageUtilDlg::DataBrowser : public MyDataBrowser, public ElOpDataBrowser {
public:
    static constexpr uint32_t kLinkedAD = 0x61646964;   // 'adid'
    static constexpr uint32_t kExcluded = 555;          // the check-box column
    static constexpr int64_t kOutlineTag = 520;
    static constexpr int64_t kToggleTag = 521;
    // The sub-region count of the summary is a sub-region count only up to the seven
    // sub-regions an image record holds (untiled images store their pixel count there).
    static constexpr int64_t kMaxSubregionRows = 7;

#pragma pack(push, 1)
    struct ChildItem {
        int32_t packet = -1;
        int64_t frame = -1, channel = -1, subregion = -1, z = -1;   // -1: not specified
    };
#pragma pack(pop)
    static_assert(sizeof(ChildItem) == 36);

    // The child rows made so far; emptied whenever a record is attached.
    std::vector<ChildItem> children;

    explicit DataBrowser(BioImageUtilDlg& panel) : panel_(panel) {}

    // Binds the outline view (its columns: the record browser's, "linked AD", the check box).
    statusT setup(QTreeView* view);
    // Attaches the record (null: none) and lists its packets; a record of one packet shows it
    // expanded, and every packet whose expanded byte is set opens again. The attach status.
    statusT setElOp(ElOp* eo) override;
    // The rows below the item: one per value of the first dimension (frame, channel, sub-region,
    // z) the item leaves open that has two or more values.
    void addChildren(uint64_t itemID);
    // Clears the expanded byte of the item's packet.
    void collapseItem(uint64_t itemID);
    // One cell: read (set false) or write (set true). -4979 without a record or for a cell
    // that has no value.
    int64_t itemValue(uint64_t itemID, uint32_t column, QVariant* value, bool set);
    // The double click: another packet is read into the image; in the current packet the
    // image goes to the row's frame (frame 0 for rows without one).
    void openItem(uint64_t itemID);
    // One pasteboard item per row with a packet: the stored-record types and the element
    // location "1 packet frame channel sub-region z]". True when an item was written.
    bool writeItemsToPasteboard(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard);
    // The panel's action 521: a selected frame row flips its frame's excluded byte, any other
    // selected row every frame of its packet.
    void toggleExcludedFrames();

    static int64_t packetOfItem(uint64_t itemID) { return int64_t(itemID / 65536) - 1; }
    static uint64_t itemOfPacket(int64_t packet) { return uint64_t(packet + 1) * 65536; }
    // The child record of a row; null for a packet row or an unknown row.
    const ChildItem* childOf(uint64_t itemID) const;

    // MyDataBrowser hooks.
    using ElOpDataBrowser::itemData;
    using ElOpDataBrowser::writeItemsToPasteboard;
    int64_t itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set) override;
    void containerOpened(uint64_t itemID) override;
    void containerClosed(uint64_t itemID) override;
    void itemDoubleClicked(uint64_t itemID) override;
    bool addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard) override;

private:
    struct Block {
        uint8_t* bytes = nullptr;
        int64_t size = 0;
        int64_t frames = 0, channels = 0, subregions = 0, zs = 0;
        bool frameTimes() const { return bytes[42] != 0; }
        uint8_t& expanded() const { return bytes[40]; }
        uint8_t* excluded(int64_t frame) const { return bytes + 56 + 8 * frame; }
    };
    // The attached record while it is still the current image's (null otherwise).
    ElOp* liveRecord() const;
    // The dimension block of a packet; false without one.
    bool block(int64_t packet, Block* out) const;
    // The indices a row stands for (all -1 for a packet row); false for an unknown row.
    bool indicesOf(uint64_t itemID, ChildItem* out) const;
    // The dimension the row would open into (0 frame .. 3 z), or -1.
    int childDimension(const ChildItem& item, const Block& b) const;
    // Excluded frames changed: the view redraws, the image hears it and is marked changed.
    void excludedFramesChanged();

    BioImageUtilDlg& panel_;
};
