#include "image/tools/BioImageDataBrowser.h"

#include "image/core/BioImage.h"
#include "ephys/data/ElOp.h"
#include "platform/gui/PasteboardNS.h"
#include "image/core/TimeStampFormat.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/qvPasteboard.h"

#include <QTreeView>

#include <algorithm>
#include <cstring>

namespace {
// The low 16 bits of an ID number the child rows: at most 65,535 of them.
constexpr size_t kMaxChildRows = 65535;
// What the image window hears when excluded frames changed: its frame filter caches go (posted),
// then it redraws (sent).
constexpr int64_t kExcludedFramesChanged = 31055;
constexpr int64_t kRedrawImage = 31052;

int64_t readInt64(const uint8_t* p)
{
    int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
} // namespace

statusT BioImageUtilDlg::DataBrowser::setup(QTreeView* view)
{
    if (!view)
        return 256;
    MyDataBrowser::setup(view);
    for (const ElOpDataBrowser::Column& c : ElOpDataBrowser::columns())
        if (const int64_t st = addColumn(c.property, c.title, c.minWidth, c.maxWidth, c.width, 0, 0, 0, 9); st != 0)
            return st;
    setOutlineColumn(kDataID);
    addColumn(kLinkedAD, "linked AD", 35, 98, 98, 0, 0, 0, 9);
    addColumn(kExcluded, "", 18, 18, 18, kDataBrowserCheckboxType, kDataBrowserPropertyIsEditable, 0, 9);
    if (DataBrowserModel* m = model()) {
        const int col = m->columnOfProperty(kDataID);
        if (col >= 0)
            m->columnsRef()[col].minWidth = 75;
    }
    setColumnAlignment(kTime, Qt::AlignRight | Qt::AlignVCenter);
    return 0;
}

ElOp* BioImageUtilDlg::DataBrowser::liveRecord() const
{
    // The image may have been given another file (its record replaced) before the panel shows
    // it again: the old record is never read then.
    BioImage* img = panel_.currentImage();
    ElOp* eo = elOp();
    if (!eo || !img || !img->packetSource || img->packetSource->packetRecord() != eo)
        return nullptr;
    return eo;
}

bool BioImageUtilDlg::DataBrowser::block(int64_t packet, Block* out) const
{
    ElOp* eo = liveRecord();
    if (!eo || packet < 0 || packet >= rowCount() || packet >= eo->seglist()->count())
        return false;
    ElOp::SeglistRec* e = eo->seglist()->elementAt(packet);
    if (!e || e->extra.count() < 57)
        return false;
    out->bytes = e->extra.data();
    out->size = e->extra.count();
    // Frames only as far as the block holds their records.
    out->frames = std::clamp<int64_t>(readInt64(out->bytes), 0, std::max<int64_t>(0, (out->size - 56) / 8));
    out->channels = std::max<int64_t>(0, readInt64(out->bytes + 8));
    const int64_t subregions = readInt64(out->bytes + 16);
    out->subregions = subregions <= kMaxSubregionRows ? std::max<int64_t>(0, subregions) : 1;
    out->zs = std::max<int64_t>(0, readInt64(out->bytes + 24));
    return true;
}

const BioImageUtilDlg::DataBrowser::ChildItem* BioImageUtilDlg::DataBrowser::childOf(uint64_t itemID) const
{
    const uint64_t low = itemID & 0xFFFF;
    if (low == 0 || low > children.size())
        return nullptr;
    const ChildItem* c = &children[low - 1];
    return c->packet == packetOfItem(itemID) ? c : nullptr;
}

bool BioImageUtilDlg::DataBrowser::indicesOf(uint64_t itemID, ChildItem* out) const
{
    if ((itemID & 0xFFFF) == 0) {
        *out = ChildItem();
        out->packet = int32_t(packetOfItem(itemID));
        return out->packet >= 0 && out->packet < rowCount();
    }
    const ChildItem* c = childOf(itemID);
    if (!c)
        return false;
    *out = *c;
    return true;
}

int BioImageUtilDlg::DataBrowser::childDimension(const ChildItem& item, const Block& b) const
{
    const int64_t indices[4] = {item.frame, item.channel, item.subregion, item.z};
    const int64_t counts[4] = {b.frames, b.channels, b.subregions, b.zs};
    for (int d = 0; d < 4; ++d)
        if (indices[d] < 0 && counts[d] >= 2)
            return d;
    return -1;
}

statusT BioImageUtilDlg::DataBrowser::setElOp(ElOp* eo)
{
    children.clear();
    const statusT st = ElOpDataBrowser::setElOp(eo);
    if (!root)
        return st;
    root->setChildren({});
    std::vector<uint64_t> packets;
    for (int64_t i = 0; i < rowCount(); ++i)
        packets.push_back(itemOfPacket(i));
    root->add(packets.data(), int64_t(packets.size()), 0);
    for (int64_t i = 0; i < rowCount(); ++i) {
        Block b;
        if (!block(i, &b))
            continue;
        if (rowCount() == 1)
            b.expanded() = 1;
        if (b.expanded())
            addChildren(itemOfPacket(i));
    }
    reload();
    return st;
}

void BioImageUtilDlg::DataBrowser::addChildren(uint64_t itemID)
{
    ChildItem parent;
    Block b;
    if (!indicesOf(itemID, &parent) || !block(parent.packet, &b))
        return;
    ListViewItem* under = root ? root->find(itemID) : nullptr;
    // Rows already there (a container opened again) stay.
    if (!under || !under->children().isEmpty())
        return;
    const int d = childDimension(parent, b);
    if (d < 0)
        return;
    const int64_t counts[4] = {b.frames, b.channels, b.subregions, b.zs};
    const uint64_t packetRow = itemOfPacket(parent.packet);
    std::vector<uint64_t> ids;
    for (int64_t v = 0; v < counts[d] && children.size() < kMaxChildRows; ++v) {
        ChildItem c = parent;
        switch (d) {
        case 0: c.frame = v; break;
        case 1: c.channel = v; break;
        case 2: c.subregion = v; break;
        default: c.z = v; break;
        }
        children.push_back(c);
        ids.push_back(packetRow | uint64_t(children.size()));
    }
    root->add(ids.data(), int64_t(ids.size()), itemID);
}

void BioImageUtilDlg::DataBrowser::collapseItem(uint64_t itemID)
{
    Block b;
    if (block(packetOfItem(itemID), &b))
        b.expanded() = 0;
}

void BioImageUtilDlg::DataBrowser::containerOpened(uint64_t itemID)
{
    Block b;
    if ((itemID & 0xFFFF) == 0 && block(packetOfItem(itemID), &b))
        b.expanded() = 1;
    addChildren(itemID);
}

void BioImageUtilDlg::DataBrowser::containerClosed(uint64_t itemID)
{
    if ((itemID & 0xFFFF) == 0)
        collapseItem(itemID);
}

void BioImageUtilDlg::DataBrowser::itemDoubleClicked(uint64_t itemID) { openItem(itemID); }

int64_t BioImageUtilDlg::DataBrowser::itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set)
{
    return itemValue(itemID, property, value, set);
}

int64_t BioImageUtilDlg::DataBrowser::itemValue(uint64_t itemID, uint32_t column, QVariant* value, bool set)
{
    if (!liveRecord())
        return kPropertyNotHandled;
    ChildItem item;
    if (!indicesOf(itemID, &item))
        return kPropertyNotHandled;
    const bool packetRow = (itemID & 0xFFFF) == 0;
    Block b;
    const bool hasBlock = block(item.packet, &b);
    const bool frameRow = !packetRow && item.frame >= 0 && item.channel < 0 && item.subregion < 0 && item.z < 0;

    if (column == kDataBrowserItemIsContainerProperty) {
        if (set)
            return kPropertyNotHandled;
        *value = hasBlock && childDimension(item, b) >= 0;
        return 0;
    }
    if (column == kExcluded) {
        if (!hasBlock || (!packetRow && !frameRow))
            return kPropertyNotHandled;
        if (set) {
            const uint8_t on = value->toBool() ? 1 : 0;
            if (packetRow)
                for (int64_t f = 0; f < b.frames; ++f)
                    *b.excluded(f) = on;
            else if (item.frame < b.frames)
                *b.excluded(item.frame) = on;
            excludedFramesChanged();
            return 0;
        }
        if (frameRow) {
            *value = item.frame < b.frames ? int(*b.excluded(item.frame) != 0) : 0;
            return 0;
        }
        int64_t excluded = 0;
        for (int64_t f = 0; f < b.frames; ++f)
            excluded += *b.excluded(f) != 0;
        *value = excluded == 0 ? 0 : excluded == b.frames ? 1 : -1;
        return 0;
    }
    if (set)
        return kPropertyNotHandled;
    if (!packetRow) {
        if (column == kDataID) {
            if (item.z >= 0)
                setItemDataText(value, "z: %ld", long(item.z + 1));
            else if (item.subregion >= 0)
                setItemDataText(value, "sub region: %ld", long(item.subregion + 1));
            else if (item.channel >= 0)
                setItemDataText(value, "chan: %ld", long(item.channel + 1));
            else
                setItemDataText(value, "frame: %ld", long(item.frame + 1));
            return 0;
        }
        if (column == kTime && frameRow && hasBlock && b.frameTimes() && item.frame < b.frames) {
            float ms;
            std::memcpy(&ms, b.excluded(item.frame) + 4, sizeof ms);
            TimeStampFormat format = timeStampFormat();
            // Short intervals need the milliseconds to tell the frames apart.
            if (const BioImage* img = panel_.currentImage();
                img && double(img->frameIntervalTicks()) * img->timeUnitMs < 2000)
                format.milliseconds = true;
            *value = formatTimeStamp(format, double(ms));
            return 0;
        }
        return kPropertyNotHandled;
    }
    if (column == kLinkedAD) {
        // A packet without the image summary: its block read as text.
        ElOp::SeglistRec* e = liveRecord()->seglist()->elementAt(item.packet);
        if (hasBlock || !e || e->extra.count() == 0)
            return kPropertyNotHandled;
        const auto* text = reinterpret_cast<const char*>(e->extra.data());
        *value = QString::fromUtf8(text, qsizetype(strnlen(text, size_t(std::min<int64_t>(1023, e->extra.count())))));
        return 0;
    }
    // The time column belongs to the frames (their time stamps), not to the packets.
    if (column == kTime)
        return kPropertyNotHandled;
    QString text;
    if (const statusT st = ElOpDataBrowser::itemData(ElOpDataBrowser::indexToRowID(item.packet), column, &text, false);
        st != 0)
        return st;
    *value = text;
    return 0;
}

void BioImageUtilDlg::DataBrowser::excludedFramesChanged()
{
    if (QTreeView* view = outlineView())
        view->viewport()->update();
    BioImage* img = panel_.currentImage();
    if (!img)
        return;
    img->paramsChanged = true;
    std::weak_ptr<const void> alive = img->lifeToken();
    dispatch_async(dispatch_get_main_queue(), [img, alive] {
        if (!alive.expired())
            img->doMenuCommand(kExcludedFramesChanged, int64_t(reinterpret_cast<intptr_t>(img)), 0, nullptr);
    });
    img->doMenuCommand(kRedrawImage, 0, 0, nullptr);
}

void BioImageUtilDlg::DataBrowser::openItem(uint64_t itemID)
{
    BioImage* img = panel_.currentImage();
    ChildItem item;
    ElOp* eo = liveRecord();
    if (!img || !eo || !indicesOf(itemID, &item) || item.packet >= eo->seglist()->count())
        return;
    const ElOp::SeglistRec* e = eo->seglist()->elementAt(item.packet);
    if (!e)
        return;
    if (e->location.fpos != img->packetPosition()) {
        const statusT st = img->packetSource ? img->packetSource->openPacketAt(e->location.fpos, true) : 256;
        if (st != 0) {
            panel_.showStatus(int(st));
            return;
        }
        if (QTreeView* view = outlineView())
            if (ListViewItem* row = root ? root->find(itemID) : nullptr)
                view->scrollTo(model()->indexForItem(row));
        return;
    }
    // The frame field takes the frame reached and the panel handles it as a typed frame.
    // The record is packed: its fields are copied before they are handed on by reference.
    const int64_t frame = item.frame;
    img->selectFrame(std::max<int64_t>(0, frame), true);
    panel_.setInt(1, int32_t(img->currentFrame + 1));
    panel_.action(1);
}

bool BioImageUtilDlg::DataBrowser::writeItemsToPasteboard(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard)
{
    ElOp* eo = liveRecord();
    if (!eo || !pasteboard)
        return false;
    PasteboardWritersNS writers;
    for (int64_t i = 0; i < itemIDs.count(); ++i) {
        ChildItem item;
        if (!indicesOf(*itemIDs.elementAt(i), &item) || item.packet >= eo->seglist()->count())
            continue;
        ElOp::SeglistRec* e = eo->seglist()->elementAt(item.packet);
        if (!e)
            continue;
        fileT file(e->location.file);
        PasteboardItemNS pbItem = pasteboardItemForPacket(file, e->location.fpos, e->location.dataID);
        pbItem.setString(QString::asprintf("%d %ld %ld %ld %ld %ld]", 1, long(item.packet), long(item.frame),
                                           long(item.channel), long(item.subregion), long(item.z)),
                         pbNS::programType(".BioImageInfo.elementLoc"));
        writers.append(PasteboardWriterNS::item(pbItem));
    }
    return !writers.isEmpty() && pasteboard->writeObjects(writers);
}

bool BioImageUtilDlg::DataBrowser::addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard)
{
    return writeItemsToPasteboard(itemIDs, pasteboard);
}

void BioImageUtilDlg::DataBrowser::toggleExcludedFrames()
{
    bool changed = false;
    const listT<unsigned long> selected = selectedItemIDs(0, true);
    for (int64_t i = 0; i < selected.count(); ++i) {
        ChildItem item;
        Block b;
        if (!indicesOf(*selected.elementAt(i), &item) || !block(item.packet, &b))
            continue;
        const bool frameRow = item.frame >= 0 && item.channel < 0 && item.subregion < 0 && item.z < 0;
        if (frameRow && item.frame < b.frames) {
            *b.excluded(item.frame) = *b.excluded(item.frame) ? 0 : 1;
            changed = true;
        } else if (!frameRow) {
            for (int64_t f = 0; f < b.frames; ++f)
                *b.excluded(f) = *b.excluded(f) ? 0 : 1;
            changed = b.frames > 0 || changed;
        }
    }
    if (changed)
        excludedFramesChanged();
}
