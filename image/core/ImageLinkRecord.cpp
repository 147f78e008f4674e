#include "image/core/ImageLinkRecord.h"

#include "image/core/linkRegistry.h"

namespace {
LinkRecordRegistry& timeLinkRecords()
{
    // Never destroyed: records of static lifetime may go after it would.
    static LinkRecordRegistry* list = new LinkRecordRegistry;
    return *list;
}
} // namespace

ImageLinkRecord::ImageLinkRecord(ImageBase* img, void* ownedBy) : image(img), owner(ownedBy)
{
    timeLinkRecords().add(this);
}

ImageLinkRecord::~ImageLinkRecord()
{
    detachRecord(this);
    timeLinkRecords().remove(this);
}

bool isLiveLinkRecord(const ImageLinkRecord* r) { return timeLinkRecords().contains(r); }

void linkRecords(ImageLinkRecord* a, ImageLinkRecord* b)
{
    if (!a || !b || a == b || a->linkedTo == b)
        return;
    if (a->linkedTo)
        unlinkRecords(a, a->linkedTo);
    a->linkedTo = b;
    if (!b->linkedFrom)
        b->linkedFrom = a;
}

int64_t unlinkRecords(ImageLinkRecord* a, ImageLinkRecord* b)
{
    if (!a || a->linkedTo != b)
        return 256;
    a->linkedTo = nullptr;
    if (b && b->linkedFrom == a) {
        b->linkedFrom = nullptr;
        if (b->image && b->image->windowOpen)
            b->image->redrawImageView(nullptr);
    }
    return 0;
}

void detachRecord(ImageLinkRecord* r)
{
    if (!r)
        return;
    if (r->linkedTo)
        unlinkRecords(r, r->linkedTo);
    r->linkedFrom = nullptr;
    // The target names only its first linker: the others are found in the list of records.
    clearLinksTo(timeLinkRecords(), r, &ImageLinkRecord::linkedTo, &ImageLinkRecord::linkedFrom);
}
