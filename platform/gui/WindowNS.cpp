#include "platform/gui/WindowNS.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QAction>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWheelEvent>

#include <memory>
#include <utility>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowPlacementNS.h"


namespace {
QHash<int, QPointer<WindowNS>>& windowNumbers()
{
    static QHash<int, QPointer<WindowNS>> map;
    return map;
}
} // namespace

WindowNS::WindowNS(const QRectF& contentRect, uint32_t styleMask) : QWidget(nullptr, Qt::Window), styleMask_(styleMask)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    contentView_ = new QWidget(this);
    layout_->addWidget(contentView_, 1);
    liveResizeTimer_ = new QTimer(this);
    liveResizeTimer_->setSingleShot(true);
    liveResizeTimer_->setInterval(250);
    connect(liveResizeTimer_, &QTimer::timeout, this, [this] {
        if (controller_ && !closed_)
            controller_->windowDidEndLiveResize();
    });
    if (ApplicationNS* app = ApplicationNS::shared()) {
        windowNumber_ = app->nextWindowNumber();
        app->order_.append(this);
    }
    windowNumbers().insert(windowNumber_, this);
    QRectF g = geomNS::globalRectFromScreen(contentRect);
    setGeometry(g.toRect());
    // Placed by its content: its frame goes around that place once it is made.
    setProperty(placementNS::kContentAskedAt, geometry().topLeft());
    applyFlags();
    layoutContent();
}

WindowNS::~WindowNS()
{
    controller_ = nullptr; // no notifications to a controller while this window dies
    windowNumbers().remove(windowNumber_);
    if (ApplicationNS::exists())
        NSApp()->windowClosed(this);
}

WindowNS* WindowNS::windowWithNumber(int number) { return windowNumbers().value(number); }

WindowNS* WindowNS::windowOf(const QWidget* widget)
{
    return widget ? qobject_cast<WindowNS*>(widget->window()) : nullptr;
}

// ---- content and controller -------------------------------------------------------------
void WindowNS::setContentView(QWidget* view)
{
    if (view == contentView_)
        return;
    if (!view)
        view = new QWidget;
    QWidget* old = contentView_;
    view->setParent(this);
    delete layout_->replaceWidget(old, view); // the old widget's layout item is ours to free
    layout_->setStretchFactor(view, 1);
    contentView_ = view;
    view->show();
    delete old;
    layoutContent();
}

WindowControllerNS* WindowNS::windowController() const { return controller_; }
void WindowNS::setWindowController(WindowControllerNS* c) { controller_ = c; }

QWidget* WindowNS::firstResponder() const
{
    QWidget* f = focusWidget();
    return f && f->window() == this ? f : const_cast<WindowNS*>(this);
}

bool WindowNS::makeFirstResponder(QWidget* view)
{
    if (!view) {
        if (QWidget* f = focusWidget())
            f->clearFocus();
        return true;
    }
    if (view->window() != this)
        return false;
    if (view == this)
        return true;
    if (view->focusPolicy() == Qt::NoFocus)
        view->setFocusPolicy(Qt::ClickFocus);
    view->setFocus(Qt::OtherFocusReason);
    return true;
}

// ---- geometry ---------------------------------------------------------------------------
QRectF WindowNS::frame() const
{
    // With the border the window manager draws, or will draw once it frames a window just made:
    // the frame a window is given is the frame it answers.
    return geomNS::screenRectFromGlobal(QRectF(placementNS::frameOf(this)));
}

void WindowNS::setFrame(const QRectF& f, bool display)
{
    // The frame includes the border the window manager draws (or will draw, once it frames a
    // window just made): the content gets the rest.
    applyFrame(f, display, placementNS::frameBorderOf(this));
}

void WindowNS::applyFrame(const QRectF& f, bool display, const QMargins& border, bool placeByClient)
{
    QRectF g = geomNS::globalRectFromScreen(f).normalized();
    const int left = border.left(), top = border.top(), right = border.right(), bottom = border.bottom();
    unframedFrame_.reset();
    const QSize client(qRound(g.width()) - left - right, qRound(g.height()) - top - bottom);
    if (!(styleMask_ & Resizable)) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    settingFrame_ = true;
    // A frame the program asks for is kept as asked, past the screen's edge too (a pulled grip).
    setProperty("qvAskedSize", client);
    if (isVisible())
        setProperty("qvAskedWhileUp", true);
    if (placeByClient) {
        // The content's own place and size: the window manager puts the border around it.
        setGeometry(QRect(QPoint(qRound(g.x()) + left, qRound(g.y()) + top), client));
    } else {
        resize(client);
        placementNS::moveFrameTo(this, QPoint(qRound(g.x()), qRound(g.y())));
    }
    settingFrame_ = false;
    if (!(styleMask_ & Resizable))
        setFixedSize(client);
    layoutContent();
    if (display)
        update();
}

QMargins WindowNS::borderNS() const
{
    // The platform window knows the border as soon as the window manager has told it; the
    // widget's own frame geometry follows only at its next move or resize.
    if (QWindow* handle = windowHandle())
        return handle->frameMargins();
    const QRect fg = frameGeometry(), cg = geometry();
    return QMargins(cg.x() - fg.x(), cg.y() - fg.y(), fg.right() - cg.right(), fg.bottom() - cg.bottom());
}

void WindowNS::setStoredFrame(const QRectF& f)
{
    setFrame(f, false);
    // The border is not known until the window system has framed the window (a frame set
    // earlier takes the whole frame for the content): the frame is set again then, or a stored
    // frame would grow by the border at every start. The window manager says nothing the
    // window would see when it frames a window, so the border is looked at for a while.
    if (!borderNS().isNull())
        return;
    unframedFrame_ = f;
    auto* watch = new QTimer(this);
    watch->setInterval(25);
    auto ticks = std::make_shared<int>(0);
    connect(watch, &QTimer::timeout, this, [this, watch, ticks] {
        setFrameAgainOnceFramed();
        // Ten seconds once shown: a window manager frames a window as it maps it.
        if (!unframedFrame_ || (isVisible() && ++*ticks >= 400)) {
            watch->stop();
            watch->deleteLater();
        }
    });
    watch->start();
}

void WindowNS::setFrameAgainOnceFramed()
{
    if (!unframedFrame_ || settingFrame_ || !isVisible() || borderNS().isNull())
        return;
    const QRectF f = *unframedFrame_;
    unframedFrame_.reset();
    applyFrame(f, true, borderNS(), true);
}

void WindowNS::frameNewsArrived()
{
    if (!isVisible() || closed_)
        return;
    const QMargins border = borderNS();
    if (border == knownBorder_)
        return;
    knownBorder_ = border;
    setFrameAgainOnceFramed();
    // Fitted to the screen with a border guessed before the window manager framed the window
    // (late on a loaded machine): fitted again with the one it got, and whole on the screen.
    emit borderChanged();
    if (placed_ && !sheetParent_ && !parentWidget() && isVisible() && !closed_)
        placementNS::keepInsideScreen(this);
}

void WindowNS::setFrameOrigin(const QPointF& origin)
{
    QRectF f = frame();
    setFrame(QRectF(origin, f.size()), false);
}

void WindowNS::setFrameTopLeftPoint(const QPointF& tl)
{
    QRectF f = frame();
    setFrame(QRectF(QPointF(tl.x(), tl.y() - std::abs(f.height())), f.size()), false);
}

QRectF WindowNS::contentViewFrame() const { return geomNS::frame(contentView_); }

QRectF WindowNS::contentRectInScreen() const
{
    return geomNS::convertRectToScreen(contentView_, geomNS::bounds(contentView_));
}

void WindowNS::setContentSize(const QSizeF& size)
{
    layoutContent(); // the content's present size, with the menu bar as it is now
    const QSize delta = QSizeF(size - QSizeF(contentView_->size())).toSize();
    QSize s = this->size() + delta;
    if (!(styleMask_ & Resizable)) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // A content size the program asks for is kept as asked, as a frame it sets.
    setProperty("qvAskedSize", s);
    if (isVisible())
        setProperty("qvAskedWhileUp", true);
    resize(s);
    if (!(styleMask_ & Resizable))
        setFixedSize(s);
    layoutContent();
}

QScreen* WindowNS::screenNS() const { return screen(); }

void WindowNS::center()
{
    QScreen* s = screenNS();
    if (!s)
        return;
    QRectF v = geomNS::screenVisibleFrame(s), f = frame();
    // The Mac puts a centred window a little above the middle.
    setFrameOrigin(QPointF(v.x() + (v.width() - f.width()) / 2, v.y() + (v.height() - f.height()) * 2 / 3));
}

void WindowNS::setVisible(bool visible)
{
    const bool first = visible && !placed_ && !isVisible();
    if (first) {
        placed_ = true;
        // A sheet hangs from its parent; everything else follows the rule.
        if (!sheetParent_ && !parentWidget())
            placeOnFirstShow();
        // Placed by its content, the window is made so: a change of its flags since then (its
        // level, its style) has Qt take that place for its frame's, and the window manager would
        // put the frame where the content was meant to be.
        if (const QVariant asked = property(placementNS::kContentAskedAt);
            !parentWidget() && !testAttribute(Qt::WA_WState_Created) && asked.isValid() &&
            asked.toPoint() == geometry().topLeft())
            setGeometry(geometry());
    }
    QWidget::setVisible(visible);
    // The code that shows a window often sizes it to its content right after: the rule holds
    // for the window as that code leaves it, unless that code set its frame or its content's
    // size itself (a size kept from before, a place beside another window).
    if (first) {
        setProperty("qvAskedWhileUp", false);
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !closed_ && !sheetParent_ && !parentWidget() && !property("qvAskedWhileUp").toBool())
                placementNS::placeAgain(this, cascadeStep_);
        });
    }
}

void WindowNS::placeOnFirstShow()
{
    layoutContent();
    settingFrame_ = true;
    placementNS::placeOnFirstShow(this, cascadeStep_);
    settingFrame_ = false;
    layoutContent();
}

// ---- order, key and main ------------------------------------------------------------------
void WindowNS::orderFront()
{
    closed_ = false;
    if (!isVisible()) {
        // Ordering a window front never makes it key: a window manager is asked not to activate
        // it, and the headless platform, which activates whatever it shows (later, as an event),
        // has that activation passed over when it comes. Activating the key window again behind
        // it would only queue one more activation, which arrives after whatever the program has
        // made key since.
        const bool quiet = testAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_ShowWithoutActivating);
        WindowNS* key = ApplicationNS::exists() ? NSApp()->keyWindow() : nullptr;
        refuseShowActivation_ = QGuiApplication::platformName() == QLatin1String("offscreen") && key && key != this
                                && key->isVisible() && !key->isClosed();
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
    if (isMinimized())
        showNormal();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise(); // the headless platform cannot stack windows (and says so)
    if (ApplicationNS::exists())
        NSApp()->windowOrderedFront(this);
}

void WindowNS::orderOut()
{
    if (!isVisible())
        return;
    hide();
}

void WindowNS::makeKeyWindow()
{
    if (closed_)
        return;
    refuseShowActivation_ = false;
    if (ApplicationNS::exists())
        NSApp()->keyRequested(this);
    activateWindow();
    if (ApplicationNS::exists())
        NSApp()->windowActivated(this);
}

void WindowNS::makeKeyAndOrderFront()
{
    orderFront();
    makeKeyWindow();
}

bool WindowNS::isKeyWindow() const { return ApplicationNS::exists() && NSApp()->keyWindow() == this; }
bool WindowNS::isMainWindow() const { return ApplicationNS::exists() && NSApp()->mainWindow() == this; }

bool WindowNS::canBecomeKeyWindow() const { return (styleMask_ & (Titled | Resizable)) != 0; }

bool WindowNS::canBecomeMainWindow() const
{
    return !isPanel() && (styleMask_ & (Titled | Resizable)) != 0 && isVisible();
}

void WindowNS::miniaturize() { showMinimized(); }

void WindowNS::zoom()
{
    const QRect free = screen() ? screen()->availableGeometry() : geometry();
    const QRect frame = windowController() ? windowController()->windowWillUseStandardFrame(free) : free;
    if (frame.isValid()) {
        // The size the window's content asks for is kept as asked, as a frame set by the program.
        setProperty("qvAskedSize", frame.size());
        setGeometry(frame);
    }
}
void WindowNS::deminiaturize() { showNormal(); }

// ---- closing ---------------------------------------------------------------------------------
void WindowNS::performClose()
{
    if (closed_)
        return;
    QPointer<WindowNS> self(this);
    if (controller_ && !controller_->windowShouldClose())
        return;
    if (self)
        closeNS();
}

void WindowNS::closeNS()
{
    if (closed_)
        return;
    closed_ = true;
    liveResizeTimer_->stop();
    QPointer<WindowNS> self(this);
    if (controller_)
        controller_->windowWillClose();
    if (!self)
        return;
    if (sheetParent_)
        endSheet();
    for (const auto& c : children_)
        if (c)
            c->parentWindow_ = nullptr;
    children_.clear();
    if (parentWindow_)
        parentWindow_->removeChildWindow(this);
    programmaticClose_ = true;
    hide();
    programmaticClose_ = false;
    if (ApplicationNS::exists())
        NSApp()->windowClosed(this);
}

// ---- style, level, title ------------------------------------------------------------------
void WindowNS::applyFlags()
{
    const bool wasVisible = isVisible();
    Qt::WindowFlags f = isPanel() ? Qt::Tool : Qt::Window;
    if (styleMask_ == Borderless) {
        f |= Qt::FramelessWindowHint;
    } else {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (styleMask_ & Closable)
            f |= Qt::WindowCloseButtonHint;
        if (styleMask_ & Miniaturizable)
            f |= Qt::WindowMinimizeButtonHint;
        if (styleMask_ & Resizable)
            f |= Qt::WindowMaximizeButtonHint;
    }
    if (level_ > NormalLevel)
        f |= Qt::WindowStaysOnTopHint;
    if (sheetParent_)
        f |= Qt::Sheet;
    if (f != windowFlags()) {
        setWindowFlags(f);
        if (wasVisible)
            show();
    }
    if (styleMask_ & Resizable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        keepMenuBarWidth();
    } else if (size().isValid() && !size().isEmpty()) {
        setFixedSize(size());
    }
}

void WindowNS::setStyleMask(uint32_t mask)
{
    styleMask_ = mask;
    applyFlags();
}

void WindowNS::setLevel(int level)
{
    if (level == level_)
        return;
    level_ = level;
    applyFlags();
}

void WindowNS::setTitle(const QString& title) { setWindowTitle(title); }

void WindowNS::setRepresentedURL(const QUrl& url)
{
    representedURL_ = url;
    setWindowFilePath(url.isLocalFile() ? url.toLocalFile() : QString());
}

bool WindowNS::acceptsMouseMovedEvents() const { return hasMouseTracking(); }

void WindowNS::setAcceptsMouseMovedEvents(bool on)
{
    setMouseTracking(on);
    if (contentView_)
        contentView_->setMouseTracking(on);
}

// ---- sheets and child windows ---------------------------------------------------------------
void WindowNS::beginSheetOn(WindowNS* parent)
{
    if (!parent || parent == this)
        return;
    sheetParent_ = parent;
    const QRect g = geometry();
    setParent(parent, windowFlags() | Qt::Sheet);
    setWindowModality(Qt::WindowModal);
    applyFlags();
    // A sheet hangs from the top of its parent's content, centred.
    QRect pc = parent->geometry();
    int y = pc.y() + (parent->contentView() ? parent->contentView()->y() : 0);
    move(pc.x() + (pc.width() - g.width()) / 2, y);
    resize(g.size());
    makeKeyAndOrderFront();
}

void WindowNS::endSheet()
{
    if (!sheetParent_)
        return;
    QPointer<WindowNS> parent = sheetParent_;
    sheetParent_ = nullptr;
    const QRect g = geometry();
    // Hidden while still window-modal: the parent is let go of only when a modal window hides
    // (made modeless while shown, it left the parent refusing the mouse and the keys).
    if (isVisible())
        hide();
    setWindowModality(Qt::NonModal);
    setParent(nullptr, Qt::Window);
    applyFlags();
    setGeometry(g);
    if (parent && parent->isVisible())
        parent->makeKeyWindow();
}

void WindowNS::addChildWindow(WindowNS* child)
{
    if (!child || child == this)
        return;
    for (const auto& c : children_)
        if (c == child)
            return;
    children_.append(child);
    child->parentWindow_ = this;
}

void WindowNS::removeChildWindow(WindowNS* child)
{
    for (int i = children_.size() - 1; i >= 0; --i)
        if (children_[i] == child || children_[i].isNull())
            children_.removeAt(i);
    if (child && child->parentWindow_ == this)
        child->parentWindow_ = nullptr;
}

QList<WindowNS*> WindowNS::childWindows() const
{
    QList<WindowNS*> out;
    for (const auto& c : children_)
        if (c)
            out.append(c);
    return out;
}

// ---- menu bar ---------------------------------------------------------------------------------
void WindowNS::setShowsMenuBar(bool on)
{
    if (on == showsMenuBar())
        return;
    if (!on) {
        layout_->setMenuBar(nullptr);
        delete menuBar_;
        menuBar_ = nullptr;
        layoutContent();
        return;
    }
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    layout_->setMenuBar(menuBar_);
    if (ApplicationNS* app = ApplicationNS::shared())
        connect(app, &ApplicationNS::mainMenuChanged, this, &WindowNS::rebuildMenuBar, Qt::UniqueConnection);
    rebuildMenuBar();
    layoutContent();
}

void WindowNS::layoutContent()
{
    if (layout_ && !isVisible()) {
        layout_->invalidate();
        layout_->activate();
    }
}

bool WindowNS::holdsMainMenu() const
{
    // The main menu holds the main window's menus (or the key window's, when none is main).
    const WindowNS* main = NSApp()->mainWindow();
    return main ? main == this : isKeyWindow();
}

QList<QAction*> WindowNS::ownMenuBarItems()
{
    const QList<QAction*> items = NSApp()->mainMenu()->actions();
    const auto windowsOwn = [](const QAction* a) { return a->property(kKeyWindowMenuProperty).toBool(); };
    if (holdsMainMenu()) {
        ownMenusAsLastHeld_.clear();
        for (QAction* a : items)
            ownMenusAsLastHeld_.append(a);
        return items;
    }
    // The program's menus as the main menu has them now, and this window's own where they stood
    // among them when it last held the main menu (each before the program's menu that followed
    // it then); never another window's.
    QList<QAction*> bar;
    for (QAction* a : items)
        if (!windowsOwn(a))
            bar.append(a);
    for (qsizetype i = 0; i < ownMenusAsLastHeld_.size(); ++i) {
        QAction* own = ownMenusAsLastHeld_[i];
        if (!own || !windowsOwn(own) || bar.contains(own))
            continue;
        qsizetype at = bar.size();
        for (qsizetype j = i + 1; j < ownMenusAsLastHeld_.size(); ++j)
            if (QAction* next = ownMenusAsLastHeld_[j]; next && !windowsOwn(next) && bar.contains(next)) {
                at = bar.indexOf(next);
                break;
            }
        bar.insert(at, own);
    }
    return bar;
}

void WindowNS::rebuildMenuBar()
{
    if (!menuBar_ || !ApplicationNS::exists())
        return;
    const QList<QAction*> items = ownMenuBarItems();
    // Made again only when its items change: a bar laid out anew under the pointer (a click on
    // a title that makes the window key) would open another menu than the one clicked. (Compared
    // item by item: Qt's list comparison hands memcmp the null data of empty lists.)
    const bool same = items.size() == barMadeFrom_.size() &&
                      std::equal(items.begin(), items.end(), barMadeFrom_.begin(),
                                 [](const QAction* a, const QPointer<QAction>& b) { return a == b.data(); });
    if (!same) {
        barMadeFrom_.clear();
        for (QAction* a : items)
            barMadeFrom_.append(a);
        menuBar_->clear();
        menuBar_->addActions(items);
        Q_EMIT menuBarMade();
    }
    // The menus live in each window's own bar rather than at the top of the screen, so a window
    // is kept wide enough to show every title of its bar (the program's menus and its own, never
    // another window's) instead of folding the last ones behind an overflow arrow.
    keepMenuBarWidth();
}

void WindowNS::setCarriesMenuKeyEquivalents(bool on)
{
    if (on == carriesMenuKeys_ || !ApplicationNS::exists())
        return;
    carriesMenuKeys_ = on;
    ApplicationNS* app = ApplicationNS::shared();
    if (on)
        connect(app, &ApplicationNS::mainMenuChanged, this, &WindowNS::followMainMenuKeys, Qt::UniqueConnection);
    else
        disconnect(app, &ApplicationNS::mainMenuChanged, this, &WindowNS::followMainMenuKeys);
    followMainMenuKeys();
}

// The menus carried are the main menu's while the switch is on, none when it is off.
void WindowNS::followMainMenuKeys()
{
    for (QAction* a : actions())
        if (a->menu())
            removeAction(a);
    if (carriesMenuKeys_)
        addActions(NSApp()->mainMenu()->actions());
}

void WindowNS::keepMenuBarWidth()
{
    if (!menuBar_)
        return;
    const int w = menuBar_->sizeHint().width();
    if (minimumWidth() < w)
        setMinimumWidth(w);
    if (width() < w) {
        resize(w, height());
        // Widened while up, it stays whole on the screen and clear of the floating panels.
        if (isVisible())
            placementNS::placeAgain(this, cascadeStep_);
    }
}

// ---- responder --------------------------------------------------------------------------------
bool WindowNS::respondsToAction(std::string_view a) const
{
    return a == "performClose:" || a == "miniaturize:" || a == "performZoom:" || a == "orderOut:" ||
           a == "makeKeyAndOrderFront:";
}

void WindowNS::performAction(std::string_view a, QObject*)
{
    if (a == "performClose:")
        performClose();
    else if (a == "miniaturize:")
        miniaturize();
    else if (a == "performZoom:")
        zoom();
    else if (a == "orderOut:")
        orderOut();
    else if (a == "makeKeyAndOrderFront:")
        makeKeyAndOrderFront();
}

// ---- Qt events --------------------------------------------------------------------------------
bool WindowNS::event(QEvent* e)
{
    if (e->type() == ApplicationDefinedEventNS::eventType()) {
        e->accept();
        return true; // seen by modal loops through their event filter; nothing more to do
    }
    return QWidget::event(e);
}

void WindowNS::closeEvent(QCloseEvent* e)
{
    if (programmaticClose_ || closed_) {
        e->accept();
        return;
    }
    // The close box: the controller decides whether and when the window closes.
    e->ignore();
    performClose();
}

void WindowNS::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    setFrameAgainOnceFramed();
    if (controller_ && !closed_ && isVisible())
        controller_->windowDidMove();
}

void WindowNS::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    setFrameAgainOnceFramed();
    // Grown by its content while up (a user's drag stops at the screen's edge), it stays whole
    // on the screen: once the growing is done.
    if (isVisible() && !closed_ && !sheetParent_ && !parentWidget() && placed_ &&
        (e->size().width() > e->oldSize().width() || e->size().height() > e->oldSize().height()) &&
        e->size() != property("qvAskedSize").toSize() && !property("qvKeepInsidePending").toBool()) {
        setProperty("qvKeepInsidePending", true);
        QTimer::singleShot(0, this, [this] {
            setProperty("qvKeepInsidePending", false);
            // A frame the program set since the growth (a size pasted, one kept from before)
            // stays as asked: the check was for the growth, not for it.
            if (isVisible() && !closed_ && size() != property("qvAskedSize").toSize())
                placementNS::keepInsideScreen(this);
        });
    }
    if (controller_ && !closed_ && isVisible()) {
        controller_->windowDidResize();
        if (!settingFrame_)
            liveResizeTimer_->start();
    }
}

void WindowNS::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    closed_ = false;
    setFrameAgainOnceFramed();
    if (ApplicationNS::exists()) {
        bool known = NSApp()->order_.contains(this);
        if (!known || !isMinimized())
            NSApp()->windowOrderedFront(this);
    }
}

void WindowNS::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    refuseShowActivation_ = false;
    if (ApplicationNS::exists() && !e->spontaneous())
        NSApp()->windowOrderedOut(this);
}

void WindowNS::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && ApplicationNS::exists()) {
        if (!std::exchange(refuseShowActivation_, false))
            NSApp()->windowReportedActive(this);
    } else if (e->type() == QEvent::WindowStateChange && isMinimized() && controller_)
        controller_->windowDidMiniaturize();
}

void WindowNS::sendMouse(QMouseEvent* e)
{
    EventNS ev = EventNS::fromMouse(e, this);
    CurrentEventScopeNS scope(ev);
    bool handled = false;
    if (controller_) {
        switch (ev.type) {
        case EventTypeNS::LeftMouseDown: handled = controller_->mouseDown(ev); break;
        case EventTypeNS::RightMouseDown: handled = controller_->rightMouseDown(ev); break;
        case EventTypeNS::LeftMouseDragged:
        case EventTypeNS::RightMouseDragged:
        case EventTypeNS::OtherMouseDragged: handled = controller_->mouseDragged(ev); break;
        case EventTypeNS::LeftMouseUp: handled = controller_->mouseUp(ev); break;
        case EventTypeNS::MouseMoved: handled = controller_->mouseMoved(ev); break;
        default: break;
        }
    }
    // A press the window took keeps the following drags and the release coming here.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
        e->accept();
    else
        e->setAccepted(handled);
}

void WindowNS::mousePressEvent(QMouseEvent* e) { sendMouse(e); }
void WindowNS::mouseDoubleClickEvent(QMouseEvent* e) { sendMouse(e); }
void WindowNS::mouseMoveEvent(QMouseEvent* e) { sendMouse(e); }
void WindowNS::mouseReleaseEvent(QMouseEvent* e) { sendMouse(e); }

void WindowNS::wheelEvent(QWheelEvent* e)
{
    EventNS ev = EventNS::fromWheel(e, this);
    CurrentEventScopeNS scope(ev);
    e->setAccepted(controller_ && controller_->scrollWheel(ev));
}

void WindowNS::keyPressEvent(QKeyEvent* e)
{
    EventNS ev = EventNS::fromKey(e, this);
    CurrentEventScopeNS scope(ev);
    bool handled = false;
    if (controller_)
        handled = ev.type == EventTypeNS::FlagsChanged ? controller_->flagsChanged(ev) : controller_->keyDown(ev);
    if (!handled)
        handled = pressButtonForKey(e);
    e->setAccepted(handled);
}

namespace {

// A button a key may press: in the window, shown and enabled.
bool isPressable(const QPushButton* b, const QWidget* window)
{
    return b && b->isEnabled() && b->isVisibleTo(window) && b->window() == window;
}

} // namespace

QPushButton* WindowNS::defaultButton() const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->isDefault() && isPressable(b, this))
            return b;
    return nullptr;
}

QPushButton* WindowNS::cancelButton() const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (QString(b->text()).remove(QLatin1Char('&')).trimmed() == QLatin1String("Cancel") && isPressable(b, this))
            return b;
    return nullptr;
}

bool WindowNS::pressButtonForKey(QKeyEvent* e)
{
    if (e->isAutoRepeat())
        return false;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier)
        return false;
    QPushButton* b = nullptr;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        b = defaultButton();
    else if (e->key() == Qt::Key_Escape)
        b = cancelButton();
    if (!b)
        return false;
    // Pressed as a click presses it: the dialog loops that take their item from the click see
    // the press, the others the button's action.
    const QPointF at = QRectF(b->rect()).center();
    const QPointF global = b->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QPointer<QPushButton> button(b);
    QCoreApplication::sendEvent(b, &press);
    if (button) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &release);
    }
    return true;
}

void WindowNS::keyReleaseEvent(QKeyEvent* e)
{
    EventNS ev = EventNS::fromKey(e, this);
    CurrentEventScopeNS scope(ev);
    bool handled = false;
    if (controller_)
        handled = ev.type == EventTypeNS::FlagsChanged ? controller_->flagsChanged(ev) : controller_->keyUp(ev);
    e->setAccepted(handled);
}
