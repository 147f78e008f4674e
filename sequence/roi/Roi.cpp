#include "Roi.h"

Roi::Element::Mask::Mask(const Mask& o)
    : maskFlag(o.maskFlag), a(o.a), b(o.b), bounds(o.bounds.o.x, o.bounds.o.y, o.bounds.s.x, o.bounds.s.y),
      intList(o.intList)
{
    byteArray.assign(o.byteArray);
}

Roi::Element::Mask& Roi::Element::Mask::operator=(const Mask& o)
{
    if (this == &o)
        return *this;
    maskFlag = o.maskFlag;
    a = o.a;
    b = o.b;
    bounds.o = o.bounds.o;
    bounds.s = o.bounds.s;
    intList = o.intList;
    byteArray.assign(o.byteArray);
    return *this; // the lock stays this mask's own
}
