#include "ImageLinkRecord.h"

void linkRecords(ImageLinkRecord* a, ImageLinkRecord* b)
{
    if (!a || !b || a == b)
        return;
    if (a->linkedTo)
        unlinkRecords(a, a->linkedTo);
    if (b->linkedFrom)
        unlinkRecords(b->linkedFrom, b);
    a->linkedTo = b;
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
    if (r->linkedFrom) {
        r->linkedFrom->linkedTo = nullptr;
        r->linkedFrom = nullptr;
    }
    if (r->linkedTo)
        unlinkRecords(r, r->linkedTo);
}
