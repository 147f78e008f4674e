#pragma once
// LayoutElement: the base of everything that stands on a layout or lab-notebook page.
//
// It holds what all elements share: the destination rectangle in layout points (y downwards),
// the rotation about the rectangle's centre, the selection flag, the automatic-position flag,
// the written time that locks lab-notebook elements, free additional data, an optional live
// view, and the common part of the stored record. Elements are shared (the element list, the
// undo stack and groups hold them), so they live in std::shared_ptr (LayoutElementRef).
//
// Drawing, cursors and the pasteboard are the view's: it draws each class from the model's data
// (pictures as bytes, paths, archived text) and attaches live views through
// LayoutElementLiveView.

#include "layout/FlattenData.h"
#include "core/geometry.h"
#include "layout/layoutServices.h"
#include "core/qvStatus.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

class LayoutController;
class LayoutElement;
using LayoutElementRef = std::shared_ptr<LayoutElement>;

// A live view laid over the page for an element (a text view, a web view). The view layer
// subclasses it; the element owns it and tells it when its frame changes or it goes away.
class LayoutElementLiveView {
 public:
  virtual ~LayoutElementLiveView();
  virtual void setFrame(const rectT<double>& frame) = 0;
  virtual void removeFromSuperview() = 0;
};

// Element class tags of the stored record (bits 0-15 of the tag word).
enum LayoutElementTag : int {
  kLayoutTagBase = 0,
  kLayoutTagGroup = 1502,
  kLayoutTagImage = 1510,
  kLayoutTagText = 1511,
  kLayoutTagFile = 1512,
  kLayoutTagDraw = 1600,
  kLayoutTagLine = 1601,
};

class LayoutElement : public std::enable_shared_from_this<LayoutElement> {
 public:
  // A lab-notebook element locks when this many seconds or more have passed since it was written.
  static constexpr int64_t kGracePeriodSeconds = 1209601;
  // The element version every record is written with, and the thresholds readers use.
  static constexpr float kElementVersion = 2.2f;

  // Sets the layout, autoPosition true and writtenTime now; everything else zero or none.
  explicit LayoutElement(LayoutController* layout);
  virtual ~LayoutElement();
  LayoutElement(const LayoutElement&) = delete;
  LayoutElement& operator=(const LayoutElement&) = delete;

  // ---- accessors ----
  LayoutController* layout() const { return layout_; }
  void setLayout(LayoutController* layout) { layout_ = layout; }
  bool isSelected() const { return selected_; }
  // Stores the flag and asks the layout's view to redraw destRect grown by 3 points.
  virtual void setSelected(bool selected);
  // The additional data: invalid when there is none (a stored object of any kind otherwise,
  // as a rule a dictionary).
  const QVariant& additionalDataObject() const { return additionalData_; }
  QVariantMap additionalData() const { return additionalData_.toMap(); }
  bool hasAdditionalData() const { return additionalData_.isValid(); }
  void setAdditionalData(const QVariantMap& data) { additionalData_ = data; }
  void setAdditionalDataObject(const QVariant& data) { additionalData_ = data; }
  void clearAdditionalData() { additionalData_ = QVariant(); }
  bool autoPosition() const { return autoPosition_; }
  void setAutoPosition(bool on) { autoPosition_ = on; }
  int64_t writtenTime() const { return writtenTime_; }
  void setWrittenTime(int64_t t) { writtenTime_ = t; }
  const rectT<double>& workingRect() const { return workingRect_; }
  void setWorkingRect(const rectT<double>& r) { workingRect_ = r; }
  bool deleteFileOnDeallocFlag() const { return deleteFileOnDeallocFlag_; }
  void setDeleteFileOnDeallocFlag(bool on) { deleteFileOnDeallocFlag_ = on; }
  double rotationDeg() const { return rotationDeg_; }
  void setRotationDeg(double deg) { rotationDeg_ = deg; }
  double rotationRad() const;
  void setRotationRad(double rad);

  // ---- rectangle ----
  rectT<double> destRect() const { return destRect_; }
  void setDestRect(const rectT<double>& r) { setDestRect(r, false); }
  // Locked elements stay. Otherwise each origin coordinate is raised to at least 5 - |size|
  // (5 points always stay on the canvas), the rectangle's hooks run, it becomes destRect and,
  // unless avoidSetFrame, the live view's frame follows.
  virtual void setDestRect(const rectT<double>& r, bool avoidSetFrame);
  // Sets destRect as given: no clamp, no lock test, no view frame (groups and readers).
  void setDestRectDirect(const rectT<double>& r) { destRect_ = r; }
  // destRect, or the bounding box of its corners rotated about its centre.
  rectT<double> effectiveDestRect() const;
  // Centre x of destRect, its smaller y edge - 10.
  vec2<double> rotationHandle() const;

  // ---- lab-notebook lock ----
  // True when the layout is a lab notebook and now - writtenTime >= 1,209,601 s.
  bool gracePeriodForDizirezExpired() const;

  // ---- live view ----
  LayoutElementLiveView* view() const { return view_.get(); }
  // Removes the current view, takes the new one and lets the layout's view adopt it.
  void setView(std::unique_ptr<LayoutElementLiveView> view);

  // ---- hit test ----
  // With a rotation the point is first moved into the upright frame; a selected element with
  // rotationAvail is hit within 3 points of its rotation handle; else destRect grown by the
  // margin (edges included) decides.
  virtual bool testPos(const vec2<double>& p, double margin) const;
  // The point moved into the element's upright frame (unchanged without rotation).
  vec2<double> toUpright(const vec2<double>& p) const;

  // ---- z-order (undoable through the layout's undo manager) ----
  void toFront() { toFrontOrBack_(true); }
  void toBack() { toFrontOrBack_(false); }
  void toFrontOrBack_(bool front);
  void undoToFrontOrBack_(long index);

  // ---- stored record ----
  // Writes the whole element record: tag word, 2.2, rectangle, autoPosition, writtenTime,
  // class part, additional data, rotation.
  void flatten(FlattenData& out);

  // ---- operations subclasses replace ----
  virtual int flattenTag() const { return kLayoutTagBase; }
  virtual void flattenRest(FlattenData& out);
  // Reads the class part; `textSink`, when given, collects the searchable text.
  virtual statusT deflattenRest(LayoutRecordCursor& cursor, QString* textSink);
  virtual void flattenMoreForPasteboard(FlattenData& out);
  virtual statusT deflatMoreForPasteboard(LayoutRecordCursor& cursor);
  virtual void saveWillStart() {}
  virtual void releaseReconstructableImage() {}
  virtual bool keepShapeInDrag() const { return true; }
  virtual void defocus() {}
  virtual bool handleDoubleClick() { return false; }
  virtual bool exportToFileAvail() const { return false; }
  virtual statusT exportToFile(const QUrl& url);
  virtual QString defaultExportPathExtension() const { return QStringLiteral("pdf"); }
  virtual QString textForPlacard() const { return QString(); }
  virtual bool isPlacardItalic() const { return true; }
  virtual bool rotationAvail() const { return true; }
  // 1 when selected, else 0 (text elements answer 3 while edited).
  virtual int activeEdgeFlag() const { return selected_ ? 1 : 0; }
  // The toolbar items a selected element needs, ORed into the word: 1 a text is being edited,
  // 2 a drawing (colour and line width), 4 a line (arrow switches), 8 a line with an arrow
  // (arrow size and angle), 16 a text (text frame). Drawings also store their settings as those
  // of new elements.
  virtual uint32_t addSelectionFlag(uint32_t flags) const { return flags | (activeEdgeFlag() == 3 ? 1u : 0u); }
  // A toolbar control changed: "color" (value a LayoutColor-compatible map), "lineThickness",
  // "arrowSizeTE", "arrowAngleTE" (value the number), "layoutToolbarArrowBeginingEnd",
  // "layoutToolbarArrowEndingEnd", "lineThickness" (read from the preference the control
  // stored), "textFrameSwitch" (value the switch). Elements take what applies to them.
  virtual void toolbarAction(const QString& identifier, const QVariant& value) {
    (void)identifier;
    (void)value;
  }
  // The package file names this element (and its members) keep; used by the package clean-up.
  virtual void collectPackageFileNames(QStringList* names) const;

 protected:
  LayoutController* layout_ = nullptr;
  bool selected_ = false;
  QVariant additionalData_;
  rectT<double> destRect_;
  int64_t writtenTime_ = 0;
  rectT<double> workingRect_;
  bool autoPosition_ = true;
  std::unique_ptr<LayoutElementLiveView> view_;
  bool deleteFileOnDeallocFlag_ = false;
  double rotationDeg_ = 0.0;
};

// Reads one element record at the cursor and builds its element (DeflattenLayoutElement).
// With `labNotebookCheck`, a record whose bit 16 differs from the layout's lab-notebook flag
// gives none. With a text sink, elements only append their text and none is returned. A record
// of an unknown class, or one that runs past the bytes it was given, gives none.
LayoutElementRef DeflattenLayoutElement(LayoutRecordCursor& cursor, LayoutController* layout,
                                        bool labNotebookCheck, QString* textSink);

// Maps rectangle `r` from rectangle `from` onto rectangle `to` (both normalised per axis); a
// zero extent maps every coordinate to the new low edge. Groups use it for their members.
rectT<double> layoutMapRect(const rectT<double>& r, const rectT<double>& from, const rectT<double>& to);
