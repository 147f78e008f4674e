#pragma once
// LayoutView: the editor of a layout or lab notebook. A flipped view (y downwards) whose
// coordinates are layout points scaled by the document's zoom; it draws the sheets and the
// elements of its LayoutController, turns the mouse into selection, rubber-band selection,
// moving, resizing and rotating, answers the editor's commands and the Layout menu, reads and
// writes the pasteboard (element records and a PDF picture of them), and exports the pages as
// PDF. It is the model's LayoutViewHooks: redraws, its frame and the window-side requests go
// through it to the window controller. Main thread only.
//
// Status codes: 0 success; grouping answers 256 when refused.

#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/LayoutElementDraw.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/PlacardNS.h"
#include "platform/gui/ViewNS.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <string_view>
#include <vector>

class LayoutPopupWindowView;
class QMimeData;
class QPixmap;
class LayoutElementText;
class QTextEdit;
class LayoutWindowController;
class QAction;
class QMenu;
class QPrinter;
class QPageSize;

class LayoutView : public ViewNS, public LayoutViewHooks {
    Q_OBJECT
public:
    // The type of element-record data on a pasteboard: bundle identifier + ".LayoutElement".
    static QString layoutElementType();

    // The tracking box of a mouse action (the rectangle that follows the mouse).
    struct TrackBox {
        rectT<double> r;
        bool lf = true, tp = true, rt = false, bm = false; // grabbed edges
        bool onlyApex = false;
        bool sw = false; // active (a rubber band is drawn)
        double rotationDeg = 0;
        bool isRotate = false;
    };
    // The state of the current mouse action.
    struct Track {
        bool pencilDrawing = false;
        // The drawing that the strokes of this pencil mode go into.
        std::shared_ptr<LayoutElementDraw> pencilElement;
        int32_t dragCount = 0;
        bool isDrag = false;
        bool dropOutside = false;
        vec2<double> mouse0;
        vec2<double> mouseNow; // the last dragged position (the move preview)
        rectT<double> box0;
        LayoutElementRef target;
        // A line whose end points follow the mouse (the press landed on a line alone).
        std::shared_ptr<LayoutElementLine> lineElement;
        LayoutPath linePath0; // its path at the press, for the undo step
        std::vector<LayoutElementRef> targets;
        TrackBox box;
        bool duringDrag = false;
    };

    explicit LayoutView(QWidget* parent = nullptr);
    ~LayoutView() override;

    LayoutController* layout() const { return layout_; }
    // Shows the model (and becomes its view); null detaches.
    void setLayout(LayoutController* layout);
    LayoutWindowController* layoutWindowController() const;
    bool isFlipped() const override { return true; }
    const Track& track() const { return track_; }

    // ---- drawing ------------------------------------------------------------------------
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;

    // ---- mouse and keys -----------------------------------------------------------------
    bool mouseDown(const EventNS& event) override;
    bool mouseDragged(const EventNS& event) override;
    bool mouseUp(const EventNS& event) override;
    bool mouseMoved(const EventNS& event) override;
    bool keyDown(const EventNS& event) override;
    // A pinch: the zoom becomes the zoom plus the gesture's magnification.
    void magnifyWithEvent(double magnification);
    // The colour the selected elements' edges are outlined in: light blue, grey when bit 0 of
    // the selection flags is set (an element whose whole frame is its active edge), times 0.6
    // in a dark appearance.
    static QColor edgeOutlineColor(uint32_t selectionFlags, bool darkAppearance);
    // The hover text of the element under the mouse (its source file and data ID).
    const PlacardNS& placard() const { return placard_; }
    // Ends the current action with the mouse at `m` (view coordinates).
    void finishTrack(const vec2<double>& m, uint64_t modifierFlags);
    void resetTrack();
    // Box hit test at q with the tolerance: 0 outside, 1 inside, 2 an edge, 3 a corner, 100 the
    // rotation handle; records the grabbed edges in the box.
    static int hitTestBox(TrackBox& box, const vec2<double>& q, double tolerance);

    // ---- selection and commands ------------------------------------------------------------
    std::vector<LayoutElementRef> selectedElements() const;
    void select(const std::vector<LayoutElementRef>& list);
    void selectAll();
    void deSelectAll();
    void removeSelectedElements();
    void clear();
    void copy();
    void cut();
    void paste();
    void duplicate();
    statusT group_(const std::vector<LayoutElementRef>& list);
    statusT ungroup_(const LayoutElementRef& element);
    // Puts a group that ungroup_ took apart back into the document with its members (the undo of
    // an ungrouping). 256 when it is no group or stands in the document already.
    statusT regroup_(const LayoutElementRef& element);
    void toBackOrFront_(bool front);
    // Pencil mode on or off (the toolbar's pencil). Strokes made while it is on go into one
    // drawing element; turning it off selects that drawing alone and forgets it.
    void pencilAction();
    bool isPencilDrawing() const { return track_.pencilDrawing; }
    // The zoom dialog ("Zoom factor [%]?"); the zoom changes only when confirmed.
    void zoomDialog();
    void undo();
    void redo();

    // ---- text typed in place ---------------------------------------------------------------
    // Starts editing the text element in place (an editor over it, focused); false for a locked
    // lab-notebook element. Ends any other edit first.
    bool beginTextEditing(const std::shared_ptr<LayoutElementText>& element);
    // Ends the edit: a changed text replaces the element's text (as plain text) as one
    // undoable step "typing", and the element grows to the text's height.
    void endTextEditing();
    // While a text is edited: the font goes to the selected characters (all of them without a
    // selection), the size step to every run; false when no text is edited.
    bool changeEditedTextFont(const QFont& font);
    bool changeEditedTextSize(double delta);
    QTextEdit* textEditor() const { return textEditor_; }
    // The toolbar items of the selection (the selected elements' flags) are shown; drawn
    // elements' settings become those of new ones. Runs as the view draws on screen.
    void updateToolbarForSelection();
    const std::shared_ptr<LayoutElementText>& editedText() const { return editingText_; }

    // The pop-up element window (made on first use) and the space bar's toggle of it: hidden
    // and emptied when shown; else it shows the first selected element (or stays empty).
    LayoutPopupWindowView* popupWindowView();
    void togglePopupWindow();

    // ---- context menu -----------------------------------------------------------------------
    // The point where the context menu opened (view coordinates).
    vec2<double> contextualMenuPoint() const { return contextualMenuPoint_; }
    // The context menu for a click at p: the element there (margin 3) and the selection decide
    // which items are enabled. The menu belongs to the view.
    QMenu* contextMenuAt(const vec2<double>& p);
    // The element at the context menu's point (margin 0) alone becomes selected (added to the
    // selection with Shift); on empty space the selection is cleared unless Shift is held.
    void selectElementsOnContextualMenu(uint64_t modifierFlags);
    // Context-menu item tags: 1 line, 2 right arrow, 3 double arrow, 4 box, 5 circle,
    // 10 date and time, 11 date, 12 time.
    void handleContextualMenu(int tag);
    // The toolbar's "add" menu: the same items at the centre of the visible area (the context
    // menu's point is left as it is).
    QMenu* addMenu();
    void addAtVisibleCentre(int tag);
    // The item of the tag at p, in layout coordinates; other tags add nothing.
    void addShapeAt(int tag, const vec2<double>& p);

    // ---- pasteboard ---------------------------------------------------------------------------
    // One writer holding the records of the selected elements (all elements when none is
    // selected) under layoutElementType() and a PDF picture of them.
    PasteboardWritersNS pasteboardWriters() override;
    void addElements(const std::vector<LayoutElementRef>& list) { promised_ = list; }
    // Drops promised elements that left the document; answers the list.
    const std::vector<LayoutElementRef>& validatePromisedElementList();
    // The element-record block of the promised elements (empty when none).
    QByteArray elementRecordData();
    // Adds the pasteboard's content (Algorithms of the pasteboard exchange); `at` and `offset`
    // may be null. True when at least one element was added and selected.
    bool receivePasteboard(const PasteboardNS& pasteboard, const vec2<double>* at, const vec2<double>* offset,
                           const QString& title);
    bool receivePasteboardItems(const QList<PasteboardItemNS>& items, const vec2<double>* at,
                                const vec2<double>* offset, const QString& title);
    // Writes the writers into a new private pasteboard and receives that.
    bool receivePasteboardItems(const PasteboardWritersNS& writers, const vec2<double>* at,
                                const vec2<double>* offset, const QString& title);
    // A file or a text made an element at p (null when nothing could be made). A file element
    // joins the document when its file is ready.
    LayoutElementRef addContentOfURL(const QUrl& url, const vec2<double>& p);
    LayoutElementRef addElementFromString(const QString& text, const vec2<double>& p);
    // Styled text keeps its fonts and colours; one character holding an attached picture
    // becomes a picture element; a text with a link becomes the link's element.
    LayoutElementRef addElementFromString(const RtfDocument& styled, const vec2<double>& p);
    // The styled texts an item offers (its RTF, else its HTML), empty when none reads; each
    // with the first link it holds (an HTML anchor's target counts: a browser's link is one).
    static QList<QPair<RtfDocument, QUrl>> styledTextsOfItem(const PasteboardItemNS& item);

    // ---- dragging elements out of the view -------------------------------------------------------
    // A move whose mouse leaves the visible area becomes a drag of the platform: other layouts
    // receive the elements' records, other programs their PDF picture, and file managers (and
    // the desktop) a PDF file of it. Dropped outside the visible area the elements stay where
    // they were; dropped back inside (this view refuses it as a drop) they are moved there.
    // The runner performs the drag of `mime` (taking it) with the picture and its hot spot and
    // gives the point where it ended, in view coordinates (called with the point where the mouse
    // left the visible area). Replaceable (tests); the default is
    // the platform's drag (QDrag).
    using DragRunner = std::function<void(LayoutView* view, QMimeData* mime, const QPixmap& picture,
                                          const QPoint& hotSpot, QPointF* endInView)>;
    static void setDragRunner(DragRunner runner);
    // What a drag of the elements carries (a new object): the element records and the PDF under
    // the pasteboard's types, and as a URL a PDF file of them written into this user's private
    // temporary folder under "<title>.pdf". Null for no elements.
    QMimeData* dragMimeData(const std::vector<LayoutElementRef>& elements);

    // ---- export of elements (the context menu's "export...") ----------------------------------
    // The export panel: prompt "export", the one allowed extension, the proposed name; the
    // chosen file, or empty when cancelled. Replaceable (tests); the default is a save dialog.
    using ExportPanelChooser = std::function<QUrl(LayoutView* view, const QString& extension, const QString& name)>;
    static void setExportPanelChooser(ExportPanelChooser chooser);
    // Exports the elements at the context menu's point (the selection rule of the menu): none
    // selected, the whole layout as PDF; one, its own export (a file element's file) or else a
    // PDF picture of it; several, a PDF picture of them. Nothing for an empty layout.
    void doExport(uint64_t modifierFlags);
    // The export of a chosen set to the URL, as doExport does after the panel: 0, or the
    // status of the failed write ("file save error!" is shown by doExport).
    statusT exportElements(const std::vector<LayoutElementRef>& elements, const QUrl& url);

    // ---- printing and PDF export ---------------------------------------------------------------
    // The number of used sheets, and the rectangle of page n (from 1); (0, 0, 1, 1) when not found.
    int64_t pageCount();
    rectT<double> rectForPage(int64_t page);
    // Writes every used sheet, in row order, as one page of a PDF file of the page set-up's
    // paper and orientation, each fitted into the paper less 2-point margins. 0, or 256 when the file cannot be written.
    statusT exportToPDF(const QUrl& url, bool showProgress);
    // The paper a print job starts with: the default printer's, else Qt's default.
    static QPageSize defaultPaper();
    // The scale that fits a sheet of `page` points into the paper's printable area (the paper
    // less its margins), times the factor.
    static double scaleForPrint(const QSizeF& paper, const QMarginsF& margins, const QSizeF& page, double factor);
    // The user's print scale: the preference "LayoutViewPrintViewOptionScale" in per cent,
    // 0 (the default) or less counting as 100; as a factor.
    static double printScaleFactor();
    // Prints: nothing for an empty layout; else the print panel, then every used sheet on a
    // page of its own, with 2-point margins and the user's scale.
    void print();
    // The printer of a new print job as print's panel gets it: the page set-up's shared page
    // layout (paper and orientation), with the layout's margins of 2 points.
    static void startPrintJob(QPrinter& printer);
    // Every used sheet on a page of its own on a printer already set up, centred in the printable
    // area; with a page range chosen, only the sheets it holds. 0, or 256.
    statusT printPages(QPrinter& printer, double factor);

    // ---- responder ---------------------------------------------------------------------------
    // The named actions the view answers (the editor's and the Layout menu's).
    static const std::vector<std::string_view>& actions();
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    bool validateMenuItem(QAction* item) override;
    // Whether the action would be enabled now.
    bool validateAction(std::string_view action) const;

    // ---- LayoutViewHooks ---------------------------------------------------------------------
    void setNeedsDisplayInRect(const rectT<double>& r) override;
    void setNeedsDisplay() override;
    void adjustFrameSize() override;
    rectT<double> frame() const override;
    void setFrameOrigin(const vec2<double>& origin) override;
    void setScale(double zoom) override;
    void setMagnificationText(const QString& text) override;
    bool isInWindow() const override;
    rectT<double> windowFrame() const override;
    void setWindowFrame(const rectT<double>& frame) override;
    void setRepresentedURL(const QUrl& url) override;
    void deselectAll() override { deSelectAll(); }
    void addElementSubview(LayoutElement* element) override;
    void makeFirstResponder(LayoutElement* elementOrNull) override;
    bool keepsFileWhenEmpty() const override;
    bool isGeneralLayout() const override;
    statusT exportPDF(const QUrl& url) override;
    void openSavedLabNotebook(const QUrl& url) override;
    void updateTitle() override;
    void fileWasSet() override;
    statusT runSavePanel(bool isSync) override;
    void documentIsDamaged(const QString& message) override;
    void showToolbarColor(const LayoutColor& color) override;

Q_SIGNALS:
    // Pencil mode changed (the toolbar's pencil follows it).
    void pencilModeChanged(bool on);

protected:
    // The scroll area's viewport hands on the drops beside the view.
    friend class ClipViewOfLayoutView;
    bool event(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void drawElements(QPainter& p, const QRectF& dirty, bool onScreen);
    // Draws used sheet `page` (from 1) into the painter at the scale, offset by the margins.
    void drawPage(QPainter& p, int64_t page, double scale, const QPointF& margin);
    std::vector<LayoutElementRef> readElementRecords(const QByteArray& data);
    // The drag of the moved elements out of the view; the move then ends where the drag did.
    void dragTargetsOut(const vec2<double>& leftAt, uint64_t modifierFlags);
    // Undo (and, from there, redo) of a line's path change.
    void registerTextUndo(const std::shared_ptr<LayoutElementText>& text, const LayoutElementText::StoredText& stored,
                          const rectT<double>& rect);
    void registerPathUndo(const std::shared_ptr<LayoutElementLine>& line, const LayoutPath& before,
                          const LayoutPath& after);

    LayoutController* layout_ = nullptr;
    Track track_;
    std::vector<LayoutElementRef> promised_;
    QString magnification_;
    PlacardNS placard_;
    // The zoom the frame was last fitted at (0 before the first fit).
    double frameZoom_ = 0;
    vec2<double> contextualMenuPoint_;
    QMenu* contextMenu_ = nullptr;
    LayoutPopupWindowView* popupWindowView_ = nullptr;
    QTextEdit* textEditor_ = nullptr;
    std::shared_ptr<LayoutElementText> editingText_;
    rectT<double> editStartRect_;     // the edited text's rectangle when the edit began
    void followEditedText();          // the text's rectangle grows with what is typed
};

// The layout view of a window (through its controller), or null.
LayoutView* layoutViewOf(const QWidget* anyWidgetOfTheWindow);
