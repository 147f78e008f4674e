#include "layout/LayoutElementGroup.h"

#include "layout/LayoutController.h"

#include <algorithm>

LayoutElementGroup::LayoutElementGroup(LayoutController* layout) : LayoutElement(layout) {}

LayoutElementGroup::~LayoutElementGroup() = default;

void LayoutElementGroup::append(const LayoutElementRef& element) {
  if (!element) return;
  member_.push_back(element);
  destRect_ = calcBounds();
  if (layout_) {
    auto& list = layout_->mutableElements();
    auto it = std::find(list.begin(), list.end(), element);
    if (it != list.end()) list.erase(it);
  }
}

rectT<double> LayoutElementGroup::calcBounds() const {
  if (member_.empty()) return rectT<double>(0, 0, 1, 1);
  rectT<double> r = member_.front()->destRect();
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  for (size_t i = 1; i < member_.size(); ++i) {
    const rectT<double> m = member_[i]->destRect();
    x0 = std::min(x0, m.minX());
    y0 = std::min(y0, m.minY());
    x1 = std::max(x1, m.maxX());
    y1 = std::max(y1, m.maxY());
  }
  return rectT<double>(x0, y0, x1 - x0, y1 - y0);
}

void LayoutElementGroup::setSelected(bool selected) {
  for (auto& m : member_) m->setSelected(selected);
  LayoutElement::setSelected(selected);
}

void LayoutElementGroup::setDestRect(const rectT<double>& r, bool avoidSetFrame) {
  const rectT<double> old = destRect_;
  LayoutElement::setDestRect(r, avoidSetFrame);
  // Members follow the rectangle as the base class left it (raised origin; unchanged when locked).
  for (auto& m : member_) m->setDestRect(layoutMapRect(m->destRect(), old, destRect_));
}

void LayoutElementGroup::flattenRest(FlattenData& out) {
  out.addFloat32(kClassVersion);
  out.addInt32(int32_t(member_.size()));
  for (auto& m : member_) m->flatten(out);
}

namespace {
// Groups nest by recursion; a damaged or hostile record could nest deeper than the stack holds.
// No document a person makes comes near this depth.
constexpr int kMaxGroupDepth = 200;
thread_local int groupDepth = 0;
}  // namespace

statusT LayoutElementGroup::deflattenRest(LayoutRecordCursor& cursor, QString* textSink) {
  member_.clear();
  const double version = double(cursor.readFloat32());
  if (version < 1.95) return 256;
  const int32_t n = cursor.readInt32();
  if (n < 1) return 0;
  if (groupDepth >= kMaxGroupDepth) {
    cursor.skip(cursor.remaining() + 1);  // marks the record damaged: it yields no element
    return 256;
  }
  struct DepthGuard {
    DepthGuard() { ++groupDepth; }
    ~DepthGuard() { --groupDepth; }
  } guard;
  for (int32_t i = 0; i < n && !cursor.overrun(); ++i) {
    // Member records carry no framing: a member that cannot be read leaves the cursor where
    // its reader stopped, so the rest of the group cannot be found either.
    const uint8_t* before = cursor.pos();
    LayoutElementRef e = DeflattenLayoutElement(cursor, layout_, false, textSink);
    if (e)
      member_.push_back(e);
    else if (!textSink && cursor.pos() == before + 8)
      break;
  }
  if (!textSink && cursor.overrun()) return 256;
  return 0;
}

void LayoutElementGroup::collectPackageFileNames(QStringList* names) const {
  for (auto& m : member_) m->collectPackageFileNames(names);
}
