#include "layout/LayoutElement.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

LayoutElementLiveView::~LayoutElementLiveView() = default;

LayoutElement::LayoutElement(LayoutController* layout) : layout_(layout), writtenTime_(layoutNow()) {}

LayoutElement::~LayoutElement() {
  if (view_) view_->removeFromSuperview();
}

double LayoutElement::rotationRad() const { return rotationDeg_ / 180.0 * std::numbers::pi; }

void LayoutElement::setRotationRad(double rad) { rotationDeg_ = rad * (1.0 / std::numbers::pi) * 180.0; }

void LayoutElement::setSelected(bool selected) {
  selected_ = selected;
  if (layout_ && layout_->view()) {
    rectT<double> r = destRect_;
    r.o.x -= 3;
    r.o.y -= 3;
    r.s.x += 6;
    r.s.y += 6;
    layout_->view()->setNeedsDisplayInRect(r);
    if (selected && view_)
      layout_->view()->makeFirstResponder(this);
    else
      layout_->view()->makeFirstResponder(nullptr);
  }
}

void LayoutElement::setDestRect(const rectT<double>& r, bool avoidSetFrame) {
  if (gracePeriodForDizirezExpired()) return;
  rectT<double> n = r;
  // An element can leave the canvas at the top or left only until 5 points of it remain.
  n.o.x = std::max(n.o.x, 5.0 - std::fabs(n.s.x));
  n.o.y = std::max(n.o.y, 5.0 - std::fabs(n.s.y));
  n.changed();
  n.changeEnded();
  destRect_ = n;
  if (!avoidSetFrame && view_) view_->setFrame(destRect_);
}

rectT<double> LayoutElement::effectiveDestRect() const {
  if (rotationDeg_ == 0.0) return destRect_;
  const double a = rotationRad();
  const double c = std::cos(a), s = std::sin(a);
  const double cx = destRect_.o.x + destRect_.s.x / 2, cy = destRect_.o.y + destRect_.s.y / 2;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const double xs[2] = {destRect_.o.x, destRect_.o.x + destRect_.s.x};
  const double ys[2] = {destRect_.o.y, destRect_.o.y + destRect_.s.y};
  for (double x : xs)
    for (double y : ys) {
      const double dx = x - cx, dy = y - cy;
      const double px = c * dx - s * dy + cx, py = s * dx + c * dy + cy;
      minX = std::min(minX, px);
      maxX = std::max(maxX, px);
      minY = std::min(minY, py);
      maxY = std::max(maxY, py);
    }
  return rectT<double>(minX, minY, maxX - minX, maxY - minY);
}

vec2<double> LayoutElement::rotationHandle() const {
  return vec2<double>(destRect_.o.x + destRect_.s.x / 2, destRect_.minY() - 10);
}

bool LayoutElement::gracePeriodForDizirezExpired() const {
  return layout_ && layout_->isDizirez() && layoutNow() - writtenTime_ >= kGracePeriodSeconds;
}

void LayoutElement::setView(std::unique_ptr<LayoutElementLiveView> view) {
  if (view_) view_->removeFromSuperview();
  view_ = std::move(view);
  if (view_ && layout_ && layout_->view()) layout_->view()->addElementSubview(this);
}

vec2<double> LayoutElement::toUpright(const vec2<double>& p) const {
  if (rotationDeg_ == 0.0) return p;
  const double a = rotationRad();
  const double cx = destRect_.o.x + destRect_.s.x / 2, cy = destRect_.o.y + destRect_.s.y / 2;
  const double dx = p.x - cx, dy = p.y - cy;
  return vec2<double>(std::cos(a) * dx + std::sin(a) * dy + cx, -std::sin(a) * dx + std::cos(a) * dy + cy);
}

bool LayoutElement::testPos(const vec2<double>& point, double margin) const {
  const vec2<double> p = toUpright(point);
  if (rotationAvail() && selected_) {
    const vec2<double> h = rotationHandle();
    if (std::hypot(p.x - h.x, p.y - h.y) <= 3.0) return true;
  }
  return p.x >= destRect_.minX() - margin && p.x <= destRect_.maxX() + margin &&
         p.y >= destRect_.minY() - margin && p.y <= destRect_.maxY() + margin;
}

void LayoutElement::toFrontOrBack_(bool front) {
  if (!layout_) return;
  auto& list = layout_->mutableElements();
  const long index = layout_->indexOfElement(this);
  if (list.size() < 2 || index < 0) return;
  if (front ? size_t(index) == list.size() - 1 : index == 0) return;
  LayoutElementRef self = list[size_t(index)];
  std::weak_ptr<LayoutElement> weak = self;
  layout_->undoManager().registerUndo(
      this,
      [weak, index]() {
        if (auto e = weak.lock()) e->undoToFrontOrBack_(index);
      },
      front ? QStringLiteral("toFront") : QStringLiteral("toBack"));
  if (layout_->view()) {
    rectT<double> r = destRect_;
    r.o.x -= 1;
    r.o.y -= 1;
    r.s.x += 2;
    r.s.y += 2;
    layout_->view()->setNeedsDisplayInRect(r);
  }
  list.erase(list.begin() + index);
  if (front)
    list.push_back(self);
  else
    list.insert(list.begin(), self);
}

void LayoutElement::undoToFrontOrBack_(long index) {
  if (!layout_) return;
  auto& list = layout_->mutableElements();
  const long current = layout_->indexOfElement(this);
  if (index < 0 || size_t(index) >= list.size() || current < 0) return;
  // The undo of a move is a move back, so redo works the same way.
  const long back = current;
  LayoutElementRef self = list[size_t(current)];
  std::weak_ptr<LayoutElement> weak = self;
  layout_->undoManager().registerUndo(
      this,
      [weak, back]() {
        if (auto e = weak.lock()) e->undoToFrontOrBack_(back);
      },
      QString());
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, self);
  if (layout_->view()) layout_->view()->setNeedsDisplay();
}

void LayoutElement::flatten(FlattenData& out) {
  uint32_t tagWord = uint32_t(flattenTag()) & 0xFFFFu;
  if (layout_ && layout_->isDizirez()) tagWord |= 1u << 16;
  out.addUInt32(tagWord);
  out.addFloat32(kElementVersion);
  out.addObject(QVariant(layoutStringFromRect(destRect_)), false);
  out.addInt32(autoPosition_ ? 1 : 0);
  out.addInt64(writtenTime_);
  flattenRest(out);
  out.addObject(additionalData_, false);
  out.addFloat64(rotationDeg_);
}

void LayoutElement::flattenRest(FlattenData&) {}

statusT LayoutElement::deflattenRest(LayoutRecordCursor&, QString*) { return 0; }

void LayoutElement::flattenMoreForPasteboard(FlattenData&) {}

statusT LayoutElement::deflatMoreForPasteboard(LayoutRecordCursor&) { return 0; }

statusT LayoutElement::exportToFile(const QUrl&) { return kErrNotSupported; }

void LayoutElement::collectPackageFileNames(QStringList*) const {}

// ---- reading one record ------------------------------------------------------------------------

namespace {

rectT<double> rectFromItem(LayoutRecordCursor& cursor) {
  const QVariant v = deflatNS(cursor, false);
  rectT<double> r;
  if (v.typeId() == QMetaType::QString) layoutRectFromString(v.toString(), &r);
  return r;
}

}  // namespace

LayoutElementRef DeflattenLayoutElement(LayoutRecordCursor& cursor, LayoutController* layout,
                                        bool labNotebookCheck, QString* textSink) {
  const bool isDizirez = layout && layout->isDizirez();
  const uint32_t T = cursor.readUInt32();
  const float V = cursor.readFloat32();
  if (cursor.overrun()) return nullptr;
  const double v = double(V);

  if (v < 2.0) {
    // The oldest record form: a picture or a text view, the rectangle, the automatic flag.
    if (textSink || T != 1501) return nullptr;
    const rectT<double> r = rectFromItem(cursor);
    LayoutElementRef element;
    const QVariant picture = deflatNS(cursor, false);
    if (picture.isValid()) {
      auto file = std::make_shared<LayoutElementFile>(layout);
      file->setImage(layoutPictureFromArchiveObject(picture));
      element = file;
    }
    // Only a text view that reads replaces the picture: damaged bytes must not leave an empty
    // text in the picture's place.
    const QByteArray textView = deflatArchive(cursor, false);
    if (!textView.isEmpty() && layoutUnarchive(textView).isValid()) {
      auto text = std::make_shared<LayoutElementText>(layout);
      FlattenData tmp;
      tmp.addFloat32(2.0f);  // an old text part: a whole text view, no frame flag
      tmp.addArchive(textView, false);
      const QByteArray part = tmp.payload();
      LayoutRecordCursor c(part.constData(), size_t(part.size()));
      text->deflattenRest(c, nullptr);
      element = text;
    }
    if (!element) return nullptr;
    element->setDestRect(r);
    cursor.skip(6);
    element->setAutoPosition(cursor.readInt32() != 0);
    if (cursor.overrun()) return nullptr;
    return element;
  }

  // The current form (a NaN version reads as current).
  if (labNotebookCheck && (((T >> 16) & 1u) != 0) != isDizirez) return nullptr;
  LayoutElementRef element;
  switch (T & 0xFFFFu) {
    case kLayoutTagGroup: element = std::make_shared<LayoutElementGroup>(layout); break;
    case kLayoutTagImage:
    case kLayoutTagFile: element = std::make_shared<LayoutElementFile>(layout); break;
    case kLayoutTagText: element = std::make_shared<LayoutElementText>(layout); break;
    case kLayoutTagDraw: element = std::make_shared<LayoutElementDraw>(layout); break;
    case kLayoutTagLine: element = std::make_shared<LayoutElementLine>(layout); break;
    default: return nullptr;
  }
  // The new element's written time is still now, so the lock cannot refuse the rectangle.
  element->setDestRect(rectFromItem(cursor));
  element->setAutoPosition(cursor.readInt32() != 0);
  element->setWrittenTime(cursor.readInt64());
  if ((T & 0xFFFFu) == kLayoutTagImage)
    static_cast<LayoutElementFile*>(element.get())->deflattenRestForLayoutElementImage(cursor, textSink);
  else
    element->deflattenRest(cursor, textSink);
  // A NaN version is read as the current form but is not above either threshold, so the
  // record carries neither trailing field.
  if (v > 2.05) element->setAdditionalDataObject(deflatNS(cursor, false));
  if (v > 2.15) element->setRotationDeg(cursor.readFloat64());
  // A record that ran past its bytes is damaged: its fields cannot be trusted.
  if (cursor.overrun()) return nullptr;
  if (textSink) return nullptr;
  return element;
}

// ---- group mapping -------------------------------------------------------------------------------

rectT<double> layoutMapRect(const rectT<double>& r, const rectT<double>& from, const rectT<double>& to) {
  auto mapAxis = [](double lo, double hi, double o, double e, double o2, double e2, double* outO, double* outS) {
    auto map = [&](double x) { return e != 0 ? o2 + (x - o) * e2 / e : o2; };
    const double a = map(lo), b = map(hi);
    *outO = std::min(a, b);
    *outS = std::fabs(b - a);
  };
  rectT<double> out;
  mapAxis(r.minX(), r.maxX(), from.minX(), std::fabs(from.s.x), to.minX(), std::fabs(to.s.x), &out.o.x, &out.s.x);
  mapAxis(r.minY(), r.maxY(), from.minY(), std::fabs(from.s.y), to.minY(), std::fabs(to.s.y), &out.o.y, &out.s.y);
  return out;
}
