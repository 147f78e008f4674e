// Dragging rows of the record browser within one window (a move) and between windows (a copy).
#include "ephys/windows/view/AdMeta.h"

#include "platform/gui/EventNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/dispatch/qvDispatch.h"

#include <QList>

#include <algorithm>

#include <vector>

namespace {

const QString kMetaDragType = QStringLiteral("meta");

// One dragged row: where it is in its owner's tree.
struct MetaDragRow {
    int32_t overlay = 0, group = -1, record = -1;
};

// "<pid> <key>\n" of the owner window, then "<overlay> <group> <record>\n" per row.
QByteArray metaDragData(const AdMeta& owner, const std::vector<MetaDragRow>& rows)
{
    QByteArray out = owner.pasteboardReference() + '\n';
    for (const MetaDragRow& r : rows)
        out += QByteArray::number(r.overlay) + ' ' + QByteArray::number(r.group) + ' ' + QByteArray::number(r.record) + '\n';
    return out;
}

bool metaDragParse(const QByteArray& data, AdMeta** owner, std::vector<MetaDragRow>* rows)
{
    const QList<QByteArray> lines = data.split('\n');
    if (lines.size() < 2)
        return false;
    *owner = dynamic_cast<AdMeta*>(AdDialog::fromPasteboardReference(lines[0]));
    if (!*owner)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> f = lines[i].split(' ');
        bool ok[3] = {false, false, false};
        if (f.size() != 3)
            return false;
        MetaDragRow r;
        r.overlay = f[0].toInt(&ok[0]);
        r.group = f[1].toInt(&ok[1]);
        r.record = f[2].toInt(&ok[2]);
        if (!ok[0] || !ok[1] || !ok[2])
            return false;
        rows->push_back(r);
    }
    return !rows->empty();
}

} // namespace

bool AdMetaBrowser::addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard)
{
    if (!pasteboard || !owner || itemIDs.count() < 1)
        return false;
    std::vector<MetaDragRow> rows;
    for (int64_t i = 0; i < itemIDs.count(); ++i)
        if (const AdMetaRec* r = rowByID(uint64_t(itemIDs.data()[i])))
            rows.push_back({r->overlay, r->group, r->record});
    if (rows.empty())
        return false;
    pasteboard->declareTypes(QStringList{kMetaDragType});
    pasteboard->setData(metaDragData(*owner, rows), kMetaDragType);
    return true;
}

bool AdMetaBrowser::receiveDrag(PasteboardNS* pasteboard, uint64_t itemID, int64_t)
{
    return receiveRows(pasteboard, itemID, (EventNS::currentModifierFlags() & modNS::Option) != 0);
}

bool AdMetaBrowser::receiveRows(PasteboardNS* pasteboard, uint64_t itemID, bool distribute)
{
    lastDropStatus = 256;
    if (!pasteboard || !owner || owner->scanning)
        return false;
    AdMeta* from = nullptr;
    std::vector<MetaDragRow> rows;
    if (!metaDragParse(pasteboard->dataForType(kMetaDragType), &from, &rows))
        return false;
    AdMetaT& tree = owner->tree;
    const bool move = from == owner;
    statusT st = 0;
    int64_t copied = 0;
    AdMultiT* current = nullptr;
    const AdMetaRec* target = itemID ? rowByID(itemID) : nullptr;
    if (itemID && !target)
        return false;
    // Every dragged row is looked up by its indices in its own window's tree before anything
    // changes; a row that no longer exists refuses the drop.
    struct Source {
        MetaDragRow at;
        AdMultiT* overlay;
        AdMeanT* group;
        AdDialog* record;
    };
    std::vector<Source> sources;
    for (const MetaDragRow& r : rows) {
        AdMultiT* o = from->tree.elementAt(r.overlay);
        AdMeanT* g = o && r.group >= 0 ? o->elementAt(r.group) : nullptr;
        AdDialog* rec = g && r.record >= 0 ? g->elementAt(r.record) : nullptr;
        if (!o || (r.group >= 0 && !g) || (r.record >= 0 && !rec))
            return false;
        sources.push_back({r, o, g, rec});
    }
    if (target && distribute) {
        // The k-th dragged row (by overlay index) goes to the k-th overlay from the target's on.
        std::stable_sort(sources.begin(), sources.end(),
                         [](const Source& a, const Source& b) { return a.at.overlay < b.at.overlay; });
        for (size_t k = 0; k < sources.size(); ++k) {
            const Source& s = sources[k];
            AdMultiT* o = tree.elementAt(target->overlay + int64_t(k));
            AdMeanT* first = o ? o->data() : nullptr;
            if (!s.group)
                st = 270;
            else if (!o || !first)
                st = 256;
            else if (!s.record)
                st = o->appendGroup(*s.group, false);
            else if (o->count() >= 2 || first->count() < 2)
                st = o->addRecordAsGroup(*s.record, false);   // its first row is the overlay or a lone record
            else
                st = first->appendRecord(*s.record, false);   // its first row is its one group
            if (st != 0)
                break;
            if (k == 0)
                current = o;
            ++copied;
            if (move)
                tree.markItem(AdMetaRec{s.at.overlay, s.at.group, s.at.record});
        }
    } else if (target) {
        AdMultiT* o = tree.elementAt(target->overlay);
        if (!o)
            return false;
        AdMeanT* tg = target->group >= 0 ? o->elementAt(target->group) : nullptr;
        for (const Source& s : sources) {
            if (!s.group) {
                st = 270;   // an overlay cannot go into another
            } else if (!s.record) {
                st = o->appendGroup(*s.group, true);
            } else if (target->group < 0) {
                st = o->addRecordAsGroup(*s.record, false);
            } else if (target->record >= 0 && tg && tg->count() < 2 && o->count() < 2) {
                st = o->addRecordAsGroup(*s.record, true);
            } else if (tg) {
                st = tg->appendRecord(*s.record, true);
            } else {
                st = 256;
            }
            if (st != 0)
                break;
            ++copied;
            if (move)
                tree.markItem(AdMetaRec{s.at.overlay, s.at.group, s.at.record});
        }
        current = o;
    } else {
        for (const Source& s : sources) {
            if (!s.group)
                tree.add(*s.overlay);
            else if (!s.record)
                st = tree.appendGroupAsOverlay(*s.group);
            else
                st = tree.appendRecordAsOverlay(*s.record);
            if (st != 0)
                break;
            ++copied;
            if (move)
                tree.markItem(AdMetaRec{s.at.overlay, s.at.group, s.at.record});
        }
    }
    lastDropStatus = st;
    // A drop that put nothing in changes nothing: rebuilt, the list would select the target's
    // overlay and the window would switch to it.
    if (copied == 0)
        return false;
    // The marked rows go once the drop is over; the overlay current after the drop stays
    // current wherever it then is.
    AdMeta* window = owner;
    std::shared_ptr<std::atomic<bool>> alive = owner->aliveFlag();
    dispatch_async(dispatch_get_main_queue(), [window, alive, current] {
        if (!alive->load())
            return;
        window->tree.deleteMarked();
        window->currentOverlay = -1;
        for (int64_t i = 0; current && i < window->tree.count(); ++i)
            if (window->tree.elementAt(i) == current)
                window->currentOverlay = i;
        window->metaBrowser()->browser.rebuild();
    });
    return st == 0;
}
