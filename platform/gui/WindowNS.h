#pragma once
// WindowNS: a top-level window of the window layer (the NSWindow stand-in), a QWidget with a
// content view and, for document windows, the shared menu bar above it.
//
// Frames are in screen coordinates (y up, WindowNS frame = the whole window including what the
// window manager draws; before the window is mapped that is the client area). Window
// coordinates run up from the bottom-left of the frame. The content view's frame is given in
// window coordinates; the strip above it (title bar, menu bar) is the "title bar" of the
// placement code.
//
// The window tells its controller (the delegate) about moves, resizes, main/key changes and
// closing, and passes it the mouse, key and wheel events that no view handled.
#include <cstdint>

#include <QMargins>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QWidget>

#include <optional>

#include "platform/gui/EventNS.h"
#include "platform/gui/ResponderNS.h"

class QAction;
class QMenuBar;
class QScreen;
class QTimer;
class QVBoxLayout;
class WindowControllerNS;

class QPushButton;

class WindowNS : public QWidget, public ResponderNS {
    Q_OBJECT
public:
    enum StyleMask : uint32_t {
        Borderless = 0,
        Titled = 1u << 0,
        Closable = 1u << 1,
        Miniaturizable = 1u << 2,
        Resizable = 1u << 3,
        UtilityWindow = 1u << 4, // a panel: becomes key, never main
        DocModal = 1u << 6,
        NonactivatingPanel = 1u << 7,
    };
    enum Level : int { NormalLevel = 0, FloatingLevel = 3, ModalPanelLevel = 8 };

    // `contentRect` in screen coordinates. Document windows (not panels) show the menu bar.
    explicit WindowNS(const QRectF& contentRect = QRectF(100, 100, 400, 300),
                      uint32_t styleMask = Titled | Closable | Miniaturizable | Resizable);
    ~WindowNS() override;

    // ---- content and controller ---------------------------------------------------------
    QWidget* contentView() const { return contentView_; }
    // Replaces the content view (the old one is deleted); null gets a fresh empty view.
    void setContentView(QWidget* view);
    WindowControllerNS* windowController() const;
    void setWindowController(WindowControllerNS* controller);
    // The buttons the keys press, as the platform's dialogs have them: Return and keypad Enter
    // the default button, Escape the Cancel button (each only while shown and enabled; null
    // otherwise). A key the focused control and the controller leave alone reaches them.
    QPushButton* defaultButton() const;
    QPushButton* cancelButton() const;
    // The view that receives key events first (Qt's focus widget inside this window).
    QWidget* firstResponder() const;
    bool makeFirstResponder(QWidget* view);

    // ---- geometry (screen coordinates) --------------------------------------------------
    QRectF frame() const;
    // A frame as frame() gave it and the settings kept it (the border included), also before the
    // window system knows the window's border: the window shows at exactly that frame.
    void setStoredFrame(const QRectF& frame);
    void setFrame(const QRectF& frame, bool display = true);
    void setFrameOrigin(const QPointF& origin);
    void setFrameTopLeftPoint(const QPointF& topLeft);
    // The content view's frame in window coordinates.
    QRectF contentViewFrame() const;
    // Content rectangle in screen coordinates, and the frame that gives a content rectangle.
    QRectF contentRectInScreen() const;
    void setContentSize(const QSizeF& size);
    QScreen* screenNS() const;
    void center();
    // The first show places the window by the program's one rule (WindowPlacementNS.h): where
    // it asked, stepped by `step` off a window it would land on exactly, clear of the windows
    // kept above the others, whole inside the available area of the pointer's screen.
    void setCascadeStep(const QPoint& step) { cascadeStep_ = step; }
    bool wasPlaced() const { return placed_; }

    // ---- order, key and main ------------------------------------------------------------
    bool isVisibleNS() const { return isVisible() && !isMinimized(); }
    void orderFront();
    void orderOut();
    void makeKeyAndOrderFront();
    void makeKeyWindow();
    bool isKeyWindow() const;
    bool isMainWindow() const;
    virtual bool canBecomeKeyWindow() const;
    virtual bool canBecomeMainWindow() const;
    bool isPanel() const { return (styleMask_ & UtilityWindow) != 0; }
    void setVisible(bool visible) override;
    void miniaturize();
    // The zoom (action "performZoom:"): the frame the controller's standard frame gives.
    void zoom();
    void deminiaturize();
    bool isMiniaturized() const { return isMinimized(); }

    // ---- closing --------------------------------------------------------------------------
    // The close box: asks the controller (windowShouldClose) and closes when it agrees.
    void performClose();
    // Closes at once: tells the controller (windowWillClose), orders out, leaves the window
    // list. The object stays until its owner (the controller) deletes it.
    void closeNS();
    bool isClosed() const { return closed_; }

    // ---- style, level, title -----------------------------------------------------------
    uint32_t styleMask() const { return styleMask_; }
    void setStyleMask(uint32_t mask);
    int level() const { return level_; }
    void setLevel(int level);
    QString title() const { return windowTitle(); }
    void setTitle(const QString& title);
    QUrl representedURL() const { return representedURL_; }
    void setRepresentedURL(const QUrl& url);
    bool acceptsMouseMovedEvents() const;
    void setAcceptsMouseMovedEvents(bool on);
    int windowNumber() const { return windowNumber_; }
    static WindowNS* windowWithNumber(int number);

    // ---- sheets and child windows ------------------------------------------------------
    bool isSheet() const { return sheetParent_ != nullptr; }
    WindowNS* sheetParent() const { return sheetParent_; }
    // Shows this window as a sheet on `parent` (window-modal to it); endSheet takes it off.
    void beginSheetOn(WindowNS* parent);
    void endSheet();
    void addChildWindow(WindowNS* child);
    void removeChildWindow(WindowNS* child);
    QList<WindowNS*> childWindows() const;
    WindowNS* parentWindowNS() const { return parentWindow_; }

    // ---- menu bar ----------------------------------------------------------------------
    // Document windows show the application's main menu in their own menu bar.
    void setShowsMenuBar(bool on);
    bool showsMenuBar() const { return menuBar_ != nullptr; }
    QMenuBar* menuBarNS() const { return menuBar_; }
    // Keeps a window that carries the menu bar at least as wide as every title of its bar.
    void keepMenuBarWidth();
    // A menu one window puts in the main menu while it is main (its item carries this
    // property): the bars of the other windows leave it out.
    static constexpr const char* kKeyWindowMenuProperty = "qvKeyWindowMenu";
    // The bar made again from the main menu when its items change: the program's menus, and the
    // window's own menus whether it is main or not (those the main menu held when it last was),
    // never another window's.
    void rebuildMenuBar();
    // A window without a menu bar of its own (a panel the user types into) can still answer the
    // menus' key equivalents, as every key window does on the Mac: it carries the main menu's
    // menus unseen and follows changes of the main menu. Keys the focused view uses itself (copy,
    // select all in a text field) stay with that view.
    void setCarriesMenuKeyEquivalents(bool on);
    bool carriesMenuKeyEquivalents() const { return carriesMenuKeys_; }
    // Lays out the menu bar and the content view now (Qt defers it while a window is hidden;
    // the window layer reads content frames of windows that are not shown yet).
    void layoutContent();

    // The window of a widget (its top-level WindowNS), or null.
    static WindowNS* windowOf(const QWidget* widget);

    // ResponderNS: the window itself handles performClose:, miniaturize:, orderOut:.
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

    // The window system has told something of the window's frame (it framed the window, or
    // its border's extents came or changed): a border that changed is taken in, once the
    // window system's news has reached the window.
    void frameNewsArrived();

Q_SIGNALS:
    // The menu bar was made again from the main menu: a window that shows menus of its own in
    // it puts them back now.
    void menuBarMade();
    // The border the window system draws around the window (title bar included) became known
    // or changed: a window that sized itself to the screen's room fits itself again now (the
    // window is then kept inside the screen).
    void borderChanged();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void applyFlags();
    void sendMouse(QMouseEvent* e);
    // Presses the default or Cancel button for Return, Enter or Escape; true when one was.
    bool pressButtonForKey(QKeyEvent* e);
    void followMainMenuKeys();
    void placeOnFirstShow();

    QVBoxLayout* layout_ = nullptr;
    QWidget* contentView_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    bool holdsMainMenu() const;
    // The items of this window's bar now (the main menu's, while it holds it).
    QList<QAction*> ownMenuBarItems();
    QList<QPointer<QAction>> ownMenusAsLastHeld_;
    QList<QPointer<QAction>> barMadeFrom_;
    QPointer<WindowControllerNS> controller_;
    uint32_t styleMask_ = 0;
    int level_ = NormalLevel;
    QUrl representedURL_;
    bool closed_ = false;
    bool programmaticClose_ = false;
    // Shown by orderFront on a window layer that activates every window it shows: the
    // activation that show brings is not the user's and leaves the key window as it was.
    bool refuseShowActivation_ = false;
    bool settingFrame_ = false;
    // A frame set while the window's border was not known yet (before the window is shown, or
    // before the window manager has framed it): set again, border and all, once it is.
    std::optional<QRectF> unframedFrame_;
    void setFrameAgainOnceFramed();
    // The border as the window last knew it.
    QMargins knownBorder_;
    // The window system's border around the content (zero while it is not known).
    QMargins borderNS() const;
    // setFrame with the border given; with `placeByClient` the content's place is set (the
    // frame's place less the border) rather than the frame's through the widget's move, which
    // may not know the border yet.
    void applyFrame(const QRectF& frame, bool display, const QMargins& border, bool placeByClient = false);
    bool carriesMenuKeys_ = false;
    bool placed_ = false;
    QPoint cascadeStep_{24, 24};
    int windowNumber_ = 0;
    QPointer<WindowNS> sheetParent_;
    QPointer<WindowNS> parentWindow_;
    QList<QPointer<WindowNS>> children_;
    QTimer* liveResizeTimer_ = nullptr;
    friend class ApplicationNS;
};
