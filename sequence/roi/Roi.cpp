#include "Roi.h"

#include <algorithm>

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

rectT<double> Roi::Element::bounds()
{
    if (owner && owner->isPolygon && rectDirty) {
        const int64_t n = outline.count();
        if (n > 0) {
            const vec2<double>* v = outline.data();
            double x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
            for (int64_t i = 1; i < n; ++i) {
                x0 = std::min(x0, v[i].x);
                x1 = std::max(x1, v[i].x);
                y0 = std::min(y0, v[i].y);
                y1 = std::max(y1, v[i].y);
            }
            rect.o = vec2<double>(x0, y0);
            rect.s = vec2<double>(x1 - x0, y1 - y0);
        }
        rectDirty = false;
    }
    return rectT<double>(rect.o, rect.s);
}

void Roi::Element::shapeChanged()
{
    std::lock_guard<std::mutex> guard(*mask.lock);
    mask.intList.resize(0);
    mask.intList.listH.resize(0);
    mask.byteArray.resize(0);
    rectDirty = true;
}

Roi::Roi(const rectT<double>& r)
{
    Element e;
    e.startFrame = 0;
    e.rect = rectT<double>(r.o, r.s);
    e.rectDirty = false;
    addElement(e);
}

Roi::Roi(const listT<vec2<double>>& points, int64_t startFrame) : isPolygon(true)
{
    Element e;
    e.startFrame = startFrame;
    e.outline = points;
    e.rectDirty = true;
    addElement(e);
}

Roi::Roi(const Roi& o) : elements(o.elements), isPolygon(o.isPolygon) { adoptElements(); }

Roi& Roi::operator=(const Roi& o)
{
    if (this != &o) {
        elements = o.elements;
        isPolygon = o.isPolygon;
        adoptElements();
    }
    return *this;
}

void Roi::adoptElements()
{
    for (int64_t i = 0; i < elements.count(); ++i)
        elements.elementAt(i)->owner = this;
}

Roi::Element* Roi::elementAt(int64_t frame) const
{
    const int64_t n = elements.count();
    int64_t counted = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (elements.elementAt(i)->startFrame > frame)
            break;
        ++counted;
    }
    if (n == 0 || counted == 0 || counted - 1 >= n)
        return nullptr;
    return elements.elementAt(counted - 1);
}

Roi::Element* Roi::addElement(const Element& e)
{
    Element* added = elements.add(e);
    if (added)
        added->owner = this;
    return added;
}
