#pragma once
// windowT: the object behind every window and dialog of the program. It owns its window
// controller (a wincNS, or the dialog controller dialogNS), which hosts the platform window
// (a WindowNS top-level widget) and turns every platform event, menu action and window
// notification into a call of one of the 50 virtual operations below. Document classes derive
// from windowT and override what they need.
//
// Geometry is the window layer's own: y runs up inside views that are not flipped, screen y
// runs up from the bottom of the main screen, rectangles are origin + size (geometry.h).
//
// Access rule used everywhere: *the window* is nsWindow when set, else the controller's window;
// *the controller* is nsWindowController when set, else the window's controller. Every
// operation that needs the window does nothing (and answers zero) while the window is not open.
// Main thread only; other threads reach windows through postMessageToWindows (windowList.h).
//
// Where the members are defined:
//   windowT.cpp          lifecycle, the default virtual bodies, help button, PDF export
//   windowCommands.cpp   doCommand's default handling (command records)
//   idleTimer.cpp        startIdleTimer / stopIdleTimer
//   windowList.cpp       getRect, select, keepOnScreen, moveAttachedWindows, side by side
//   qvPasteboard.cpp     pasteboardData
//   (helper E's files)   the controls-by-tag family, beginSheet, runModal, runModalLoop

#include <array>
#include <initializer_list>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <QVariantList>

#include "ui/controlT.h"
#include "core/cstring.h"
#include "core/geometry.h"
#include "core/listT.h"
#include "ui/messageT.h"

#include "platform/gui/EventNS.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/PasteboardNS.h"

class QMenu;
class QTimer;
class QUrl;
class QWidget;
class WindowNS;
class WindowControllerNS;
class menuT;
class wincNS;
class SlideTextEdit;

class windowT {
public:
    // ---- nested records ---------------------------------------------------------------
    // A scroll member: acts only while its control (nsid_) is visible and enabled.
    class LocalScrollT : public controlT {
    public:
        windowT* parent = nullptr;
        bool isHorizontal = false;
        double factor = 1.0;
        LocalScrollT(windowT* p, bool horizontal) : parent(p), isHorizontal(horizontal) {}
    };

    struct Messenger {
        std::shared_ptr<QVariantList> clients; // kept for document classes; unused here
    };

    // The attachment of this window to a parent window and of child windows to it. For a
    // child C of parent P, in top-down content coordinates (region 33):
    //   top-left(C) = top-left(P) + (P.width if C.linkRight) + (P.height if C.linkBottom) - C.delta
    struct MoveTogether {
        windowT* thisWindow = nullptr;
        windowT* parent_ = nullptr;
        bool linkRight = false;
        bool linkBottom = false;
        vec2<double> delta{0, 0};
        bool inActivationFlag = false;
        bool movingFlag = false;
        listT<windowT*> children{0, 1000}; // not owned
    };

    // ---- fields ---------------------------------------------------------------------
    int64_t myRefCon = 0;
    bool duringDisposeProcess = false;
    WindowNS* nsWindow = nullptr;                 // may be null: then the controller's window
    wincNS* nsWindowController = nullptr;         // owned (the one reference creation gives)
    rectT<double> totalR;                         // content rectangle; scrollable extent
    int32_t barWidth = 15;
    LocalScrollT hScroll{this, true};
    LocalScrollT vScroll{this, false};
    QTimer* idlingEventTimerNS = nullptr;         // the repeating idle timer (owned)
    void* idlingEventTimerRef = nullptr;          // older event-loop timer: never installed
    menuT* contextualMenu = nullptr;              // the window's pop-up menu (owned)
    Messenger messenger;
    controlT helpControl;                         // nsid_ = the help button, or null
    cstring helpPartialURL;                       // help page inside the manual folder
    MoveTogether moveTogether;

    // ---- construction ---------------------------------------------------------------
    windowT();
    // Runs windowT(), then makes a wincNS from the nib; when that works totalR is taken from
    // the content view's frame and fitMainView runs. No help button.
    explicit windowT(const char* nibName);
    // A copy shares the platform window, controller, idle timer and pop-up menu of the source
    // but owns none of them: its destruction stops, closes and releases nothing, and it takes
    // part in no attachment.
    windowT(const windowT& other);
    windowT& operator=(const windowT&) = delete;

    // ---- the 50 virtual operations, in slot order --------------------------------------
    virtual ~windowT();
    virtual void close();
    virtual void awake();
    virtual bool refuseQuit();
    // The quit closes the window without asking again (its questions were asked); a window that
    // owns itself deletes itself here as its close box would have it.
    virtual void closeAtQuit() { close(); }
    // The session ends (a logout, a service stop, a termination signal): nothing is asked and
    // nothing may refuse. The window puts what the user made and has not saved where it is
    // found again, and names the place in the Log; work it runs ends with the window.
    virtual void keepAtSessionEnd() {}
    virtual bool isOpen();
    virtual QWidget* contentView();
    virtual QWidget* mainView();
    virtual QWidget* imageView();
    virtual bool fitsMainViewToFrame();
    virtual bool takesFrameFromContent();
    virtual double toolPanelHeight();
    virtual double toolPanelWidth();
    virtual void fitMainView();
    virtual rectT<double> visibleRect();
    virtual void setMainViewOrigin(vec2<double> point);
    virtual void show();
    virtual void hide();
    // Moves the window so that the top-left of its content lies at the point, in top-down
    // coordinates of the main screen.
    virtual void moveTo(vec2<double> point, bool unused = false);
    virtual void invalidate(const rectT<double>* r);
    // Raises each component to at least 20, writes it back, and resizes the window so the
    // content gets that size while its top edge stays.
    virtual void resizeContent(vec2<double>& size, bool display);
    virtual void requestClose();
    virtual bool hasOwnClose();
    virtual bool mouseMoved(const EventNS& event);
    virtual bool mouseDown(const EventNS& event);
    virtual bool mouseDragged(const EventNS& event);
    virtual void mouseUp(const EventNS& event);
    virtual void valueChanged(QWidget* sender);
    virtual rectT<double> zoomRect();
    virtual bool activate(bool becameMain);
    virtual void idle();
    // axis 0 horizontal, 1 vertical; the step is delta x 8 points.
    virtual bool scrollWheel(const vec2<double>* location, uint64_t modifierFlags, int16_t axis, int32_t delta);
    virtual bool addExportItems(bool testOnly, menuT* menu);
    virtual bool command(int64_t code);
    virtual bool menuAction(QMenu* menu, int64_t tag);
    virtual void updateMenus(QMenu* menu);
    virtual bool keyDown(const EventNS& event);
    virtual rectT<double> contentBounds();
    virtual bool canExportImage();
    virtual ImageNS makeImage(QWidget* view);
    virtual bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu);
    virtual void addWindowMenuItems(QMenu* menu);
    virtual int64_t doCommand(messageT* msg);
    // The data-record item of the window (empty when none).
    virtual PasteboardItemNS pasteboardData();
    virtual bool action(int64_t tag);
    virtual bool deleteSelection();
    virtual bool canCopyText();
    // An object that writes the window's data as text (not owned), or null.
    virtual PasteboardSourceNS* textPasteboardSource();
    virtual bool canExportPDF();
    // 270 without an image, 256 when the write fails, else 0.
    virtual int64_t writeToURL(const QUrl& url);

    // ---- creation, help --------------------------------------------------------------
    // Makes the controller from the nib (a new dialogNS when `controller` is null); 256 when
    // the nib cannot be loaded. helpAnchor may be null; helpPosition as addHelpButton.
    int64_t createController(const char* nibName, wincNS* controller = nullptr, const char* helpAnchor = nullptr,
                             int32_t helpPosition = 0);
    // position >= 1: the existing view with that tag is the help button; <= 0 a new "?" button
    // in a corner (-3 bottom-left, -2 top-right, -1 top-left, else bottom-right). 256 when not open.
    int64_t addHelpButton(const char* helpAnchor, int32_t position);
    // Opens helpPartialURL inside the manual folder in the desktop's browser; 256 when empty.
    int64_t openHelpPage();
    // Every control with one of the tags (list ended by 0) sends action: up the responder chain.
    void setControlActions(int32_t firstTag, ...);
    void setControlActionsV(int32_t firstTag, va_list tags);

    // Gives a view (the main view when null) the window's pop-up menu, made on first use with
    // the controller as its delegate; the controller fills it each time it opens. This is what
    // the A/D code's AdPeakPlot::setupMenu does; plot windows call it from awake().
    void setupPopupMenu(QWidget* view = nullptr);

    // The window (nsWindow, else the controller's) and the controller, per the access rule.
    WindowNS* window() const;
    wincNS* controller() const;
    // The search root for controls: the content view of the window (null when not open).
    QWidget* controlRoot() const;
    // The view with the tag below the search root (the root itself when it has it), or null.
    QWidget* viewWithTag(int64_t tag) const;

    // ---- idle timer (idleTimer.cpp) -----------------------------------------------------
    int64_t startIdleTimer(float intervalMs);
    void stopIdleTimer();

    // ---- placement (windowList.cpp) -----------------------------------------------------
    // Rectangle of a window in top-down screen coordinates: region 0 title bar, 32/40 whole
    // frame, anything else (33) the content.
    static rectT<double> getRect(windowT* w, int16_t regionCode);
    static void select(windowT* w);
    static bool keepOnScreen(windowT* w, bool force);
    static void moveAttachedWindows(windowT* w);
    static void moveWindowSideBySide(windowT* w, windowT* other, bool constrain, int32_t side);
    // Attaches this window to `parent` keeping the relation of MoveTogether; a null parent
    // detaches it.
    void attachTo(windowT* parent, bool linkRight, bool linkBottom, vec2<double> delta);
    void detachFromRelatives();

    // ---- controls by tag and modal operations (defined by the controls code) -------------
    QWidget* setString(int64_t tag, const QString& text);
    QWidget* setStringf(int64_t tag, const char* format, ...);
    void setCStringf(int64_t tag, const char* format, ...);
    QWidget* setInt(int64_t tag, int64_t value);
    void setIntPair(int64_t tag1, int64_t tag2, const int32_t* values);
    QString getString(int64_t tag);
    int32_t getInt(int64_t tag);
    vec2<int32_t> getIntPair(int64_t tag1, int64_t tag2);
    float getFloat(int64_t tag);
    vec2<float> getFloatPair(int64_t tag1, int64_t tag2);
    double getDouble(int64_t tag);
    vec2<double> getDoublePair(int64_t tag1, int64_t tag2);
    bool isControlOn(int64_t tag);
    QWidget* turnControl(int64_t tag, bool on, bool enabled);
    // Only the on/off state of the control with the tag; its enabled state is left alone.
    QWidget* setControlState(int64_t tag, bool on);
    QWidget* hiliteControl(int64_t tag, bool active);
    // The tags come up to a 0, as the callers list them; a list, not C varargs, so a tag of any
    // integer type is read as it was passed.
    template <typename... Tags>
    void hiliteControls(bool active, Tags... tags)
    {
        hiliteControlList(active, {int64_t(tags)...});
    }
    void hiliteControlList(bool active, std::initializer_list<int64_t> tags);
    QWidget* showControl(int64_t tag, bool visible);
    QWidget* unhideControl(int64_t tag);
    QWidget* hideControl(int64_t tag);
    template <typename... Tags>
    void showControls(bool visible, Tags... tags)
    {
        showControlList(visible, {int64_t(tags)...});
    }
    void showControlList(bool visible, std::initializer_list<int64_t> tags);
    template <typename... Tags>
    void hideControls(int64_t firstTag, Tags... tags)
    {
        hideControlList({firstTag, int64_t(tags)...});
    }
    void hideControlList(std::initializer_list<int64_t> tags);
    bool isControlHidden(int64_t tag);
    // True when the window is visible and its control with the tag exists, is shown and is enabled.
    bool isControlEnabled(int64_t tag);
    rectT<double> getControlFrame(int64_t tag);
    // tag3 and tag4 may be 0 (null without a lookup).
    std::array<SlideTextEdit*, 4> slideTextEdits(int64_t tag1, int64_t tag2, int64_t tag3 = 0, int64_t tag4 = 0);
    // Sets up to four of those fields at once for linear stepping (missing ones skipped): byte k
    // of `integerMask` makes field k whole-valued; minMax holds its (minimum, maximum), steps its
    // step, formats its number format (null or an empty entry: none). See setupSlideTextEdits.
    static void setupTextItems(const std::array<SlideTextEdit*, 4>& fields, int32_t integerMask, const double minMax[8],
                               const double steps[4], const QString* formats = nullptr);
    void beginSheet(windowT* parent);
    // The filter gets (item, event) and answers the item to use.
    using ModalFilter = std::function<int64_t(int64_t item, const EventNS* event)>;
    int64_t runModal(const ModalFilter& filter);
    int64_t runModalLoop(bool allowResize, const ModalFilter& filter = {});

    // True for the object that owns the platform objects (false for copies).
    bool ownsPlatformObjects() const { return ownsPlatform_; }

protected:
    bool ownsPlatform_ = true;

private:
    void leaveAttachment();
};

// A window with tool panels along two edges: base of the plot, image and layout windows.
class windowToolPanelT : public windowT {
public:
    listT<long> widthTools{0, 1000};  // tags whose widths make up the panel width
    listT<long> heightTools{0, 1000}; // tags whose heights make up the panel height

    windowToolPanelT() = default;
    explicit windowToolPanelT(const char* nibName) : windowT(nibName) {}
    ~windowToolPanelT() override;

    // Sum of the absolute widths (heights) of the listed controls that are not hidden.
    double toolPanelWidth() override;
    double toolPanelHeight() override;
};

// The last pop-up location (screen coordinates, y up), written by addExportItems and by the
// contextual menus of controls (defined in windowT.cpp).
extern double gLastPopupLocation[2];
