#include "sequence/core/OverlayLink.h"

#include "image/core/linkRegistry.h"
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <vector>

namespace {
LinkRecordRegistry& overlayLinkRecords()
{
    // Never destroyed: records of static lifetime may go after it would.
    static LinkRecordRegistry* list = new LinkRecordRegistry;
    return *list;
}
} // namespace

OverlayLink::OverlayLink(SeqImageOnDisk* ownedBy) : owner(ownedBy) { overlayLinkRecords().add(this); }

OverlayLink::~OverlayLink()
{
    detachOverlay(this);
    overlayLinkRecords().remove(this);
}

bool isLiveOverlayLink(const OverlayLink* r) { return overlayLinkRecords().contains(r); }

statusT linkOverlay(OverlayLink* r, OverlayLink* t)
{
    if (!r)
        return kErrGeneral;
    if (r->target == t)
        return 0;
    if (t) {
        // Both walks stop at a record met before, so a damaged chain cannot loop.
        auto reaches = [&](OverlayLink* OverlayLink::*next) {
            std::vector<const OverlayLink*> seen;
            for (OverlayLink* p = t; p; p = p->*next) {
                if (p == r || (r->owner && p->owner == r->owner))
                    return true;
                if (std::find(seen.begin(), seen.end(), p) != seen.end())
                    return false;
                seen.push_back(p);
            }
            return false;
        };
        if (reaches(&OverlayLink::target) || reaches(&OverlayLink::linkedBy))
            return kErrGeneral;
    }
    if (r->target)
        unlinkOverlay(r, r->target);
    r->target = t;
    if (t && !t->linkedBy)
        t->linkedBy = r;
    return 0;
}

statusT unlinkOverlay(OverlayLink* r, OverlayLink* t)
{
    if (!r || r->target != t)
        return kErrGeneral;
    r->target = nullptr;
    if (t && t->linkedBy == r)
        t->linkedBy = nullptr;
    return 0;
}

namespace {
// Every record that links to r: the record names only its first linker, the others are found in
// the list of records.
std::vector<OverlayLink*> hostsOf(const OverlayLink* r)
{
    std::vector<OverlayLink*> hosts;
    for (void* p : overlayLinkRecords().records())
        if (auto* other = static_cast<OverlayLink*>(p); other != r && other->target == r && other->owner)
            hosts.push_back(other);
    return hosts;
}
} // namespace

void redrawOverlayHosts(const OverlayLink* r)
{
    if (!r)
        return;
    for (OverlayLink* host : hostsOf(r))
        if (host->owner != r->owner)
            host->owner->redrawView(nullptr);
}

void detachOverlay(OverlayLink* r)
{
    if (!r)
        return;
    if (r->target)
        unlinkOverlay(r, r->target);
    r->linkedBy = nullptr;
    // The images this one was drawn over: their windows would go on showing it until something
    // else made them draw again.
    const std::vector<OverlayLink*> hosts = hostsOf(r);
    clearLinksTo(overlayLinkRecords(), r, &OverlayLink::target, &OverlayLink::linkedBy);
    for (OverlayLink* host : hosts) {
        if (qvIsMainThread()) {
            host->owner->redrawView(nullptr);
            continue;
        }
        // Windows are drawn on the main thread; a host gone by then is left alone.
        dispatch_async(dispatch_get_main_queue(), [host] {
            if (isLiveOverlayLink(host) && host->owner)
                host->owner->redrawView(nullptr);
        });
    }
}
