#pragma once
// LayoutController: the model of one open layout or lab notebook, without any window.
//
// It holds the elements (back to front), the document's location and temporary package folder,
// its flags and zoom, the sheet arithmetic (sheets of 566 x 813 points, y downwards, origin at
// the top-left of the first sheet), the class settings of automatic placement, and every change
// to the element list (registered with its undo manager). Saving and loading the package, the
// element adders, hit lookup, removal, automatic placement and alignment are here too.
//
// How the view plugs in: the editor view (layout/view) subclasses LayoutViewHooks and calls
// setView(&itsHooks) when it is made (setView(nullptr) before it goes). The model calls the
// hooks for redrawing, the view frame, the window frame, the title, the save panel, the PDF
// beside a lab notebook and the general window's hand-over. Without a view (tests, a document
// read for searching) every hook does nothing. The view drives undo/redo through undoManager().
// Everything here runs on the main thread; reading a version 4+ document hands each element to
// the main thread through the dispatch layer (drain the main queue when no event loop runs).

#include "layout/LayoutElement.h"
#include "layout/LayoutUndoManager.h"
#include "core/geometry.h"
#include "core/matT.h"
#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class LayoutElementDraw;
class LayoutElementFile;
struct LayoutColor;
class LayoutElementGroup;
class LayoutElementLine;
class LayoutElementText;

class LayoutViewHooks {
 public:
  virtual ~LayoutViewHooks();
  // Redrawing (layout coordinates).
  virtual void setNeedsDisplayInRect(const rectT<double>& r);
  virtual void setNeedsDisplay();
  // Recomputes the view's frame from the content (adjustFrameSize).
  virtual void adjustFrameSize();
  // The view's frame in layout coordinates, and moving its origin (automatic placement).
  virtual rectT<double> frame() const;
  virtual void setFrameOrigin(const vec2<double>& origin);
  // The view's scale (the zoom) and the window controller's magnification field text.
  virtual void setScale(double zoom);
  virtual void setMagnificationText(const QString& text);
  // True when the view is in a window.
  virtual bool isInWindow() const;
  // The window's frame in screen coordinates (zeros without window), and setting it.
  virtual rectT<double> windowFrame() const;
  virtual void setWindowFrame(const rectT<double>& frame);
  virtual void setRepresentedURL(const QUrl& url);
  virtual void deselectAll();
  // An element's live view is to be shown over the page / made first responder.
  virtual void addElementSubview(LayoutElement* element);
  virtual void makeFirstResponder(LayoutElement* elementOrNull);
  // False for the general layout window (it forgets its file when emptied).
  virtual bool keepsFileWhenEmpty() const;
  virtual bool isGeneralLayout() const;
  // The pages as PDF at the URL (the file beside a saved lab notebook). A status.
  virtual statusT exportPDF(const QUrl& url);
  // The general window saved a lab notebook: open it in a new file window.
  virtual void openSavedLabNotebook(const QUrl& url);
  virtual void updateTitle();
  virtual void fileWasSet();
  // Saving without a location: run the save panel (it calls save() with the chosen URL and
  // shows a failure itself). The status of running it.
  virtual statusT runSavePanel(bool isSync);
  // The document just read is damaged (the message says how): tell the user and offer Save As.
  // Called on the main thread when the read has ended; the flags are already set.
  virtual void documentIsDamaged(const QString& message);
  // A selected drawing of this colour: the window's toolbar colour control shows it.
  virtual void showToolbarColor(const LayoutColor& color);
};

// A framed record of a version 4+ document that gave no element: a class of a newer version of
// the program, a record of the other document kind (lab notebook / layout), or contents that run
// past their record inside an intact frame. The document keeps its bytes and writes them back
// unchanged in its place among the elements, so opening and saving such a document loses
// nothing; it is never drawn, selected or edited.
struct LayoutUnreadRecord {
  // The frame's L bytes after its length word: the words 1501 and L - 8, then the record.
  QByteArray bytes;
  // How many elements of the same read came before it in the file.
  size_t elementsBefore = 0;
};

class LayoutController {
 public:
  static constexpr double kSheetWidth = 566.0;
  static constexpr double kSheetHeight = 813.0;
  static constexpr int32_t kFileVersion = 5;
  static constexpr size_t kHeaderSize = 100;
  static constexpr uint32_t kCreator = 0x7176526E;  // 'qvRn'
  static constexpr uint32_t kFileType = 0x71764C59; // 'qvLY'

  // Empty element list, zoom 1.0, every flag false.
  LayoutController();
  // Waits for a running background read, then removes the temporary package folder.
  ~LayoutController();
  LayoutController(const LayoutController&) = delete;
  LayoutController& operator=(const LayoutController&) = delete;

  // ---- view and undo ----
  LayoutViewHooks* view() const { return view_; }
  void setView(LayoutViewHooks* view) { view_ = view; }
  LayoutUndoManager& undoManager() { return undo_; }

  // ---- document state ----
  const QUrl& url() const { return url_; }
  void setUrl(const QUrl& url);
  const QUrl& tempFolder() const { return tempFolder_; }
  // A new temporary folder comes with a new claim; the claim ends when the folder is removed,
  // moved to the saved package or replaced.
  void setTempFolder(const QUrl& folder);
  // Alive while the current temporary folder belongs to this document: an element that put its
  // file there may remove it only while the claim lasts, for once the folder is given up its
  // number can be taken by another document (of this program or of another copy of it).
  std::weak_ptr<const void> tempFolderClaim() const { return tempFolderClaim_; }
  // Deletes the temporary folder (a failure only becomes the current error text) and forgets it.
  void removeTempFolder();
  const std::vector<LayoutElementRef>& elements() const { return elements_; }
  std::vector<LayoutElementRef>& mutableElements() { return elements_; }
  void setElements(const std::vector<LayoutElementRef>& e) { elements_ = e; }
  // Index of the element in the list (identity), -1 when absent.
  long indexOfElement(const LayoutElement* element) const;
  bool isDirty() const { return isDirty_; }
  void setIsDirty(bool on) { isDirty_ = on; }
  bool isDizirez() const { return isDizirez_; }
  void setIsDizirez(bool on) { isDizirez_ = on; }
  bool isFileValid() const { return isFileValid_; }
  void setIsFileValid(bool on) { isFileValid_ = on; }
  // The last read ended before the records its header counts (a truncated or cut stream). Such
  // a document is neither bound to its file nor clean: no save goes over the damaged file
  // unasked (the lab-notebook autosave and plain Save need a bound file), closing asks, and
  // Save As is offered. A successful save or the next load clears it.
  bool isDamaged() const { return isDamaged_; }
  bool loading() const { return loading_.load(); }
  void setLoading(bool on) { loading_.store(on); }
  double zoom() const { return zoom_; }
  // Stores the zoom, scales the view, shows the whole per cent ("%ld") in the magnification
  // field, redraws and lets the view recompute its frame. No bound is applied.
  void setZoom(double zoom);
  // The zoom as the whole per cent that the zoom field shows and the document stores: the zoom
  // times 100 truncated, a zoom made of a whole per cent giving that per cent back (0 for no
  // number, the largest long beyond it).
  static long zoomPerCent(double zoom);
  // The selected elements in list order.
  std::vector<LayoutElementRef> selectedElements() const;

  // ---- sheets ----
  static vec2<double> singlePageSize() { return vec2<double>(kSheetWidth, kSheetHeight); }
  // Union of the destRects (degenerate rectangles add nothing); (0, 0, 1, 1) when empty.
  rectT<double> totalArea() const;
  // totalArea in sheets: floor of the low edges, ceil of the high edges.
  rectT<double> printAreaInSheetsizeUnit() const;
  // printAreaInSheetsizeUnit in points.
  rectT<double> printedRect() const;
  static rectT<double> circumscribingRect(const std::vector<LayoutElementRef>& list);
  // Rebuilds the page map: one flag per sheet of the printed area, set when an element overlaps it.
  void setupPageMap();
  const vec2<int>& pageMapOrigin() const { return pageMapOrigin_; }
  const matT<bool>& pageMap() const { return pageMap_; }

  // ---- class settings (preferences "LayoutSpacing" and "LayoutIsAppendHorizontal") ----
  static vec2<double> spacing();
  static void setSpacing(const vec2<double>& spacing);
  static bool isAppendHorizontal();
  static void setIsAppendHorizontal(bool on);

  // ---- adding and reshaping ----
  // addElement with all three flags true. 0.
  statusT addElement(const LayoutElementRef& element);
  // Appends the element in front (its view shown, its written time reset when asked, its
  // package file kept), recomputes the view frame when asked, redraws, marks the document
  // changed and registers its removal as "new element" when asked. 0.
  statusT addElement(const LayoutElementRef& element, bool updateTotalRect, bool resetWrittenTime, bool addUndo);
  // Gives each element the rectangle at its position (a rectangle of the list may be given as
  // its "{{x, y}, {w, h}}" string; anything else is the zero rectangle) as one undoable step
  // "shape/location change"; elements not in the list or locked are skipped.
  void changeShape(const std::vector<LayoutElementRef>& elements, const QVariantList& rects);
  void changeShape(const std::vector<LayoutElementRef>& elements, const std::vector<rectT<double>>& rects);

  // ---- element adders ----
  // None for an empty list; else a new group of the elements (each leaves the list), sized to
  // its members, then addElement.
  std::shared_ptr<LayoutElementGroup> addGroup(const std::vector<LayoutElementRef>& elements);
  // A file element made from the picture (kept in the package as JPEG or PDF), placed at `at`
  // or automatically with the page title (UTF-8, may be null), then addElement.
  std::shared_ptr<LayoutElementFile> addImage(const LayoutPicture& picture, const vec2<double>* at,
                                              const char* pageTitle, bool autoPositionElement, const QUrl& url,
                                              int64_t fpos, const QString& dataid, bool asJpeg);
  std::shared_ptr<LayoutElementFile> addImage(const LayoutPicture& picture, const vec2<double>* at, bool asJpeg);
  // A text element of the plain text or the attributed-string archive at `where`.
  std::shared_ptr<LayoutElementText> addText(const QString& plainText, const QByteArray& attributedArchive,
                                             const vec2<double>& where, const vec2<double>* size);
  // Places a built drawing (automatically when asked and its path has 2+ elements), then adds it.
  std::shared_ptr<LayoutElementDraw> addDraw(const std::shared_ptr<LayoutElementDraw>& element, bool autoPosition);
  std::shared_ptr<LayoutElementDraw> addCircleAt(const vec2<double>& centre);
  std::shared_ptr<LayoutElementDraw> addBoxAt(const vec2<double>& centre);
  // A horizontal line from the point to 20 points before the next multiple of half the page width.
  std::shared_ptr<LayoutElementLine> addLineAt(const vec2<double>& start);
  std::shared_ptr<LayoutElementLine> addRightArrowAt(const vec2<double>& start);
  std::shared_ptr<LayoutElementLine> addBothArrowAt(const vec2<double>& start);
  // The current date and/or time in the medium styles, as a text element at the location.
  std::shared_ptr<LayoutElementText> addDateTimeAt(const vec2<double>& where);
  std::shared_ptr<LayoutElementText> addDateAt(const vec2<double>& where);
  std::shared_ptr<LayoutElementText> addTimeAt(const vec2<double>& where);

  // ---- removal and hit lookup ----
  // False when the element is not in the list or locked; else removes it (undoable, "delete
  // element"), marks its package file for deletion and the document changed.
  bool removeElement(const LayoutElementRef& element);
  // Topmost selected element hit at the point, else the topmost element hit; null when none.
  LayoutElementRef whichElement(const vec2<double>& point, double margin) const;

  // ---- automatic placement ----
  // The rectangle for a new element of the requested size (scaled by 0.37): after the last
  // automatically placed element, in rows (or columns), a new sheet when the current one is
  // full; may add a page-title text element and move the view's frame origin.
  rectT<double> calcAutomaticPosWithSize(const vec2<double>& size, const char* pageTitle);

  // ---- alignment and even spacing of the selected elements ----
  // Edge: 0 left, 1 top, 2 right, 3 bottom.
  void align_(int edge);
  void alignLeft() { align_(0); }
  void alignTop() { align_(1); }
  void alignRight() { align_(2); }
  void alignBottom() { align_(3); }
  void regularInterval_(bool horizontal);
  void horizRegularInterval() { regularInterval_(true); }
  void vertRegularInterval() { regularInterval_(false); }

  // ---- save and load ----
  // With a URL: writes the package there (see the .cpp); without (empty URL): the view's save
  // panel. asDizirez makes the document a lab notebook first. Statuses: 256 (package move or
  // copy failed), 266 (folder not created), the file layer's write statuses. A save that fails
  // leaves the document at its previous location and as bound as it was (still dirty), so the
  // autosave's next tick tries again; files already moved into the new package folder stay
  // there as the document's temporary folder.
  statusT save(const QUrl& url, bool asDizirez, bool isSync);
  // Replaces the content by the document at the URL (a package or an old flat file). Version 4
  // and later documents arrive on the main queue while loading() is true.
  statusT load(const QUrl& url, bool dontChangeWindowShape);
  // Deletes every package file that no element names.
  void cleanNotUsedFilesInPackage();
  // The reader for all versions; `stream` is the "parameters" file (or an old flat document).
  // 257, 260, 256, 266 ("Layout format version too new!").
  static statusT readLayoutDocument(LayoutController* layout, const QUrl& stream, bool keepWindowShape);
  // The "parameters" bytes the document would be saved as (header and framed records); empty
  // when a record could not be written whole or framed.
  QByteArray flattenDocument();
  // Main thread: runs the main queue until no background read runs (or the timeout in seconds).
  bool waitUntilLoaded(double timeoutSeconds = 60.0);

  // ---- records kept unread (see LayoutUnreadRecord) ----
  // In file order. Each is written after the nearest element read before it that is still in
  // the element list (at the back when none is), records of the same place in file order.
  // While the document keeps any, the package clean-up deletes nothing: such a record may name
  // package files this program cannot see.
  const std::vector<LayoutUnreadRecord>& unreadRecords() const { return unreadRecords_; }
  // Forgets them (the document is emptied or replaced).
  void clearUnreadRecords();
  // Forgets them as an undoable step of the open undo group (the editor's Clear).
  void clearUnreadRecordsUndoably();

  // ---- save panel ----
  // The view's save panel ended with a cancel or a failed save (saved false), or with a save
  // (true). A document that was bound to its location before the panel is bound to it again
  // when no save succeeded, so its autosave and its plain Save go on going there.
  void savePanelEnded(bool saved);

  // Makes every element's written time the current time (a layout becoming a lab notebook).
  void stampAllElementsNow();

 private:
  void applyHeaderFrame(const uint8_t* header, bool keepWindowShape);
  // Marks the document damaged after a read of `read` of `count` records (main thread).
  void markDamaged(int32_t read, int32_t count);
  statusT writeParameters(const QUrl& stream);

  LayoutViewHooks* view_ = nullptr;
  LayoutUndoManager undo_;
  QUrl url_;
  QUrl tempFolder_;
  std::shared_ptr<const void> tempFolderClaim_;
  std::vector<LayoutElementRef> elements_;
  bool isDirty_ = false;
  bool isDizirez_ = false;
  bool isFileValid_ = false;
  bool isDamaged_ = false;
  double zoom_ = 1.0;
  std::atomic<bool> loading_{false};
  bool boundBeforePanel_ = false;
  std::vector<LayoutUnreadRecord> unreadRecords_;
  // The elements of the last read, in file order: the places of the unread records.
  std::vector<std::weak_ptr<LayoutElement>> readOrder_;
  vec2<int> pageMapOrigin_;
  matT<bool> pageMap_;
};

// Removes the folder "qvrn_layoutelement_file" of the system's temporary directory (program exit).
void removeLayoutElementFileTempFolder();
