#include "layout/LayoutController.h"

#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>

// ---- view hooks: nothing without a view ---------------------------------------------------------

LayoutViewHooks::~LayoutViewHooks() = default;
void LayoutViewHooks::setNeedsDisplayInRect(const rectT<double>&) {}
void LayoutViewHooks::setNeedsDisplay() {}
void LayoutViewHooks::adjustFrameSize() {}
rectT<double> LayoutViewHooks::frame() const { return rectT<double>(); }
void LayoutViewHooks::setFrameOrigin(const vec2<double>&) {}
void LayoutViewHooks::setScale(double) {}
void LayoutViewHooks::setMagnificationText(const QString&) {}
bool LayoutViewHooks::isInWindow() const { return false; }
rectT<double> LayoutViewHooks::windowFrame() const { return rectT<double>(); }
void LayoutViewHooks::setWindowFrame(const rectT<double>&) {}
void LayoutViewHooks::setRepresentedURL(const QUrl&) {}
void LayoutViewHooks::deselectAll() {}
void LayoutViewHooks::addElementSubview(LayoutElement*) {}
void LayoutViewHooks::makeFirstResponder(LayoutElement*) {}
bool LayoutViewHooks::keepsFileWhenEmpty() const { return true; }
bool LayoutViewHooks::isGeneralLayout() const { return false; }
statusT LayoutViewHooks::exportPDF(const QUrl&) { return 0; }
void LayoutViewHooks::openSavedLabNotebook(const QUrl&) {}
void LayoutViewHooks::updateTitle() {}
void LayoutViewHooks::fileWasSet() {}
statusT LayoutViewHooks::runSavePanel(bool) { return 0; }
void LayoutViewHooks::documentIsDamaged(const QString&) {}
void LayoutViewHooks::showToolbarColor(const LayoutColor&) {}

namespace {

rectT<double> grown(const rectT<double>& r, double d) { return rectT<double>(r.o.x - d, r.o.y - d, r.s.x + 2 * d, r.s.y + 2 * d); }

// Union in list order where a rectangle without positive width and height adds nothing.
rectT<double> unionOf(const std::vector<LayoutElementRef>& list) {
  if (list.empty()) return rectT<double>(0, 0, 1, 1);
  rectT<double> u = list.front()->destRect();
  for (size_t i = 1; i < list.size(); ++i) {
    const rectT<double> r = list[i]->destRect();
    if (!(r.s.x > 0 && r.s.y > 0)) continue;
    if (!(u.s.x > 0 && u.s.y > 0)) {
      u = r;
      continue;
    }
    const double x0 = std::min(u.o.x, r.o.x), y0 = std::min(u.o.y, r.o.y);
    const double x1 = std::max(u.o.x + u.s.x, r.o.x + r.s.x), y1 = std::max(u.o.y + u.s.y, r.o.y + r.s.y);
    u = rectT<double>(x0, y0, x1 - x0, y1 - y0);
  }
  return u;
}

}  // namespace

// ---- life ------------------------------------------------------------------------------------------

LayoutController::LayoutController() = default;

LayoutController::~LayoutController() {
  if (loading_.load() && qvIsMainThread()) waitUntilLoaded(600.0);
  // Elements go first, while the document they point at is still whole.
  undo_.removeAllActions();
  for (auto& e : elements_) e->setLayout(nullptr);
  elements_.clear();
  removeTempFolder();
}

void LayoutController::setUrl(const QUrl& url) {
  url_ = url;
  if (view_) view_->setRepresentedURL(url);
}

void LayoutController::setTempFolder(const QUrl& folder) {
  tempFolder_ = folder;
  tempFolderClaim_ = folder.isEmpty() ? nullptr : std::make_shared<const int>(0);
}

void LayoutController::removeTempFolder() {
  if (tempFolder_.isEmpty()) return;
  std::error_code ec;
  std::filesystem::remove_all(tempFolder_.toLocalFile().toStdString(), ec);
  if (ec) errorMessageText(QString::fromStdString(ec.message()));
  setTempFolder(QUrl());
}

long LayoutController::indexOfElement(const LayoutElement* element) const {
  for (size_t i = 0; i < elements_.size(); ++i)
    if (elements_[i].get() == element) return long(i);
  return -1;
}

void LayoutController::setZoom(double zoom) {
  zoom_ = zoom;
  if (!view_) return;
  view_->setScale(zoom);
  view_->setMagnificationText(QString::number(zoomPerCent(zoom)));
  view_->setNeedsDisplay();
  view_->adjustFrameSize();
}

long LayoutController::zoomPerCent(double zoom) {
  const double pc = zoom * 100;
  if (std::isnan(pc)) return 0;
  // A zoom made of a whole per cent (the typed per cent times 0.01, or divided by 100) can lie a
  // rounding step below it once multiplied back (29 gives 28.999999999999996): that is the per
  // cent, not the one below it.
  const double nearest = std::round(pc);
  const double whole = std::fabs(pc - nearest) <= 1e-9 * std::max(1.0, std::fabs(nearest)) ? nearest : std::trunc(pc);
  // Beyond what the field's number holds the largest one stands, not a number wrapped round.
  if (whole >= 9.2e18) return LONG_MAX;
  if (whole <= -9.2e18) return LONG_MIN;
  return long(whole);
}

std::vector<LayoutElementRef> LayoutController::selectedElements() const {
  std::vector<LayoutElementRef> out;
  for (auto& e : elements_)
    if (e->isSelected()) out.push_back(e);
  return out;
}

// ---- sheets ----------------------------------------------------------------------------------------

rectT<double> LayoutController::totalArea() const { return unionOf(elements_); }

rectT<double> LayoutController::printAreaInSheetsizeUnit() const {
  const rectT<double> a = totalArea();
  const double L = a.minX(), R = a.maxX(), T = a.minY(), B = a.maxY();
  const double x0 = std::floor(L / kSheetWidth), y0 = std::floor(T / kSheetHeight);
  return rectT<double>(x0, y0, std::ceil(R / kSheetWidth) - x0, std::ceil(B / kSheetHeight) - y0);
}

rectT<double> LayoutController::printedRect() const {
  const rectT<double> s = printAreaInSheetsizeUnit();
  return rectT<double>(s.o.x * kSheetWidth, s.o.y * kSheetHeight, s.s.x * kSheetWidth, s.s.y * kSheetHeight);
}

rectT<double> LayoutController::circumscribingRect(const std::vector<LayoutElementRef>& list) { return unionOf(list); }

namespace {

// Sheets a page map may hold: far more than any layout prints, few enough that the elements of a
// damaged document lying far apart cannot ask for a map of billions of cells.
constexpr int64_t kMaxPageMapCells = int64_t(1) << 24;

bool fitsInt(double v) { return std::isfinite(v) && v >= double(INT_MIN) && v <= double(INT_MAX); }

// The map index of a sheet border (in sheets) counted from the map's first cell, held to
// 0 .. limit (a border that is not a number counts as 0).
int mapIndex(double sheet, int origin, int limit) {
  const double i = sheet - double(origin);
  if (!(i > 0)) return 0;
  return i >= double(limit) ? limit : int(i);
}

}  // namespace

void LayoutController::setupPageMap() {
  const rectT<double> s = printAreaInSheetsizeUnit();
  int w = 0, h = 0;
  if (fitsInt(s.o.x) && fitsInt(s.o.y) && fitsInt(s.s.x) && fitsInt(s.s.y)) {
    pageMapOrigin_ = vec2<int>(int(s.o.x), int(s.o.y));
    w = std::max(0, int(s.s.x));
    h = std::max(0, int(s.s.y));
  } else {
    pageMapOrigin_ = vec2<int>(0, 0);
  }
  // A map that is too large or cannot be allocated is left empty: nothing is drawn as used and
  // nothing printed, rather than cells written past a map that kept its former size.
  if (int64_t(w) * h > kMaxPageMapCells) w = h = 0;
  if (pageMap_.w_ * pageMap_.h_ != int64_t(w) * h || pageMap_.w_ != w) {
    if (pageMap_.setShape(w, h, true) != 0) {
      pageMap_.setShape(0, 0);
      w = h = 0;
    }
  }
  for (int64_t i = 0; i < pageMap_.w_ * pageMap_.h_; ++i) *pageMap_.at(i % pageMap_.w_, i / pageMap_.w_) = false;
  if (w == 0 || h == 0) return;
  for (auto& e : elements_) {
    const rectT<double> r = e->destRect();
    const int r0 = mapIndex(std::floor(r.minY() / kSheetHeight), pageMapOrigin_.y, h);
    const int r1 = mapIndex(std::ceil(r.maxY() / kSheetHeight), pageMapOrigin_.y, h);
    const int c0 = mapIndex(std::floor(r.minX() / kSheetWidth), pageMapOrigin_.x, w);
    const int c1 = mapIndex(std::ceil(r.maxX() / kSheetWidth), pageMapOrigin_.x, w);
    for (int row = r0; row < r1; ++row)
      for (int col = c0; col < c1; ++col) *pageMap_.at(col, row) = true;
  }
}

// ---- class settings -----------------------------------------------------------------------------------

vec2<double> LayoutController::spacing() { return Pref(QStringLiteral("LayoutSpacing")).getPoint(vec2<double>(20, 20)); }

void LayoutController::setSpacing(const vec2<double>& spacing) {
  Pref(QStringLiteral("LayoutSpacing")).setValue(layoutStringFromPoint(spacing));
}

bool LayoutController::isAppendHorizontal() { return Pref(QStringLiteral("LayoutIsAppendHorizontal")).getBool(true); }

void LayoutController::setIsAppendHorizontal(bool on) { Pref(QStringLiteral("LayoutIsAppendHorizontal")).setValue(on); }

// ---- adding and reshaping ----------------------------------------------------------------------------

statusT LayoutController::addElement(const LayoutElementRef& element) { return addElement(element, true, true, true); }

statusT LayoutController::addElement(const LayoutElementRef& element, bool updateTotalRect, bool resetWrittenTime,
                                     bool addUndo) {
  if (!element) return 0;
  // The printed area (a pass over every element) only matters for a view's redraw: without a
  // view, adding n elements would cost n passes.
  const rectT<double> oldPrinted = view_ ? printedRect() : rectT<double>();
  element->setLayout(this);
  if (element->view() && view_) view_->addElementSubview(element.get());
  if (resetWrittenTime) element->setWrittenTime(layoutNow());
  elements_.push_back(element);
  element->setDeleteFileOnDeallocFlag(false);
  if (view_) {
    if (updateTotalRect) view_->adjustFrameSize();
    view_->setNeedsDisplayInRect(grown(element->destRect(), 2));
    const rectT<double> now = printedRect();
    const double x0 = std::max(oldPrinted.o.x, now.o.x), y0 = std::max(oldPrinted.o.y, now.o.y);
    const double x1 = std::min(oldPrinted.o.x + oldPrinted.s.x, now.o.x + now.s.x);
    const double y1 = std::min(oldPrinted.o.y + oldPrinted.s.y, now.o.y + now.s.y);
    if (x1 > x0 && y1 > y0) view_->setNeedsDisplayInRect(rectT<double>(x0, y0, x1 - x0, y1 - y0));
  }
  isDirty_ = true;
  if (addUndo) {
    std::weak_ptr<LayoutElement> weak = element;
    undo_.registerUndo(
        this,
        [this, weak]() {
          if (auto e = weak.lock()) removeElement(e);
        },
        QStringLiteral("new element"));
  }
  return 0;
}

void LayoutController::changeShape(const std::vector<LayoutElementRef>& elements, const QVariantList& rects) {
  std::vector<rectT<double>> list;
  for (size_t i = 0; i < elements.size(); ++i) {
    rectT<double> r(0, 0, 0, 0);
    if (i < size_t(rects.size())) {
      const QVariant& v = rects[qsizetype(i)];
      if (v.typeId() == QMetaType::QString)
        layoutRectFromString(v.toString(), &r);
      else if (v.canConvert<QVariantList>() && v.toList().size() == 4) {
        const QVariantList l = v.toList();
        r = rectT<double>(l[0].toDouble(), l[1].toDouble(), l[2].toDouble(), l[3].toDouble());
      }
    }
    list.push_back(r);
  }
  changeShape(elements, list);
}

void LayoutController::changeShape(const std::vector<LayoutElementRef>& elements, const std::vector<rectT<double>>& rects) {
  std::vector<LayoutElementRef> changed;
  std::vector<rectT<double>> former;
  for (size_t i = 0; i < elements.size(); ++i) {
    const LayoutElementRef& e = elements[i];
    if (!e || indexOfElement(e.get()) < 0 || e->gracePeriodForDizirezExpired()) continue;
    changed.push_back(e);
    former.push_back(e->destRect());
    e->setDestRect(i < rects.size() ? rects[i] : rectT<double>(0, 0, 0, 0));
  }
  if (view_) view_->adjustFrameSize();
  isDirty_ = true;
  if (!changed.empty()) {
    std::vector<std::weak_ptr<LayoutElement>> weak(changed.begin(), changed.end());
    undo_.registerUndo(
        this,
        [this, weak, former]() {
          std::vector<LayoutElementRef> back;
          std::vector<rectT<double>> rects;
          for (size_t i = 0; i < weak.size(); ++i)
            if (auto e = weak[i].lock()) {
              back.push_back(e);
              rects.push_back(former[i]);
            }
          changeShape(back, rects);
        },
        QStringLiteral("shape/location change"));
  }
  if (view_) view_->setNeedsDisplay();
}

// ---- element adders ----------------------------------------------------------------------------------

std::shared_ptr<LayoutElementGroup> LayoutController::addGroup(const std::vector<LayoutElementRef>& elements) {
  if (elements.empty()) return nullptr;
  auto group = std::make_shared<LayoutElementGroup>(this);
  for (auto& e : elements) group->append(e);
  group->setDestRectDirect(group->calcBounds());
  addElement(group);
  return group;
}

std::shared_ptr<LayoutElementFile> LayoutController::addImage(const LayoutPicture& picture, const vec2<double>* at,
                                                              const char* pageTitle, bool autoPositionElement,
                                                              const QUrl& url, int64_t fpos, const QString& dataid,
                                                              bool asJpeg) {
  auto element = std::make_shared<LayoutElementFile>(this, picture, at, pageTitle, autoPositionElement, url, fpos,
                                                     dataid, asJpeg);
  addElement(element);
  return element;
}

std::shared_ptr<LayoutElementFile> LayoutController::addImage(const LayoutPicture& picture, const vec2<double>* at,
                                                              bool asJpeg) {
  return addImage(picture, at, nullptr, false, QUrl(), 0, QString(), asJpeg);
}

std::shared_ptr<LayoutElementText> LayoutController::addText(const QString& plainText, const QByteArray& attributedArchive,
                                                             const vec2<double>& where, const vec2<double>* size) {
  auto element = std::make_shared<LayoutElementText>(this, plainText, attributedArchive, where, size);
  if (addElement(element) != 0) return nullptr;
  return element;
}

std::shared_ptr<LayoutElementDraw> LayoutController::addDraw(const std::shared_ptr<LayoutElementDraw>& element,
                                                             bool autoPosition) {
  if (!element) return nullptr;
  vec2<double> offset(0, 0);
  if (autoPosition && element->path().elements.size() >= 2) {
    const rectT<double> b = element->path().bounds();
    const rectT<double> r = calcAutomaticPosWithSize(b.s, nullptr);
    offset = vec2<double>(r.o.x - b.o.x, r.o.y - b.o.y);
  }
  element->setupDestRect(offset);
  addElement(element);
  return element;
}

std::shared_ptr<LayoutElementDraw> LayoutController::addCircleAt(const vec2<double>& c) {
  auto e = std::make_shared<LayoutElementDraw>(this);
  LayoutPath p = LayoutPath::oval(rectT<double>(c.x - 50, c.y - 50, 100, 100));
  p.lineWidth = e->path().lineWidth;
  e->setPath(p);
  return addDraw(e, false);
}

std::shared_ptr<LayoutElementDraw> LayoutController::addBoxAt(const vec2<double>& c) {
  auto e = std::make_shared<LayoutElementDraw>(this);
  LayoutPath p = LayoutPath::box(rectT<double>(c.x - 50, c.y - 50, 100, 100));
  p.lineWidth = e->path().lineWidth;
  e->setPath(p);
  return addDraw(e, false);
}

std::shared_ptr<LayoutElementLine> LayoutController::addLineAt(const vec2<double>& start) {
  auto e = std::make_shared<LayoutElementLine>(this);
  const double half = singlePageSize().x / 2;
  const double dx = half - std::fmod(start.x, half) - 20;
  LayoutPath p;
  p.lineWidth = e->path().lineWidth;
  p.moveTo(start);
  p.lineTo(vec2<double>(start.x + dx, start.y));
  e->setPath(p);
  addDraw(e, false);
  return e;
}

std::shared_ptr<LayoutElementLine> LayoutController::addRightArrowAt(const vec2<double>& start) {
  auto e = addLineAt(start);
  e->setArrowAtEnd(true);
  return e;
}

std::shared_ptr<LayoutElementLine> LayoutController::addBothArrowAt(const vec2<double>& start) {
  auto e = addLineAt(start);
  e->setArrowAtEnd(true);
  e->setArrowAtStart(true);
  return e;
}

namespace {
// The platform's medium styles: "Dec 17, 2026" and "9:05:13 AM" in the user's language.
QString mediumDate(const QDateTime& t) { return QLocale::system().toString(t.date(), QStringLiteral("MMM d, yyyy")); }
QString mediumTime(const QDateTime& t) { return QLocale::system().toString(t.time(), QStringLiteral("h:mm:ss AP")); }
QDateTime nowLocal() { return QDateTime::fromSecsSinceEpoch(layoutNow()); }
}  // namespace

std::shared_ptr<LayoutElementText> LayoutController::addDateTimeAt(const vec2<double>& where) {
  const QDateTime t = nowLocal();
  return addText(mediumDate(t) + QStringLiteral(", ") + mediumTime(t), QByteArray(), where, nullptr);
}

std::shared_ptr<LayoutElementText> LayoutController::addDateAt(const vec2<double>& where) {
  return addText(mediumDate(nowLocal()), QByteArray(), where, nullptr);
}

std::shared_ptr<LayoutElementText> LayoutController::addTimeAt(const vec2<double>& where) {
  return addText(mediumTime(nowLocal()), QByteArray(), where, nullptr);
}

// ---- removal and hit lookup ---------------------------------------------------------------------------

bool LayoutController::removeElement(const LayoutElementRef& element) {
  const long index = element ? indexOfElement(element.get()) : -1;
  if (index < 0 || element->gracePeriodForDizirezExpired()) return false;
  std::shared_ptr<LayoutElement> keep = element;  // the undo step holds the element
  undo_.registerUndo(
      this, [this, keep]() { addElement(keep, false, false, true); }, QStringLiteral("delete element"));
  if (element->view()) element->view()->removeFromSuperview();
  if (view_) view_->setNeedsDisplayInRect(grown(element->destRect(), 2));
  elements_.erase(elements_.begin() + index);
  element->setDeleteFileOnDeallocFlag(true);
  if (view_) view_->adjustFrameSize();
  if (view_ && !view_->keepsFileWhenEmpty() && elements_.empty()) isFileValid_ = false;
  isDirty_ = true;
  return true;
}

LayoutElementRef LayoutController::whichElement(const vec2<double>& point, double margin) const {
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
    if ((*it)->isSelected() && (*it)->testPos(vec2<double>(point), margin)) return *it;
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
    if ((*it)->testPos(vec2<double>(point), margin)) return *it;
  return nullptr;
}

// ---- automatic placement -------------------------------------------------------------------------------

rectT<double> LayoutController::calcAutomaticPosWithSize(const vec2<double>& size, const char* pageTitle) {
  const double pw = kSheetWidth, ph = kSheetHeight;
  const double mx = pw / 20, my = ph / 20;
  const double cw = pw - 2 * mx, ch = ph - 2 * my;
  const vec2<double> sp = spacing();
  const bool horizontal = isAppendHorizontal();
  const double titleAllowance = 12 + 15;

  rectT<double> R(0, 0, size.x * 0.37, size.y * 0.37);
  rectT<double> K(mx, my, cw, ch);
  long S = -1;
  const LayoutElement* A = nullptr;
  const LayoutElement* B = nullptr;
  const LayoutElement* C = nullptr;
  const LayoutElement* D = nullptr;
  for (auto& ref : elements_) {
    const LayoutElement* e = ref.get();
    if (!e->autoPosition()) continue;
    const rectT<double> r = e->destRect();
    const long k = long(horizontal ? r.maxX() / pw : r.maxY() / ph);
    if (k > S) {
      S = k;
      if (horizontal)
        K.o.x = pw * double(k) + mx;
      else
        K.o.y = ph * double(k) + my;
      A = B = C = D = e;
      continue;
    }
    // An element left of (or above) sheet 0, as a stored document or an edge dragged past the
    // opposite one can leave it, has a negative sheet index: before any element on a sheet it
    // is no candidate, so that the next one starts sheet 0 instead of following it off the sheet.
    if (!A) continue;
    if (horizontal) {
      const rectT<double> d = D->destRect(), c = C->destRect();
      if (r.maxY() > d.maxY() || (r.maxY() == d.maxY() && r.maxX() > d.maxX())) D = e;
      if (r.minY() > c.minY() || (r.minY() == c.minY() && r.maxX() > c.maxX())) C = e;
    } else {
      const rectT<double> b = B->destRect(), a = A->destRect();
      if (r.maxX() > b.maxX() || (r.maxX() == b.maxX() && r.maxY() > b.maxY())) B = e;
      if (r.minX() > a.minX() || (r.minX() == a.minX() && r.maxY() > a.maxY())) A = e;
    }
  }
  bool newSheet = false;
  if (!A) {
    R.o = vec2<double>(K.o.x, K.o.y + titleAllowance);
    newSheet = true;
  } else if (horizontal) {
    const rectT<double> c = C->destRect(), d = D->destRect();
    R.o = vec2<double>(c.maxX() + sp.x, c.minY());
    if (!(R.maxX() <= K.maxX())) {
      R.o = vec2<double>(K.minX(), d.maxY() + sp.y);
      if (!(R.maxY() <= K.maxY())) {
        K.o.x += cw + 2 * mx;
        R.o = vec2<double>(K.o.x, K.o.y + titleAllowance);
        newSheet = true;
      }
    }
  } else {
    const rectT<double> a = A->destRect(), b = B->destRect();
    R.o = vec2<double>(a.minX(), a.maxY() + sp.y);
    if (!(R.maxY() <= K.maxY())) {
      R.o = vec2<double>(b.maxX() + sp.x, K.minY());
      if (!(R.maxX() <= K.maxX())) {
        K.o.y += ch + 2 * my;
        R.o = vec2<double>(K.o.x, K.o.y + titleAllowance);
        newSheet = true;
      }
    }
  }
  if (view_) {
    const rectT<double> f = view_->frame();
    const bool overlap = R.minX() < f.maxX() && f.minX() < R.maxX() && R.minY() < f.maxY() && f.minY() < R.maxY();
    if (!overlap) view_->setFrameOrigin(K.o);
  }
  if (pageTitle && newSheet && view_ && view_->isInWindow()) {
    QString title = QString::fromUtf8(pageTitle);
    if (title.contains(QChar::ReplacementCharacter)) title.clear();  // not valid UTF-8
    vec2<double> m(7.0 * title.size(), 14.0);
    if (layoutPlatformHooks().measureTitle) m = layoutPlatformHooks().measureTitle(title);
    // The measuring box is (w, h) = size + (10, 5); only its width places the title.
    const double w = m.x + 10;
    auto t = addText(title, QByteArray(), vec2<double>(K.maxX() - 5 - w, K.minY() - my / 3), nullptr);
    if (t) t->setAutoPosition(false);
  }
  return R;
}

// ---- alignment and even spacing ----------------------------------------------------------------------

void LayoutController::align_(int edge) {
  const std::vector<LayoutElementRef> sel = selectedElements();
  if (sel.empty()) return;
  auto key = [edge](const rectT<double>& r) {
    switch (edge) {
      case 0: return float(r.minX());
      case 1: return float(r.minY());
      case 2: return float(r.maxX());
      default: return float(r.maxY());
    }
  };
  float T = key(sel.front()->destRect());
  for (auto& e : sel) {
    const float k = key(e->destRect());
    T = (edge <= 1) ? std::min(T, k) : std::max(T, k);
  }
  std::vector<LayoutElementRef> moved;
  std::vector<rectT<double>> rects;
  for (auto& e : sel) {
    const rectT<double> r = e->destRect();
    if (key(r) == T) continue;
    rectT<double> n = r;
    switch (edge) {
      case 0: n.o.x = double(T); break;
      case 1: n.o.y = double(T); break;
      case 2: n.o.x = double(T) - r.s.x; break;
      default: n.o.y = double(T) - r.s.y; break;
    }
    moved.push_back(e);
    rects.push_back(n);
  }
  changeShape(moved, rects);
}

void LayoutController::regularInterval_(bool horizontal) {
  std::vector<LayoutElementRef> sel = selectedElements();
  if (sel.size() < 3) return;
  auto centre = [horizontal](const LayoutElementRef& e) {
    const rectT<double> r = e->destRect();
    return horizontal ? r.o.x + r.s.x / 2 : r.o.y + r.s.y / 2;
  };
  double lo = centre(sel.front()), hi = lo;
  for (auto& e : sel) {
    lo = std::min(lo, centre(e));
    hi = std::max(hi, centre(e));
  }
  const double span = hi - lo;
  if (!(span > 0)) return;
  auto edgeSum = [horizontal](const LayoutElementRef& e) {
    const rectT<double> r = e->destRect();
    return horizontal ? r.minX() + r.maxX() : r.minY() + r.maxY();
  };
  std::stable_sort(sel.begin(), sel.end(),
                   [&](const LayoutElementRef& a, const LayoutElementRef& b) { return edgeSum(a) < edgeSum(b); });
  const size_t n = sel.size();
  std::vector<LayoutElementRef> moved;
  std::vector<rectT<double>> rects;
  for (size_t i = n - 2; i >= 1; --i) {
    rectT<double> r = sel[i]->destRect();
    const double target = lo + double(i) * span / double(n - 1);
    if (horizontal)
      r.o.x += target - centre(sel[i]);
    else
      r.o.y += target - centre(sel[i]);
    moved.push_back(sel[i]);
    rects.push_back(r);
  }
  changeShape(moved, rects);
}

void LayoutController::stampAllElementsNow() {
  const int64_t now = layoutNow();
  for (auto& e : elements_) e->setWrittenTime(now);
}

bool LayoutController::waitUntilLoaded(double timeoutSeconds) {
  if (!loading_.load()) return true;
  return qvRunMainQueueUntil([this] { return !loading_.load(); },
                             dispatch_time(DISPATCH_TIME_NOW, int64_t(timeoutSeconds * double(NSEC_PER_SEC))));
}

void removeLayoutElementFileTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::temp_directory_path(ec) / "qvrn_layoutelement_file", ec);
}
